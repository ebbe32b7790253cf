// The call history on a throwaway PostgreSQL cluster on a Unix socket, started once, stopped and started by drills.

#include "history/DatabaseCallHistory.h"
#include "history/HistorySpool.h"
#include "history/PostgresHistoryStore.h"
#include "history/PostgresUri.h"
#include "support/ProcessEventsUntil.h"
#include "support/ProgramProcess.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/StandardErrorCapture.h"
#include "support/StateCodePrinter.h"
#include "support/TempAppDir.h"
#include "support/TestDesk.h"
#include "support/TraceCapture.h"

#include "ThrowawayCluster.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

using Connection = PostgresHistoryStore::Connection;
const QString kUnusable = "Accessデータベースが使用できません。";

QDateTime callTime(int n)
{
    return QDateTime(QDate(2026, 12, 7), QTime(9, 0, 0)).addSecs(n * 61);
}

QString callNumber(int n)
{
    return QStringLiteral("03%1").arg(n, 8, 10, QLatin1Char('0'));
}

QList<QStringList> expectedRows(int calls)
{
    QList<QStringList> rows;
    for (int n = 1; n <= calls; ++n)
        rows.append({callNumber(n), callTime(n).toString("yyyy-MM-dd HH:mm:ss")});
    return rows;
}

class PostgresHistoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        cluster = new ThrowawayCluster;
        ASSERT_TRUE(cluster->start()) << cluster->error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(cluster && cluster->start()) << (cluster ? cluster->error().toStdString() : "no cluster");
        ASSERT_TRUE(cluster->createDatabase(database)) << cluster->error().toStdString();
        state.systemSettings.appName = "着信テスト";
        state.urlSettings.path3 = cluster->uri(database);
    }

    QList<QStringList> rows()
    {
        QList<QStringList> result;
        EXPECT_TRUE(cluster->query(database, "SELECT telnum, calldate::text FROM history ORDER BY id", &result))
            << cluster->error().toStdString();
        return result;
    }

    static DatabaseCallHistory::StoreFactory using_(Connection connection)
    {
        return [connection](const QString& uri) {
            return std::make_unique<PostgresHistoryStore>(uri, connection);
        };
    }

    static inline ThrowawayCluster* cluster = nullptr;
    QString database = "h" + QUuid::createUuid().toString(QUuid::Id128);
    TempAppDir dir;
    SharedState state = dir.makeState();
    ScriptedMessageBoxes boxes;
};

} // namespace

// A URI's parts as libpq reads them, malformed ones refused with a reason, and paths that are no URI.
TEST(PostgresUri, Parts)
{
    // clang-format off
    struct Case { const char* uri; PostgresTarget expected; };
    const std::vector<Case> cases = {
        {"postgresql://alice:s%40cret@db.example.jp:5433/calls?sslmode=require&application_name=desk%201",
         {"db.example.jp", "5433", "alice", "s@cret", "calls", {{"sslmode", "require"}, {"application_name", "desk 1"}}}},
        {"postgres:///calls?host=/var/run/postgresql", {"/var/run/postgresql", "", "", "", "calls", {}}},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/calls", {"/var/run/postgresql", "", "", "", "calls", {}}},
        {"postgresql://[::1]:5432,db2:5433/x", {"::1,db2", "5432,5433", "", "", "x", {}}},
        {"postgresql://bob@h/", {"h", "", "bob", "", "", {}}},
        {" postgresql://h/d?dbname=other&port=6000 ", {"h", "6000", "", "", "other", {}}},
    };
    // clang-format on
    const auto fields = [](const PostgresTarget& t) {
        return std::tie(t.host, t.port, t.user, t.password, t.dbname, t.parameters);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        QString error;
        const std::optional<PostgresTarget> target = parsePostgresUri(QString::fromUtf8(c.uri), &error);
        ASSERT_TRUE(target) << error.toStdString();
        EXPECT_EQ(fields(*target), fields(c.expected));
    }
    for (const char* malformed : {"postgresql://h:port/x", "postgresql://h/x?novalue", "postgresql://h/%zz",
                                  "postgresql://h/x?Host=y", "postgresql://[::1/x", "C:\\db\\cti.mdb"}) {
        SCOPED_TRACE(malformed);
        QString error;
        EXPECT_FALSE(parsePostgresUri(QString::fromUtf8(malformed), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(isPostgresUri("/home/desk/postgresql://x"));
    EXPECT_FALSE(isPostgresUri("C:\\mdb\\cti.mdb"));
}

// The password of a URI, in its user part or as a parameter, is shown as stars; a file path stays as it is.
TEST(PostgresUri, PasswordIsNeverShown)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"postgresql://alice:sekrit@h/db", "postgresql://alice:***@h/db"},
        {"postgresql://alice:se:k@r@it@h:5432/db", "postgresql://alice:***@h:5432/db"},
        {"postgresql://h/db?password=sekrit&sslmode=require", "postgresql://h/db?password=***&sslmode=require"},
        {"postgresql://alice@h/db", "postgresql://alice@h/db"},
        {"/home/desk/mdb/cti:x@y.mdb", "/home/desk/mdb/cti:x@y.mdb"},
    };
    for (const auto& [uri, shown] : cases)
        EXPECT_EQ(withoutPassword(QString::fromUtf8(uri)), QString::fromUtf8(shown));
}

// The table is made once, and never in a database that does not exist (nor the database itself).
TEST_F(PostgresHistoryTest, CreateTableOnlyOnceAndOnlyInAnExistingDatabase)
{
    QString error;
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3, &error)) << error.toStdString();
    EXPECT_FALSE(createPostgresHistoryTable(state.urlSettings.path3, &error));
    EXPECT_TRUE(error.contains("already exists")) << error.toStdString();
    EXPECT_FALSE(createPostgresHistoryTable(cluster->uri("no_such_database"), &error));
    QList<QStringList> databases;
    ASSERT_TRUE(cluster->query("postgres", "SELECT 1 FROM pg_database WHERE datname = 'no_such_database'", &databases));
    EXPECT_TRUE(databases.isEmpty());
    EXPECT_TRUE(rows().isEmpty());
}

// What the adapter sent, as it came, with its call's time; a refused row is reported and dropped; both connections.
TEST_F(PostgresHistoryTest, RowsAsWrittenAndARefusedRow)
{
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3));
    ASSERT_TRUE(cluster->query(database, "ALTER TABLE history ADD CHECK (length(telnum) <= 40)"));
    const QString hostile = "0'3\"; DROP TABLE history; --$(id) \\ 着信";
    state.systemSettings.debugmode = "True";
    TraceCapture trace;
    for (const Connection connection : {Connection::Kept, Connection::PerCall}) {
        DatabaseCallHistory history(state, boxes, using_(connection));
        history.WriteCallHistory(hostile, callTime(1));
        history.WriteCallHistory(QString(), callTime(2));
        history.WriteCallHistory(QString(41, QLatin1Char('0')), callTime(3));
        history.WriteCallHistory("000123", callTime(4));
        EXPECT_EQ(history.spooledRows(), 0);
    }
    ASSERT_EQ(boxes.shown.size(), 2u) << trace.lines.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.shown[0].text.startsWith(kUnusable + "\nERROR:")) << boxes.shown[0].text.toStdString();
    const QList<QStringList> once = {
        {hostile, "2026-12-07 09:01:01"}, {QString(), "2026-12-07 09:02:02"}, {"000123", "2026-12-07 09:04:04"}};
    EXPECT_EQ(rows(), once + once);
    QList<QStringList> nulls;
    ASSERT_TRUE(cluster->query(database, "SELECT id FROM history WHERE telnum IS NULL", &nulls));
    EXPECT_TRUE(nulls.isEmpty());
}

// The server stopped during calls and started, then restarted between two: every row once, a message only while down.
TEST_F(PostgresHistoryTest, ServerStoppedAndStartedAgain)
{
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3));
    int calls = 0;
    for (const Connection connection : {Connection::Kept, Connection::PerCall}) {
        SCOPED_TRACE(connection == Connection::Kept ? "kept connection" : "connection per call");
        boxes.shown.clear();
        DatabaseCallHistory history(state, boxes, using_(connection));
        const int first = calls;
        for (int n = 1; n <= 2; ++n)
            history.WriteCallHistory(callNumber(first + n), callTime(first + n));
        ASSERT_TRUE(cluster->stop()) << cluster->error().toStdString();
        for (int n = 3; n <= 5; ++n)
            history.WriteCallHistory(callNumber(first + n), callTime(first + n));
        EXPECT_EQ(history.spooledRows(), 3);
        ASSERT_TRUE(cluster->start()) << cluster->error().toStdString();
        history.WriteCallHistory(callNumber(first + 6), callTime(first + 6));
        // Restarted between two calls: a kept connection is made again without a message.
        ASSERT_TRUE(cluster->stop() && cluster->start()) << cluster->error().toStdString();
        history.WriteCallHistory(callNumber(first + 7), callTime(first + 7));
        calls = first + 7;
        EXPECT_EQ((std::pair{boxes.shown.size(), history.spooledRows()}), std::pair(std::size_t(3), 0));
    }
    EXPECT_EQ(rows(), expectedRows(calls));
}

// A noted write is settled by that server: a write still open there waits; otherwise the row itself, by the transaction
// that wrote it.
TEST_F(PostgresHistoryTest, NotedWriteIsSettledByTheRowItself)
{
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3));
    QList<QStringList> committed;
    ASSERT_TRUE(cluster->query(database,
                               QStringLiteral("INSERT INTO history (telnum, calldate) VALUES ('0300000001', "
                                              "'2026-12-07 09:01:01') RETURNING txid_current()"),
                               &committed));
    const qint64 committedId = committed.value(0).value(0).toLongLong();
    using Settlement = HistoryStore::Settlement;
    const QString uri = state.urlSettings.path3;
    PostgresHistoryStore store(uri);
    // A write asked about while it is still open, then abandoned.
    std::vector<HistoryRow> open{{callNumber(2), callTime(2)}};
    qint64 openId = 0;
    PostgresHistoryStore(uri).append(open, [&](const std::vector<HistoryRow>& noted, QString&) {
        openId = noted.front().noted.mark;
        EXPECT_EQ(store.settle(noted.front()), Settlement::Open) << store.lastError().toStdString();
        return false;
    });
    // A desk allowed to insert only goes by the transaction's status.
    ASSERT_TRUE(cluster->query(database, "DO $$ BEGIN CREATE ROLE inserter LOGIN; EXCEPTION WHEN duplicate_object "
                                         "THEN NULL; END $$; GRANT INSERT ON history TO inserter"));
    PostgresHistoryStore inserter(QString(uri).replace("postgres@", "inserter@"));
    PostgresHistoryStore away(cluster->uri("no_such_database"));
    // clang-format off
    const std::vector<std::tuple<const char*, PostgresHistoryStore*, HistoryRow, Settlement>> cases = {
        {"committed, its row there", &store, {callNumber(1), callTime(1), {uri, committedId}}, Settlement::Written},
        {"rolled back", &store, {callNumber(2), callTime(2), {uri, openId}}, Settlement::NotWritten},
        {"committed, but another row's (a reused id)", &store, {callNumber(3), callTime(1), {uri, committedId}}, Settlement::NotWritten},
        {"an id this server has not reached", &store, {callNumber(1), callTime(1), {uri, committedId + 1000000}}, Settlement::NotWritten},
        {"committed, asked by a desk that may not read", &inserter, {callNumber(1), callTime(1), {uri, committedId}}, Settlement::Written},
        {"a server that cannot be asked", &away, {callNumber(1), callTime(1), {uri, committedId}}, Settlement::Unknown},
    };
    // clang-format on
    for (const auto& [name, asked, row, settlement] : cases)
        EXPECT_EQ(asked->settle(row), settlement) << name << ": " << asked->lastError().toStdString();
    EXPECT_TRUE(inserter.lastError().contains("permission denied")) << inserter.lastError().toStdString();
}

// The program killed at random while it writes 200 waiting rows: the next run writes the rest, none committed twice.
TEST_F(PostgresHistoryTest, KilledDuringAFlush)
{
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3));
    const auto numbers = [&] {
        QStringList written;
        for (const QStringList& row : rows())
            written << row[0];
        return written;
    };
    killDuringFlushes(
        QStringLiteral(CHAKUSHIN_EXECUTABLE), state, state.urlSettings.path3,
        [&] { return cluster->query(database, "TRUNCATE history"); }, numbers, 200, 5);
}

// The server frozen under the desk during three calls: pages open, timers run on, no message (the server refused
// nothing), and later each row is there once.
TEST_F(PostgresHistoryTest, ServerThatStopsAnsweringHoldsNothingUp)
{
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3));
    TestDesk desk({.ini = TestDesk::historyIni(state.urlSettings.path3),
                   .adapter = "CTI-INS100",
                   .standby = true,
                   .watchdog = true,
                   .sleeps = true});
    desk.program->history.setWriteWait(1s); // the product waits 5 s
    std::vector<QDateTime> arrived;
    const auto call = [&](int n) {
        desk.sim->raiseCall(callNumber(n));
        arrived.push_back(QDateTime::currentDateTime());
    };
    call(1);
    ASSERT_TRUE(processEventsUntil([&] { return rows().size() == 1; }, 30s));

    ASSERT_TRUE(cluster->freeze()) << cluster->error().toStdString();
    bool thawed = false;
    const auto thawAtTheEnd = qScopeGuard([&] { thawed = thawed || cluster->thaw(); });
    QTimer::singleShot(12s, [&] { thawed = cluster->thaw(); }); // even if a call waits for the server
    const QDeadlineTimer frozenFor(11s);
    for (int n = 2; n <= 4; ++n) {
        call(n);
        ASSERT_TRUE(processEventsUntil([&] { return desk.browser.urls.size() == n; }, 30s));
    }
    // The first call waited its second; the later ones, behind a writer held up, not at all.
    ASSERT_TRUE(desk.program->history.lastWait());
    EXPECT_EQ(desk.program->history.lastWait()->bound, 0s);
    const qsizetype pollsBefore = desk.sim->commandsReceived().size();
    ASSERT_TRUE(processEventsUntil([&] { return frozenFor.hasExpired(); }, 30s));
    EXPECT_GT(desk.sim->commandsReceived().size(), pollsBefore) << "the event loop's timers stood still";
    EXPECT_EQ(desk.state().appState, AppStateCode::StandbyOn);
    EXPECT_EQ(desk.program->history.spooledRows(), 3);

    ASSERT_TRUE(processEventsUntil([&] { return thawed; }, 30s)) << cluster->error().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return desk.program->history.spooledRows() == 0; }, 30s));
    const QList<QStringList> written = rows();
    ASSERT_EQ(written.size(), 4);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(written[n - 1][0], callNumber(n));
        // The second the call came, give or take one: the line is stamped when it is read.
        const QDateTime calldate = QDateTime::fromString(written[n - 1][1], "yyyy-MM-dd HH:mm:ss");
        EXPECT_LE(std::abs(calldate.secsTo(arrived[n - 1])), 1) << written[n - 1][1].toStdString();
    }
    EXPECT_TRUE(desk.boxes.shown.empty()) << desk.boxes.shown.front().text.toStdString();
}

// A desk cut off between noting its write and committing it (a network drop, a power cut) leaves its session open on
// the server, idle in the transaction: the next start on its spool finds the write still open there, and once the
// server has ended it, within seconds, writes the row, once, well within 30 s.
TEST_F(PostgresHistoryTest, WriteLeftOpenByADeskCutOff)
{
    ASSERT_TRUE(createPostgresHistoryTable(state.urlSettings.path3));
    PostgresHistoryStore cutOff(state.urlSettings.path3);
    std::vector<HistoryRow> call{{callNumber(1), callTime(1)}};
    cutOff.append(call, [&](const std::vector<HistoryRow>& noted, QString&) {
        // The next start, with the spool as the power cut left it, while this session stays as it is.
        TempAppDir next;
        EXPECT_NE(HistorySpool(HistorySpool::pathIn(next.path())).add(noted.front()), 0);
        SharedState after = next.makeState();
        after.urlSettings.path3 = state.urlSettings.path3;
        DatabaseCallHistory history(after, boxes);
        history.setRetryInterval(500ms);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(history.drainSpool()) << "the write was not open on the server";
        EXPECT_TRUE(processEventsUntil([&] { return history.spooledRows() == 0; }, 40s));
        std::cout << "written again " << clock.elapsed() << " ms after the start" << std::endl;
        EXPECT_LT(clock.elapsed(), 30000);
        return false;
    });
    EXPECT_EQ(rows(), expectedRows(1));
    EXPECT_TRUE(boxes.shown.empty());
}

// `path3` changed to another server while a row's write there is unsettled: the row is settled against the server it
// was written to (committed there: not written here; rolled back there: written here), and one whose server cannot
// be asked is set aside, said on screen and on standard error, while the later calls are written.
TEST_F(PostgresHistoryTest, SettingChangedWhileARowIsUnsettled)
{
    const QString other = "o" + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(cluster->createDatabase(other) && createPostgresHistoryTable(state.urlSettings.path3) &&
                createPostgresHistoryTable(cluster->uri(other)));
    const auto transaction = [&](const QString& sql) {
        QList<QStringList> id;
        EXPECT_TRUE(cluster->query(database, sql, &id));
        return id.value(0).value(0).toLongLong();
    };
    const qint64 committed = transaction("INSERT INTO history (telnum, calldate) VALUES ('0300000001', "
                                         "'2026-12-07 09:01:01') RETURNING txid_current()");
    // A transaction id the server has since used for something else than this row: the row was never written.
    const qint64 rolledBack = transaction("SELECT txid_current()");
    const QString gone = cluster->uri("no_such_database");
    ASSERT_EQ(HistorySpool(HistorySpool::pathIn(dir.path()))
                  .add({{callNumber(1), callTime(1), {state.urlSettings.path3, committed}},
                        {callNumber(2), callTime(2), {state.urlSettings.path3, rolledBack}},
                        {callNumber(3), callTime(3), {gone, committed}}})
                  .size(),
              3u);
    state.urlSettings.path3 = cluster->uri(other);
    StandardErrorCapture err;
    DatabaseCallHistory history(state, boxes);
    history.drainSpool();
    history.WriteCallHistory(callNumber(4), callTime(4));
    ASSERT_TRUE(processEventsUntil([&] { return boxes.shown.size() == 1 && history.spooledRows() == 1; }, 20s));
    QList<QStringList> there;
    ASSERT_TRUE(cluster->query(other, "SELECT telnum, calldate::text FROM history ORDER BY id", &there));
    EXPECT_EQ(rows(), expectedRows(1));
    EXPECT_EQ(there, (QList<QStringList>{expectedRows(2)[1], expectedRows(4)[3]}));
    EXPECT_TRUE(boxes.shown[0].text.startsWith(kUnusable + "\n2026-12-07 09:03:03 " + callNumber(3)))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(err.text().contains("set aside")) << err.text().toStdString();
}

// A password in the URI reaches the server but never the trace.
TEST_F(PostgresHistoryTest, TraceNeverShowsThePassword)
{
    state.systemSettings.debugmode = "True";
    state.urlSettings.path3 = QStringLiteral("postgresql://postgres:sekrit@%1/no_table_here")
                                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(cluster->socketDirectory())));
    TraceCapture trace;
    DatabaseCallHistory(state, boxes).WriteCallHistory(callNumber(1), callTime(1));
    ASSERT_EQ(boxes.shown.size(), 1u);
    ASSERT_FALSE(trace.lines.isEmpty());
    for (const QString& line : trace.lines)
        EXPECT_FALSE(line.contains("sekrit")) << line.toStdString();
    EXPECT_TRUE(trace.lines.join(u'\n').contains(":***@")) << trace.lines.join(u'\n').toStdString();
}

// The command line makes the table in the database the URI names.
TEST_F(PostgresHistoryTest, CommandLineCreatesTheTable)
{
    const auto run = [&] {
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(CHAKUSHIN_EXECUTABLE), {"--create-history-db", state.urlSettings.path3});
        EXPECT_TRUE(program.waitForFinished(30000));
        return program.exitCode();
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(run(), 1) << "an existing table is left alone";
}

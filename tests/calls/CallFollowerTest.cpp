// A desk following the office's calls on a throwaway PostgreSQL server: the calls other desks write open here, its own
// and late ones do not, a lost or hung server is waited out, a desk that cannot connect says why, and a desk without an
// adapter starts as a follower.

#include "app/Settings.h"
#include "calls/FollowProblem.h"
#include "dialogs/FollowDialog.h"
#include "dialogs/HistoryWindow.h"
#include "history/CallAnnouncements.h"
#include "history/CallEvents.h"
#include "history/PostgresHistoryStore.h"
#include "history/SqliteHistoryStore.h"
#include "phonebook/PhoneBook.h"
#include "startup/StartupSequence.h"

#include "support/HistoryRows.h"
#include "support/OfficeServer.h"
#include "support/ProcessEventsUntil.h"
#include "support/QStringPrinter.h"
#include "support/TestDesk.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using State = CallFollower::State;

namespace {

const QString kPage = QStringLiteral("http://crm.example.jp/?tel=");

class CallFollowerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        std::tie(office, database) = freshOfficeHistory(error);
        ASSERT_FALSE(office.isEmpty()) << error.toStdString();
    }

    // A desk that follows the office and writes its own calls to a file of its own.
    std::unique_ptr<TestDesk> follower(const QByteArray& more = {}, bool loaded = true)
    {
        auto desk = std::make_unique<TestDesk>(TestDesk::Setup{
            .ini =
                "[SYSTEM]\ndebugmode=True\nURLinit=True\n[URL]\nbrowse=True\nhistory=True\npath3={dir}/own.db\npath1=" +
                kPage.toUtf8() + "\n[FOLLOW]\nenabled=True\nuri=" + office.toUtf8() + "\n" + more,
            .loaded = loaded});
        desk->program->follower.setTiming({.retry = 500ms, .heartbeat = 300ms, .answerWait = 700ms});
        return desk;
    }
    static bool listening(TestDesk& desk)
    {
        return processEventsUntil([&] { return desk.program->follower.state() == State::Listening; }, 10s);
    }
    // Another desk's call, written as that desk writes it.
    void call(const QString& number, const QDateTime& at = QDateTime::currentDateTime(), const QString& name = {})
    {
        PostgresHistoryStore store(office);
        HistoryRow row{number, at};
        row.name = name;
        ASSERT_EQ(store.append(row), HistoryStore::Outcome::Written) << store.lastError().toStdString();
    }
    // Waits, handling no event of this thread, until the desk's listening connection has asked the server twice whether
    // it is there since now: by then it has passed on what was announced before, and that waits in this thread's queue.
    bool reportsQueued()
    {
        QList<QStringList> now;
        QSet<QString> beats;
        const QString asked = "SELECT query_start::text FROM pg_stat_activity WHERE application_name = "
                              "'chakushin-follow' AND query = 'SELECT 1' AND query_start > '%1'";
        const QDeadlineTimer deadline(10s);
        for (cluster->query(database, "SELECT clock_timestamp()::text", &now);
             !now.isEmpty() && beats.size() < 2 && !deadline.hasExpired(); QThread::msleep(20))
            if (QList<QStringList> beat; cluster->query(database, asked.arg(now[0][0]), &beat) && !beat.isEmpty())
                beats.insert(beat[0][0]);
        return beats.size() >= 2;
    }
    int rows()
    {
        QList<QStringList> result;
        return cluster->query(database, "SELECT count(*) FROM history", &result) ? result[0][0].toInt() : -1;
    }

    ThrowawayCluster* cluster = &officeServer();
    QString office;
    QString database;
};

} // namespace

// The payloads a follower takes, and those it passes over.
TEST(CallAnnouncement, Payloads)
{
    const QDateTime at(QDate(2026, 12, 9), QTime(10, 30, 5));
    // clang-format off
    const struct { const char* payload; std::optional<AnnouncedCall> call; } cases[] = {
        {R"({"id": 7, "number": "0312345678", "calldate": "2026-12-09 10:30:05", "late": false})", AnnouncedCall{7, "0312345678", at, false}},
        {R"({"id": 8, "number": "", "calldate": "2026-12-09 10:30:05", "late": true})", AnnouncedCall{8, "", at, true}},
        {R"({"id": 9, "number": "03\"1\n&", "calldate": "2026-12-09 10:30:05"})", AnnouncedCall{9, "03\"1\n&", at, false}},
        {R"({"id": 9, "number": "03", "calldate": "2026-12-09 10:30:05", "name": "山田\""})", AnnouncedCall{9, "03", at, false, "山田\""}},
        {R"({"number": "03", "calldate": "2026-12-09 10:30:05"})", std::nullopt},
        {R"({"id": "9", "number": "03", "calldate": "2026-12-09 10:30:05"})", std::nullopt},
        {R"({"id": 9, "number": 3, "calldate": "2026-12-09 10:30:05"})", std::nullopt},
        {R"({"id": 9, "number": "03", "calldate": "2026-12-09"})", std::nullopt},
        {"[1, 2]", std::nullopt},
        {"0312345678", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(parseCallAnnouncement(c.payload), c.call) << c.payload;
}

// What a desk that cannot follow says: each reason as libpq words it (a Japanese server's too), the server and the
// database as the URI names them or libpq's defaults, and never the password, however libpq quotes it.
TEST(FollowProblem, Texts)
{
    // clang-format off
    const struct { const char* why; const char* says; const char* uri = "postgresql://reader:s3%40c@db.office.lan/office"; } cases[] = {
        {R"(could not translate host name "db.office.lan" to address: Name or service not known)", "フォロー先のサーバー「db.office.lan」のデータベース「office」に接続できません。サーバー名が見つかりません。"},
        {"connection to server at \"10.0.0.5\", port 5432 failed: Connection refused\n\tIs the server running", "できません。サーバーが接続を受け付けていません。"},
        {R"(connection to server at "10.0.0.5", port 5432 failed: timeout expired)", "できません。サーバーから応答がありません。"},
        {R"(connection to server at "10.0.0.5", port 5432 failed: 致命的エラー:  ユーザー"reader"のパスワード認証に失敗しました)", "できません。ユーザー名かパスワードが違います。"},
        {R"(connection to server at "10.0.0.5", port 5432 failed: 致命的エラー:  データベース"office"は存在しません)", "できません。サーバーにそのデータベースがありません。"},
        {R"(connection to server at "10.0.0.5", port 5432 failed: FATAL:  no pg_hba.conf entry for host "10.0.0.9")", "できません。サーバーがこのPCからの接続を許可していません（pg_hba.conf）。"},
        {"ERROR:  relation \"history\" does not exist\nLINE 1: SELECT coalesce(max(id), 0) FROM history", "できません。データベースに着信履歴の表（history）がありません。"},
        {"エラー:  テーブル history へのアクセスが拒否されました", "できません。着信履歴の表（history）を読む権限がありません。"},
        {R"(could not open file "postgresql://reader:s3%40c@db.office.lan/office": No such file or directory)", R"(できません。PostgreSQLが知らせた理由: could not open file "postgresql://reader:***@db.office.lan/office": No such)"},
        {R"(could not use password "s3@c")", "フォロー先のサーバー「db.office.lan」（ポート 5433）のデータベース「office b」に接続できません。PostgreSQLが知らせた理由: could not use password \"***\"", "postgres://db.office.lan:5433/office%20b?password=s3%40c"},
        {"timeout expired", "フォロー先のサーバー（省略: このPC）のデータベース（省略: ユーザー名と同じ「reader」）に", "postgresql://reader:s3%40c@"},
        {R"(invalid percent-encoded token: "s3%zc")", R"(フォロー先のURIの書き方が正しくありません: invalid percent-encoded token: "***")", "postgresql://reader:s3%zc@db/office"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const QString text = followProblemText(c.uri, c.why);
        EXPECT_TRUE(text.contains(c.says) && !text.contains("s3")) << text.toStdString();
    }
}

// The announcing function runs in the inserting desk's session, and its names must not resolve in a schema that
// session puts before the catalog.
TEST_F(CallFollowerTest, AnnouncementKeepsItsOwnSearchPath)
{
    QList<QStringList> config;
    ASSERT_TRUE(cluster->query(database,
                               "SELECT array_to_string(proconfig, ';') FROM pg_proc WHERE proname = "
                               "'chakushin_announce_call'",
                               &config));
    EXPECT_EQ(config, QList<QStringList>({{"search_path=pg_catalog, pg_temp"}}));
}

// Another desk's call shows its number, opens this desk's page, percent-encoded, is announced, and writes nothing here.
// A call this desk took itself, and one written late, open nothing; the late one is counted and told.
TEST_F(CallFollowerTest, OpensOtherDesksCallsOnly)
{
    auto desk = follower();
    desk->window().cbMachiuke->click();
    ASSERT_TRUE(listening(*desk));
    EXPECT_EQ(desk->tray.tip, desk->state().systemSettings.appName + "\n着信をフォローしています");

    call(QStringLiteral("0312345678"), QDateTime::currentDateTime(), "山田 太郎");
    ASSERT_TRUE(processEventsUntil([&] { return desk->browser.urls.size() == 1; }, 5s));
    EXPECT_EQ(desk->window().txtRecvData->text(), "0312345678");

    const QDateTime own = QDateTime::currentDateTime();
    desk->program->history.journal(QStringLiteral("0598765432"), own);
    call(QStringLiteral("0598765432"), own);
    call(QStringLiteral("0311112222"), QDateTime::currentDateTime().addSecs(-60));
    call(QStringLiteral("03\"1 2&x=1\n#"));
    ASSERT_TRUE(processEventsUntil([&] { return desk->browser.urls.size() == 2; }, 5s));
    processEventsUntil([] { return false; }, 300ms);

    EXPECT_EQ(desk->browser.urls, QStringList({kPage + "0312345678", kPage + "03%221%202%26x%3D1%0A%23"}));
    EXPECT_EQ(desk->program->follower.missedCalls(), 1);
    EXPECT_TRUE(desk->tray.messages.contains("着信\n山田 太郎\n03-1234-5678"))
        << "without a notification service, the tray; with the name the row carries, the desk having no book";
    EXPECT_EQ(desk->tray.messages.size(), 3) << "two calls announced, one counted";
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(historyRows(desk->dir.filePath("own.db")).size(), 0u) << "a followed call is the other desk's row";

    desk->window().cbMachiuke->click();
    EXPECT_EQ(desk->program->follower.state(), State::Off);
    call(QStringLiteral("0399999999"));
    processEventsUntil([] { return false; }, 500ms);
    EXPECT_EQ(desk->browser.urls.size(), 2) << "standby off opens nothing";
}

// The office's phone book: an entry edited on one desk names the caller on another desk's next call within 2 s, every
// desk's own row keeps it, and with the server away the last copy keeps naming callers while the tray says so.
TEST_F(CallFollowerTest, PhoneBookEditsReachEveryDesk)
{
    auto editing = follower();
    auto taking = follower();
    taking->state().urlSettings.path1 = kPage + "{number}&name={name}";
    for (TestDesk* desk : {editing.get(), taking.get()}) {
        desk->state().urlSettings.opennuisance = "False";
        desk->program->phoneBook.setTiming({300ms, 50ms});
        desk->program->openPhoneBookDatabase();
    }
    ASSERT_TRUE(createHistoryDatabase(taking->dir.filePath("own.db")));
    PhoneBook& book = taking->program->phoneBook;
    ASSERT_TRUE(processEventsUntil([&] { return book.isLoaded() && editing->program->phoneBook.isLoaded(); }, 10s));
    taking->window().cbMachiuke->click();
    ASSERT_TRUE(listening(*taking));

    const auto takeCall = [&](const QString& number) -> QString {
        taking->program->dispatch.dispatch(number, QDateTime::currentDateTime());
        return taking->browser.urls.value(taking->browser.urls.size() - 1) + u' ' + taking->tray.messages.last();
    };
    EXPECT_EQ(takeCall("0451234567"), QString(kPage + "0451234567&name= 着信\n未登録\n045-123-4567"));
    editing->program->phoneBook.save({0, "田中", "たなか", "田中工務店", {"+81 45-123-4567"}, "", false});
    ASSERT_TRUE(processEventsUntil([&] { return book.callerOf("0451234567")->listed; }, 2s));
    EXPECT_EQ(takeCall("0451234567"),
              QString(kPage + "0451234567&name=%E7%94%B0%E4%B8%AD 着信\n田中\n田中工務店\n045-123-4567"));
    EXPECT_EQ(taking->window().txtRecvData->toolTip(), "田中\n田中工務店");
    const auto names = [&] {
        return runSql(taking->dir.filePath("own.db"), "SELECT group_concat(coalesce(name, '-')) FROM history");
    };
    EXPECT_TRUE(processEventsUntil([&] { return names() == "-,田中"; }, 5s)) << names().value_or("?").toStdString();

    const qint64 id = book.index().find("0451234567")->id;
    editing->program->phoneBook.save({id, "田中", "", "", {"045-123-4567"}, "", true});
    ASSERT_TRUE(processEventsUntil([&] { return book.callerOf("0451234567")->nuisance; }, 2s));
    const qsizetype opened = taking->browser.urls.size();
    takeCall("0451234567");
    EXPECT_EQ(taking->browser.urls.size(), opened) << "a nuisance's page is not opened";
    EXPECT_EQ(taking->tray.messages.last(), "着信（迷惑電話）\n迷惑電話\n田中\n045-123-4567");

    ASSERT_TRUE(officeServer().stop());
    EXPECT_TRUE(processEventsUntil([&] { return book.status() == PhoneBook::Status::Away; }, 10s));
    EXPECT_TRUE(taking->tray.tip.endsWith("電話帳: データベースに接続できません（最後に読んだ内容を使用中）"))
        << taking->tray.tip.toStdString();
    EXPECT_EQ(book.callerOf("0451234567")->name, "田中");
    ASSERT_TRUE(officeServer().start());
    EXPECT_TRUE(processEventsUntil([&] { return book.status() == PhoneBook::Status::Ready; }, 15s));
}

// Three desks of an office: B takes a call and A and C show it within 1 s; B and C take fifty calls at once, one
// winner each, the other told who; A's message for C reaches C's notification and count, and so does one A leaves while
// the server is down, once it is back; 折り返し済み and 完了 clear C's count.
TEST_F(CallFollowerTest, ClaimsAndMessagesReachEveryDesk)
{
    const QStringList people{"安藤", "馬場", "千葉"};
    std::vector<std::unique_ptr<TestDesk>> desks;
    for (const QString& person : people) {
        desks.push_back(follower("[DESK]\nperson=" + person.toUtf8() + "\n"));
        desks.back()->program->events.setTiming({.retry = 300ms, .recount = 1s});
        desks.back()->program->openPhoneBookDatabase();
        desks.back()->window().cbMachiuke->click();
    }
    TestDesk &a = *desks[0], &b = *desks[1], &c = *desks[2];
    for (TestDesk* desk : {&a, &b, &c}) {
        ASSERT_TRUE(listening(*desk));
        ASSERT_TRUE(
            processEventsUntil([&] { return desk->program->events.status() == CallEvents::Status::Ready; }, 5s));
    }
    const auto newestCall = [&] {
        QList<QStringList> id;
        return cluster->query(database, "SELECT max(id) FROM history", &id) ? id[0][0].toLongLong() : 0;
    };
    call(QStringLiteral("0312345678"));
    ASSERT_TRUE(processEventsUntil([&] { return a.browser.urls.size() == 1 && c.browser.urls.size() == 1; }, 5s));
    const qint64 first = newestCall();
    b.program->events.claim({first});
    const auto shows = [](TestDesk& desk, const QString& text) {
        return desk.tray.messages.last().endsWith(text);
    };
    EXPECT_TRUE(processEventsUntil([&] { return shows(a, "馬場さんが対応中") && shows(c, "馬場さんが対応中"); }, 1s))
        << a.tray.messages.last().toStdString();
    EXPECT_EQ(c.tray.messages.last(), "着信\n未登録\n03-1234-5678\n馬場さんが対応中");

    ASSERT_TRUE(cluster->query(database, "INSERT INTO history (telnum, calldate) SELECT '06' || n, localtimestamp(0) "
                                         "FROM generate_series(1, 50) n"));
    std::map<qint64, QStringList> outcomes; // per call: "won" or who won, for B then C
    for (qint64 id = first + 1; id <= first + 50; ++id)
        for (TestDesk* desk : {&b, &c})
            desk->program->events.claim({id}, [&, id, desk](const CallEvents::Written& written) {
                outcomes[id] << (written.ok() ? desk->program->events.person() : "→" + written.claimer);
            });
    ASSERT_TRUE(
        processEventsUntil([&] { return outcomes.size() == 50 && outcomes.rbegin()->second.size() == 2; }, 20s));
    for (const auto& [id, both] : outcomes)
        EXPECT_TRUE(both.size() == 2 && !both[0].startsWith("→") != !both[1].startsWith("→") &&
                    (both.contains("→" + both[0]) || both.contains("→" + both[1])))
            << id << ": " << both.join(' ').toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return a.program->events.counts().open == 0; }, 5s));

    a.program->events.leaveMessage({first}, "千葉", "見積もりの件", true);
    const auto messages = [](TestDesk& desk) {
        return desk.tray.messages.filter(QRegularExpression("^伝言"));
    };
    EXPECT_TRUE(
        processEventsUntil([&] { return c.program->events.counts().messages == 1 && !messages(c).isEmpty(); }, 5s));
    ASSERT_EQ(messages(c).size(), 1);
    EXPECT_TRUE(QRegularExpression("^伝言（安藤さんから）\n見積もりの件\n03-1234-5678 [-0-9: ]{19}\n折り返し要$")
                    .match(messages(c)[0])
                    .hasMatch())
        << messages(c)[0].toStdString();
    EXPECT_TRUE(c.tray.tip.contains("未対応 0件・伝言 1件")) << c.tray.tip.toStdString();
    EXPECT_EQ(c.window().mnuMessages->text(), "伝言 1件");
    c.window().mnuOpenCalls->trigger();
    EXPECT_EQ(c.program->historyWindow()->filter(),
              (HistoryFilter{.from = QDate::currentDate(), .to = QDate::currentDate(), .openOnly = true}));
    c.window().mnuMessages->trigger();
    EXPECT_EQ(c.program->historyWindow()->filter(), (HistoryFilter{.messagesFor = "千葉"}));
    const auto badged = [](TestDesk& desk) {
        return desk.tray.icon.pixmap(64).toImage().pixelColor(46, 46).red() > 200;
    };
    EXPECT_TRUE(badged(c));
    EXPECT_TRUE(messages(a).isEmpty() && messages(b).isEmpty()) << "a message is its recipient's";

    ASSERT_TRUE(officeServer().stop());
    EXPECT_TRUE(processEventsUntil([&] { return a.program->events.status() == CallEvents::Status::Away; }, 10s));
    std::optional<CallEvents::Written> left;
    a.program->events.leaveMessage({first + 1}, "千葉", "停電中の伝言", false,
                                   [&](const CallEvents::Written& written) { left = written; });
    ASSERT_TRUE(officeServer().start());
    EXPECT_TRUE(processEventsUntil([&] { return left && c.program->events.counts().messages == 2; }, 15s));
    EXPECT_TRUE(left && left->ok());
    EXPECT_TRUE(
        processEventsUntil([&] { return messages(c).size() == 2 && messages(c)[1].contains("停電中の伝言"); }, 5s));

    c.program->events.markCalledBack({first});
    c.program->events.markDone({first + 1});
    EXPECT_TRUE(processEventsUntil([&] { return c.program->events.counts().messages == 0; }, 5s));
    EXPECT_FALSE(badged(c));
}

// The adapter desk's own call on the office's server, claimed from its notification by number and date before its row
// is there: once the row is written the claim is its, and the other desk sees it.
TEST_F(CallFollowerTest, OwnCallClaimedByNumberAndDate)
{
    CallEvents adapterDesk, other;
    std::vector<CallEvent> seen;
    QObject::connect(&other, &CallEvents::arrived, [&](const CallEvent& event) { seen.push_back(event); });
    for (CallEvents* events : {&adapterDesk, &other}) {
        events->setTiming({.retry = 300ms, .recount = 1s, .rowWait = 50ms});
        events->open(office, events == &other ? "千葉" : "馬場");
    }
    ASSERT_TRUE(processEventsUntil([&] { return other.status() == CallEvents::Status::Ready; }, 5s));
    const QDateTime at = QDateTime::currentDateTime().addSecs(-5);
    call("0312345678", at.addSecs(-60));
    std::optional<CallEvents::Written> claimed;
    adapterDesk.claim({0, "0312345678", at}, [&](const CallEvents::Written& written) { claimed = written; });
    processEventsUntil([] { return false; }, 300ms);
    EXPECT_FALSE(claimed) << "no row of that date yet";
    call("0312345678", at);
    ASSERT_TRUE(processEventsUntil([&] { return claimed && !seen.empty(); }, 5s));
    EXPECT_TRUE(claimed->ok());
    EXPECT_EQ(claimed->event.callId, 2);
    EXPECT_EQ(std::tuple(seen[0].callId, seen[0].person, seen[0].calldate),
              std::tuple(qint64(2), QString("馬場"), HistoryDatabase::dateTimeText(at)));
}

// A desk whose role may only read: what it asks to record is refused and said, not tried again and again, and the desk
// stays connected, its counts read.
TEST_F(CallFollowerTest, ReadOnlyDeskIsToldItsEventsAreRefused)
{
    const QString role = "v" + database;
    ASSERT_TRUE(cluster->query(database, QString("CREATE ROLE %1 LOGIN PASSWORD 'pw'; GRANT SELECT ON history, "
                                                 "call_events, desk_people TO %1")
                                             .arg(role)));
    call("0312345678");
    CallEvents events;
    events.setTiming({.retry = 300ms, .recount = 300ms});
    events.open(QString(office).replace("postgres@", role + ":pw@"), "閲覧");
    ASSERT_TRUE(processEventsUntil([&] { return events.status() == CallEvents::Status::Ready; }, 5s));
    std::vector<CallEvents::Written> written;
    events.claim({1}, [&](const CallEvents::Written& w) { written.push_back(w); });
    ASSERT_TRUE(processEventsUntil([&] { return !written.empty(); }, 5s));
    EXPECT_TRUE(written[0].error.contains("call_events")) << written[0].error.toStdString();
    processEventsUntil([] { return false; }, 700ms);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(events.status(), CallEvents::Status::Ready);
    EXPECT_EQ(events.counts(), (CallCounts{1, 0}));
}

// A follower stopped and started again while the reports of its connection wait in the queue (a call to open, one
// written late): they are dropped when they come, so no page opens for them, nothing is counted, and the state is the
// new connection's.
TEST_F(CallFollowerTest, StoppedWithReportsQueued)
{
    QList<State> states; // outlives the desk, which stops following as it goes
    auto desk = follower();
    CallFollower& following = desk->program->follower;
    desk->window().cbMachiuke->click();
    ASSERT_TRUE(listening(*desk));

    call(QStringLiteral("0312345678"));
    call(QStringLiteral("0311112222"), QDateTime::currentDateTime().addSecs(-60));
    ASSERT_TRUE(reportsQueued());
    QObject::connect(&following, &CallFollower::stateChanged, [&states](State state) { states << state; });
    following.stop();
    following.start();
    ASSERT_TRUE(listening(*desk));
    call(QStringLiteral("0333333333"));
    ASSERT_TRUE(processEventsUntil([&] { return desk->browser.urls.contains(kPage + "0333333333"); }, 5s));

    EXPECT_EQ(desk->browser.urls, QStringList({kPage + "0333333333"}));
    EXPECT_EQ(desk->tray.messages, QStringList({"着信\n03-3333-3333"}));
    EXPECT_EQ(following.missedCalls(), 0);
    EXPECT_EQ(states, QList<State>({State::Off, State::Connecting, State::Listening}));
    EXPECT_EQ(desk->tray.tip, desk->state().systemSettings.appName + "\n着信をフォローしています");
}

// The connection cut: the desk says it reconnects, connects again by itself, and counts the calls written meanwhile
// instead of opening them; later calls open.
TEST_F(CallFollowerTest, ReconnectsAndCountsWhatItMissed)
{
    auto desk = follower();
    desk->program->follower.setTiming({.retry = 2s, .heartbeat = 5s, .answerWait = 5s});
    desk->window().cbMachiuke->click();
    ASSERT_TRUE(listening(*desk));

    ASSERT_TRUE(cluster->query(database, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                         "application_name = 'chakushin-follow'"));
    ASSERT_TRUE(processEventsUntil([&] { return desk->program->follower.state() == State::Reconnecting; }, 5s));
    EXPECT_EQ(desk->tray.tip, desk->state().systemSettings.appName + "\n着信のフォロー先に接続し直しています…\n" +
                                  desk->program->follower.problemText());
    call(QStringLiteral("0311111111"));
    call(QStringLiteral("0322222222"));
    ASSERT_TRUE(listening(*desk));
    EXPECT_EQ(desk->program->follower.missedCalls(), 2);
    EXPECT_TRUE(desk->tray.messages.join('\n').endsWith("2 件は、ページを開いていません。着信履歴にあります。"));

    call(QStringLiteral("0333333333"));
    ASSERT_TRUE(processEventsUntil([&] { return !desk->browser.urls.isEmpty(); }, 5s));
    EXPECT_EQ(desk->browser.urls, QStringList({kPage + "0333333333"}));
}

// A desk with a wrong host, and one with a wrong password: within 10 s the tray tip and the follow dialog say why.
TEST_F(CallFollowerTest, SaysWhyItCannotConnect)
{
    // From here the server asks every role but the superuser for its password.
    ASSERT_TRUE(cluster->query(database,
                               "DO $$ BEGIN EXECUTE format('COPY (VALUES (''local all postgres trust''), "
                               "(''local all all scram-sha-256'')) TO %L', current_setting('hba_file')); END $$;"
                               "DROP ROLE IF EXISTS reader; CREATE ROLE reader LOGIN PASSWORD 'the-right-one';"
                               "SELECT pg_reload_conf()"));
    // clang-format off
    const struct { QString uri; const char* reason; } cases[] = {
        {"postgresql://reader:not-the-one@no-such-host.invalid/" + database, "サーバー名が見つかりません。"},
        {QString(office).replace("postgres@", "reader:not-the-one@"), "ユーザー名かパスワードが違います。"},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto desk = follower("[FOLLOW]\nuri=" + c.uri.toUtf8() + "\n");
        desk->window().cbMachiuke->click();
        EXPECT_TRUE(processEventsUntil([&] { return desk->tray.tip.contains(c.reason); }, 10s)) << c.reason;
        const auto* label = desk->program->openFollowSettings().findChild<QLabel*>("lblFollowProblem");
        EXPECT_TRUE(label->isVisible() && label->text().contains(c.reason)) << label->text().toStdString();
    }
}

// Attempts failing for one reason (a server that hangs up) tell it in one tray message, a new one (the server gone) in
// another.
TEST_F(CallFollowerTest, TellsEachNewReasonOnce)
{
    QLocalServer server;
    int attempts = 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* peer = server.nextPendingConnection(); // closed with the greeting unread, it would reset instead
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, &attempts] { ++attempts, peer->deleteLater(); });
    });
    auto desk = follower("[FOLLOW]\nuri=postgresql://reader@/office?host={dir}\n");
    ASSERT_TRUE(server.listen(desk->dir.filePath(".s.PGSQL.5432")));
    desk->window().cbMachiuke->click();
    ASSERT_TRUE(processEventsUntil([&] { return attempts >= 4; }, 10s));
    EXPECT_EQ(desk->tray.messages.size(), 1) << desk->tray.messages.join(' ').toStdString();
    server.close();
    ASSERT_TRUE(processEventsUntil([&] { return desk->tray.messages.size() > 1; }, 10s));
    EXPECT_TRUE(desk->tray.messages.value(1).endsWith(
        "サーバーが接続を受け付けていません。サーバーが動いているか、ポート番号を確かめてください。"));
}

// A server that stops answering (SIGSTOP) never holds up the window: its events run throughout, the desk notices and
// reconnects; once the server goes on (SIGCONT) calls open again.
TEST_F(CallFollowerTest, HungServerKeepsTheWindowResponsive)
{
    auto desk = follower();
    desk->window().cbMachiuke->click();
    ASSERT_TRUE(listening(*desk));

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ASSERT_TRUE(cluster->freeze());
    sinceTick.start();
    ticks.start(20);
    const bool noticed =
        processEventsUntil([&] { return desk->program->follower.state() == State::Reconnecting; }, 10s);
    processEventsUntil([] { return false; }, 3s); // connection attempts held up by the server
    desk->program->openFollowSettings().reject();
    ticks.stop();
    ASSERT_TRUE(cluster->thaw());
    EXPECT_TRUE(noticed);
    // A connection attempt alone would hold a thread for its 2 s time-out.
    EXPECT_LT(longestGap, 1000) << "the window's events waited for the server";

    ASSERT_TRUE(listening(*desk));
    call(QStringLiteral("0312345678"));
    EXPECT_TRUE(processEventsUntil([&] { return desk->browser.urls == QStringList{kPage + "0312345678"}; }, 5s));
}

// A desk that follows and has no adapter starts without the adapter check and its steps, asks about standby, and
// stands by listening; the dialog turns following off, and with it that standby.
TEST_F(CallFollowerTest, DeskWithoutAnAdapterStartsAsAFollower)
{
    auto desk = follower("[SYSTEM]\nCommPort=\nCOMMinit=False\n", false);
    QStringList steps;
    const auto step = [&](const char* name) {
        return [&steps, name] {
            steps << name;
        };
    };
    desk->boxes.answers = {MessageBoxes::Answer::Yes};
    StartupSequence startup(desk->state(), desk->boxes, desk->pauser, desk->comm(), desk->window(),
                            {step("adapter"), step("cti"), step("url")});
    ASSERT_EQ(startup.run(), StartupSequence::Outcome::Running);
    EXPECT_TRUE(steps.isEmpty()) << steps.join(' ').toStdString();
    ASSERT_EQ(desk->boxes.shown.size(), 1u);
    EXPECT_EQ(desk->boxes.shown[0].text, "待ち受けを開始しますか？");
    ASSERT_TRUE(listening(*desk));
    EXPECT_EQ(desk->window().cbMachiuke->text(), "待ち受け停止");
    EXPECT_EQ(desk->state().appState, AppStateCode::StandbyOn);

    FollowDialog& dialog = desk->program->openFollowSettings();
    EXPECT_FALSE(dialog.findChild<QLabel*>("lblFollowProblem")->isVisible()) << "no problem while listening";
    dialog.txtFollowUri->setText("/var/lib/office.db");
    dialog.cmdOK->click();
    EXPECT_EQ(desk->boxes.shown.size(), 2u) << "a file cannot be followed";
    dialog.txtFollowUri->setText(office + "?application_name=desk7");
    EXPECT_EQ(dialog.txtPerson->placeholderText(), loginFullName());
    dialog.txtPerson->setText(" 馬場 ");
    dialog.cmdOK->click();
    EXPECT_EQ(ReadIni(desk->state(), "DESK", "person"), "馬場");
    EXPECT_EQ(desk->program->events.person(), "馬場");
    ASSERT_TRUE(listening(*desk));
    EXPECT_EQ(desk->window().cbMachiuke->text(), "待ち受け停止") << "another URI, still following";
    const PhoneBook& book = desk->program->phoneBook;
    ASSERT_TRUE(processEventsUntil([&] { return book.target().endsWith("desk7") && book.isLoaded(); }, 10s));
    QList<QStringList> desk7;
    ASSERT_TRUE(cluster->query(database, "SELECT 1 FROM pg_stat_activity WHERE application_name = 'desk7'", &desk7));
    EXPECT_EQ(desk7.size(), 3) << "following's connection, the phone book's and the events', the office's too";

    FollowDialog& again = desk->program->openFollowSettings();
    again.chkFollow->setChecked(false);
    again.txtFollowUri->setText(office);
    again.cmdOK->click();
    EXPECT_EQ(ReadIni(desk->state(), "FOLLOW", "enabled"), "False");
    EXPECT_EQ(ReadIni(desk->state(), "FOLLOW", "uri"), office);
    EXPECT_EQ(desk->program->follower.state(), State::Off);
    EXPECT_EQ(desk->window().cbMachiuke->text(), "待ち受け開始");
    EXPECT_EQ(desk->state().appState, AppStateCode::StandbyOff);
}

// The live feed across connections, and the renewal of an expired session,
// against a scripted backend on 127.0.0.1 and the real keyring of the test session:
// reconnection and its schedule, "try now", logout during the wait, and what a
// 401 answer or a handshake refused with 401 leads to.

#include "backend/api_service.h"
#include "backend/live_feed.h"
#include "backend/live_stream.h"
#include "base/failure.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// %1 takes the number of the attempt and the tests append Config::webSocketUrl to it. The
// comparison is with the whole line, so a query string with the token behind the URL would fail
// it.
const QString attemptLine = u"Neuer WebSocket-Verbindungsversuch (%1) zu: "_qs;

// What one listener of the feed saw, in order: "text:…", "error", "reopened".
struct Recorder
{
    // Grows across connections, so one list shows both what was heard and what was not. init()
    // puts a fresh Recorder in place before each test row.
    QStringList events;

    // Listens for as long as context lives.
    void listen(LiveFeed *feed, QObject *context)
    {
        // A LiveMessage can hold something other than text. Such a message leaves no entry here,
        // so a test that compares events sees text messages only.
        QObject::connect(feed, &LiveFeed::messageReceived, context, [this](const LiveMessage &m) {
            if (const QString *text = std::get_if<QString>(&m))
                events << u"text:"_qs + *text;
        });
        // The error text is dropped: the tests check that an error was reported and where it
        // stands among the other events, not its wording.
        QObject::connect(feed, &LiveFeed::errorOccurred, context, [this](const QString &) { events << u"error"_qs; });
        QObject::connect(feed, &LiveFeed::reopened, context, [this] { events << u"reopened"_qs; });
    }
};

// Reads through a store of its own rather than through ApiService, so the result is what the
// keyring holds and not what the session remembers. A key that is not there gives std::nullopt,
// which is how the tests check that a secret was removed.
std::optional<QString> stored(const QString &key)
{
    return awaitTask(CredentialStore().read(key));
}

// The token is pasted into the JSON as it is, so it must contain nothing that needs escaping.
// loginAnswer("new") gives {"token":"new","user_id":7}.
TestServer::Answer loginAnswer(const QByteArray &token)
{
    return TestServer::Answer::json(R"({"token":")" + token + R"(","user_id":7})");
}

// One entry for each request, in the order given, so a single comparison covers method, path,
// token and sequence. A request without the header would end in a space, hence the trim: the login
// becomes "POST /auth/login", a fetch "GET /trades Bearer old".
QStringList authorizations(const QList<TestServer::Request> &requests)
{
    QStringList values;
    for (const TestServer::Request &request : requests)
        values << QString::fromLatin1(request.method + ' ' + request.path() + ' ' + request.header("Authorization"))
                      .trimmed();
    return values;
}

using Call = std::function<QCoro::Task<std::size_t>(ApiService &)>;

// Takes the task by value, so that this coroutine's frame owns it for as long as it is awaited. A
// Failure thrown by the task passes through to the caller.
QCoro::Task<std::size_t> sizeOf(QCoro::Task<std::vector<Json>> task)
{
    co_return (co_await std::move(task)).size();
}

// QCoro tasks start when they are called, so the request is already on its way when this returns;
// that is how a test gets two of them in flight at once. done is written after the last suspension
// and must still exist then. If the task throws, it stays false.
QCoro::Task<> markDone(QCoro::Task<std::vector<Json>> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

} // namespace

// Needed for QTest::addColumn and QFETCH to carry these types. The macro specialises a template of
// Qt's own, so it has to stand at global scope, after the namespace that defines Call is closed.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(TestServer::Answer)

class LiveFeedTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reconnectsAfterTheConnectionEnds_data();
    void reconnectsAfterTheConnectionEnds();
    void refusedHandshakesBackOff();
    void heldMessagesGoToTheFirstListener();
    void tryingNowSkipsTheWait_data();
    void tryingNowSkipsTheWait();
    void networkGoneEndsAConnectionThatLooksOpen();
    void logoutDuringTheWaitStopsEveryAttempt();

    void expiredTokenIsRenewedOnceThenRepeated_data();
    void expiredTokenIsRenewedOnceThenRepeated();
    void requestsRefusedTogetherShareOneRenewal();
    void failedRenewalEndsTheSession_data();
    void failedRenewalEndsTheSession();
    void handshakeRefusedWith401RenewsAndReconnects();
    void renewalOutcomes_data();
    void renewalOutcomes();
    void renewalMovesTheFeedToTheNewToken();
    void logoutDuringARenewal_data();
    void logoutDuringARenewal();
    void backendBackEndsTheRenewalsWait();
    void probeAnsweringWhileTheLoginIsBusyKeepsTheBackOff();
    void signsOfTheBackendBackTryAtOnce_data();
    void signsOfTheBackendBackTryAtOnce();

private:
    // A logged-in session whose feed is open, with a listener on the feed.
    void openFeed(std::chrono::milliseconds baseDelay);

    // Declared before api, so that it is destroyed after it should cleanup() not have run: the
    // same order that cleanup() follows.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ApiService> api;
    Recorder recorder;
};

// QtTest runs this before every test function and every data row. The server has to exist before
// the configuration can point at it, and both come before the ApiService. The keyring is shared by
// all rows, so a token or password left by the row before is cleared first.
void LiveFeedTest::init()
{
    server = std::make_unique<TestServer>();
    pointConfigAt(*server);
    clearStoredSession();
    api = std::make_unique<ApiService>();
    recorder = {};
}

// Runs after failed rows too. The transfer time-out is static and would carry the 300 ms of
// renewalOutcomes() into later tests. The client goes before the server, so that the end of the
// server cannot look like a broken link to a feed that is still alive and set it reconnecting.
void LiveFeedTest::cleanup()
{
    ApiService::setTransferTimeout(ApiService::defaultTransferTimeout);
    api.reset();
    server.reset();
}

// Sets the token directly, without a login and without writing the keyring; tests that need a
// renewal store credentials themselves. A base delay of 1h amounts to switching automatic
// reconnection off for the length of a test, so that whatever reconnects must have another cause.
void LiveFeedTest::openFeed(std::chrono::milliseconds baseDelay)
{
    api->liveFeed()->setBaseDelay(baseDelay);
    api->token = u"tok-1"_qs;
    // Takes in the lines of the first connection until this function returns, so that a LogCapture
    // opened by the test afterwards starts with none of them.
    LogCapture quiet;
    api->initializeWebSocket();
    recorder.listen(api->liveFeed(), this);
    QVERIFY(server->waitForWebSockets(1));
    QTRY_COMPARE(api->liveFeed()->state(), LiveFeed::State::Open);
}

// An orderly close with a close frame and a connection that just breaks off reach the client in
// different ways, yet must lead to the same reconnection.
void LiveFeedTest::reconnectsAfterTheConnectionEnds_data()
{
    QTest::addColumn<bool>("closes");
    QTest::newRow("closed by the backend") << true;
    QTest::newRow("link broken") << false;
}

void LiveFeedTest::reconnectsAfterTheConnectionEnds()
{
    QFETCH(bool, closes);
    openFeed(100ms);
    QCOMPARE(recorder.events, QStringList()); // the first connection of a login is no reconnection
    LiveFeed *feed = api->liveFeed();
    QSignalSpy states(feed, &LiveFeed::stateChanged);

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    if (closes)
        server->closeWebSockets(QWebSocketProtocol::CloseCodeGoingAway, u"restart"_qs);
    else
        server->abortWebSockets();
    // The loss reaches the client only through the event loop, so the state right after the call
    // would still be that of the first connection. Seeing Down first makes sure that the Open
    // checked further on belongs to the second one.
    QTRY_COMPARE(feed->state(), LiveFeed::State::Down);
    QVERIFY(server->waitForWebSockets(2));
    // 100 ms is the base delay and 5 ms the slack for timer rounding. There is no upper bound
    // here, since a loaded machine may be late; refusedHandshakesBackOff() checks both sides.
    QVERIFY2(clock.elapsed() >= 95, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(feed->state(), LiveFeed::State::Open);
    QCOMPARE(recorder.events, QStringList{u"reopened"_qs});
    QCOMPARE(server->handshakes().last().target, QByteArray("/ws?token=tok-1"));
    // One line for the attempt, naming the base URL alone.
    QCOMPARE(log.lines(), QStringList{attemptLine.arg(1) + Config::webSocketUrl});

    // The same listener hears the new connection.
    server->sendText(u"{\"message\":\"new_trade\"}"_qs);
    QTRY_COMPARE(recorder.events, (QStringList{u"reopened"_qs, u"text:{\"message\":\"new_trade\"}"_qs}));
    // The session's own channel must be the new, connected socket as well: a feed that reports
    // Open while api->channel still points to the ended one would not do.
    QVERIFY(api->channel && api->channel->state() == QAbstractSocket::ConnectedState);
    // An open connection sets the count back to zero, so the next loss begins with the base delay
    // again and not where this one left off.
    QCOMPARE(feed->failedAttempts(), 0);
}

void LiveFeedTest::heldMessagesGoToTheFirstListener()
{
    // Does by hand what openFeed() does, because openFeed() attaches a listener and this test
    // needs a stretch of time with none.
    api->token = u"tok-1"_qs;
    LogCapture quiet;
    api->initializeWebSocket();
    QVERIFY(server->waitForWebSockets(1));
    QTRY_COMPARE(api->liveFeed()->state(), LiveFeed::State::Open);
    server->sendText(u"one"_qs);
    server->sendText(u"two"_qs);
    QTest::qWait(100); // they reach the client while no one listens

    Recorder first, second;
    first.listen(api->liveFeed(), this);
    QCOMPARE(first.events, QStringList()); // never inside connect()
    // The held messages come through the event loop, in the order they were sent. They are handed
    // out once: the listener added next must not get "one" and "two" again, which the exact
    // comparison of its events shows.
    QTRY_COMPARE(first.events, (QStringList{u"text:one"_qs, u"text:two"_qs}));
    // A later listener hears what comes after it, in the same order as the first.
    second.listen(api->liveFeed(), this);
    server->sendText(u"three"_qs);
    server->sendText(u"four"_qs);
    QTRY_COMPARE(second.events, (QStringList{u"text:three"_qs, u"text:four"_qs}));
    QCOMPARE(first.events, (QStringList{u"text:one"_qs, u"text:two"_qs, u"text:three"_qs, u"text:four"_qs}));
}

void LiveFeedTest::refusedHandshakesBackOff()
{
    const auto base = 25ms;
    // 25, 50, 100, 200, 400 ms, then the cap of 30 base delays, 750 ms.
    const QList<qint64> expected{25, 50, 100, 200, 400, 750, 750};
    // Refuses from the very first handshake, so that every arrival recorded below is a failed
    // attempt and each gap is a wait of the schedule. 503 is used because a 401 would start a
    // renewal instead.
    server->refuseWebSockets(503, "Service Unavailable");
    api->liveFeed()->setBaseDelay(base);
    api->token = u"tok-1"_qs;
    LogCapture log;
    api->initializeWebSocket();

    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    // Seven gaps need eight arrivals. The waits add up to 2275 ms, or about 2.5 s with the jitter,
    // so the limit of 10 s only ends the loop when attempts fail to come.
    while (arrivals.size() < expected.size() + 1 && clock.elapsed() < 10000) {
        if (server->handshakes().size() > arrivals.size())
            arrivals << clock.elapsed();
        // Runs the event loop, without which no attempt would be made. The step of 1 ms also sets
        // how finely an arrival is timed, part of the 2 ms allowed on the early side below.
        QTest::qWait(1);
    }
    QCOMPARE(arrivals.size(), expected.size() + 1);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The gap at i lies between attempt i and the next one, so it is compared with the wait at
        // the same index. For i = 2 the expected wait is 100 ms and anything from 98 to 410 ms
        // passes.
        const qint64 gap = arrivals.at(i + 1) - arrivals.at(i);
        // Never early; late by the jitter (a tenth) and a loaded machine at most.
        QVERIFY2(gap >= expected.at(i) - 2 && gap <= expected.at(i) * 11 / 10 + 300,
                 qPrintable(u"gap %1: %2 ms, expected %3 ms"_qs.arg(i).arg(gap).arg(expected.at(i))));
    }
    // The token travels in the query of the handshake's URL, so logging the full address of an
    // attempt would write it to the log.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(u"tok-1"_qs), qPrintable(line));

    // Back after the refusals: the schedule starts from the beginning again.
    server->acceptWebSockets();
    // The feed may have just begun a wait at the cap, 750 ms and up to a tenth more, so the time
    // allowed has to be well above 825 ms. Refused handshakes do not count as web sockets, hence
    // 1.
    QVERIFY(server->waitForWebSockets(1, 3000));
    QTRY_COMPARE(api->liveFeed()->state(), LiveFeed::State::Open);
    QCOMPARE(api->liveFeed()->failedAttempts(), 0);
}

void LiveFeedTest::tryingNowSkipsTheWait_data()
{
    QTest::addColumn<bool>("byNetwork");
    QTest::newRow("Połącz teraz") << false;
    QTest::newRow("network reachable again") << true;
}

// With a base delay of an hour the feed cannot come back by its own timer within the test, so a
// second connection proves that the call itself cut the wait short.
void LiveFeedTest::tryingNowSkipsTheWait()
{
    QFETCH(bool, byNetwork);
    openFeed(1h);
    LiveFeed *feed = api->liveFeed();
    server->abortWebSockets();
    // Down alone is not enough: the wait must have begun as well, or there would be nothing for
    // the next call to skip.
    QTRY_VERIFY(feed->state() == LiveFeed::State::Down && feed->isWaiting());

    LogCapture log;
    if (byNetwork) {
        // Still offline: nothing to try yet.
        feed->networkReachabilityChanged(QNetworkInformation::Reachability::Disconnected);
        QCOMPARE(feed->state(), LiveFeed::State::Down);
        QVERIFY(log.lines().isEmpty());
        feed->networkReachabilityChanged(QNetworkInformation::Reachability::Online);
    } else {
        feed->connectNow();
    }
    // Compared without retrying: the attempt has to begin inside the call, not at some later turn
    // of the event loop.
    QCOMPARE(feed->state(), LiveFeed::State::Connecting);
    QVERIFY(server->waitForWebSockets(2, 2000));
    QTRY_COMPARE(feed->state(), LiveFeed::State::Open);
    QCOMPARE(log.lines(), QStringList{attemptLine.arg(1) + Config::webSocketUrl});
    QCOMPARE(recorder.events, QStringList{u"reopened"_qs});

    // While open, trying again opens nothing more.
    feed->connectNow();
    feed->networkReachabilityChanged(QNetworkInformation::Reachability::Online);
    QCOMPARE(log.lines().size(), 1);
}

// The server never closes anything here. The feed itself has to give up its connection when the
// network is reported gone, since a dead link can look open for a long time. With the base delay
// of an hour, the second connection can only come from the report that the network is back.
void LiveFeedTest::networkGoneEndsAConnectionThatLooksOpen()
{
    openFeed(1h);
    LiveFeed *feed = api->liveFeed();
    feed->networkReachabilityChanged(QNetworkInformation::Reachability::Disconnected);
    QTRY_VERIFY(feed->state() == LiveFeed::State::Down && feed->isWaiting());
    feed->networkReachabilityChanged(QNetworkInformation::Reachability::Online);
    QVERIFY(server->waitForWebSockets(2, 2000));
    QTRY_COMPARE(feed->state(), LiveFeed::State::Open);
}

void LiveFeedTest::logoutDuringTheWaitStopsEveryAttempt()
{
    server->refuseWebSockets(503, "Service Unavailable");
    api->liveFeed()->setBaseDelay(300ms);
    api->token = u"tok-1"_qs;
    LiveFeed *feed = api->liveFeed();
    {
        // The inner scope ends this capture before the next one starts, so that the lines of the
        // refused attempt stay out of the exact comparison at the end.
        LogCapture quiet;
        api->initializeWebSocket();
        QTRY_VERIFY(feed->isWaiting());
    }
    // The starting point: one refused handshake and a wait of 300 ms that is running when logout
    // comes. The same count after the pause shows that logout stopped the timer and not merely the
    // current socket.
    QCOMPARE(server->handshakes().size(), 1);

    LogCapture log;
    awaitTask(api->logout());
    QVERIFY(feed->isStopped());
    QVERIFY(!feed->isWaiting());
    QCOMPARE(feed->state(), LiveFeed::State::Down);
    // Well past the first two attempts' time: none came.
    QTest::qWait(800);
    QCOMPARE(server->handshakes().size(), 1);
    // The whole log from logout on: first the feed is closed, then the logout is reported. An
    // attempt line here would mean that the schedule had outlived the session.
    QCOMPARE(log.lines(),
             (QStringList{u"WebSocket-Verbindung geschlossen."_qs, u"Benutzer erfolgreich abgemeldet."_qs}));
}

// Each row names a call that needs a token, the path it uses and its log texts. The two trade
// fetches share path and texts but go through different methods, and each must renew the session
// by itself.
void LiveFeedTest::expiredTokenIsRenewedOnceThenRepeated_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("message");

    const QString trades = u"Fehler beim Abrufen der Trades: "_qs;
    QTest::newRow("strategies") << Call([](ApiService &a) { return sizeOf(a.fetchStrategies()); })
                                << QByteArray("/strategies") << u"Fehler beim Abrufen der Strategien: "_qs
                                << u"Fehler beim Abrufen der Strategien."_qs;
    QTest::newRow("trades") << Call([](ApiService &a) { return sizeOf(a.fetchTrades(0, 3)); }) << QByteArray("/trades")
                            << trades << u"Fehler beim Abrufen der Trades."_qs;
    QTest::newRow("load more") << Call([](ApiService &a) { return sizeOf(a.fetchTradesWithPagination(10, 3)); })
                               << QByteArray("/trades") << trades << u"Fehler beim Abrufen der Trades."_qs;
}

// The answers are queued by path: the first fetch gets the 401, the login a new token, the
// repeated fetch the data. The caller sees a single successful call and sessionEnded stays silent.
void LiveFeedTest::expiredTokenIsRenewedOnceThenRepeated()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, path);
    QFETCH(QString, prefix);
    QFETCH(QString, message);

    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), path);
    server->enqueue(loginAnswer("new"), "/auth/login");
    // Both lists are in the one answer but differ in length, one strategy and two trades, so the
    // size that comes back also shows that the call read the right one.
    server->enqueue(TestServer::Answer::json(R"({"strategies":[{"id":3}],"trades":[{"id":1},{"id":2}]})"), path);
    QSignalSpy ended(api.get(), &ApiService::sessionEnded);

    LogCapture log;
    const std::size_t size = awaitTask(call(*api));
    QCOMPARE(size, path == "/trades" ? std::size_t(2) : std::size_t(1));

    QCOMPARE(authorizations(server->requests()),
             (QStringList{u"GET "_qs + QString::fromLatin1(path) + u" Bearer old"_qs, u"POST /auth/login"_qs,
                          u"GET "_qs + QString::fromLatin1(path) + u" Bearer new"_qs}));
    QCOMPARE(server->requests().at(1).body, QByteArray(R"({"username":"anna","password":"pw"})"));
    // The target includes the query, so the repeat must ask for the same page as the refused
    // request. Only the Authorization header may differ.
    QCOMPARE(server->requests().at(0).target, server->requests().at(2).target);
    QCOMPARE(api->token, std::optional<QString>(u"new"_qs));
    // The new token must reach the keyring as well as the session, and the password has to stay
    // there, or the next expiry could not be renewed.
    QCOMPARE(stored(CredentialStore::authToken), std::optional<QString>(u"new"_qs));
    QCOMPARE(stored(CredentialStore::savedPassword), std::optional<QString>(u"pw"_qs));
    QCOMPARE(ended.size(), 0);
    // The refused request writes its usual two error lines before the renewal begins, even though
    // the call succeeds in the end.
    QCOMPARE(log.lines(), (QStringList{
                              prefix + u"401 - Unauthorized"_qs,
                              prefix + u"Exception: "_qs + message,
                              u"Sitzung abgelaufen. Erneute Anmeldung mit den gespeicherten Zugangsdaten."_qs,
                              u"Sitzung erfolgreich erneuert."_qs,
                          }));
}

void LiveFeedTest::requestsRefusedTogetherShareOneRenewal()
{
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    const TestServer::Answer refused = TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized");
    server->enqueue(refused, "/strategies");
    server->enqueue(refused, "/trades");
    TestServer::Answer login = loginAnswer("new");
    // Holding the login keeps the renewal running until both refusals have been handled. Answered
    // at once, it could be over before the second 401 arrived, and the test would not show that
    // the two share it.
    login.held = true;
    server->enqueue(login, "/auth/login");
    // Has no path, so it serves whatever the queues above do not: here the two repeated fetches,
    // each of which finds its own list in it.
    server->setStanding(TestServer::Answer::json(R"({"strategies":[],"trades":[]})"));

    LogCapture log;
    bool strategiesDone = false;
    bool tradesDone = false;
    auto strategies = markDone(api->fetchStrategies(), &strategiesDone);
    auto trades = markDone(api->fetchTrades(0, 3), &tradesDone);
    // Both refusals are in before the one login is answered.
    QTRY_COMPARE(server->requests("/auth/login").size(), 1);
    // The login can already be out after the first 401, so its arrival says nothing about the
    // second. Only the two log lines together show that both refusals have reached the client.
    QTRY_COMPARE(log.lines().count(u"Fehler beim Abrufen der Trades: 401 - Unauthorized"_qs) +
                     log.lines().count(u"Fehler beim Abrufen der Strategien: 401 - Unauthorized"_qs),
                 2);
    QCOMPARE(server->releaseHeld(), 1);
    QTRY_VERIFY(strategiesDone && tradesDone);

    QCOMPARE(server->requests("/auth/login").size(), 1);
    QCOMPARE(server->requests("/strategies").last().header("Authorization"), QByteArray("Bearer new"));
    QCOMPARE(server->requests("/trades").last().header("Authorization"), QByteArray("Bearer new"));
    QCOMPARE(log.lines().count(u"Sitzung erfolgreich erneuert."_qs), 1);
}

// Without a stored password there is nothing to log in with, so no login is sent and the line that
// announces one is missing too. The rest of the outcome is the same for both rows.
void LiveFeedTest::failedRenewalEndsTheSession_data()
{
    QTest::addColumn<bool>("passwordStored");
    QTest::addColumn<QStringList>("renewalLines");
    const QString renewing = u"Sitzung abgelaufen. Erneute Anmeldung mit den gespeicherten Zugangsdaten."_qs;
    QTest::newRow("the silent login is refused") << true << QStringList{renewing};
    QTest::newRow("no stored password") << false << QStringList();
}

void LiveFeedTest::failedRenewalEndsTheSession()
{
    QFETCH(bool, passwordStored);
    QFETCH(QStringList, renewalLines);

    // The feed has to be open beforehand, so that the test can show the end of the session closing
    // it. The long base delay keeps its own schedule out of the picture.
    openFeed(1h);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    if (!passwordStored)
        awaitTask(CredentialStore().remove(CredentialStore::savedPassword));
    api->token = u"old"_qs;
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    // Queued for both rows. In the row without a password it must stay unused, which the count of
    // login requests checks.
    server->enqueue(TestServer::Answer::json(R"({"error":"bad credentials"})", 401, "Unauthorized"), "/auth/login");
    QSignalSpy ended(api.get(), &ApiService::sessionEnded);

    LogCapture log;
    try {
        awaitTask(api->fetchTrades(0, 3));
        QFAIL("the request succeeded");
    } catch (const varn::Failure &failure) {
        // The caller gets the failure of its own request, not that of the silent login behind it.
        QCOMPARE(failure.text(), u"Exception: Fehler beim Abrufen der Trades."_qs);
    }
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toString(), u"anna"_qs);
    QCOMPARE(server->requests("/auth/login").size(), passwordStored ? 1 : 0);
    QCOMPARE(server->requests("/trades").size(), 1); // no repeat
    // The refused or missing password is gone while the user name stays, and the same name goes
    // out with sessionEnded. Token and channel are cleared with it.
    QCOMPARE(stored(CredentialStore::savedPassword), std::nullopt);
    QCOMPARE(stored(CredentialStore::savedUsername), std::optional<QString>(u"anna"_qs));
    QCOMPARE(api->token, std::nullopt);
    QVERIFY(!api->channel);
    QVERIFY(api->liveFeed()->isStopped());
    QCOMPARE(log.lines(),
             (QStringList{u"Fehler beim Abrufen der Trades: 401 - Unauthorized"_qs,
                          u"Fehler beim Abrufen der Trades: Exception: Fehler beim Abrufen der Trades."_qs} +
              renewalLines + QStringList{u"Sitzung abgelaufen. Erneute Anmeldung erforderlich."_qs}));
    // The closed feed does not come back by itself.
    QVERIFY(server->waitForWebSocketEnds(1));
    QTest::qWait(100);
    QCOMPARE(server->acceptedWebSocketCount(), 1);
}

void LiveFeedTest::handshakeRefusedWith401RenewsAndReconnects()
{
    storeCredentials(u"anna"_qs, u"pw"_qs);
    // Far beyond the test: only the renewal can bring the feed back in time.
    api->liveFeed()->setBaseDelay(1h);
    api->token = u"old"_qs;
    server->refuseWebSockets(401, "Unauthorized");
    TestServer::Answer login = loginAnswer("new");
    // The login is held until the server accepts web sockets again. Otherwise the handshake with
    // the new token could still meet the refusal and the count of two handshakes would not hold.
    login.held = true;
    server->enqueue(login, "/auth/login");

    LogCapture log;
    api->initializeWebSocket();
    recorder.listen(api->liveFeed(), this);
    QTRY_COMPARE(server->requests("/auth/login").size(), 1);
    server->acceptWebSockets();
    server->releaseHeld();

    QVERIFY(server->waitForWebSockets(1));
    QTRY_COMPARE(api->liveFeed()->state(), LiveFeed::State::Open);
    QCOMPARE(server->handshakes().size(), 2);
    QCOMPARE(server->handshakes().last().target, QByteArray("/ws?token=new"));
    QCOMPARE(api->token, std::optional<QString>(u"new"_qs));
    // No connection was open before, yet the first one counts as a reopening, because a failure
    // came ahead of it. A login whose first handshake succeeds reports nothing, as
    // reconnectsAfterTheConnectionEnds() checks.
    QCOMPARE(recorder.events, (QStringList{u"error"_qs, u"reopened"_qs}));
    QVERIFY(log.lines().contains(u"Sitzung erfolgreich erneuert."_qs));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(u"new"_qs) && !line.contains(u"token="_qs), qPrintable(line));
}

// What a silent login that does not give a token leads to: a refusal of the
// credentials ends the session; anything else keeps the session and the
// password, says why and when the next attempt comes, and tries again.
void LiveFeedTest::renewalOutcomes_data()
{
    QTest::addColumn<TestServer::Answer>("answer");
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<QString>("line"); // a pattern for the line that follows the failed attempt
    QTest::addColumn<int>("minimumWait");

    const QString ended = QRegularExpression::escape(u"Sitzung abgelaufen. Erneute Anmeldung erforderlich."_qs);
    // The three refusals differ in status only, so the rows show that 400, 401 and 403 from the
    // login all count as a verdict on the credentials.
    const auto refusal = [](int status) {
        return TestServer::Answer::json(R"({"error":"bad credentials"})", status, "Refused");
    };
    TestServer::Answer dropped;
    dropped.dropped = true;
    // Held and never released, so this login ends only when the client's transfer time-out of 300
    // ms, set by the test, runs out.
    TestServer::Answer neverAnswered;
    neverAnswered.held = true;
    QTest::newRow("401") << refusal(401) << true << ended << 0;
    QTest::newRow("403") << refusal(403) << true << ended << 0;
    QTest::newRow("400") << refusal(400) << true << ended << 0;

    TestServer::Answer busy = TestServer::Answer::json(R"({"error":"slow down"})", 429, "Too Many Requests");
    // Retry-After is in seconds, so 1 becomes a wait of 1000 ms and replaces the base delay of 100
    // ms that the rows below wait. Those print it as 0,1 s, with a decimal comma.
    busy.headers = {{"Retry-After", "1"}};
    QTest::newRow("429 with Retry-After")
        << busy << false << u"^Sitzung konnte nicht erneuert werden \\(429\\)\\. Neuer Versuch in 1 s\\.$"_qs << 1000;
    QTest::newRow("503") << TestServer::Answer::json(R"({"error":"down"})", 503, "Service Unavailable") << false
                         << u"^Sitzung konnte nicht erneuert werden \\(503\\)\\. Neuer Versuch in 0,1 s\\.$"_qs << 100;
    // The reason in brackets is left open because there is no HTTP status to name when no answer
    // came.
    QTest::newRow("dropped connection")
        << dropped << false << u"^Sitzung konnte nicht erneuert werden \\(.+\\)\\. Neuer Versuch in 0,1 s\\.$"_qs
        << 100;
    QTest::newRow("time-out") << neverAnswered << false
                              << u"^Sitzung konnte nicht erneuert werden \\(.+\\)\\. Neuer Versuch in 0,1 s\\.$"_qs
                              << 100;
}

void LiveFeedTest::renewalOutcomes()
{
    QFETCH(TestServer::Answer, answer);
    QFETCH(bool, sessionEnds);
    QFETCH(QString, line);
    QFETCH(int, minimumWait);

    openFeed(100ms);
    // The backend gets no probe: the waits here are too short for one.
    server->setStanding(TestServer::Answer::json(R"({"status":"ok"})"), "/health");
    ApiService::setTransferTimeout(300ms);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    // The queue covers the longest course: refusal, failed login, second login, repeated fetch.
    // Where the session ends, the last two stay unused.
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    server->enqueue(answer, "/auth/login");
    server->enqueue(loginAnswer("new"), "/auth/login");
    server->enqueue(TestServer::Answer::json(R"({"trades":[{"id":1}]})"), "/trades");
    QSignalSpy ended(api.get(), &ApiService::sessionEnded);
    QList<bool> openSeen; // the feed's "open" as the strip reads it, at every change
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    // Context of the two connections below. It is declared after the lists and the clock that they
    // capture and so is destroyed before them, which cuts the connections even when a failed check
    // returns early. The feed and the server live on until cleanup() and could otherwise signal
    // into dead locals.
    QObject listening;
    connect(api->liveFeed(), &LiveFeed::stateChanged, &listening, [&] { openSeen << api->liveFeed()->isOpen(); });
    // Adds one time for each request, so arrivals has the same indices as server->requests(). The
    // search for the login times relies on that.
    connect(server.get(), &TestServer::requestReceived, &listening, [&] { arrivals << clock.elapsed(); });

    LogCapture log;
    bool failed = false;
    try {
        QCOMPARE(awaitTask(api->fetchTrades(0, 3)).size(), std::size_t(1));
    } catch (const varn::Failure &) {
        failed = true;
    }

    QCOMPARE(failed, sessionEnds);
    QCOMPARE(ended.size(), sessionEnds ? 1 : 0);
    QCOMPARE(stored(CredentialStore::savedPassword), sessionEnds ? std::nullopt : std::optional<QString>(u"pw"_qs));
    QCOMPARE(api->token, sessionEnds ? std::nullopt : std::optional<QString>(u"new"_qs));
    const QStringList lines = log.lines();
    // The outcome has to be the very next line after the announcement, so the test finds the
    // announcement and looks one further. The check that follows covers both a missing line (-1)
    // and one with nothing behind it.
    const qsizetype renewing =
        lines.indexOf(u"Sitzung abgelaufen. Erneute Anmeldung mit den gespeicherten Zugangsdaten."_qs);
    QVERIFY2(renewing >= 0 && renewing + 1 < lines.size(), qPrintable(lines.join(u'\n')));
    QVERIFY2(QRegularExpression(line).match(lines.at(renewing + 1)).hasMatch(), qPrintable(lines.at(renewing + 1)));
    for (const QString &written : lines)
        QVERIFY2(!written.contains(u"pw"_qs) && !written.contains(u"new"_qs), qPrintable(written));
    if (sessionEnds) {
        QCOMPARE(server->requests("/auth/login").size(), 1);
        QVERIFY(api->liveFeed()->isStopped());
        return;
    }

    // One more attempt, after the wait, and then everything as after any renewal.
    QCOMPARE(server->requests("/auth/login").size(), 2);
    QVERIFY(lines.contains(u"Sitzung erfolgreich erneuert."_qs));
    QCOMPARE(lines.count(u"Sitzung abgelaufen. Erneute Anmeldung erforderlich."_qs), 0);
    QList<qint64> loginTimes;
    for (qsizetype i = 0; i < server->requests().size(); ++i) {
        if (server->requests().at(i).path() == "/auth/login")
            loginTimes << arrivals.at(i);
    }
    // Measured from arrival to arrival, so in the time-out row it also contains the 300 ms until
    // the first login was given up. That is why this is a lower bound only, with 5 ms for timer
    // rounding.
    QVERIFY2(loginTimes.at(1) - loginTimes.at(0) >= minimumWait - 5,
             qPrintable(QString::number(loginTimes.at(1) - loginTimes.at(0))));
    QCOMPARE(server->requests("/trades").last().header("Authorization"), QByteArray("Bearer new"));
    // The strip showed while the session waited, and went once it was back.
    QVERIFY2(openSeen.contains(false), qPrintable(QString::number(openSeen.size())));
    QTRY_VERIFY(api->liveFeed()->isOpen());
    QCOMPARE(server->requests("/health").size(), 0);
}

// After a renewal the feed moves to a connection with the new token; the old
// one closes only once the new one is open, and listeners catch up once.
void LiveFeedTest::renewalMovesTheFeedToTheNewToken()
{
    openFeed(1h);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    server->enqueue(loginAnswer("new"), "/auth/login");
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    QList<LiveFeed::State> states;
    QObject listening;
    // Keeps every state in between, not just the last. A feed that dropped the old connection
    // before the new one was open would leave a Down here, even if it were Open again by the time
    // of the check.
    connect(api->liveFeed(), &LiveFeed::stateChanged, &listening, [&] { states << api->liveFeed()->state(); });

    awaitTask(api->fetchTrades(0, 3));
    QVERIFY(server->waitForWebSockets(2));
    QCOMPARE(server->handshakes().last().target, QByteArray("/ws?token=new"));
    QVERIFY(server->waitForWebSocketEnds(1));
    // Two connections may exist side by side for a moment. In the end one is left, and a message
    // sent then must arrive exactly once.
    QTRY_COMPARE(server->openWebSocketCount(), 1);
    QVERIFY2(!states.contains(LiveFeed::State::Down), qPrintable(QString::number(states.size())));
    QCOMPARE(api->liveFeed()->state(), LiveFeed::State::Open);
    QCOMPARE(recorder.events, QStringList{u"reopened"_qs});

    server->sendText(u"after"_qs);
    QTRY_COMPARE(recorder.events, (QStringList{u"reopened"_qs, u"text:after"_qs}));
}

// Logout wins over a renewal, whether the 401 that asks for it arrives after
// logout began or the renewal already runs: no request after the logout line,
// no token back in the session or the keyring.
void LiveFeedTest::logoutDuringARenewal_data()
{
    QTest::addColumn<bool>("renewalRunning");
    QTest::newRow("401 held until logout began") << false;
    QTest::newRow("login held until logout began") << true;
}

void LiveFeedTest::logoutDuringARenewal()
{
    QFETCH(bool, renewalRunning);

    openFeed(100ms);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    TestServer::Answer refused = TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized");
    // Exactly one of the two answers is held in each row: the 401, so that logout begins before a
    // renewal is asked for, or the login, so that logout meets a running one.
    refused.held = !renewalRunning;
    server->enqueue(refused, "/trades");
    TestServer::Answer login = loginAnswer("new");
    login.held = renewalRunning;
    // A standing answer, so any later login would be given a token too. A renewal that slipped
    // past logout would therefore succeed and be seen in the checks at the end.
    server->setStanding(login, "/auth/login");
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");

    LogCapture log;
    bool failed = false;
    // A coroutine lambda without captures: the closure is a temporary that is gone after this
    // statement, so captured variables would dangle at the first resumption. Parameters are kept
    // in the coroutine's frame.
    auto request = [](ApiService &a, bool *failed) -> QCoro::Task<> {
        try {
            co_await a.fetchTrades(0, 3);
        } catch (const varn::Failure &) {
            *failed = true;
        }
    }(*api, &failed);
    // One held answer means that the request has reached the point the row is about. Beginning
    // logout earlier would test something else.
    QTRY_COMPARE(server->heldCount(), 1);

    bool loggedOut = false;
    // Starts at once and runs up to its first suspension, so logout has begun by the time the held
    // answer is released on the next line.
    auto logout = [](ApiService &a, bool *done) -> QCoro::Task<> {
        co_await a.logout();
        *done = true;
    }(*api, &loggedOut);
    server->releaseHeld();
    QTRY_VERIFY(loggedOut);
    // The pending fetch has to end with a Failure. Left waiting for a renewal that logout
    // cancelled, it would never return to its caller.
    QTRY_VERIFY(failed);
    // Taken once logout and the fetch are both over. Anything above these counts later is a
    // request or a handshake made for a session that no longer exists.
    const int requestsAtLogout = int(server->requests().size());
    const int handshakesAtLogout = int(server->handshakes().size());
    // Well past a renewal's retry and the feed's first attempt.
    api->liveFeed()->connectNow();
    QTest::qWait(300);

    QCOMPARE(server->requests().size(), requestsAtLogout);
    QCOMPARE(server->requests("/auth/login").size(), renewalRunning ? 1 : 0);
    QCOMPARE(server->handshakes().size(), handshakesAtLogout);
    QCOMPARE(api->token, std::nullopt);
    QCOMPARE(stored(CredentialStore::authToken), std::nullopt);
    QCOMPARE(stored(CredentialStore::savedPassword), std::nullopt);
    QVERIFY(api->liveFeed()->isStopped());
    const QStringList lines = log.lines();
    QVERIFY(lines.contains(u"Benutzer erfolgreich abgemeldet."_qs));
    QCOMPARE(lines.count(u"Sitzung erfolgreich erneuert."_qs), 0);
    QCOMPARE(lines.count(u"Sitzung abgelaufen. Erneute Anmeldung erforderlich."_qs), 0);
}

namespace {

const QByteArray busy = R"({"error":"down"})";
// Written when an answered probe cuts a renewal's wait short. The tests count it to tell that
// cause from the others that can end the wait.
const QString cutShortLine = u"Server antwortet wieder. Neuer Versuch sofort."_qs;

// Unlike markDone(), it sets done after a Failure too, so done means finished and not successful.
// The tests read the outcome from the server's requests and the log.
QCoro::Task<> fetchAndMark(ApiService &api, bool *done)
{
    try {
        co_await api.fetchTrades(0, 3);
    } catch (const varn::Failure &) {
    }
    *done = true;
}

} // namespace

// Twenty seconds of 503 without Retry-After, then the backend answers again:
// the session is back within two seconds of that, on the time scale of the
// feed's base delay, with at most one probe each base delay meanwhile. The
// renewal's own back-off alone would come back more than two seconds late.
void LiveFeedTest::backendBackEndsTheRenewalsWait()
{
    const auto base = 200ms;
    openFeed(base);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    server->setStanding(TestServer::Answer::json(R"({"trades":[{"id":1}]})"), "/trades");
    server->setStanding(TestServer::Answer::json(busy, 503, "Service Unavailable"), "/auth/login");
    server->setStanding(TestServer::Answer::json(busy, 503, "Service Unavailable"), "/health");
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    QObject listening;
    connect(server.get(), &TestServer::requestReceived, &listening, [&] { arrivals << clock.elapsed(); });

    LogCapture log;
    bool done = false;
    auto request = fetchAndMark(*api, &done);
    const qint64 outage = 20 * base.count();
    // Serves as a pause that keeps the event loop running, so that logins and probes go on during
    // the outage.
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= outage, int(outage) + 5000);
    QVERIFY(!done);
    const qint64 backAt = clock.elapsed();
    // Login and probe recover together, with no event loop between the two calls, so no request
    // can meet one recovered and the other still failing.
    server->setStanding(loginAnswer("new"), "/auth/login");
    server->setStanding(TestServer::Answer::json(R"({"status":"ok"})"), "/health");
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);

    const QList<TestServer::Request> &requests = server->requests();
    QCOMPARE(requests.last().path(), QByteArray("/trades"));
    QCOMPARE(requests.last().header("Authorization"), QByteArray("Bearer new"));
    // Requests and arrivals share their indices, so this is when the repeated fetch reached the
    // server, just confirmed to be the last request.
    const qint64 firstPageAt = arrivals.at(requests.size() - 1);
    // Two seconds on this scale, and a loaded machine's slack well below the
    // back-off's lateness of more than ten.
    QVERIFY2(firstPageAt - backAt <= 2 * base.count() + 300,
             qPrintable(u"first page %1 ms after the backend"_qs.arg(firstPageAt - backAt)));

    // The probes: never two within a base delay, never with credentials.
    QList<qint64> probes;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (requests.at(i).path() != "/health")
            continue;
        probes << arrivals.at(i);
        QCOMPARE(requests.at(i).method, QByteArray("GET"));
        QVERIFY(!requests.at(i).hasHeader("Authorization"));
        QVERIFY(requests.at(i).body.isEmpty());
    }
    QVERIFY2(probes.size() >= 2, qPrintable(QString::number(probes.size())));
    // Checks neighbouring probes against the base delay: at 200 ms a gap under 195 ms fails. The
    // check for at least two probes above keeps this loop from passing for want of pairs.
    for (qsizetype i = 1; i < probes.size(); ++i)
        QVERIFY2(probes.at(i) - probes.at(i - 1) >= base.count() - 5,
                 qPrintable(u"probes %1 ms apart"_qs.arg(probes.at(i) - probes.at(i - 1))));
    QCOMPARE(log.lines().count(cutShortLine), 1);
    QVERIFY(log.lines().contains(u"Sitzung erfolgreich erneuert."_qs));

    // A session that works asks nothing more.
    const qsizetype probesBefore = server->requests("/health").size();
    // Four base delays, 800 ms, would have room for several more probes if they went on after the
    // renewal.
    QVERIFY(holdsFor([&] { return server->requests("/health").size() == probesBefore; }, int(4 * base.count())));
}

// A backend whose probe answers while its login is still busy: one attempt
// comes early, then the back-off holds, rather than a login each probe.
void LiveFeedTest::probeAnsweringWhileTheLoginIsBusyKeepsTheBackOff()
{
    const auto base = 100ms;
    openFeed(base);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    server->setStanding(TestServer::Answer::json(busy, 503, "Service Unavailable"), "/auth/login");
    server->setStanding(TestServer::Answer::json(R"({"status":"ok"})"), "/health");

    LogCapture log;
    bool done = false;
    auto request = fetchAndMark(*api, &done);
    QElapsedTimer clock;
    clock.start();
    // 30 base delays: 0, 1, 3, 7, 15 and 31 base delays on the back-off alone.
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 30 * base.count(), 10000);
    const qsizetype logins = server->requests("/auth/login").size();
    QVERIFY2(logins >= 3 && logins <= 7, qPrintable(QString::number(logins)));
    QCOMPARE(log.lines().count(cutShortLine), 1);
    // Probes may go on after the early attempt; what must not happen is that each of them brings a
    // login, and the single cut-short line above shows that.
    QVERIFY(server->requests("/health").size() >= 2);
    // Nothing else would end this renewal, since the login stays busy. The fetch must be over by
    // the time logout is, checked without waiting; it writes to done, a local of this function.
    awaitTask(api->logout());
    QVERIFY(done);
}

// The network coming back, or the live link opening again, is the backend
// within reach: a renewal that waits tries at once, even out of a Retry-After
// wait, which no probe shortens.
void LiveFeedTest::signsOfTheBackendBackTryAtOnce_data()
{
    QTest::addColumn<bool>("byNetwork");
    QTest::newRow("network reachable again") << true;
    QTest::newRow("live link open again") << false;
}

void LiveFeedTest::signsOfTheBackendBackTryAtOnce()
{
    QFETCH(bool, byNetwork);
    openFeed(100ms);
    storeCredentials(u"anna"_qs, u"pw"_qs);
    api->token = u"old"_qs;
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    TestServer::Answer later = TestServer::Answer::json(busy, 503, "Service Unavailable");
    // An hour's wait asked for by the backend, so a second login within the test can only come
    // from the sign that the row gives.
    later.headers = {{"Retry-After", "3600"}};
    server->enqueue(later, "/auth/login");
    server->enqueue(loginAnswer("new"), "/auth/login");
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->setStanding(TestServer::Answer::json(R"({"status":"ok"})"), "/health");

    LogCapture log;
    bool done = false;
    auto request = fetchAndMark(*api, &done);
    // True once the failed login has put the renewal into its wait. A sign given before that would
    // find no wait to end.
    QTRY_VERIFY(api->liveFeed()->isAwaitingSession());
    QCOMPARE(server->requests("/auth/login").size(), 1);
    if (byNetwork) {
        api->liveFeed()->networkReachabilityChanged(QNetworkInformation::Reachability::Online);
    } else {
        // The feed reconnects by itself after its base delay of 100 ms, independent of the
        // renewal's wait. It is that second connection opening that must wake the renewal.
        server->abortWebSockets();
        QVERIFY(server->waitForWebSockets(2));
    }
    QTRY_VERIFY(done);
    QCOMPARE(server->requests("/auth/login").size(), 2);
    QCOMPARE(server->requests("/trades").last().header("Authorization"), QByteArray("Bearer new"));
    // A probe would have been answered, as /health stands at ok, but none may be sent during a
    // Retry-After wait. For the same reason the cut-short line, which belongs to the probes, must
    // not appear.
    QCOMPARE(server->requests("/health").size(), 0);
    QCOMPARE(log.lines().count(cutShortLine), 0);
    QTRY_VERIFY(api->liveFeed()->isOpen());
}

// Gives the tests a QCoreApplication, and so the event loop that sockets, timers and the QTRY
// macros need, without requiring a display.
QTEST_GUILESS_MAIN(LiveFeedTest)

#include "tst_live_feed.moc"

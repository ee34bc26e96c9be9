/*
 * Tests the stream screen at two levels against a scripted server. Some tests drive a
 * StreamScreenState directly, through logIn and startScreen, and compare its trade model, its log
 * lines and the requests that reached the server; others build the whole window with AppFixture
 * and look up items by object name. init gives each test a new server with standing answers for
 * login, strategies and trades, which a test then overrides with setStanding or enqueue. Held
 * answers keep a request open so that the state in between can be checked, and releaseHeld ends
 * that moment.
 */
#include "app_fixture.h"
#include "config.h"
#include "credential_store.h"
#include "live_stream.h"
#include "preferences_store.h"
#include "stream_screen.h"
#include "test_server.h"
#include "test_support.h"

#include "image_cache.h"
#include "trade_list_model.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// The login answer in init gives user id 1, so Alfa is the user's own strategy and Beta is someone
// else's. Gamma has no owner_username at all, which the selector shows as "Gamma (null)".
const QByteArray kStrategies = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1},
 {"id":3,"name":"Gamma","user_id":3,"is_public":0}]})";

// Trades whose screenshots are "shot<id>.png".
QByteArray tradesWithScreenshots(int count)
{
    Json trades = Json::array();
    for (int i = 0; i < count; ++i) {
        Json trade;
        // Ids start at 1: i = 0 gives id 1, "shot1.png" and "KUPNO #1", so card index n shows
        // screenshot n + 1.
        trade["id"] = i + 1;
        trade["screenshot"] = "shot" + std::to_string(i + 1) + ".png";
        trade["position_info"] = "KUPNO #" + std::to_string(i + 1);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

// Encodes a plain image of exactly the given pixel size in memory, so a test can work out which
// decoded size to expect.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes and has to be open for writing before the image is
    // saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An image answer that may be cached for an hour. screenshotCacheClearedAtLogout counts on this,
// as it waits for the fetched files to appear in the disk cache;
// viewerStartsWithTheCardsScreenshot replaces the header to get the opposite.
TestServer::Answer png(QSize size = {120, 80})
{
    TestServer::Answer answer;
    answer.contentType = "image/png";
    answer.body = pngOf(size);
    answer.headers = {{"Cache-Control", "max-age=3600"}};
    return answer;
}

// Marks a copy of the answer, taken by value, so the server keeps it back until releaseHeld. Tests
// wait on heldCount to know that the request has arrived.
TestServer::Answer held(TestServer::Answer answer)
{
    answer.held = true;
    return answer;
}

// Every name a screen reader is offered, walking the window's accessibility tree.
QStringList announcedNames(QQuickWindow *window)
{
    QStringList names;
    // Held in a std::function because the lambda has to call itself by name.
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        // The depth limit ends the walk even if the tree should lead back into itself.
        if (!node || depth > 64)
            return;
        // An invisible node adds no name, but its children are still walked, and each is judged by
        // its own state.
        if (!node->state().invisible)
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return names;
}

// Files of every screenshot cache on disk.
QStringList cachedFiles()
{
    QStringList files;
    // Walks the whole cache root, not just the directory of the current run, so files left in
    // other subdirectories are counted too. If the root is absent the list is empty.
    QDirIterator it(ImageCacheFactory::cacheRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void dragFromLeftEdge(QQuickWindow *window)
{
    const int y = window->height() / 2;
    // Pressed one pixel inside the window, because a drawer reacts to drags that begin at the
    // edge.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(1, y));
    // Moves from x = 10 to 250 in 13 steps, 16 ms apart, so the drag arrives as a series of moves
    // and not as one jump.
    for (int x = 10; x <= 250; x += 20)
        QTest::mouseMove(window, QPoint(x, y), 16);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(250, y), 16);
}

// Counts by prefix because the log lines end in varying text, such as the message received.
qsizetype linesStartingWith(const LogCapture &log, const QString &start)
{
    return std::count_if(log.lines().cbegin(), log.lines().cend(),
                         [&](const QString &line) { return line.startsWith(start); });
}

// Lists the /trades requests in the order the server recorded them. Each target keeps its query
// string, so limit, offset and strategy id can be checked in a single comparison.
QList<QByteArray> tradeTargets(const TestServer &server)
{
    QList<QByteArray> targets;
    for (const auto &request : server.requests("/trades"))
        targets << request.target;
    return targets;
}

} // namespace

class StreamScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selection_data();
    void selection();
    void noStrategies();
    void failedStrategyRequest();
    void pagingAndOffsets();
    void liveMessages_data();
    void liveMessages();
    void liveReloadDropsFurtherPages();
    void lastResultToArriveWins();
    void reloadsWhileLoadingMakeOneMore_data();
    void reloadsWhileLoadingMakeOneMore();
    void choiceWhileLoadingIsLoadedNext();
    void choosingStoresAndReloads();
    void closedScreenChangesNothing();
    void logout();

    void selectorLabelsAndOwnerButtons();
    void loadMoreButtonFromTenTrades_data();
    void loadMoreButtonFromTenTrades();
    void cardsAndDrawer();
    void cardsDecodeScreenshotsAtTheirWidth();
    void logoutLeadsToFreshLoginScreen();

    void tradeAreaSaysWhyItIsEmpty_data();
    void tradeAreaSaysWhyItIsEmpty();
    void retryLoadsTheFailedPage();
    void deletingTheSelectedStrategyAsksForAnother();
    void viewerFetchesAgainAfterFailedCardImage();
    void viewerStartsWithTheCardsScreenshot();
    void drawerStaysShutOverTheViewer();
    void messageBarStaysOffTheViewer();
    void onlyShownCardsAreAnnounced();
    void screenshotOpensFromTheKeyboard_data();
    void screenshotOpensFromTheKeyboard();
    void cardTextLimit_data();
    void cardTextLimit();
    void hugeFieldsShowCut();
    void longNamesElide();
    void screenshotCacheClearedAtLogout();

private:
    // Logs in against the scripted server, so the live feed is open.
    void logIn(ApiService &api);
    std::unique_ptr<StreamScreenState> startScreen(ApiService &api);

    // Made anew by init and dropped by cleanup. Objects local to a test function are destroyed
    // before cleanup runs, so the server outlives the services and windows that talk to it.
    std::unique_ptr<TestServer> server;
};

// The server has to exist before the configuration can point at it, and both come before a test
// creates its ApiService. The stored session is cleared as well: the row "nothing stored" of
// selection expects no strategy choice in the preferences.
void StreamScreenTest::init()
{
    server = std::make_unique<TestServer>();
    pointConfigAt(*server);
    server->setStanding(TestServer::Answer::json(R"({"token":"tok","user_id":1})"), "/auth/login");
    server->setStanding(TestServer::Answer::json(kStrategies), "/strategies");
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    clearStoredSession();
}

void StreamScreenTest::cleanup()
{
    server.reset();
    // Later suites start from an empty keyring, as a first start does.
    clearStoredSession();
}

// Waits for the WebSocket as well as for the login, since a message sent with sendText needs an
// open connection. The recorded requests are then dropped, so a test counts only what happens
// after the login.
void StreamScreenTest::logIn(ApiService &api)
{
    QVERIFY(awaitTask(api.login(QStringLiteral("anna"), QStringLiteral("tajne"))));
    QVERIFY(server->waitForWebSockets(1));
    server->clearRequests();
}

// Creates the screen's state without any QML and starts its first load. The caller owns the
// result, and destroying it stands for closing the screen, as in closedScreenChangesNothing.
std::unique_ptr<StreamScreenState> StreamScreenTest::startScreen(ApiService &api)
{
    auto state = std::make_unique<StreamScreenState>();
    // The row bookkeeping of both lists is hand-written; the testers watch every change.
    new QAbstractItemModelTester(state->tradeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->tradeModel());
    // Each tester is a child of the model it watches, so it is deleted along with the model and
    // needs no owner here.
    new QAbstractItemModelTester(state->strategyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->strategyModel());
    // Here the test does what the QML engine would do: properties are set first and
    // componentComplete comes last. The load that follows needs the service already in place.
    state->setApiService(&api);
    state->componentComplete();
    return state;
}

// A stored value of 0 stands for no stored choice. Id 99 is in none of the kStrategies entries, so
// the first strategy, id 1, is expected instead.
void StreamScreenTest::selection_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("selected");
    QTest::newRow("nothing stored") << 0 << 1;
    QTest::newRow("stored strategy") << 2 << 2;
    QTest::newRow("stored strategy is gone") << 99 << 1;
}

void StreamScreenTest::selection()
{
    QFETCH(int, stored);
    QFETCH(int, selected);
    // The inner awaitTask waits for the store itself, the outer one for the write. It must finish
    // before startScreen, which leads to the stored id being used.
    if (stored)
        awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, stored));

    ApiService api;
    logIn(api);
    LogCapture log;
    auto state = startScreen(api);
    // Checked before the first polling macro, while the request for the strategies is still out.
    QVERIFY(state->isLoadingStrategies());
    QTRY_COMPARE(state->tradeModel()->count(), 3);

    QVERIFY(!state->isLoadingStrategies());
    QCOMPARE(state->strategies().size(), size_t(3));
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(selected));
    // Exactly one request is allowed: a load for the first strategy followed by another for the
    // stored one would show up here as two targets.
    QCOMPARE(tradeTargets(*server),
             QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=" + QByteArray::number(selected)});
    // The capture began after the login, so these two lines are the whole log of opening the
    // screen.
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("Pobieranie strategii..."),
                                       QStringLiteral("Pobieranie transakcji dla strategii ID: %1").arg(selected)}));
    // The stored choice is not corrected until the user picks one.
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
             stored ? std::optional<qint64>(stored) : std::nullopt);
}

void StreamScreenTest::noStrategies()
{
    server->setStanding(TestServer::Answer::json(R"({"strategies":[]})"), "/strategies");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_VERIFY(!state->isLoadingStrategies());
    QVERIFY(!state->selectedStrategy());
    // Without a selected strategy a further page must neither send a request nor raise the offset.
    state->loadMoreTrades();
    // That something does not happen can only be seen over time. A single check straight after the
    // call could pass before a late request reaches the server.
    QVERIFY(holdsFor([&] { return state->tradeOffset() == 0 && tradeTargets(*server).isEmpty(); }, 50));
    QCOMPARE(state->tradeOffset(), 0);
    QVERIFY(tradeTargets(*server).isEmpty());
}

void StreamScreenTest::failedStrategyRequest()
{
    server->setStanding(TestServer::Answer::json("{}", 500, "Internal Server Error"), "/strategies");
    ApiService api;
    logIn(api);
    LogCapture log;
    auto state = startScreen(api);
    QTRY_VERIFY(!state->isLoadingStrategies());
    // The strategy list failed, so there is no strategy to load trades for, and none may be
    // requested even a little later.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 50));
    QVERIFY(state->strategies().empty());
    QVERIFY(!state->selectedStrategy());
    QVERIFY(tradeTargets(*server).isEmpty());
    // Searches the captured lines for the full text, in which the screen's own wording is followed
    // by the exception's text. Other lines may stand beside it.
    QVERIFY(log.lines().contains(
        QStringLiteral("Błąd podczas pobierania strategii: Exception: Fehler beim Abrufen der Strategien.")));
}

void StreamScreenTest::pagingAndOffsets()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);

    // A queued answer serves one request and goes before the standing one. This page has 4 trades,
    // so the 10 on show grow to 14.
    server->enqueue(TestServer::Answer::json(tradesPage(4, 90)), "/trades");
    LogCapture log;
    state->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 14);
    QCOMPARE(log.lines().first(),
             QStringLiteral("Ładowanie dodatkowych transakcji... Offset: 10, Limit: 10, Strategia ID: 1"));

    // Empty pages keep the raised offset: the next press asks further on.
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    // Both calls are made without waiting in between. The offset rises from 10 to 20 and then to
    // 30 as the calls are made, which is why it can be compared at once, before an answer is in.
    state->loadMoreTrades();
    state->loadMoreTrades();
    QCOMPARE(state->tradeOffset(), 30);
    QTRY_COMPARE(log.lines().count(QStringLiteral("Brak dostępnych dalszych transakcji.")), 2);
    // The failed request also asks further on, at offset 40, and leaves the 14 trades already
    // shown untouched.
    server->enqueue(TestServer::Answer::json("{}", 404, "Not Found"), "/trades");
    state->loadMoreTrades();
    QTRY_VERIFY(log.lines().contains(
        QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: Exception: Fehler beim Abrufen der Trades.")));
    QCOMPARE(state->tradeModel()->count(), 14);
    // Overlapping requests reach the server in any order.
    auto targets = tradeTargets(*server).mid(1);
    // The request for the first page, at offset 0, has been cut off the list. Sorting as text
    // gives the order of the offsets, because 10 to 40 all have two digits and the rest of each
    // target is the same.
    std::sort(targets.begin(), targets.end());
    QCOMPARE(targets, (QList<QByteArray>{
                          "/trades?limit=10&offset=10&strategy_id=1", "/trades?limit=10&offset=20&strategy_id=1",
                          "/trades?limit=10&offset=30&strategy_id=1", "/trades?limit=10&offset=40&strategy_id=1"}));
}

// The columns give what one message must cause: requests for the first page, trades added to the
// end of the list, and whether a decoding error is logged.
void StreamScreenTest::liveMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("appended");
    QTest::addColumn<bool>("decodeError");
    // One message of each kind the classifier tells apart; its own suite has the rest.
    QTest::newRow("announcement") << R"({"message":"new_trade"})" << 1 << 0 << false;
    // The message itself is the trade, so it is added without asking the server.
    QTest::newRow("a trade") << R"({"id":77,"position_info":"SPRZEDAŻ"})" << 0 << 1 << false;
    // Plain text that is not JSON: it is logged as received, reported as an error and changes
    // nothing.
    QTest::newRow("unusable") << "new_trade" << 0 << 0 << true;
}

void StreamScreenTest::liveMessages()
{
    QFETCH(QString, message);
    QFETCH(int, reloads);
    QFETCH(int, appended);
    QFETCH(bool, decodeError);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();

    LogCapture log;
    server->sendText(message);
    // The received message is logged first, so a log that is no longer empty means the message has
    // reached the screen.
    QTRY_VERIFY(!log.lines().isEmpty());
    // An expected request is polled for; an unwanted one has to stay away for 100 ms.
    if (reloads)
        QTRY_COMPARE(tradeTargets(*server).size(), reloads);
    else
        QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 100));

    QCOMPARE(tradeTargets(*server).size(), reloads);
    // The announcement also ends at 3, because its reload gets the same standing page of three
    // trades and replaces the list with it.
    QCOMPARE(state->tradeModel()->count(), 3 + appended);
    QCOMPARE(log.lines().first(), QStringLiteral("Otrzymano wiadomość WebSocket: ") + message);
    const bool errorLogged = std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: "));
    });
    QCOMPARE(errorLogged, decodeError);
    // The new trade stands last and keeps all fields of the message, as both are compared as whole
    // JSON values.
    if (appended)
        QVERIFY(state->tradeModel()->trades().back() == Json::parse(message.toStdString()));
}

void StreamScreenTest::liveReloadDropsFurtherPages()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    // Each page of ten is awaited before the next is asked for, so the count goes to 20, 30 and 40
    // and the offset ends at 30.
    for (int page = 0; page < 3; ++page) {
        state->loadMoreTrades();
        QTRY_COMPARE(state->tradeModel()->count(), 20 + page * 10);
    }
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    // The reload replaces all 40 trades by one page of ten.
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    QCOMPARE(state->tradeOffset(), 0);
    server->clearRequests();
    // Since the reload put the offset back to 0, the next page is asked for at 10, and not at 40
    // as it would have been before.
    state->loadMoreTrades();
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});
}

void StreamScreenTest::lastResultToArriveWins()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);

    // A live reload whose first page is held back while a further page arrives.
    server->enqueue(TestServer::Answer{.body = tradesPage(2, 500), .held = true}, "/trades");
    // Second in the queue, so it answers the further page; the held page before it goes to the
    // live reload.
    server->enqueue(TestServer::Answer::json(tradesPage(10, 80)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    // The reload has to take the held answer before the further page is requested. Otherwise the
    // two requests could receive each other's answers.
    QTRY_COMPARE(server->heldCount(), 1);
    state->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 20);
    // A live trade is added while the reload is still open, which makes 20 + 1 = 21.
    server->sendText(QStringLiteral(R"({"id":1,"position_info":"live"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 21);

    // The answer to the oldest request now arrives last. It replaces the list, which leaves just
    // its own 2 trades, beginning with id 500.
    server->releaseHeld();
    QTRY_COMPARE(state->tradeModel()->count(), 2); // the further page and the live trade are gone
    QCOMPARE(records::memberInt(state->tradeModel()->trades().front(), "id"), std::optional<qint64>(500));
}

// The column more is the number of further announcements sent while a reload is running. However
// many there are, one or 200, they lead to a single extra request, so the total is 2; with none it
// stays at 1.
void StreamScreenTest::reloadsWhileLoadingMakeOneMore_data()
{
    QTest::addColumn<int>("more");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("finalCount");
    QTest::newRow("none meanwhile") << 0 << 1 << 2;
    QTest::newRow("one meanwhile") << 1 << 2 << 4;
    QTest::newRow("a burst meanwhile") << 200 << 2 << 4;
}

// Shows that announcements arriving during a reload are gathered into one further reload. With
// none, the held page of 2 trades from id 500 stays on show; otherwise the second request brings 4
// trades from id 900 in its place.
void StreamScreenTest::reloadsWhileLoadingMakeOneMore()
{
    QFETCH(int, more);
    QFETCH(int, requests);
    QFETCH(int, finalCount);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();
    LogCapture log;

    // The first reload's page is held back; the backend has a newer one by the time it is asked again.
    server->enqueue(TestServer::Answer{.body = tradesPage(2, 500), .held = true}, "/trades");
    // Answers the second request, once the queued page has been used up.
    server->setStanding(TestServer::Answer::json(tradesPage(4, 900)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(server->heldCount(), 1);
    // A different kind of announcement than the first, which asks for a reload just the same.
    for (int i = 0; i < more; ++i)
        server->sendText(QStringLiteral(R"({"message":"update_trade"})"));
    // All announcements must have been handled before the held page is released. One that came in
    // after that could start a reload of its own and raise the number of requests.
    QTRY_COMPARE(linesStartingWith(log, QStringLiteral("Otrzymano wiadomość WebSocket: ")), qsizetype(1 + more));
    // While the first page is held, no second request may go out beside it.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == 1; }, 100));

    server->releaseHeld();
    QTRY_COMPARE(state->tradeModel()->count(), finalCount);
    QTRY_COMPARE(tradeTargets(*server).size(), requests);
    // Keeps watching after the expected number is reached, because a reload too many would arrive
    // later than the ones counted.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == requests; }, 200));
    QCOMPARE(state->tradeModel()->count(), finalCount);
    QCOMPARE(records::memberInt(state->tradeModel()->trades().front(), "id"),
             std::optional<qint64>(requests == 1 ? 500 : 900));
    // Every request made has its line, and only those.
    QCOMPARE(linesStartingWith(log, QStringLiteral("Pobieranie transakcji dla strategii ID: 1")), qsizetype(requests));
    for (const QByteArray &target : tradeTargets(*server))
        QCOMPARE(target, QByteArray("/trades?limit=10&offset=0&strategy_id=1"));
}

void StreamScreenTest::choiceWhileLoadingIsLoadedNext()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();

    // The page of the strategy selected so far, id 1, held so that the new choice falls into its
    // loading time.
    server->enqueue(TestServer::Answer{.body = tradesPage(2, 500), .held = true}, "/trades");
    server->setStanding(TestServer::Answer::json(tradesPage(5, 200)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"delete_trade"})"));
    QTRY_COMPARE(server->heldCount(), 1);
    // The argument is a position in the list, not an id: entry 1 is Beta, whose id is 2.
    state->selectStrategy(1);
    // The choice is stored right away, although the load for it has to wait until the running one
    // is done.
    QTRY_COMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
                 std::optional<qint64>(2));
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == 1; }, 100));

    // The old strategy's page still arrives first; the new choice's page replaces it.
    server->releaseHeld();
    // The count passes through the 2 trades of the old page on its way to 5, so it is polled and
    // not compared at once.
    QTRY_COMPARE(state->tradeModel()->count(), 5);
    QCOMPARE(tradeTargets(*server),
             (QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=1", "/trades?limit=10&offset=0&strategy_id=2"}));
}

void StreamScreenTest::choosingStoresAndReloads()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();

    // Takes a list position, so 1 selects the strategy with id 2. The selection itself changes at
    // once, before any answer.
    state->selectStrategy(1);
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(2));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=2"});
    // Read without polling: the choice must already be stored when the request for its trades has
    // reached the server.
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
             std::optional<qint64>(2));

    // The entry already chosen is stored and loaded again.
    state->selectStrategy(1);
    QTRY_COMPARE(tradeTargets(*server).size(), 2);
}

void StreamScreenTest::closedScreenChangesNothing()
{
    ApiService api;
    logIn(api);
    // Holding the strategies keeps the first load unfinished, so the screen can be closed in the
    // middle of it.
    server->setStanding(TestServer::Answer{.body = kStrategies, .held = true}, "/strategies");
    auto state = startScreen(api);
    QTRY_COMPARE(server->heldCount(), 1);
    // The ApiService lives on, so the strategies and the live message below still arrive after the
    // screen is gone. Neither may lead to a trade request or a log line.
    state.reset();
    LogCapture log;
    server->releaseHeld();
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty() && log.lines().isEmpty(); }, 200));
    QVERIFY(tradeTargets(*server).isEmpty());
    QVERIFY(log.lines().isEmpty());
}

void StreamScreenTest::logout()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    QSignalSpy loggedOut(state.get(), &StreamScreenState::loggedOut);
    state->logout();
    QTRY_COMPARE(loggedOut.size(), 1);
    QVERIFY(server->waitForWebSocketEnds(1));
    // A new CredentialStore reads the same keyring entries, so this looks at what is really stored
    // and not at a value kept by the service.
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedUsername)), std::nullopt);
    QVERIFY(!api.token);
}

// ------------------------------------------------------------------ the view

void StreamScreenTest::selectorLabelsAndOwnerButtons()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("strategySelector")));
    auto *selector = app.item("strategySelector");
    // The strategy's user_id of 1 matches the user logged in, so the label says "Moja" instead of
    // naming the owner.
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));
    QVERIFY(selector->isEnabled());
    // The closed selector shows the chosen entry with its buttons.
    auto *selected = app.item("selectedEntry");
    QVERIFY(AppFixture::shown(selected));
    QVERIFY(AppFixture::shown(selected->findChild<QQuickItem *>("shareButton")));

    app.click(selector, {selector->width() / 3, selector->height() / 2});
    QTRY_VERIFY(AppFixture::shown(app.item("strategyOption2")));
    const QStringList labels = {QStringLiteral("Alfa (Moja)"), QStringLiteral("Beta (bartek)"),
                                QStringLiteral("Gamma (null)")};
    // Only the first entry belongs to user 1, so it alone may show the buttons for sharing and
    // deleting.
    for (int i = 0; i < 3; ++i) {
        auto *option = app.item(QStringLiteral("strategyOption%1").arg(i));
        QCOMPARE(option->property("text").toString(), labels[i]);
        // Searched for inside the option, because the entries use the same object names for their
        // buttons.
        auto *share = option->findChild<QQuickItem *>("shareButton");
        auto *remove = option->findChild<QQuickItem *>("deleteButton");
        QCOMPARE(AppFixture::shown(share), i == 0);
        QCOMPARE(AppFixture::shown(remove), i == 0);
        if (i == 0) {
            QCOMPARE(share->property("tooltip").toString(), QStringLiteral("Udostępnij"));
            QCOMPARE(remove->property("tooltip").toString(), QStringLiteral("Usuń"));
        }
    }
    server->clearRequests();
    app.click(app.item("strategyOption1"));
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Beta (bartek)"));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=2"});
    // The entry now chosen belongs to someone else, so the closed selector loses the share button
    // it showed for Alfa.
    QVERIFY(!AppFixture::shown(app.item("selectedEntry")->findChild<QQuickItem *>("shareButton")));
}

void StreamScreenTest::loadMoreButtonFromTenTrades_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("9 trades") << 9;
    QTest::newRow("10 trades") << 10;
}

// The button appears from ten trades on, whether they came as a page or one by one. In both rows
// the first press asks for offset 10.
void StreamScreenTest::loadMoreButtonFromTenTrades()
{
    QFETCH(int, count);
    server->setStanding(TestServer::Answer::json(tradesPage(count)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), count);
    QCOMPARE(AppFixture::shown(app.item("loadMoreButton")), count >= 10);
    if (count < 10) {
        // Live trades bring the list to ten.
        server->sendText(QStringLiteral(R"({"id":1})"));
        // Nine loaded trades and one live trade make ten, which is enough for the button to
        // appear.
        QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    }
    server->clearRequests();
    app.click(app.item("loadMoreButton"));
    // The offset grows by the page size of 10 and not by what is on show: the row with nine trades
    // asks for the same offset as the row with ten.
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});
}

void StreamScreenTest::cardsAndDrawer()
{
    // The first trade has null in each field a card shows; the second has texts but no screenshot.
    server->setStanding(TestServer::Answer::json(
                            R"({"trades":[{"id":1,"screenshot":null,"position_info":null,"timestamp":null},)"
                            R"({"id":2,"screenshot":null,"position_info":"KUPNO","timestamp":"2026-12-15 10:00"}]})"),
                        "/trades");
    AppFixture app;
    // The drawer header spins until the saved user name is known.
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    auto *first = app.item("tradeCard0");
    QVERIFY(first);
    // A missing position gets a placeholder, while a missing timestamp stays empty and a missing
    // screenshot takes the image away altogether.
    QCOMPARE(first->findChild<QQuickItem *>("positionText")->property("text").toString(),
             QStringLiteral("Brak informacji"));
    QCOMPARE(first->findChild<QQuickItem *>("timestampText")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(first->findChild<QQuickItem *>("screenshot")));
    auto *second = app.item("tradeCard1");
    QCOMPARE(second->findChild<QQuickItem *>("positionText")->property("text").toString(), QStringLiteral("KUPNO"));

    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("drawerUsername")));
    QCOMPARE(app.item("drawerUsername")->property("text").toString(), QStringLiteral("anna"));
    // The name and the spinner take turns, so once the name is on show the spinner must be gone.
    QVERIFY(!AppFixture::shown(app.item("usernameSpinner")));
}

// Compares the decoded size of two screenshots, one wider than the card and one narrower. Decoding
// at card width saves memory: 3000 by 1500 pixels would otherwise be held in full for each such
// card.
void StreamScreenTest::cardsDecodeScreenshotsAtTheirWidth()
{
    TestServer::Answer big;
    big.contentType = "image/png";
    big.body = pngOf({3000, 1500});
    server->setStanding(big, "/uploads/big.png");
    TestServer::Answer small = big;
    small.body = pngOf({200, 50});
    server->setStanding(small, "/uploads/small.png");
    server->setStanding(
        TestServer::Answer::json(R"({"trades":[{"id":1,"screenshot":"big.png","position_info":"A","timestamp":null},)"
                                 R"({"id":2,"screenshot":"small.png","position_info":"B","timestamp":null}]})"),
        "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(app.item("tradeCard1"));
    // Item sizes are in logical units and decoded images in pixels. On a screen with ratio 2, a
    // card 400 units wide needs 800 pixels.
    const qreal ratio = app.window->devicePixelRatio();

    // A card as wide as the window decodes the big one at its own width, not at 3000.
    QQuickItem *card = app.item("tradeCard0");
    auto *shot = card->findChild<QQuickItem *>("screenshot");
    // Status 1 is Image.Ready; the implicit size means nothing before that.
    QTRY_COMPARE(shot->property("status").toInt(), 1);
    const int cardPixels = qRound(card->width() * ratio);
    QCOMPARE(shot->property("sourceSize").toSize().width(), cardPixels);
    QCOMPARE(qRound(shot->implicitWidth()), cardPixels);
    // The image is 3000 by 1500, so at the card's width its height must be half of that width.
    QCOMPARE(qRound(shot->implicitHeight()), cardPixels / 2);
    QVERIFY(AppFixture::shown(shot));

    // A small one is never enlarged.
    auto *smallShot = app.item("tradeCard1")->findChild<QQuickItem *>("screenshot");
    QTRY_COMPARE(smallShot->property("status").toInt(), 1);
    // The implicit size stays at the file's own 200 by 50 pixels although the card is wider.
    QCOMPARE(smallShot->implicitWidth(), 200.0);
    QCOMPARE(smallShot->implicitHeight(), 50.0);
}

void StreamScreenTest::logoutLeadsToFreshLoginScreen()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("logoutEntry")));
    QTRY_VERIFY(app.popupOpened("drawer")); // clicks land where the items rest once it has opened
    app.click(app.item("logoutEntry"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
    // The new login form must not show the name of the user who has just logged out, nor an error,
    // since logging out is no failed login.
    QCOMPARE(app.item("usernameFieldInput")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(app.item("loginError")));
    // Leaving the page is not enough: the live feed of the old session has to be closed as well.
    QVERIFY(server->waitForWebSocketEnds(1));
}

// ------------------------------------------------------- the trade area's states

void StreamScreenTest::tradeAreaSaysWhyItIsEmpty_data()
{
    QTest::addColumn<QByteArray>("strategies");
    QTest::addColumn<int>("tradesStatus");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty first page") << kStrategies << 200 << QStringLiteral("noTradesText")
                                      << QStringLiteral("Brak transakcji");
    QTest::newRow("failed first page") << kStrategies << 500 << QStringLiteral("tradesFailedText")
                                       << QStringLiteral("Nie udało się pobrać transakcji.");
    QTest::newRow("no strategy") << QByteArray(R"({"strategies":[]})") << 200 << QStringLiteral("noStrategyText")
                                 << QStringLiteral("Wybierz strategię z listy");
}

void StreamScreenTest::tradeAreaSaysWhyItIsEmpty()
{
    QFETCH(QByteArray, strategies);
    QFETCH(int, tradesStatus);
    QFETCH(QString, shownName);
    QFETCH(QString, text);
    server->setStanding(TestServer::Answer::json(strategies), "/strategies");
    // Held, so that the spinner can be checked before the page or the failure arrives.
    server->setStanding(held(TestServer::Answer::json(R"({"trades":[]})", tradesStatus, "Whatever")), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    const QStringList states = {QStringLiteral("noTradesText"), QStringLiteral("tradesFailed"),
                                QStringLiteral("noStrategyText")};
    // Without a strategy no page is requested, so waiting for a held answer would run into the
    // timeout.
    if (strategies == kStrategies) {
        // The spinner turns only while the first page is on its way.
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(AppFixture::shown(app.item("tradesSpinner")));
        for (const QString &name : states)
            QVERIFY2(!AppFixture::shown(app.item(name)), qPrintable(name));
        server->releaseHeld();
    }
    QTRY_VERIFY(AppFixture::shown(app.item(shownName)));
    QCOMPARE(app.item(shownName)->property("text").toString(), text);
    QVERIFY(!AppFixture::shown(app.item("tradesSpinner")));
    QVERIFY(!AppFixture::shown(app.item("tradeList")));
    // Trying again makes sense after a failure only; an empty page or a missing selection offers
    // no button.
    QCOMPARE(AppFixture::shown(app.item("retryButton")), shownName == u"tradesFailedText");
    // Exactly one of the three states may be on show. The failure state is listed by its outer
    // item "tradesFailed" while the row names the text in it, "tradesFailedText", so the match is
    // made by prefix.
    for (const QString &name : states)
        QVERIFY2(AppFixture::shown(app.item(name)) == (shownName.startsWith(name) || name == shownName),
                 qPrintable(name));
}

void StreamScreenTest::retryLoadsTheFailedPage()
{
    server->setStanding(TestServer::Answer::json("{}", 503, "Service Unavailable"), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("retryButton")));
    QCOMPARE(app.item("retryButton")->property("text").toString(), QStringLiteral("Spróbuj ponownie"));
    // Accessibility is switched on for this one query and off again, so it does not stay on for
    // later tests.
    QAccessible::setActive(true);
    QAccessibleInterface *retry = QAccessible::queryAccessibleInterface(app.item("retryButton"));
    QCOMPARE(retry->text(QAccessible::Name), QStringLiteral("Spróbuj ponownie"));
    QAccessible::setActive(false);

    server->clearRequests();
    // The server recovers before the button is pressed, but holds the page back so the spinner can
    // be seen in place of the failure.
    server->setStanding(held(TestServer::Answer::json(tradesPage(3))), "/trades");
    app.click(app.item("retryButton"));
    // The repeated request is for the same first page, at offset 0, as the one that failed.
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=1"});
    QTRY_VERIFY(AppFixture::shown(app.item("tradesSpinner")));
    QVERIFY(!AppFixture::shown(app.item("tradesFailed")));
    server->releaseHeld();
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    // The ids of a test page count down from 100 unless told otherwise, so the third card shows
    // 98.
    QTRY_COMPARE(app.cardText(2, "positionText"), QStringLiteral("KUPNO EURUSD #98"));
    QVERIFY(!AppFixture::shown(app.item("tradesSpinner")));
}

void StreamScreenTest::deletingTheSelectedStrategyAsksForAnother()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 3);
    // Answers the deletion itself; the list below, which no longer has strategy 1, answers the
    // request for the strategies that follows.
    server->setStanding(TestServer::Answer::json("{}"), "/strategies/1");
    server->setStanding(TestServer::Answer::json(R"({"strategies":[
        {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1}]})"),
                        "/strategies");
    QVERIFY(app.pressEntryButton(0, "deleteButton"));
    app.click(app.item("dialogAction"));
    // Beta is still in the list but is not selected for the user. When the screen opens, the first
    // strategy is chosen without asking; after a deletion the choice is left open.
    QTRY_VERIFY(AppFixture::shown(app.item("noStrategyText")));
    QVERIFY(!AppFixture::shown(app.item("tradesSpinner")));
    QVERIFY(!AppFixture::shown(app.item("tradeList")));
}

// ------------------------------------------------------------ the viewer on top

// A big screenshot takes a while to decode whole; meanwhile the viewer shows the
// version the card holds, from the image cache, without asking for it again.
void StreamScreenTest::viewerStartsWithTheCardsScreenshot()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    TestServer::Answer forTheCard = png({1600, 400});
    // With no-store the answer stays out of the disk cache, so the viewer's full version needs a
    // request of its own, which the server can hold.
    forTheCard.headers = {{"Cache-Control", "no-store"}};
    // Queued for the card, which asks first. The held standing answer is left for the viewer.
    server->enqueue(forTheCard, "/uploads/shot1.png");
    server->setStanding(held(png({1600, 400})), "/uploads/shot1.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *cardImage = app.item("screenshot");
    QTRY_VERIFY(AppFixture::shown(cardImage));
    const int cardWidth = cardImage->property("sourceSize").toSize().width();
    // Below 1600, so the card holds a version scaled down from the file and the viewer has a
    // sharper one to wait for.
    QVERIFY(cardWidth > 0 && cardWidth < 1600);

    app.click(app.item("screenshotButton"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QQuickItem *viewer = app.currentPage();
    auto *thumbnail = viewer->findChild<QQuickItem *>("imageViewThumbnail");
    auto *image = viewer->findChild<QQuickItem *>("imageViewImage");
    QTRY_VERIFY(AppFixture::shown(thumbnail));
    // Qt Quick caches images by address and requested size. With the same source size as the card,
    // the thumbnail finds the version already decoded and needs no request.
    QCOMPARE(thumbnail->property("sourceSize").toSize().width(), cardWidth);
    // One request came from the card and one from the viewer's full version. A third would mean
    // that the thumbnail had been fetched again.
    QTRY_COMPARE(server->requests("/uploads/shot1.png").size(), 2);
    QVERIFY(!AppFixture::shown(image));
    // The thumbnail already gives the user something to look at, so neither a spinner nor an error
    // may cover it.
    QVERIFY(!AppFixture::shown(viewer->findChild<QQuickItem *>("imageViewSpinner")));
    QVERIFY(!AppFixture::shown(viewer->findChild<QQuickItem *>("imageViewError")));
    // Taken before the release, as the thumbnail is hidden once the full image is there.
    const QRectF placed(thumbnail->position(), thumbnail->size());

    // The sharper version takes the thumbnail's place, where it was.
    server->releaseHeld();
    QTRY_VERIFY(AppFixture::shown(image));
    QVERIFY(!AppFixture::shown(thumbnail));
    const QRectF sharp(image->position(), image->size());
    // One unit of difference is allowed on each side, because the scaled version has whole pixels
    // and its proportions can be slightly off the original's.
    QVERIFY2(qAbs(sharp.x() - placed.x()) <= 1 && qAbs(sharp.y() - placed.y()) <= 1 &&
                 qAbs(sharp.width() - placed.width()) <= 1 && qAbs(sharp.height() - placed.height()) <= 1,
             qPrintable(QStringLiteral("%1,%2 %3x%4 then %5,%6 %7x%8")
                            .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                            .arg(sharp.x()).arg(sharp.y()).arg(sharp.width()).arg(sharp.height())));
    QCOMPARE(server->requests("/uploads/shot1.png").size(), 2);
}

void StreamScreenTest::viewerFetchesAgainAfterFailedCardImage()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    // The card's request fails once; a later request gets the image, held back at first.
    server->enqueue(TestServer::Answer::empty(404, "Not Found"), "/uploads/shot1.png");
    server->setStanding(held(png()), "/uploads/shot1.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("screenshotError")));
    QCOMPARE(server->requests("/uploads/shot1.png").size(), 1);

    app.click(app.item("screenshotButton"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QQuickItem *viewer = app.currentPage();
    auto *spinner = viewer->findChild<QQuickItem *>("imageViewSpinner");
    auto *error = viewer->findChild<QQuickItem *>("imageViewError");
    auto *image = viewer->findChild<QQuickItem *>("imageViewImage");
    // A new request, and the spinner while it runs, never the card's old failure.
    QTRY_COMPARE(server->requests("/uploads/shot1.png").size(), 2);
    // Checked while the answer is held. An error visible now could only be left over from the
    // card's attempt, as the viewer's own request has no result yet.
    QVERIFY(AppFixture::shown(spinner));
    QVERIFY(!AppFixture::shown(error));
    server->releaseHeld();
    QTRY_VERIFY(AppFixture::shown(image));
    QVERIFY(!AppFixture::shown(error));
    QVERIFY(!AppFixture::shown(spinner));
}

void StreamScreenTest::drawerStaysShutOverTheViewer()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QObject *drawer = app.find("drawer");
    // On its own screen the drag brings the drawer out.
    dragFromLeftEdge(app.window);
    // This first drag shows that the gesture works at all. Without it, the check over the viewer
    // would also pass if the drag reached nothing.
    QTRY_VERIFY(drawer->property("opened").toBool());
    QMetaObject::invokeMethod(drawer, "close");
    // Waits until the drawer is gone, not just told to close, so the second drag starts from a
    // closed drawer.
    QTRY_VERIFY(!drawer->property("visible").toBool());

    // Opens the viewer directly, so no card with a screenshot is needed. Whether the image loads
    // does not matter here.
    QMetaObject::invokeMethod(app.currentPage(), "openViewer", Q_ARG(QVariant, server->url() + "/uploads/x.png"),
                              Q_ARG(QVariant, 0));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    // The drag has to start with the viewer at rest; during the page change it could still meet
    // the old screen.
    QVERIFY(app.waitForNavigation());
    dragFromLeftEdge(app.window);
    // Position 0 is fully closed. It is watched for 300 ms, so a drawer that came out a little and
    // slid back would be noticed too.
    QVERIFY(holdsFor([&] { return drawer->property("position").toReal() == 0; }, 300));
    QVERIFY(!drawer->property("visible").toBool());
    QVERIFY(!AppFixture::shown(app.item("logoutEntry")));
}

void StreamScreenTest::messageBarStaysOffTheViewer()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    QQuickItem *page = app.currentPage();
    const QString message = QStringLiteral("Błąd podczas usuwania strategii.");
    // The signal is sent from the test, so no deletion has to fail first to bring the bar up.
    emit state->messageBarRequested(message);
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));

    QMetaObject::invokeMethod(page, "openViewer", Q_ARG(QVariant, server->url() + "/uploads/x.png"),
                              Q_ARG(QVariant, 0));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QTRY_VERIFY(!AppFixture::shown(app.item("messageBar")));
    // Nor does a message that arrives meanwhile cover the viewer.
    emit state->messageBarRequested(message);
    // Watched for a while, since the bar might appear with a delay after the signal.
    QVERIFY(holdsFor([&] { return !AppFixture::shown(app.item("messageBar")); }, 200));
    QVERIFY(app.waitForNavigation()); // only the page at rest on top closes
    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_COMPARE(app.currentPage(), page);
    // The message was held back and not lost: it is on show once the stream screen is on top
    // again.
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
}

// ----------------------------------------------------- screen reader and keyboard

void StreamScreenTest::onlyShownCardsAreAnnounced()
{
    server->setStanding(TestServer::Answer::json(tradesPage(8)), "/trades");
    // Switched on before the window is built, so its items are created with accessibility active.
    QAccessible::setActive(true);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    // Eight trades count down from 100, so the last card shows 93.
    QTRY_COMPARE(app.cardText(7, "positionText"), QStringLiteral("KUPNO EURUSD #93"));
    QTRY_VERIFY(announcedNames(app.window).contains(QStringLiteral("KUPNO EURUSD #93")));

    // A live reload brings four cards; the other four go out of sight.
    server->setStanding(TestServer::Answer::json(tradesPage(4, 50)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 4);
    QTRY_COMPARE(app.cardText(0, "positionText"), QStringLiteral("KUPNO EURUSD #50"));
    // The new page runs from 50 down to 47. Its last name is awaited before the names are
    // collected, so the old ones are not looked for halfway through the change.
    QTRY_VERIFY(announcedNames(app.window).contains(QStringLiteral("KUPNO EURUSD #47")));
    const QStringList names = announcedNames(app.window);
    // Goes through the ids of all eight earlier cards, 93 to 100, including those whose places in
    // the list are filled again.
    for (int id = 93; id <= 100; ++id)
        QVERIFY2(!names.contains(QStringLiteral("KUPNO EURUSD #%1").arg(id)), qPrintable(QString::number(id)));
    // The cards share the same timestamp, so its count gives the number of cards announced: 4, and
    // not 8.
    QCOMPARE(names.count(QStringLiteral("2026-12-15 14:32:05")), 4);
    QAccessible::setActive(false);
}

void StreamScreenTest::screenshotOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void StreamScreenTest::screenshotOpensFromTheKeyboard()
{
    QFETCH(int, key);
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(3)), "/trades");
    // Without a path the answer serves requests that have none of their own, here the three
    // screenshots.
    server->setStanding(png());
    QAccessible::setActive(true);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 3);
    // Looks the card up anew on each call, because the list may replace its items. It gives null
    // while the card does not exist.
    auto shotOf = [&](int index) {
        QQuickItem *card = app.item(QStringLiteral("tradeCard%1").arg(index));
        return card ? card->findChild<QQuickItem *>("screenshotButton") : nullptr;
    };
    QTRY_VERIFY(AppFixture::shown(shotOf(2)));

    // Tab reaches the first screenshot, then moves from card to card.
    for (int presses = 0; presses < 10 && !shotOf(0)->hasActiveFocus(); ++presses)
        QTest::keyClick(app.window, Qt::Key_Tab);
    // Other controls may come before the list in the tab order, so up to ten presses are allowed;
    // what counts is that the first screenshot is reached.
    QVERIFY(shotOf(0)->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Tab);
    QTRY_VERIFY(shotOf(1)->hasActiveFocus());
    QVERIFY(AppFixture::shown(shotOf(1)->findChild<QQuickItem *>("screenshotFocusFrame")));
    // The frame has to move along with the focus, so exactly the focused one of these two cards
    // may show it.
    QVERIFY(!AppFixture::shown(shotOf(0)->findChild<QQuickItem *>("screenshotFocusFrame")));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shotOf(1));
    QVERIFY(accessible);
    // A screen reader has to hear what the control is and that it can be pressed and has the
    // focus, as the image itself has no text.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Zrzut ekranu"));
    QCOMPARE(accessible->role(), QAccessible::Button);
    QVERIFY(accessible->state().focusable);
    QVERIFY(accessible->state().focused);

    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    // The focus was on card index 1, whose trade has id 2, so the viewer must show shot2.png and
    // not the first image.
    QCOMPARE(app.currentPage()->property("imageUrl").toString(), server->url() + "/uploads/shot2.png");
    QAccessible::setActive(false);
}

// ------------------------------------------------------------- long texts

void StreamScreenTest::cardTextLimit_data()
{
    // The limit is taken from the model, so the rows stay right at the edges if it changes.
    const qsizetype limit = TradeListModel::maximumTextLength;
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    const QString atLimit(limit, u'x');
    QTest::newRow("short") << QStringLiteral("KUPNO") << QStringLiteral("KUPNO");
    QTest::newRow("at the limit") << atLimit << atLimit;
    // The ellipsis counts towards the limit: of limit + 1 characters, limit - 1 are kept and the
    // sign is added, which makes exactly the limit.
    QTest::newRow("one past") << atLimit + u'y' << QString(limit - 1, u'x') + QChar(0x2026);
    // A character of two code units is kept whole or left out whole.
    const QString pair = QStringLiteral("\U0001F600");
    // The field has limit + 1 code units, so a plain cut after limit - 1 would fall between the
    // two halves of the emoji. The pair is left out whole, and the result is one unit shorter than
    // the limit.
    QTest::newRow("pair across the cut") << QString(limit - 2, u'x') + pair + u'z'
                                         << QString(limit - 2, u'x') + QChar(0x2026);
    QTest::newRow("five million") << QString(5'000'000, u'a') << QString(limit - 1, u'a') + QChar(0x2026);
}

// Works on the model alone, without a server or window. Both text roles get the same field, so the
// limit is shown to hold for the position and the timestamp alike.
void StreamScreenTest::cardTextLimit()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    TradeListModel model;
    TradeRecord trade;
    trade["position_info"] = field.toStdString();
    trade["timestamp"] = field.toStdString();
    model.replace({trade});
    QCOMPARE(model.data(model.index(0), TradeListModel::PositionTextRole).toString(), shown);
    QCOMPARE(model.data(model.index(0), TradeListModel::TimestampTextRole).toString(), shown);
    // The record keeps the whole value, for the log and anything else that reads it.
    QCOMPARE(model.trades().front()["position_info"].get<std::string>().size(), size_t(field.toStdString().size()));
}

void StreamScreenTest::hugeFieldsShowCut()
{
    Json trade;
    trade["id"] = 1;
    trade["screenshot"] = nullptr;
    // Five million characters in a field travel the whole way from the server's answer to the
    // card. Given to the text item uncut, they would all have to be laid out.
    trade["position_info"] = std::string(5'000'000, 'p');
    trade["timestamp"] = std::string(1'000'000, '1');
    Json body;
    body["trades"] = Json::array({trade});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(body.dump())), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    const QString position = app.cardText(0, "positionText");
    // Exactly the limit, ellipsis included, so the text was cut in the model and not just clipped
    // on the card.
    QCOMPARE(position.size(), TradeListModel::maximumTextLength);
    QVERIFY(position.endsWith(QChar(0x2026)));
    QCOMPARE(app.cardText(0, "timestampText").size(), TradeListModel::maximumTextLength);
    // Laid out within the card's width.
    QQuickItem *card = app.item("tradeCard0");
    QVERIFY(card->width() <= app.window->width());
}

void StreamScreenTest::longNamesElide()
{
    const QString longName = QStringLiteral("Strategia z bardzo długą nazwą, ") + QString(200, u'W');
    Json strategies;
    strategies["strategies"] = Json::array(
        {Json{{"id", 1}, {"name", longName.toStdString()}, {"user_id", 1}, {"is_public", 0}},
         Json{{"id", 2}, {"name", "Beta"}, {"user_id", 2}, {"owner_username", "bartek"}, {"is_public", 1}}});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(strategies.dump())), "/strategies");
    const QString longUser = QStringLiteral("użytkownik_") + QString(120, u'M');
    AppFixture app;
    // A narrow window, set before the login, so that the long names cannot fit in the drawer or in
    // the selector.
    app.window->resize(360, 480);
    QVERIFY(app.showStreamScreenLoggedIn(longUser, QStringLiteral("tajne")));

    // The drawer's header keeps the name within the drawer.
    app.click(app.item("menuButton"));
    QTRY_VERIFY(app.popupOpened("drawer"));
    QQuickItem *name = app.item("drawerUsername");
    QTRY_VERIFY(AppFixture::shown(name));
    QCOMPARE(name->property("text").toString(), longUser);
    // The text property still has the full name; truncated tells that the item drew it shortened.
    QVERIFY(name->property("truncated").toBool());
    QQuickItem *header = app.item("drawerHeader");
    // Maps the right edge of the name into the header's coordinates, as the two items may have
    // different origins.
    QVERIFY(name->mapToItem(header, QPointF(name->width(), 0)).x() <= header->width());
    QVERIFY(header->width() <= app.window->width());
    // An open drawer would lie over the selector and take the mouse movement meant for its label.
    QMetaObject::invokeMethod(app.find("drawer"), "close");
    QTRY_VERIFY(!app.find("drawer")->property("visible").toBool());

    // The selector's entry is cut, and hovering it shows the whole label.
    QQuickItem *selected = app.item("selectedEntry");
    QTRY_VERIFY(AppFixture::shown(selected));
    QQuickItem *label = selected->findChild<QQuickItem *>("entryLabel");
    const QString fullLabel = longName + QStringLiteral(" (Moja)");
    // The label holds the whole text and is shortened only when drawn, which lets the tooltip and
    // the screen reader give the full name.
    QCOMPARE(label->property("text").toString(), fullLabel);
    QVERIFY(label->property("truncated").toBool());
    QVERIFY(label->mapToScene(QPointF(label->width(), 0)).x() <= app.window->width());
    // Moves to the middle of the label in window coordinates, where a hovering mouse brings up the
    // tooltip.
    QTest::mouseMove(app.window, label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint());
    // The tooltip's popup item sits in the window's overlay, below the popup it shows.
    std::function<bool(QQuickItem *)> toolTipShown = [&](QQuickItem *item) {
        QObject *popup = item->parent();
        // The class name is searched for a part, because a type defined in QML can carry additions
        // to its name. Comparing the text rules out a tooltip of another control.
        if (AppFixture::shown(item) && popup && QByteArray(popup->metaObject()->className()).contains("ToolTip") &&
            popup->property("text").toString() == fullLabel)
            return true;
        // Goes through the visual children, since the popup item's place in the window is not
        // reflected by the object tree.
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), toolTipShown);
    };
    QTRY_VERIFY(toolTipShown(app.window->contentItem()));
    QAccessible::setActive(true);
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), fullLabel);
    QAccessible::setActive(false);
}

// ------------------------------------------------------------------ privacy

void StreamScreenTest::screenshotCacheClearedAtLogout()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(2)), "/trades");
    server->setStanding(png());
    // Left by an earlier run of the client.
    const QString stray = ImageCacheFactory::cacheRoot() + QStringLiteral("/999/data8");
    QVERIFY(QDir().mkpath(stray));
    QFile leftover(stray + QStringLiteral("/old.d"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("old screenshot");
    // Closed so the text is on disk and the file can be removed on platforms that refuse to delete
    // open files.
    leftover.close();

    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard1")->findChild<QQuickItem *>("screenshot")));
    // The leftover file and the two screenshots make 3. Without this check, an empty cache at the
    // end could simply mean that nothing had been stored.
    QTRY_VERIFY(cachedFiles().size() >= 3);

    app.click(app.item("menuButton"));
    QTRY_VERIFY(app.popupOpened("drawer"));
    app.click(app.item("logoutEntry"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
    // Polled, because the files may go after the page has changed. The list must become empty, so
    // the leftover of the earlier run has to disappear too.
    QTRY_COMPARE(cachedFiles(), QStringList());
}

QTEST_MAIN(StreamScreenTest)
#include "tst_stream_screen.moc"

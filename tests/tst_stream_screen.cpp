#include "app_fixture.h"
#include "config.h"
#include "credential_store.h"
#include "live_stream.h"
#include "preferences_store.h"
#include "stream_screen.h"
#include "test_server.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

const QByteArray kStrategies = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1},
 {"id":3,"name":"Gamma","user_id":3,"is_public":0}]})";

// A page of trades; ids count down from first, as the backend sends newest first.
QByteArray tradesPage(int count, int first = 100)
{
    Json trades = Json::array();
    for (int i = 0; i < count; ++i) {
        Json trade;
        trade["id"] = first - i;
        trade["strategy_id"] = 1;
        trade["screenshot"] = nullptr;
        trade["position_info"] = "KUPNO EURUSD #" + std::to_string(first - i);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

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
    void choosingStoresAndReloads();
    void closedScreenChangesNothing();
    void logout();

    void selectorLabelsAndOwnerButtons();
    void loadMoreButtonFromTenTrades_data();
    void loadMoreButtonFromTenTrades();
    void cardsAndDrawer();
    void logoutLeadsToFreshLoginScreen();

private:
    // Logs in against the scripted server, so the live feed is open.
    void logIn(ApiService &api);
    std::unique_ptr<StreamScreenState> startScreen(ApiService &api);

    std::unique_ptr<TestServer> server;
};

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

void StreamScreenTest::logIn(ApiService &api)
{
    QVERIFY(awaitTask(api.login(QStringLiteral("anna"), QStringLiteral("tajne"))));
    QVERIFY(server->waitForWebSockets(1));
    server->clearRequests();
}

std::unique_ptr<StreamScreenState> StreamScreenTest::startScreen(ApiService &api)
{
    auto state = std::make_unique<StreamScreenState>();
    // The row bookkeeping of both lists is hand-written; the testers watch every change.
    new QAbstractItemModelTester(state->tradeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->tradeModel());
    new QAbstractItemModelTester(state->strategyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->strategyModel());
    state->setApiService(&api);
    state->componentComplete();
    return state;
}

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
    if (stored)
        awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, stored));

    ApiService api;
    logIn(api);
    LogCapture log;
    auto state = startScreen(api);
    QVERIFY(state->isLoadingStrategies());
    QTRY_COMPARE(state->tradeModel()->count(), 3);

    QVERIFY(!state->isLoadingStrategies());
    QCOMPARE(state->strategies().size(), size_t(3));
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(selected));
    QCOMPARE(tradeTargets(*server),
             QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=" + QByteArray::number(selected)});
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
    state->loadMoreTrades();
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
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 50));
    QVERIFY(state->strategies().empty());
    QVERIFY(!state->selectedStrategy());
    QVERIFY(tradeTargets(*server).isEmpty());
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

    server->enqueue(TestServer::Answer::json(tradesPage(4, 90)), "/trades");
    LogCapture log;
    state->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 14);
    QCOMPARE(log.lines().first(),
             QStringLiteral("Ładowanie dodatkowych transakcji... Offset: 10, Limit: 10, Strategia ID: 1"));

    // Empty pages keep the raised offset: the next press asks further on.
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    state->loadMoreTrades();
    state->loadMoreTrades();
    QCOMPARE(state->tradeOffset(), 30);
    QTRY_COMPARE(log.lines().count(QStringLiteral("Brak dostępnych dalszych transakcji.")), 2);
    server->enqueue(TestServer::Answer::json("{}", 404, "Not Found"), "/trades");
    state->loadMoreTrades();
    QTRY_VERIFY(log.lines().contains(
        QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: Exception: Fehler beim Abrufen der Trades.")));
    QCOMPARE(state->tradeModel()->count(), 14);
    // Overlapping requests reach the server in any order.
    auto targets = tradeTargets(*server).mid(1);
    std::sort(targets.begin(), targets.end());
    QCOMPARE(targets, (QList<QByteArray>{
                          "/trades?limit=10&offset=10&strategy_id=1", "/trades?limit=10&offset=20&strategy_id=1",
                          "/trades?limit=10&offset=30&strategy_id=1", "/trades?limit=10&offset=40&strategy_id=1"}));
}

void StreamScreenTest::liveMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("appended");
    QTest::addColumn<bool>("decodeError");
    // One message of each kind the classifier tells apart; its own suite has the rest.
    QTest::newRow("announcement") << R"({"message":"new_trade"})" << 1 << 0 << false;
    QTest::newRow("a trade") << R"({"id":77,"position_info":"SPRZEDAŻ"})" << 0 << 1 << false;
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
    QTRY_VERIFY(!log.lines().isEmpty());
    if (reloads)
        QTRY_COMPARE(tradeTargets(*server).size(), reloads);
    else
        QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 100));

    QCOMPARE(tradeTargets(*server).size(), reloads);
    QCOMPARE(state->tradeModel()->count(), 3 + appended);
    QCOMPARE(log.lines().first(), QStringLiteral("Otrzymano wiadomość WebSocket: ") + message);
    const bool errorLogged = std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: "));
    });
    QCOMPARE(errorLogged, decodeError);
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
    for (int page = 0; page < 3; ++page) {
        state->loadMoreTrades();
        QTRY_COMPARE(state->tradeModel()->count(), 20 + page * 10);
    }
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    QCOMPARE(state->tradeOffset(), 0);
    server->clearRequests();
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
    server->enqueue(TestServer::Answer::json(tradesPage(10, 80)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(server->heldCount(), 1);
    state->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 20);
    server->sendText(QStringLiteral(R"({"id":1,"position_info":"live"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 21);

    server->releaseHeld();
    QTRY_COMPARE(state->tradeModel()->count(), 2); // the further page and the live trade are gone
    QCOMPARE(records::memberInt(state->tradeModel()->trades().front(), "id"), std::optional<qint64>(500));
}

void StreamScreenTest::choosingStoresAndReloads()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();

    state->selectStrategy(1);
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(2));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=2"});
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
    server->setStanding(TestServer::Answer{.body = kStrategies, .held = true}, "/strategies");
    auto state = startScreen(api);
    QTRY_COMPARE(server->heldCount(), 1);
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
    for (int i = 0; i < 3; ++i) {
        auto *option = app.item(QStringLiteral("strategyOption%1").arg(i));
        QCOMPARE(option->property("text").toString(), labels[i]);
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
    QVERIFY(!AppFixture::shown(app.item("selectedEntry")->findChild<QQuickItem *>("shareButton")));
}

void StreamScreenTest::loadMoreButtonFromTenTrades_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("9 trades") << 9;
    QTest::newRow("10 trades") << 10;
}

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
        QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    }
    server->clearRequests();
    app.click(app.item("loadMoreButton"));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});
}

void StreamScreenTest::cardsAndDrawer()
{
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
    QCOMPARE(first->findChild<QQuickItem *>("positionText")->property("text").toString(),
             QStringLiteral("Brak informacji"));
    QCOMPARE(first->findChild<QQuickItem *>("timestampText")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(first->findChild<QQuickItem *>("screenshot")));
    auto *second = app.item("tradeCard1");
    QCOMPARE(second->findChild<QQuickItem *>("positionText")->property("text").toString(), QStringLiteral("KUPNO"));

    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("drawerUsername")));
    QCOMPARE(app.item("drawerUsername")->property("text").toString(), QStringLiteral("anna"));
    QVERIFY(!AppFixture::shown(app.item("usernameSpinner")));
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
    QCOMPARE(app.item("usernameFieldInput")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(app.item("loginError")));
    QVERIFY(server->waitForWebSocketEnds(1));
}

QTEST_MAIN(StreamScreenTest)
#include "tst_stream_screen.moc"

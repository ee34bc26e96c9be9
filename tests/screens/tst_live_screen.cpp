// The trade stream screen while its live feed comes and goes, its session
// expires, and trades arrive in the background: the real screens in the real
// window, against the scripted backend on 127.0.0.1, the keyring of the test
// session and a fake notification daemon on its private bus.

#include "backend/live_feed.h"
#include "desktop/background_tray.h"
#include "desktop/tray_icon.h"
#include "screens/stream_screen.h"
#include "screenshots/image_cache.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "stores/preferences_store.h"
#include "support/app_fixture.h"
#include "support/fake_notifications.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "trades/trade_alerts.h"
#include "trades/unseen_trades.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtQuickTest/quicktest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray kStrategies = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1}]})";

const QByteArray firstPageTarget = "/trades?limit=10&offset=0&strategy_id=1";

} // namespace

class LiveScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stripComesAndGoesWithTheConnection_data();
    void stripComesAndGoesWithTheConnection();
    void connectNowTriesAtOnce_data();
    void connectNowTriesAtOnce();
    void stripShowsWhenTheScreenStartsWithoutAStream();
    void expiredSession_data();
    void expiredSession();
    void notifications_data();
    void notifications();
    void anAlertOfADeletedTradeSaysSo_data();
    void anAlertOfADeletedTradeSaysSo();
    void notificationSwitchInTheDrawer();
    void reloadsAlertWhatTheyBring_data();
    void reloadsAlertWhatTheyBring();
    void unseenCardsChip();
    void mutedStrategyIsSilent();
    void badgesAndAnAlertThatOpensItsTrade();
    void aMutedStrategyStillCounts();
    void mutedStrategiesAreKeptPerUser();
    void backgroundSwitchWithoutATrayArea();
    void closingTheWindowKeepsTheClientInTheTray_data();
    void closingTheWindowKeepsTheClientInTheTray();
    void theWindowComesBackWhenTheSessionEndsInTheBackground();

private:
    // The bell of the strategy's entry in the open selector (-1: the closed selector's).
    QQuickItem *bell(AppFixture &app, int index);
    // Another window of the desktop takes the focus.
    static bool lookAway(QWindow &other);
    // The stream screen of a logged-in session, its first page shown.
    bool showStream(AppFixture &app, std::chrono::milliseconds baseDelay);

    std::unique_ptr<TestServer> server;
};

void LiveScreenTest::init()
{
    server = std::make_unique<TestServer>();
    pointConfigAt(*server);
    server->setStanding(TestServer::Answer::json(R"({"token":"tok","user_id":1})"), "/auth/login");
    server->setStanding(TestServer::Answer::json(kStrategies), "/strategies");
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    // Every strategy's first page has an answer of its own, so the one the
    // screen reads for news takes nothing scripted for the selected list.
    server->setStanding(TestServer::Answer::json(tradesPage(3)), allStrategiesFirstPage);
    clearStoredSession();
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    for (const QString &key : {TradeAlerts::preferenceKey, StreamScreenState::runInBackgroundKey,
                               u"mutedStrategies/1/1"_qs, u"mutedStrategies/1/2"_qs, u"mutedStrategies/2/1"_qs})
        awaitTask(preferences->remove(key));
}

void LiveScreenTest::cleanup()
{
    BackgroundTray::setAvailableForTesting(std::nullopt);
    server.reset();
    clearStoredSession();
}

bool LiveScreenTest::showStream(AppFixture &app, std::chrono::milliseconds baseDelay)
{
    app.api.liveFeed()->setBaseDelay(baseDelay);
    if (!app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")))
        return false;
    StreamScreenState *state = app.streamState();
    return state && QTest::qWaitFor([&] { return state->tradeModel()->count() > 0; }) &&
           QTest::qWaitFor([&] { return app.api.liveFeed()->isOpen(); });
}

void LiveScreenTest::stripComesAndGoesWithTheConnection_data()
{
    QTest::addColumn<bool>("closes");
    QTest::newRow("closed by the backend") << true;
    QTest::newRow("link broken") << false;
}

void LiveScreenTest::stripComesAndGoesWithTheConnection()
{
    QFETCH(bool, closes);
    AppFixture app;
    QVERIFY(showStream(app, 300ms));
    QQuickItem *strip = app.item(QStringLiteral("liveFeedStrip"));
    QVERIFY(strip);
    QVERIFY(!AppFixture::shown(strip));
    server->clearRequests();
    // A trade is posted while the client is cut off.
    server->setStanding(TestServer::Answer::json(tradesPage(4, 101)), "/trades");

    if (closes)
        server->closeWebSockets(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restart"));
    else
        server->abortWebSockets();
    QTRY_VERIFY(AppFixture::shown(strip));
    QCOMPARE(app.item(QStringLiteral("liveFeedStripText"))->property("text").toString(),
             QStringLiteral("Brak połączenia na żywo"));

    // Back within the schedule, and the missed trades are fetched.
    QVERIFY(server->waitForWebSockets(2, 3000));
    QTRY_VERIFY(!AppFixture::shown(strip));
    QTRY_COMPARE(listRequests(*server).size(), 1);
    QCOMPARE(listRequests(*server).first().target, firstPageTarget);
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 4);
    QTRY_COMPARE(app.cardText(0, "positionText"), QStringLiteral("KUPNO EURUSD #101"));

    // The screen hears the new connection.
    server->sendText(QStringLiteral(R"({"id":500,"strategy_id":1,"position_info":"SPRZEDAŻ GBPJPY"})"));
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 5);
    QTRY_COMPARE(app.cardText(4, "positionText"), QStringLiteral("SPRZEDAŻ GBPJPY"));
}

void LiveScreenTest::connectNowTriesAtOnce_data()
{
    QTest::addColumn<int>("key"); // 0: a click; else a key on the focused button
    QTest::newRow("click") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void LiveScreenTest::connectNowTriesAtOnce()
{
    QFETCH(int, key);
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    server->abortWebSockets();
    QQuickItem *button = app.item(QStringLiteral("connectNowButton"));
    QTRY_VERIFY(AppFixture::shown(button));
    QCOMPARE(button->property("text").toString(), QStringLiteral("Połącz teraz"));
    server->clearRequests();

    // Clicked where it rests once the strip has taken its place.
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    if (key == 0) {
        app.click(button);
    } else {
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window, Qt::Key(key));
    }
    QVERIFY(server->waitForWebSockets(2, 3000));
    QTRY_VERIFY(!AppFixture::shown(app.item(QStringLiteral("liveFeedStrip"))));
    QTRY_COMPARE(listRequests(*server).size(), 1);
}

void LiveScreenTest::stripShowsWhenTheScreenStartsWithoutAStream()
{
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item(QStringLiteral("loginForm"))));
    // Nobody logged in: the screen has no stream to start with.
    app.callWindow("replaceNamed", QStringLiteral("/stream"));
    QTRY_VERIFY(AppFixture::shown(app.item(QStringLiteral("liveFeedStrip"))));
    // Every new control is named by its text for assistive technology.
    for (const auto &[name, text] :
         {std::pair{"liveFeedStripText", "Brak połączenia na żywo"}, std::pair{"connectNowButton", "Połącz teraz"}}) {
        QQuickItem *control = app.item(QLatin1String(name));
        QVERIFY(AppFixture::shown(control));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(text));
    }
}

void LiveScreenTest::expiredSession_data()
{
    QTest::addColumn<bool>("renewed");
    QTest::newRow("the silent login works") << true;
    QTest::newRow("the silent login is refused") << false;
}

void LiveScreenTest::expiredSession()
{
    QFETCH(bool, renewed);
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    server->clearRequests();
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    if (renewed) {
        server->enqueue(TestServer::Answer::json(R"({"token":"tok-2","user_id":1})"), "/auth/login");
        // Standing: the live connection moves to the new token afterwards, and
        // the list catches up as after any reconnection.
        server->setStanding(TestServer::Answer::json(tradesPage(4, 101)), "/trades");
    } else {
        server->enqueue(TestServer::Answer::json(R"({"error":"bad"})", 401, "Unauthorized"), "/auth/login");
    }

    // A screenshot cached meanwhile: it must not outlive an ended session.
    const QString cached = ImageCacheFactory::cacheRoot() + QStringLiteral("/999/data8");
    QVERIFY(QDir().mkpath(cached));
    QFile screenshot(cached + QStringLiteral("/shot.d"));
    QVERIFY(screenshot.open(QIODevice::WriteOnly));
    screenshot.write("screenshot");
    screenshot.close();

    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(server->requests("/auth/login").size(), 1);
    if (renewed) {
        QTRY_COMPARE(app.streamState()->tradeModel()->count(), 4);
        QCOMPARE(listRequests(*server).last().header("Authorization"), QByteArray("Bearer tok-2"));
        QTRY_VERIFY(server->handshakes().last().target.endsWith("token=tok-2"));
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
        QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)),
                 std::optional<QString>(QStringLiteral("tajne")));
        return;
    }
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
    QVERIFY(app.waitForNavigation());
    QTRY_VERIFY(AppFixture::shown(app.item(QStringLiteral("loginForm"))));
    QCOMPARE(app.item(QStringLiteral("loginError"))->property("text").toString(),
             QStringLiteral("Sesja wygasła. Zaloguj się ponownie."));
    QCOMPARE(app.item(QStringLiteral("usernameFieldInput"))->property("text").toString(), QStringLiteral("anna"));
    QCOMPARE(app.item(QStringLiteral("passwordFieldInput"))->property("text").toString(), QString());
    // The name is there already: what is left to type is the password, and a
    // screen reader says so too.
    QTRY_VERIFY(app.item(QStringLiteral("passwordFieldInput"))->hasActiveFocus());
    QAccessibleInterface *password =
        QAccessible::queryAccessibleInterface(app.item(QStringLiteral("passwordFieldInput")));
    QVERIFY(password);
    QVERIFY(password->state().focused);
    QCOMPARE(password->text(QAccessible::Name), QStringLiteral("Hasło"));
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)), std::nullopt);
    // The automatic attempt of the new login screen found no password: no login loop.
    QCOMPARE(server->requests("/auth/login").size(), 1);
    QTRY_VERIFY(!QFile::exists(screenshot.fileName()));
}

namespace {
// A first page of trades of Alfa: each "id@time".
QByteArray alfaPage(const QStringList &trades)
{
    Json list = Json::array();
    for (const QString &entry : trades) {
        const QStringList parts = entry.split(u'@');
        list.push_back(Json{{"id", parts[0].toInt()},
                            {"strategy_id", 1},
                            {"screenshot", nullptr},
                            {"position_info", "P" + parts[0].toStdString()},
                            {"timestamp", "2026-12-15 " + parts[1].toStdString()}});
    }
    return QByteArray::fromStdString(Json{{"trades", list}}.dump());
}
} // namespace

void LiveScreenTest::anAlertOfADeletedTradeSaysSo_data()
{
    QTest::addColumn<QStringList>("page"); // the first page when the alert is clicked
    QTest::addColumn<bool>("told");        // "Ta transakcja została usunięta."
    const QStringList held{u"100@14:32:05"_qs, u"99@14:32:05"_qs, u"98@14:32:05"_qs};
    QTest::newRow("deleted") << held << true;
    QTest::newRow("deleted, a newer one above") << QStringList{u"501@14:45:00"_qs} + held << true;
    QTest::newRow("still there") << QStringList{u"500@14:40:00"_qs} + held << false;
    // Only newer trades than it on the pages read: it may well be further down.
    QStringList newer;
    for (int id = 510; id > 500; --id)
        newer << QString::number(id) + u"@14:45:00"_qs;
    QTest::newRow("below the pages read") << newer << false;
}

// A click on the alert of a trade deleted since says so, rather than opening
// the strategy without a word; a trade that may only be further down is no
// deleted one.
void LiveScreenTest::anAlertOfADeletedTradeSaysSo()
{
    QFETCH(QStringList, page);
    QFETCH(bool, told);
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    QWindow other;
    QVERIFY(lookAway(other));
    // Trade 500 comes with a reload, as announced trades do.
    server->setStanding(TestServer::Answer::json(alfaPage(
                            QStringList{u"500@14:40:00"_qs, u"100@14:32:05"_qs, u"99@14:32:05"_qs, u"98@14:32:05"_qs})),
                        "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(daemon.calls.size(), 1);
    QTRY_COMPARE(app.cardText(0, "positionText"), u"P500"_qs);

    server->setStanding(TestServer::Answer::json(alfaPage(page)), "/trades");
    server->clearRequests();
    daemon.click(daemon.calls.first().id);
    QTRY_VERIFY(app.window->isActive());
    QTRY_VERIFY(!listRequests(*server).isEmpty());
    // The page has been read: its newest trade is in the list.
    TradeListModel *trades = app.streamState()->tradeModel();
    const QString newest = u"P"_qs + page.first().section(u'@', 0, 0);
    QTRY_VERIFY([&] {
        for (int row = 0; row < trades->rowCount(); ++row) {
            if (trades->data(trades->index(row), TradeListModel::PositionTextRole).toString() == newest)
                return trades->status() == TradeListModel::Status::Loaded;
        }
        return false;
    }());
    const QString deleted = u"Ta transakcja została usunięta."_qs;
    if (told) {
        QTRY_VERIFY(AppFixture::shown(app.item(QStringLiteral("messageBar"))));
        QCOMPARE(app.item(QStringLiteral("messageBarText"))->property("text").toString(), deleted);
    } else {
        QVERIFY(holdsFor([&] { return !AppFixture::shown(app.item(QStringLiteral("messageBar"))); }, 300));
    }
}

void LiveScreenTest::notifications_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("appended live") << u"live"_qs << u"Nowa transakcja: Alfa"_qs << u"SPRZEDAŻ GBPJPY"_qs;
    QTest::newRow("brought by a reload") << u"reload"_qs << u"Nowa transakcja: Alfa"_qs << u"KUPNO EURUSD #101"_qs;
    // With one strategy, the summary shows its newest position.
    QTest::newRow("two brought by a reload") << u"reload two"_qs << u"Nowe transakcje: 2"_qs << u"KUPNO EURUSD #102"_qs;
}

void LiveScreenTest::notifications()
{
    QFETCH(QString, how);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));

    // Another window has the focus.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    LogCapture log;
    if (how == u"live") {
        server->sendText(QStringLiteral(R"({"id":500,"strategy_id":1,"position_info":"SPRZEDAŻ GBPJPY"})"));
    } else {
        server->setStanding(
            TestServer::Answer::json(tradesPage(how == u"reload" ? 4 : 5, how == u"reload" ? 101 : 102)), "/trades");
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    }
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().summary, summary);
    QCOMPARE(daemon.calls.first().body, body);
    // The log has the message, as always, and nothing of the notification:
    // the count of new trades names the strategy by its id alone.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(u"Nowa transakcja"_qs) && !line.contains(u"Nowe transakcje:"_qs) &&
                     !line.contains(u"Alfa"_qs),
                 qPrintable(line));

    // A click brings the window back to the front.
    daemon.click(daemon.calls.first().id);
    QTRY_VERIFY(app.window->isActive());

    // While it is active, nothing more shows.
    server->sendText(QStringLiteral(R"({"id":600,"strategy_id":1,"position_info":"seen"})"));
    QTRY_COMPARE(app.cardText(app.streamState()->tradeModel()->count() - 1, "positionText"), u"seen"_qs);
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    server->sendText(QStringLiteral(R"({"id":601,"strategy_id":1,"position_info":"unseen"})"));
    QTRY_COMPARE(daemon.calls.size(), 2);
    // Within 5 s of the first, but the user has looked at the window since:
    // news again, on its own.
    QCOMPARE(daemon.calls.last().summary, u"Nowa transakcja: Alfa"_qs);
    QCOMPARE(daemon.calls.last().body, u"unseen"_qs);
    QCOMPARE(daemon.calls.last().replaces, 0u);
    // The next one within 5 s of it is counted with it.
    server->sendText(QStringLiteral(R"({"id":602,"strategy_id":1,"position_info":"also unseen"})"));
    QTRY_COMPARE(daemon.calls.size(), 3);
    QCOMPARE(daemon.calls.last().summary, u"Nowe transakcje: 2"_qs);
    QCOMPARE(daemon.calls.last().replaces, daemon.calls.at(1).id);
}

void LiveScreenTest::notificationSwitchInTheDrawer()
{
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    QVERIFY(state->alerts()->enabled());

    app.click(app.item(QStringLiteral("menuButton")));
    QTRY_VERIFY(app.popupOpened("drawer"));
    QQuickItem *toggle = app.item(QStringLiteral("notificationsSwitch"));
    QVERIFY(AppFixture::shown(toggle));
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Powiadomienia o transakcjach"));
    QCOMPARE(toggle->property("checked").toBool(), true);
    QCOMPARE(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name),
             QStringLiteral("Powiadomienia o transakcjach"));
    QTRY_VERIFY(app.find(QStringLiteral("drawer"))->property("position").toReal() == 1.0);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    app.click(toggle);
    QTRY_VERIFY(!state->alerts()->enabled());
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(TradeAlerts::preferenceKey), std::optional<qint64>(0));

    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    server->sendText(QStringLiteral(R"({"id":500,"strategy_id":1,"position_info":"off"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 4);

    // Switched on again, the next one shows: and it is the only one.
    state->alerts()->setEnabled(true);
    server->sendText(QStringLiteral(R"({"id":501,"strategy_id":1,"position_info":"on"})"));
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().body, u"on"_qs);
}

void LiveScreenTest::reloadsAlertWhatTheyBring_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("summaries");
    // Each announced while the answer to the one before is late: each reload it caused alerts.
    QTest::newRow("two announcements, the first answer late")
        << u"late"_qs << QStringList{u"Nowa transakcja: Alfa"_qs, u"Nowe transakcje: 2"_qs};
    // The failed reload's news were of the strategy left behind.
    QTest::newRow("a failed reload, then another strategy") << u"failed"_qs << QStringList{};
    // A list loaded and empty knows that all it gets is new.
    QTest::newRow("the first trade of a strategy that had none")
        << u"first"_qs << QStringList{u"Nowa transakcja: Alfa"_qs};
}

void LiveScreenTest::reloadsAlertWhatTheyBring()
{
    QFETCH(QString, how);
    QFETCH(QStringList, summaries);
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    if (how == u"first")
        server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    QTRY_VERIFY(app.api.liveFeed()->isOpen());
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    server->clearRequests();
    if (how == u"late") {
        TestServer::Answer late = TestServer::Answer::json(tradesPage(4, 101));
        late.held = true;
        server->enqueue(late, "/trades");
        server->setStanding(TestServer::Answer::json(tradesPage(5, 102)), "/trades");
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        QTRY_COMPARE(server->heldCount(), 1);
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        QVERIFY(holdsFor([&] { return listRequests(*server).size() == 1; }, 150));
        server->releaseHeld();
        QTRY_COMPARE(listRequests(*server).size(), 2);
    } else if (how == u"failed") {
        server->enqueue(TestServer::Answer::json("{}", 500, "Internal Server Error"), "/trades");
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Failed);
        server->setStanding(TestServer::Answer::json(tradesPage(10, 300)), "/trades");
        state->selectStrategy(1);
        QTRY_COMPARE(state->tradeModel()->count(), 10);
    } else {
        server->setStanding(TestServer::Answer::json(tradesPage(1, 101)), "/trades");
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        QTRY_COMPARE(state->tradeModel()->count(), 1);
    }
    QTRY_COMPARE(daemon.calls.size(), summaries.size());
    QVERIFY(holdsFor([&] { return daemon.calls.size() == summaries.size(); }, 400));
    QStringList shown;
    for (const auto &call : daemon.calls)
        shown << call.summary;
    QCOMPARE(shown, summaries);
}

void LiveScreenTest::unseenCardsChip()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    AppFixture app;
    app.window->resize(480, 520);
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    QQuickItem *list = app.item(QStringLiteral("tradeList"));
    QTRY_COMPARE(list->property("count").toInt(), 10);
    QVERIFY(list->property("contentHeight").toReal() > list->height()); // the last cards are below the view

    QQuickItem *chip = app.item(QStringLiteral("unseenTradesChip"));
    QVERIFY(!AppFixture::shown(chip));
    for (int id : {501, 502, 503})
        server->sendText(QStringLiteral(R"({"id":%1,"strategy_id":1,"position_info":"nowa %1"})").arg(id));
    QTRY_COMPARE(state->tradeModel()->count(), 13);
    QTRY_VERIFY(AppFixture::shown(chip));
    QCOMPARE(state->tradeModel()->unseen()->count(), 3);
    QCOMPARE(chip->property("text").toString(), QStringLiteral("Nowe transakcje: 3"));
    QCOMPARE(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name),
             QStringLiteral("Nowe transakcje: 3"));

    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    app.click(chip);
    QTRY_VERIFY(!AppFixture::shown(chip));
    QCOMPARE(state->tradeModel()->unseen()->count(), 0);
    QTRY_VERIFY(AppFixture::shown(app.item(QStringLiteral("tradeCard10"))));
}

QQuickItem *LiveScreenTest::bell(AppFixture &app, int index)
{
    if (index < 0) {
        QQuickItem *entry = app.item(QStringLiteral("selectedEntry"));
        return entry ? entry->findChild<QQuickItem *>(QStringLiteral("muteButton")) : nullptr;
    }
    QQuickItem *selector = app.item(QStringLiteral("strategySelector"));
    auto *list = selector ? selector->property("popup").value<QObject *>() : nullptr;
    if (!list)
        return nullptr;
    if (!list->property("opened").toBool()) {
        if (!QTest::qWaitFor([&] { return !list->property("visible").toBool(); }))
            return nullptr;
        app.click(selector, {selector->width() / 4, selector->height() / 2});
        if (!QTest::qWaitFor([&] { return list->property("opened").toBool(); }))
            return nullptr;
    }
    QQuickItem *option = app.item(QStringLiteral("strategyOption%1").arg(index));
    return option ? option->findChild<QQuickItem *>(QStringLiteral("muteButton")) : nullptr;
}

bool LiveScreenTest::lookAway(QWindow &other)
{
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    return QTest::qWaitForWindowActive(&other);
}

namespace {
// Closes the window the way the user does, inside the application's own event
// loop, and tells whether that loop ran on afterwards (true) or the client ended.
bool closeKeepsRunning(QWindow *window)
{
    // Owned here: a loop that ended early must not leave it to end a later one.
    QTimer closing;
    closing.setSingleShot(true);
    QObject::connect(&closing, &QTimer::timeout, window, [window] { window->close(); });
    QTimer ending;
    ending.setSingleShot(true);
    QObject::connect(&ending, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    closing.start(0);
    ending.start(300);
    return QCoreApplication::exec() == 7;
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}
} // namespace

void LiveScreenTest::mutedStrategyIsSilent()
{
    followAllStrategies();
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();

    // The open strategy's bell, in the open list: a click mutes it and the list stays open.
    QQuickItem *alfaBell = bell(app, 0);
    QVERIFY(AppFixture::shown(alfaBell));
    QCOMPARE(accessibleName(alfaBell), u"Wycisz powiadomienia"_qs);
    QCOMPARE(alfaBell->property("iconName").toString(), u"notifications"_qs);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    app.click(alfaBell);
    QTRY_COMPARE(accessibleName(alfaBell), u"Włącz powiadomienia"_qs);
    QCOMPARE(alfaBell->property("tooltip").toString(), u"Włącz powiadomienia"_qs);
    QCOMPARE(alfaBell->property("iconName").toString(), u"notifications_off"_qs);
    QCOMPARE(accessibleName(bell(app, 1)), u"Wycisz powiadomienia"_qs); // Beta is not muted
    QVERIFY(app.item(QStringLiteral("strategySelector"))
                ->property("popup")
                .value<QObject *>()
                ->property("opened")
                .toBool());
    QCOMPARE(accessibleName(bell(app, -1)), u"Włącz powiadomienia"_qs); // the closed selector shows the same
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(u"mutedStrategies/1/1"_qs), std::optional<qint64>(1));

    QWindow other;
    QVERIFY(lookAway(other));
    // Alfa's trades still reach the list, silently; Beta's are told.
    server->sendText(QStringLiteral(R"({"id":500,"strategy_id":1,"position_info":"muted"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 4);
    server->sendText(QStringLiteral(R"({"id":501,"strategy_id":2,"position_info":"heard"})"));
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().summary, u"Nowa transakcja: Beta"_qs);
    QCOMPARE(daemon.calls.first().body, u"heard"_qs);
    QCOMPARE(daemon.calls.first().replaces, 0u);

    // A reload that brings Alfa's trades is as silent.
    server->setStanding(TestServer::Answer::json(tradesPage(5, 102)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.cardText(0, "positionText"), u"KUPNO EURUSD #102"_qs);
    QVERIFY(holdsFor([&] { return daemon.calls.size() == 1; }, 2 * int(TradeAlerts::summaryDelay.count())));

    // Switched on again through its accessible action, Alfa is heard again.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bell(app, -1));
    QVERIFY(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(accessibleName(bell(app, -1)), u"Wycisz powiadomienia"_qs);
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(u"mutedStrategies/1/1"_qs), std::nullopt);
    server->sendText(QStringLiteral(R"({"id":502,"strategy_id":1,"position_info":"again"})"));
    QTRY_COMPARE(daemon.calls.size(), 2);
    QCOMPARE(daemon.calls.last().summary, u"Nowe transakcje: 2"_qs);
}

void LiveScreenTest::badgesAndAnAlertThatOpensItsTrade()
{
    followAllStrategies();
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    QTRY_COMPARE(combinedRequests(*server).size(), 1);
    QWindow other;
    QVERIFY(lookAway(other));

    // A trade in Beta while Alfa is open: Beta's entry counts it, and it is told.
    const QByteArray betaPage = R"({"trades":[
 {"id":700,"strategy_id":2,"screenshot":null,"position_info":"KUPNO GOLD","timestamp":"t"},
 {"id":100,"strategy_id":1,"screenshot":null,"position_info":"KUPNO EURUSD #100","timestamp":"t"}]})";
    server->setStanding(TestServer::Answer::json(betaPage), allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().summary, u"Nowa transakcja: Beta"_qs);
    QCOMPARE(daemon.calls.first().body, u"KUPNO GOLD"_qs);

    // The badges, and the names a screen reader says.
    QQuickItem *alfaBell = bell(app, 0); // opens the list
    QVERIFY(alfaBell);
    QQuickItem *all = app.item(QStringLiteral("allStrategiesOption"));
    QQuickItem *beta = app.item(QStringLiteral("strategyOption1"));
    QVERIFY(AppFixture::shown(all) && AppFixture::shown(beta));
    QCOMPARE(accessibleName(all), u"Wszystkie strategie, nowe: 1"_qs);
    QCOMPARE(accessibleName(beta), u"Beta (bartek), nowe: 1"_qs);
    QCOMPARE(accessibleName(app.item(QStringLiteral("strategyOption0"))), u"Alfa (Moja)"_qs);
    QQuickItem *badge = beta->findChild<QQuickItem *>(QStringLiteral("unreadBadge"));
    QVERIFY(AppFixture::shown(badge));
    QCOMPARE(badge->findChild<QQuickItem *>(QStringLiteral("unreadBadgeText"))->property("text").toString(), u"1"_qs);
    QVERIFY(!AppFixture::shown(
        app.item(QStringLiteral("strategyOption0"))->findChild<QQuickItem *>(QStringLiteral("unreadBadge"))));
    // The combined entry has no bell, share or delete of its own.
    QVERIFY(!AppFixture::shown(all->findChild<QQuickItem *>(QStringLiteral("muteButton"))));
    QVERIFY(!AppFixture::shown(all->findChild<QQuickItem *>(QStringLiteral("shareButton"))));
    QQuickItem *selector = app.item(QStringLiteral("strategySelector"));
    selector->property("popup").value<QObject *>()->setProperty("visible", false);
    QVERIFY(lookAway(other));

    // A click on the alert opens Beta at that trade, tinted.
    server->setStanding(TestServer::Answer::json(betaPage), "/trades");
    daemon.click(daemon.calls.first().id);
    QTRY_VERIFY(app.window->isActive());
    QTRY_COMPARE(selector->property("displayText").toString(), u"Beta (bartek)"_qs);
    QTRY_COMPARE(app.cardText(0, "positionText"), u"KUPNO GOLD"_qs);
    QVERIFY(AppFixture::shown(app.item(QStringLiteral("tradeCard0"))));
    QTRY_VERIFY(app.item(QStringLiteral("tradeCard0"))
                    ->findChild<QQuickItem *>(QStringLiteral("arrivalTint"))
                    ->property("opacity")
                    .toReal() > 0);
    QCOMPARE(state->strategyModel()->unreadTotal(), 0);

    // A summary of several strategies opens the combined list.
    QVERIFY(lookAway(other));
    server->setStanding(TestServer::Answer::json(R"({"trades":[
 {"id":702,"strategy_id":1,"screenshot":null,"position_info":"KUPNO A","timestamp":"t"},
 {"id":701,"strategy_id":2,"screenshot":null,"position_info":"KUPNO B","timestamp":"t"},
 {"id":700,"strategy_id":2,"screenshot":null,"position_info":"KUPNO GOLD","timestamp":"t"}]})"),
                        allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(daemon.calls.size(), 2);
    QCOMPARE(daemon.calls.last().summary, u"Nowe transakcje: 2"_qs);
    QCOMPARE(daemon.calls.last().body, u"Alfa: 1, Beta: 1"_qs);
    daemon.click(daemon.calls.last().id);
    QTRY_VERIFY(app.window->isActive());
    QTRY_COMPARE(selector->property("displayText").toString(), u"Wszystkie strategie"_qs);
    QTRY_COMPARE(app.cardText(0, "positionText"), u"KUPNO A"_qs);
    QCOMPARE(app.cardText(0, "strategyLabelText"), u"Alfa (Moja)"_qs);
    QCOMPARE(app.cardText(1, "strategyLabelText"), u"Beta (bartek)"_qs);
    QVERIFY(state->allStrategiesSelected());
}

void LiveScreenTest::aMutedStrategyStillCounts()
{
    followAllStrategies();
    BackgroundTray::setAvailableForTesting(true);
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    QTRY_COMPARE(combinedRequests(*server).size(), 1);
    state->setRunInBackground(true);
    QVERIFY(state->background()->icon());
    QCOMPARE(state->background()->icon()->toolTip(), u"Aplikacja VARN"_qs);
    state->setStrategyMuted(1, true); // Beta, while Alfa is open
    QWindow other;
    QVERIFY(lookAway(other));

    // Beta's trades are counted, in its entry, the sum and the tray's tooltip, and not told.
    server->setStanding(TestServer::Answer::json(R"({"trades":[
 {"id":701,"strategy_id":2,"screenshot":null,"position_info":"KUPNO B","timestamp":"t"},
 {"id":700,"strategy_id":2,"screenshot":null,"position_info":"KUPNO GOLD","timestamp":"t"},
 {"id":100,"strategy_id":1,"screenshot":null,"position_info":"KUPNO EURUSD #100","timestamp":"t"}]})"),
                        allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(state->strategyModel()->unread(Json(2)), 2);
    QCOMPARE(state->strategyModel()->unreadTotal(), 2);
    QTRY_COMPARE(state->background()->icon()->toolTip(), u"Aplikacja VARN, nowe: 2"_qs);
    QCOMPARE(state->background()->toolTip(), u"Aplikacja VARN, nowe: 2"_qs);
    QVERIFY(holdsFor([&] { return daemon.calls.isEmpty(); }, 2 * int(TradeAlerts::summaryDelay.count())));

    // Opened, Beta is read: the tooltip says so too.
    state->selectStrategy(1);
    QTRY_COMPARE(state->strategyModel()->unreadTotal(), 0);
    QCOMPARE(state->background()->icon()->toolTip(), u"Aplikacja VARN"_qs);
    state->setRunInBackground(false);
}

void LiveScreenTest::mutedStrategiesAreKeptPerUser()
{
    followAllStrategies(1);
    followAllStrategies(2);
    {
        AppFixture app;
        QVERIFY(showStream(app, 1h));
        app.streamState()->setStrategyMuted(1, true); // Beta, for anna (user 1)
        QTRY_COMPARE(accessibleName(bell(app, 1)), u"Włącz powiadomienia"_qs);
        QCOMPARE(accessibleName(bell(app, 0)), u"Wycisz powiadomienia"_qs);
    }
    clearStoredLogin();
    PreferencesStore::resetForTesting();
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(u"mutedStrategies/1/2"_qs), std::optional<qint64>(1));

    // The next start of the same user finds it muted.
    {
        AppFixture app;
        QVERIFY(showStream(app, 1h));
        QTRY_VERIFY(app.streamState()->strategyModel()->isMuted(2));
        QTRY_COMPARE(accessibleName(bell(app, 1)), u"Włącz powiadomienia"_qs);
    }
    // Another user on this computer has muted nothing.
    clearStoredLogin();
    server->setStanding(TestServer::Answer::json(R"({"token":"tok","user_id":2})"), "/auth/login");
    {
        AppFixture app;
        QVERIFY(showStream(app, 1h));
        QCOMPARE(accessibleName(bell(app, 1)), u"Wycisz powiadomienia"_qs);
        QVERIFY(!app.streamState()->strategyModel()->isMuted(2));
    }
}

void LiveScreenTest::backgroundSwitchWithoutATrayArea()
{
    BackgroundTray::setAvailableForTesting(false);
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    QVERIFY(!state->background()->isAvailable());

    app.click(app.item(QStringLiteral("menuButton")));
    QTRY_VERIFY(app.popupOpened("drawer"));
    QQuickItem *toggle = app.item(QStringLiteral("backgroundSwitch"));
    QVERIFY(AppFixture::shown(toggle));
    QCOMPARE(toggle->property("text").toString(), u"Działaj w tle po zamknięciu okna"_qs);
    QCOMPARE(accessibleName(toggle), u"Działaj w tle po zamknięciu okna"_qs);
    QVERIFY(!toggle->isEnabled());
    QVERIFY(!toggle->property("checked").toBool());
    // Why it is off: over the switch, and for a screen reader.
    const QString why = u"Ten pulpit nie ma obszaru powiadomień, w którym aplikacja mogłaby działać w tle."_qs;
    QQuickItem *area = app.item(QStringLiteral("backgroundSwitchArea"));
    QTRY_VERIFY(app.find(QStringLiteral("drawer"))->property("position").toReal() == 1.0);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    const QPointF middle = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    QTest::mouseMove(app.window, middle.toPoint());
    QObject *tip = app.find(QStringLiteral("backgroundSwitchTip"));
    QVERIFY(tip);
    QTRY_VERIFY(tip->property("visible").toBool());
    QCOMPARE(tip->property("text").toString(), why);
    QCOMPARE(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Description), why);

    // A click does nothing; a close ends the client as always.
    app.click(toggle);
    QVERIFY(holdsFor([&] { return !state->runInBackground(); }, 100));
    QVERIFY(!closeKeepsRunning(app.window));
    QVERIFY(!app.window->isVisible());
}

void LiveScreenTest::closingTheWindowKeepsTheClientInTheTray_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("switched on") << true;
    QTest::newRow("off, as by default") << false;
}

void LiveScreenTest::closingTheWindowKeepsTheClientInTheTray()
{
    QFETCH(bool, on);
    BackgroundTray::setAvailableForTesting(true);
    FakeNotifications daemon;
    QVERIFY(daemon.isRegistered());
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    BackgroundTray *background = state->background();
    QVERIFY(background->isAvailable());
    QVERIFY(!state->runInBackground());
    QVERIFY(!background->icon());

    if (on) {
        app.click(app.item(QStringLiteral("menuButton")));
        QTRY_VERIFY(app.popupOpened("drawer"));
        QQuickItem *toggle = app.item(QStringLiteral("backgroundSwitch"));
        QVERIFY(toggle->isEnabled());
        QTRY_VERIFY(app.find(QStringLiteral("drawer"))->property("position").toReal() == 1.0);
        QVERIFY(QQuickTest::qWaitForPolish(app.window));
        app.click(toggle);
        QTRY_VERIFY(state->runInBackground());
        QVERIFY(toggle->property("checked").toBool());
        QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(StreamScreenState::runInBackgroundKey),
                 std::optional<qint64>(1));
        // The icon with its menu is there as long as the switch is on.
        QSystemTrayIcon *icon = background->icon();
        QVERIFY(icon);
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), u"Aplikacja VARN"_qs);
        QVERIFY(icon->contextMenu());
        QStringList entries;
        for (QAction *action : icon->contextMenu()->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{u"Pokaż"_qs, u"Zakończ"_qs}));
    }

    if (!on) {
        QVERIFY(!closeKeepsRunning(app.window));
        QVERIFY(!app.window->isVisible());
        return;
    }
    // Hidden, and the client goes on, still following the feed.
    QVERIFY(closeKeepsRunning(app.window));
    QVERIFY(!app.window->isVisible());
    QVERIFY(background->isInBackground());
    server->sendText(QStringLiteral(R"({"id":500,"strategy_id":1,"position_info":"w tle"})"));
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().body, u"w tle"_qs);
    QCOMPARE(state->tradeModel()->count(), 4);

    // A click on the alert brings the window back.
    daemon.click(daemon.calls.first().id);
    QTRY_VERIFY(app.window->isVisible());
    QTRY_VERIFY(!background->isInBackground());

    // So does the tray menu's "Pokaż", after the next close.
    QVERIFY(closeKeepsRunning(app.window));
    QVERIFY(!app.window->isVisible());
    QAction *show = background->icon()->contextMenu()->actions().constFirst();
    show->trigger();
    QTRY_VERIFY(app.window->isVisible());
    QVERIFY(!background->isInBackground());

    // Switched off, the icon goes and a close ends the client again.
    state->setRunInBackground(false);
    QVERIFY(!background->icon());
    QVERIFY(!closeKeepsRunning(app.window));
}

void LiveScreenTest::theWindowComesBackWhenTheSessionEndsInTheBackground()
{
    BackgroundTray::setAvailableForTesting(true);
    AppFixture app;
    QVERIFY(showStream(app, 1h));
    StreamScreenState *state = app.streamState();
    state->setRunInBackground(true);
    QVERIFY(closeKeepsRunning(app.window));
    QVERIFY(!app.window->isVisible());

    // Nothing would be left to follow, nor an icon to come back by: the login form shows.
    server->enqueue(TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized"), "/trades");
    server->enqueue(TestServer::Answer::json(R"({"error":"bad"})", 401, "Unauthorized"), "/auth/login");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
    QTRY_VERIFY(app.window->isVisible());
    QVERIFY(app.waitForNavigation());
    QTRY_VERIFY(AppFixture::shown(app.item(QStringLiteral("loginForm"))));
    QVERIFY(!varn::trayIcon()->isVisible());
}

QTEST_MAIN(LiveScreenTest)

#include "tst_live_screen.moc"

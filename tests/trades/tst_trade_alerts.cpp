// Desktop alerts for trades that arrive while the window is in the background,
// shown through a small org.freedesktop.Notifications service that this test
// registers on its private session bus and that records every Notify call.

#include "desktop/desktop_notifier.h"
#include "stores/preferences_store.h"
#include "support/fake_notifications.h"
#include "support/test_support.h"
#include "trades/strategy_list_model.h"
#include "trades/trade_alerts.h"
#include "trades/trade_list_model.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// Parses one record. The tests give just the fields they need, down to a bare {}, so the alerts
// have to cope with absent ones.
TradeRecord trade(const char *json)
{
    return records::parse(QByteArray(json));
}

} // namespace

// Each test hands trades to a TradeAlerts and reads the outcome from daemon.calls. Alerts come out
// asynchronously over the bus, so an expected call is waited for with QTRY_COMPARE. A call that
// must not come is ruled out by waiting past the summary delay, or by a later call that would have
// arrived behind it.
class TradeAlertsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneTradeShowsOneNotification_data();
    void oneTradeShowsOneNotification();
    void severalTradesWithinFiveSecondsShowOneSummary();
    void namesHoldingPlaceholdersKeepTheirCounts();
    void nothingWhileTheWindowIsActive();
    void theSwitchTurnsAlertsOffAndIsRemembered();
    void clickingTheNotificationBringsTheWindowToTheFront();
    void newTradesOfAReload_data();
    void newTradesOfAReload();
    void positionIsEscapedWhereTheServiceReadsMarkup_data();
    void positionIsEscapedWhereTheServiceReadsMarkup();
    void lookingAtTheWindowEndsTheBurst();
    void aClosedNotificationIsNotReplaced();
    void mutedStrategiesStaySilent_data();
    void mutedStrategiesStaySilent();
    void aPendingSummaryIsShownBeforeTheNextBurst();
    void aSummaryOfSeveralOpensTheNewestOfThem_data();
    void aSummaryOfSeveralOpensTheNewestOfThem();
    void longTextsAreShortened();

private:
    void deactivateWindow();
    // Every signal the daemon sent so far has reached the client.
    void settleBus();

    // One daemon serves the whole run, so what a test changes in it has to be put back by init().
    FakeNotifications daemon;
    std::unique_ptr<QWindow> window;
    std::unique_ptr<QWindow> other;
    std::unique_ptr<TradeAlerts> alerts;
};

void TradeAlertsTest::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions, which could not pass without the
    // service.
    QVERIFY(daemon.isRegistered());
}

void TradeAlertsTest::init()
{
    // The switch is read when a TradeAlerts is built, so a value left by an earlier test has to go
    // before the one below is made.
    awaitTask(awaitTask(PreferencesStore::obtain())->remove(TradeAlerts::preferenceKey));
    daemon.calls.clear();
    // No body-markup here, so bodies are expected as plain text unless a test sets other
    // capabilities.
    daemon.capabilities = QStringList{u"actions"_qs, u"body"_qs};
    window = std::make_unique<QWindow>();
    window->resize(200, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    other = std::make_unique<QWindow>();
    other->resize(100, 100);
    alerts = std::make_unique<TradeAlerts>();
    alerts->setWindow(window.get());
    // A freshly shown window may hold the focus, and an active window keeps alerts silent.
    deactivateWindow();
}

void TradeAlertsTest::cleanup()
{
    // The alerts were handed a plain pointer to the window, so they go before it does.
    alerts.reset();
    other.reset();
    window.reset();
}

// Another window of the desktop takes the focus.
void TradeAlertsTest::deactivateWindow()
{
    other->show();
    other->requestActivate();
    // A failed check in here returns from this helper alone: the calling test is marked as failed
    // but runs on.
    QVERIFY(QTest::qWaitForWindowActive(other.get()));
    QVERIFY(!window->isActive());
}

void TradeAlertsTest::oneTradeShowsOneNotification_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("body");
    QTest::newRow("position") << QByteArray(R"({"position_info":"KUPNO EURUSD 1.0 lot @ 1.0842","timestamp":"x"})")
                              << u"KUPNO EURUSD 1.0 lot @ 1.0842"_qs;
    QTest::newRow("no position") << QByteArray(R"({"position_info":null})") << u"Brak informacji"_qs;
    QTest::newRow("position missing") << QByteArray(R"({"screenshot":"a.png"})") << u"Brak informacji"_qs;
}

void TradeAlertsTest::oneTradeShowsOneNotification()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, body);
    QVERIFY(alerts->enabled()); // on by default

    // Set up before the trade arrives, so that lines logged on the way to the notification are
    // caught too.
    LogCapture log;
    alerts->tradesArrived(u"Scalping EURUSD"_qs, {trade(record.constData())});
    QTRY_COMPARE(daemon.calls.size(), 1);
    const FakeNotifications::Call &shown = daemon.calls.first();
    QCOMPARE(shown.summary, u"Nowa transakcja: Scalping EURUSD"_qs);
    QCOMPARE(shown.body, body);
    // Zero asks the service for a new notification in place of an update of an earlier one.
    QCOMPARE(shown.replaces, 0u);
    QVERIFY(shown.actions.contains(u"default"_qs));
    QCOMPARE(log.lines(), QStringList()); // nothing of a notification is logged
    // Long enough for a summary to come out, if a lone trade had wrongly scheduled one.
    QTest::qWait(2 * TradeAlerts::summaryDelay.count());
    QCOMPARE(daemon.calls.size(), 1);
}

void TradeAlertsTest::severalTradesWithinFiveSecondsShowOneSummary()
{
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"a"})")});
    // The first trade is shown without waiting for the summary delay; those that follow it are
    // gathered.
    QTRY_COMPARE(daemon.calls.size(), 1);
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"b"})")});
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"c"})"), trade(R"({"position_info":"d"})")});
    // Two further arrivals, of one and of two trades, yield one call. Its count takes in the trade
    // already shown: 1 + 1 + 2 = 4.
    QTRY_COMPARE(daemon.calls.size(), 2);
    // The summary takes the first one's place.
    QCOMPARE(daemon.calls.at(1).summary, u"Nowe transakcje: 4"_qs);
    QCOMPARE(daemon.calls.at(1).replaces, daemon.calls.at(0).id);
    QTest::qWait(2 * TradeAlerts::summaryDelay.count());
    QCOMPARE(daemon.calls.size(), 2);

    // A reload that brings several at once starts with the summary.
    TradeAlerts fresh;
    // A second object has no burst under way, so these trades are not added to the four before.
    // The empty records are alike, yet each is counted.
    fresh.setWindow(window.get());
    fresh.tradesArrived(u"Swing DAX"_qs, {trade("{}"), trade("{}"), trade("{}")});
    QTRY_COMPARE(daemon.calls.size(), 3);
    QCOMPARE(daemon.calls.at(2).summary, u"Nowe transakcje: 3"_qs);
}

void TradeAlertsTest::namesHoldingPlaceholdersKeepTheirCounts()
{
    // A name is text: "%1" in it takes nothing meant for the count.
    alerts->tradesArrived(u"%1"_qs, {trade(R"({"strategy_id":1,"position_info":"a"})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    // Trades of a second strategy make the summary's body list the names with their counts.
    alerts->tradesArrived(u"%2 %1"_qs, {trade(R"({"strategy_id":2,"position_info":"b"})"),
                                        trade(R"({"strategy_id":2,"position_info":"c"})")});
    QTRY_VERIFY(daemon.calls.size() >= 2 && daemon.calls.last().body.contains(u"%2 %1"_qs));
    // Filling the text with one arg() after another would break this: "%1: %2" given the name "%1"
    // stays "%1: %2", and the count 1 then lands in the name, leaving "1: %2".
    QCOMPARE(daemon.calls.last().body, u"%1: 1, %2 %1: 2"_qs);
}

void TradeAlertsTest::nothingWhileTheWindowIsActive()
{
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"seen"})")});

    // The bus keeps the order: once the later notification is in, the first would be too.
    deactivateWindow();
    alerts->tradesArrived(u"Momentum US500"_qs, {trade(R"({"position_info":"unseen"})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    // The wording for a single trade also shows that the seen one started no burst; otherwise this
    // would be a summary of two.
    QCOMPARE(daemon.calls.first().summary, u"Nowa transakcja: Momentum US500"_qs);
}

void TradeAlertsTest::theSwitchTurnsAlertsOffAndIsRemembered()
{
    alerts->setEnabled(false);
    // The switch is stored as 0 for off and 1 for on; with no entry, alerts are on.
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(TradeAlerts::preferenceKey), std::optional<qint64>(0));
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"off"})")});

    // The next start reads the switch from the file.
    PreferencesStore::resetForTesting();
    TradeAlerts next;
    // Asked right after construction, with no event loop in between, so the stored value has to be
    // known by then.
    QVERIFY(!next.enabled());
    next.setEnabled(true);
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(TradeAlerts::preferenceKey), std::optional<qint64>(1));
    next.setWindow(window.get());
    next.tradesArrived(u"Momentum US500"_qs, {trade(R"({"position_info":"on"})")});
    // The switched-off object still exists. Had it sent its trade, there would be two calls here.
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().body, u"on"_qs);
}

void TradeAlertsTest::clickingTheNotificationBringsTheWindowToTheFront()
{
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"a"})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    const uint id = daemon.calls.first().id;

    // The other window took the focus in init(), so nothing but this click can bring the first one
    // forward.
    daemon.click(id);
    QTRY_VERIFY(window->isActive());
    QVERIFY(!other->isActive());
}

void TradeAlertsTest::newTradesOfAReload_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("added");

    // Of 3 and 2 against 2 and 1, just 3 is new. That 1 fell off the end of the page is no news.
    QTest::newRow("one on top") << QByteArray(R"([{"id":2},{"id":1}])") << QByteArray(R"([{"id":3},{"id":2}])")
                                << QByteArray(R"([{"id":3}])");
    // The id decides where there is one, so an edited text does not make a trade new.
    QTest::newRow("same page, changed text") << QByteArray(R"([{"id":2,"position_info":"a"}])")
                                             << QByteArray(R"([{"id":2,"position_info":"b"}])") << QByteArray("[]");
    // With nothing before, the whole list counts as new.
    QTest::newRow("first load") << QByteArray("[]") << QByteArray(R"([{"id":1}])") << QByteArray(R"([{"id":1}])");
    QTest::newRow("no ids: by content") << QByteArray(R"([{"p":"a"}])") << QByteArray(R"([{"p":"b"},{"p":"a"}])")
                                        << QByteArray(R"([{"p":"b"}])");
}

void TradeAlertsTest::newTradesOfAReload()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, added);
    const auto list = [](const QByteArray &json) { return records::parse(json).get<TradeList>(); };
    // Comparing the dumped text makes the order of the new trades count as well.
    QCOMPARE(Json(records::newAmong(list(before), list(after))).dump(), records::parse(added).dump());
}

void TradeAlertsTest::settleBus()
{
    // The daemon's answer follows its earlier signals on the same connection.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        DesktopNotifier::service, DesktopNotifier::path, u"org.freedesktop.Notifications"_qs, u"GetCapabilities"_qs);
    // The call is asynchronous so that the event loop keeps turning while the answer is awaited;
    // the daemon is an object of this same process.
    const QDBusPendingCall answer = QDBusConnection::sessionBus().asyncCall(ping);
    QTRY_VERIFY(answer.isFinished());
    QVERIFY(!answer.isError());
    // One more pass handles events that were posted but not yet delivered when the answer came in.
    QCoreApplication::processEvents();
}

void TradeAlertsTest::positionIsEscapedWhereTheServiceReadsMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");

    const QStringList plain{u"actions"_qs, u"body"_qs};
    QTest::newRow("plain text") << plain << u"EUR<USD> & co \"x\""_qs;
    // The angle brackets and the ampersand are replaced, while the quotes stay as they are.
    QTest::newRow("markup") << (plain + QStringList{u"body-markup"_qs}) << u"EUR&lt;USD&gt; &amp; co \"x\""_qs;
}

void TradeAlertsTest::positionIsEscapedWhereTheServiceReadsMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    // init() has already built the alerts, so the capabilities have to be asked for after
    // construction for this to take effect.
    daemon.capabilities = capabilities;

    alerts->tradesArrived(u"A&B <i>"_qs, {trade(R"({"position_info":"EUR<USD> & co \"x\""})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.first().body, body);
    QCOMPARE(daemon.calls.first().summary, u"Nowa transakcja: A&B <i>"_qs); // the summary is never markup
}

void TradeAlertsTest::lookingAtTheWindowEndsTheBurst()
{
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"a"})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    // Falls into the burst of the first trade, so it waits for the summary and is not shown at
    // once.
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"b"})")});

    // The user looks before the summary is due: it would tell of a trade in view.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Twice the delay leaves the summary of the second trade ample time to appear, had the look at
    // the window not cancelled it.
    QVERIFY(holdsFor([&] { return daemon.calls.size() == 1; }, 2 * int(TradeAlerts::summaryDelay.count())));

    // Once the user has looked, the next trade is announced on its own.
    deactivateWindow();
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"c"})")});
    QTRY_COMPARE(daemon.calls.size(), 2);
    // The burst is over: had it gone on, this would be a summary counting three trades and
    // replacing the first notification.
    QCOMPARE(daemon.calls.at(1).summary, u"Nowa transakcja: Swing DAX"_qs);
    QCOMPARE(daemon.calls.at(1).body, u"c"_qs);
    QCOMPARE(daemon.calls.at(1).replaces, 0u);
}

void TradeAlertsTest::aClosedNotificationIsNotReplaced()
{
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"a"})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    const uint id = daemon.calls.first().id;
    daemon.close(id);
    // Without this the next trade could be handled before the client has heard of the closing, and
    // would still name the old id as the one to replace.
    settleBus();

    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"b"})")});
    QTRY_COMPARE(daemon.calls.size(), 2);
    // Closing the notification does not end the burst: the first trade is still counted, but the
    // summary appears as a new notification.
    QCOMPARE(daemon.calls.at(1).summary, u"Nowe transakcje: 2"_qs);
    QCOMPARE(daemon.calls.at(1).replaces, 0u);

    // Its id is no longer ours: a click on it, if the daemon hands the id on, is not for us.
    daemon.click(id);
    QVERIFY(holdsFor([&] { return !window->isActive(); }, 200));
}

void TradeAlertsTest::mutedStrategiesStaySilent_data()
{
    QTest::addColumn<QByteArray>("trades");
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<QString>("body");
    // Strategy 2 is muted.
    QTest::newRow("muted alone") << QByteArray(R"([{"strategy_id":2,"position_info":"a"}])") << QStringList()
                                 << QString();
    QTest::newRow("muted, two at once")
        << QByteArray(R"([{"strategy_id":2,"position_info":"a"},{"strategy_id":2,"position_info":"b"}])")
        << QStringList() << QString();
    // The muted one is neither told nor counted in.
    QTest::newRow("muted beside another")
        << QByteArray(R"([{"strategy_id":2,"position_info":"a"},{"strategy_id":1,"position_info":"b"}])")
        << QStringList{u"Nowa transakcja: Swing DAX"_qs} << u"b"_qs;
    QTest::newRow("not muted") << QByteArray(R"([{"strategy_id":3,"position_info":"c"}])")
                               << QStringList{u"Nowa transakcja: Swing DAX"_qs} << u"c"_qs;
}

void TradeAlertsTest::mutedStrategiesStaySilent()
{
    QFETCH(QByteArray, trades);
    QFETCH(QStringList, summaries);
    QFETCH(QString, body);
    StrategyListModel strategies;
    strategies.setCombinedEntry(true); // muting belongs to following every strategy
    strategies.replace(records::parse(R"([{"id":1},{"id":2},{"id":3}])").get<StrategyList>());
    // Muted before the model is handed to the alerts and before any trade arrives, so that the
    // row's trades meet the finished setting.
    strategies.setMuted(2, true);
    alerts->setStrategies(&strategies);

    alerts->tradesArrived(u"Swing DAX"_qs, records::parse(trades).get<TradeList>());
    // A trade after it that is heard: once it is in, the one before would be too.
    strategies.setMuted(2, false);
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"strategy_id":2,"position_info":"heard"})")});
    // The marker adds one call to those the row expects: one call in all for a muted row, two for
    // the others.
    QTRY_COMPARE(daemon.calls.size(), summaries.size() + 1);
    QStringList shown;
    for (qsizetype i = 0; i < summaries.size(); ++i)
        shown << daemon.calls.at(i).summary;
    QCOMPARE(shown, summaries);
    if (!summaries.isEmpty()) {
        QCOMPARE(daemon.calls.first().body, body);
        // The row's one heard trade and the marker make 2; a muted trade counted in would make it
        // 3.
        QCOMPARE(daemon.calls.last().summary, u"Nowe transakcje: 2"_qs);
    } else {
        // Nothing started a burst: the first heard trade is news on its own.
        QCOMPARE(daemon.calls.last().summary, u"Nowa transakcja: Swing DAX"_qs);
        QCOMPARE(daemon.calls.last().body, u"heard"_qs);
    }
    // The model is local to this test while the alerts live until cleanup(), so they must let go
    // of it here.
    alerts->setStrategies(nullptr);
}

void TradeAlertsTest::aPendingSummaryIsShownBeforeTheNextBurst()
{
    qint64 now = 0;
    // Simulated time places the trades just before and just after the end of the window without
    // waiting for it.
    alerts->setClockForTesting([&now] { return now; });
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"a"})")});
    QTRY_COMPARE(daemon.calls.size(), 1);
    // Gathered for the summary; the next trade comes just after the window.
    now = TradeAlerts::burstWindow.count() - 1;
    alerts->tradesArrived(u"Swing DAX"_qs, {trade(R"({"position_info":"b"})")});
    now = TradeAlerts::burstWindow.count() + 1;
    // No event loop runs between these arrivals, so the summary is still pending now. The first
    // trade came at 0 and the second 1 ms before the window ends, which makes a burst of 2. This
    // one, 1 ms past the end, first pushes that summary out and then starts a burst of its own.
    alerts->tradesArrived(u"Momentum US500"_qs, {trade(R"({"position_info":"c"})")});
    QTRY_COMPARE(daemon.calls.size(), 3);
    QCOMPARE(daemon.calls.at(1).summary, u"Nowe transakcje: 2"_qs);
    QCOMPARE(daemon.calls.at(2).summary, u"Nowa transakcja: Momentum US500"_qs);
    QCOMPARE(daemon.calls.at(2).body, u"c"_qs);
    // The summary went out early, so its timer must not send it a second time.
    QVERIFY(holdsFor([&] { return daemon.calls.size() == 3; }, int(2 * TradeAlerts::summaryDelay.count())));
    // The clock refers to the local variable now, so it has to be taken back before this function
    // returns.
    alerts->setClockForTesting({});
}

void TradeAlertsTest::aSummaryOfSeveralOpensTheNewestOfThem_data()
{
    QTest::addColumn<bool>("looked");       // the user looked at the window before the click
    QTest::addColumn<QString>("laterTime"); // of the trade that came second
    QTest::addColumn<int>("newest");        // the trade opened
    QTest::newRow("at once") << false << u"2026-12-15 14:00:05"_qs << 2;
    QTest::newRow("after a look at the window") << true << u"2026-12-15 14:00:05"_qs << 2;
    // Arrives second but is stamped a minute and more earlier, so the click has to open trade 1:
    // the time decides, not the arrival.
    QTest::newRow("the later one is older") << false << u"2026-12-15 13:59:00"_qs << 1;
}

void TradeAlertsTest::aSummaryOfSeveralOpensTheNewestOfThem()
{
    QFETCH(bool, looked);
    QFETCH(QString, laterTime);
    QFETCH(int, newest);
    std::vector<std::pair<Json, TradeRecord>> opened;
    // Collects each request, so that a click answered twice would show in the size.
    connect(alerts.get(), &TradeAlerts::openRequested, this,
            [&opened](const Json &strategyId, const TradeRecord &trade) { opened.emplace_back(strategyId, trade); });
    Json later = trade(R"({"id":2,"strategy_id":2,"position_info":"b"})");
    later["timestamp"] = laterTime.toStdString();
    alerts->tradesArrived(
        TradeArrivals{{trade(R"({"id":1,"strategy_id":1,"position_info":"a","timestamp":"2026-12-15 14:00:00"})"),
                       Json(1), u"Wybicia GBPJPY"_qs}});
    alerts->tradesArrived(TradeArrivals{{later, Json(2), u"Swing DAX"_qs}});
    QTRY_COMPARE(daemon.calls.size(), 2);
    // Names stand in order of arrival, whatever the timestamps say.
    QCOMPARE(daemon.calls.at(1).body, u"Wybicia GBPJPY: 1, Swing DAX: 1"_qs);
    // Looking at the window ends the burst, yet the summary still on screen has to keep the trade
    // it leads to.
    if (looked) {
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        deactivateWindow();
    }
    daemon.click(daemon.calls.at(1).id);
    QTRY_COMPARE(opened.size(), size_t(1));
    // The combined list, at the newest trade of the summary.
    QVERIFY(opened.front().first.is_null());
    QCOMPARE(records::integerId(opened.front().second), std::optional<qint64>(newest));
    // The connected lambda writes to the local vector, which is gone once this function returns.
    alerts->disconnect(this);
}

void TradeAlertsTest::longTextsAreShortened()
{
    // A million characters in both the name and the position, far more than may be shown.
    const QString name(1000000, u'N');
    Json record;
    record["position_info"] = std::string(1000000, 'P');
    alerts->tradesArrived(name, {record});
    QTRY_COMPARE(daemon.calls.size(), 1);
    QCOMPARE(daemon.calls.at(0).body.size(), TradeListModel::maximumTextLength);
    // The limit holds for the name alone; the fixed words in front of it come on top.
    QCOMPARE(daemon.calls.at(0).summary.size(), u"Nowa transakcja: "_qs.size() + TradeListModel::maximumTextLength);
    // A summary naming thousands of strategies stays as short.
    TradeArrivals many;
    // Ids 2 to 4999 give 4998 trades, each of a strategy of its own.
    for (int id = 2; id < 5000; ++id)
        many.push_back({trade("{}"), Json(id), u"Strategia %1"_qs.arg(id)});
    alerts->tradesArrived(many);
    QTRY_COMPARE(daemon.calls.size(), 2);
    // The 4998 trades join the burst of the first one: 4998 + 1 = 4999. The count stays exact
    // although the body is cut.
    QCOMPARE(daemon.calls.at(1).summary, u"Nowe transakcje: 4999"_qs);
    QCOMPARE(daemon.calls.at(1).body.size(), TradeListModel::maximumTextLength);
    // The strategy that came first leads the list, so the cut falls on the end of the body and its
    // beginning survives.
    QVERIFY(daemon.calls.at(1).body.startsWith(u"NNN"_qs));
}

QTEST_MAIN(TradeAlertsTest)

#include "tst_trade_alerts.moc"

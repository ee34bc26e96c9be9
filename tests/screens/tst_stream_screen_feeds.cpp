// Every strategy at once: the combined list, the unread counts in the
// selector, and which trades are news, against the scripted backend.

#include "support/stream_screen_fixture.h"

#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

// A page of trades, newest first, each of the strategy named beside its id.
QByteArray pageOf(const std::vector<std::pair<int, int>> &idsAndStrategies)
{
    Json trades = Json::array();
    for (const auto &[id, strategy] : idsAndStrategies) {
        Json trade;
        trade["id"] = id;
        trade["strategy_id"] = strategy;
        trade["screenshot"] = nullptr;
        trade["position_info"] = "KUPNO #" + std::to_string(id);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

// A page of trades whose ids and strategies may be any JSON value.
QByteArray pageOfValues(const std::vector<std::pair<Json, Json>> &idsAndStrategies)
{
    Json trades = Json::array();
    for (const auto &[id, strategy] : idsAndStrategies) {
        Json trade;
        trade["id"] = id;
        trade["strategy_id"] = strategy;
        trade["screenshot"] = nullptr;
        trade["position_info"] = "KUPNO";
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

// A full page of trades from first down, all of strategy 2.
QByteArray fullPage(int first)
{
    std::vector<std::pair<int, int>> trades;
    for (int id = first; id > first - TradeListModel::pageLimit; --id)
        trades.emplace_back(id, 2);
    return pageOf(trades);
}

// Trades the combined feed handed on for an alert, all its signals together.
int alertedIn(const QSignalSpy &arrived)
{
    int count = 0;
    for (const auto &call : arrived)
        count += int(call.at(0).value<TradeArrivals>().size());
    return count;
}

// Answers the further pages of every strategy (offsets 10 to 50) with body.
void answerGapPages(TestServer &server, const QByteArray &body)
{
    for (int page = 1; page <= TradeListModel::maximumGapPages; ++page)
        server.setStanding(TestServer::Answer::json(body), "/trades?limit=10&offset=" + QByteArray::number(page * 10));
}

const QByteArray alfaFirstPage = "/trades?limit=10&offset=0&strategy_id=1";

int unreadOf(const StreamScreenState &state, int row)
{
    auto *model = state.strategyModel();
    return model->data(model->index(row), StrategyListModel::UnreadRole).toInt();
}

QString accessibleLabelOf(const StreamScreenState &state, int row)
{
    auto *model = state.strategyModel();
    return model->data(model->index(row), StrategyListModel::AccessibleLabelRole).toString();
}

const QByteArray kOldTop = pageOf({{30, 1}, {20, 2}, {10, 3}});

} // namespace

class StreamScreenFeedsTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void theSwitchTurnsFollowingOnAndOff();
    void earlierUseTurnsTheSwitchOn_data();
    void earlierUseTurnsTheSwitchOn();
    void nothingIsReadBeforeTheStrategies();
    void combinedListPagesAndIsRemembered();
    void countsFollowWhatIsOpen_data();
    void countsFollowWhatIsOpen();
    void requestsPerAnnouncement_data();
    void requestsPerAnnouncement();
    void gapPagesAreBounded_data();
    void gapPagesAreBounded();
    void liveTradesCountByTheirStrategy();
    void unknownStrategyRereadsTheStrategiesOnce();
    void strategiesRereadKeepTheSelection_data();
    void strategiesRereadKeepTheSelection();
    void tradesAroundOneTheOpenListTookCount_data();
    void tradesAroundOneTheOpenListTookCount();
    void aTradeInTwoPagesOfOneReadingCountsOnce_data();
    void aTradeInTwoPagesOfOneReadingCountsOnce();
    void hostilePagesCountEachTradeOnce_data();
    void hostilePagesCountEachTradeOnce();
    void oddStrategyIdsCountNowhere();
    void logLinesKeepTheirShape();
    void longNamesAreShortenedOnCards();
    void tradesOfTheAbsenceCountAtTheNextStart_data();
    void tradesOfTheAbsenceCountAtTheNextStart();
    void nothingOfTheAbsenceWhileNotFollowing();

private:
    // The screen with its first page and the top of every strategy read.
    std::unique_ptr<StreamScreenState> startWithTop(ApiService &api);
};

std::unique_ptr<StreamScreenState> StreamScreenFeedsTest::startWithTop(ApiService &api)
{
    server->setStanding(TestServer::Answer::json(kOldTop), allStrategiesFirstPage);
    followAllStrategies();
    logIn(api);
    auto state = startScreen(api);
    if (!QTest::qWaitFor([&] { return state->tradeModel()->count() == 3 && combinedRequests(*server).size() == 1; }))
        return nullptr;
    // The top's answer is in once nothing more is on its way.
    QTest::qWait(50);
    server->clearRequests();
    return state;
}

void StreamScreenFeedsTest::theSwitchTurnsFollowingOnAndOff()
{
    ApiService api;
    server->setStanding(TestServer::Answer::json(kOldTop), allStrategiesFirstPage);
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    auto *strategies = state->strategyModel();
    // Off until the user turns it on: the strategies alone, and nothing read of the others.
    QVERIFY(!state->followAllStrategies());
    QCOMPARE(strategies->rowCount(), 3);
    QCOMPARE(state->selectedIndex(), 0);
    QVERIFY(holdsFor([&] { return combinedRequests(*server).isEmpty(); }, 300));

    // On: at once, without a restart, and kept for this user.
    state->setFollowAllStrategies(true);
    QCOMPARE(strategies->rowCount(), 4);
    QCOMPARE(strategies->data(strategies->index(0), StrategyListModel::LabelRole).toString(),
             u"Wszystkie strategie"_qs);
    QCOMPARE(state->selectedIndex(), 1);
    QTRY_COMPARE(combinedRequests(*server).size(), 1);
    QTRY_COMPARE(awaitTask(PreferencesStore::obtain())->getInt(u"followAllStrategies/1"_qs), std::optional<qint64>(1));
    QTest::qWait(50);
    server->setStanding(TestServer::Answer::json(pageOf({{41, 2}, {30, 1}, {20, 2}, {10, 3}})), allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(strategies->unread(Json(2)), 1);
    state->setStrategyMuted(2, true);
    QVERIFY(strategies->isMuted(3));
    state->selectEntry(0);
    QTRY_VERIFY(state->allStrategiesSelected());
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);

    // Off again: the combined list gives way to the strategy chosen last, and
    // nothing of the others is counted, muted or read any more.
    server->clearRequests();
    state->setFollowAllStrategies(false);
    QCOMPARE(strategies->rowCount(), 3);
    QCOMPARE(strategies->unreadTotal(), 0);
    QVERIFY(!strategies->isMuted(3));
    QTRY_VERIFY(!state->allStrategiesSelected());
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(1));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=1"});
    QTRY_COMPARE(awaitTask(PreferencesStore::obtain())->getInt(u"followAllStrategies/1"_qs), std::optional<qint64>(0));
    QTest::qWait(50);
    server->clearRequests();
    LogCapture log;
    server->setStanding(TestServer::Answer::json(pageOf({{42, 2}, {41, 2}, {30, 1}, {20, 2}, {10, 3}})),
                        allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(tradeTargets(*server).size(), 1);
    QVERIFY(holdsFor([&] { return combinedRequests(*server).isEmpty() && tradeTargets(*server).size() == 1; }, 300));
    QCOMPARE(strategies->unreadTotal(), 0);
    QCOMPARE(linesStartingWith(log, u"Nowe transakcje"_qs), 0);
}

void StreamScreenFeedsTest::earlierUseTurnsTheSwitchOn_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("followed");
    QTest::newRow("nothing stored") << QString() << 0 << false;
    QTest::newRow("the combined list was open") << PreferencesStore::allStrategiesSelected << 1 << true;
    QTest::newRow("a strategy was muted") << u"mutedStrategies/1/2"_qs << 1 << true;
    QTest::newRow("another user muted one") << u"mutedStrategies/7/2"_qs << 1 << false;
}

void StreamScreenFeedsTest::earlierUseTurnsTheSwitchOn()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(bool, followed);
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    if (!key.isEmpty())
        awaitTask(preferences->setInt(key, value));
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_VERIFY(!state->isLoadingStrategies());
    QCOMPARE(state->followAllStrategies(), followed);
    QCOMPARE(state->strategyModel()->rowCount(), followed ? 4 : 3);
    if (!key.isEmpty())
        awaitTask(preferences->remove(key));
}

void StreamScreenFeedsTest::nothingIsReadBeforeTheStrategies()
{
    followAllStrategies();
    server->setStanding(held(TestServer::Answer::json(kStrategies, 500)), "/strategies");
    ApiService api;
    logIn(api);
    LogCapture log;
    auto state = startScreen(api);
    QTRY_COMPARE(server->heldCount(), 1);
    // News before the strategies are known, and the strategies failing: no trade is asked for.
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    server->sendText(QStringLiteral(R"({"id":5,"strategy_id":2,"position_info":"x","timestamp":"t"})"));
    server->releaseHeld();
    QTRY_VERIFY(!state->isLoadingStrategies());
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QVERIFY(holdsFor([&] { return server->requests("/trades").isEmpty(); }, 500));
    QCOMPARE(linesStartingWith(log, u"Pobieranie transakcji"_qs), 0);
}

void StreamScreenFeedsTest::combinedListPagesAndIsRemembered()
{
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    // The combined entry heads the selector, above the strategies.
    auto *strategies = state->strategyModel();
    QCOMPARE(strategies->rowCount(), 4);
    QCOMPARE(strategies->data(strategies->index(0), StrategyListModel::LabelRole).toString(),
             u"Wszystkie strategie"_qs);
    QCOMPARE(strategies->data(strategies->index(1), StrategyListModel::LabelRole).toString(), u"Alfa (Moja)"_qs);

    server->setStanding(TestServer::Answer::json(pageOf(
                            {{31, 2}, {30, 1}, {20, 2}, {12, 9}, {11, 3}, {10, 3}, {9, 1}, {8, 1}, {7, 2}, {6, 3}})),
                        allStrategiesFirstPage);
    server->setStanding(TestServer::Answer::json(pageOf({{5, 1}, {4, 2}})), "/trades");
    LogCapture log;
    state->selectEntry(StrategyListModel::allStrategiesRow);
    QVERIFY(state->allStrategiesSelected());
    QCOMPARE(state->selectedIndex(), 0);
    QCOMPARE(state->selectedLabel(), u"Wszystkie strategie"_qs);
    // Share and delete belong to a strategy's own entry.
    QVERIFY(!state->selectedIsOwn());
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    const auto targets = [&] {
        QList<QByteArray> all;
        for (const auto &request : server->requests("/trades"))
            all << request.target;
        return all;
    };
    QCOMPARE(targets(), QList<QByteArray>{allStrategiesFirstPage});
    QVERIFY(log.lines().contains(u"Pobieranie transakcji wszystkich strategii, offset: 0"_qs));

    // Each card names its strategy as the selector does; one not listed, nothing.
    auto *trades = state->tradeModel();
    const auto labelAt = [&](int row) {
        return trades->data(trades->index(row), TradeListModel::StrategyLabelRole).toString();
    };
    QCOMPARE(labelAt(0), u"Beta (bartek)"_qs);
    QCOMPARE(labelAt(1), u"Alfa (Moja)"_qs);
    QCOMPARE(labelAt(3), QString());
    QCOMPARE(labelAt(4), u"Gamma (null)"_qs);

    // Further pages as for one strategy.
    trades->loadMoreTrades();
    QTRY_COMPARE(trades->count(), 12);
    QCOMPARE(targets().last(), QByteArray("/trades?limit=10&offset=10"));
    QVERIFY(log.lines().contains(u"Pobieranie transakcji wszystkich strategii, offset: 10"_qs));

    // A reload merges into the pages loaded, as a strategy's does.
    server->setStanding(TestServer::Answer::json(pageOf(
                            {{32, 3}, {31, 2}, {30, 1}, {20, 2}, {12, 9}, {11, 3}, {10, 3}, {9, 1}, {8, 1}, {7, 2}})),
                        allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(trades->count(), 13);
    QCOMPARE(trades->data(trades->index(0), TradeListModel::PositionTextRole).toString(), u"KUPNO #32"_qs);
    QCOMPARE(trades->data(trades->index(12), TradeListModel::PositionTextRole).toString(), u"KUPNO #4"_qs);

    // Remembered apart from the strategy chosen last, which keeps its meaning.
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    QTRY_COMPARE(preferences->getInt(PreferencesStore::allStrategiesSelected), std::optional<qint64>(1));
    QCOMPARE(preferences->getInt(PreferencesStore::lastSelectedStrategyId), std::nullopt);
    state.reset();
    server->clearRequests();
    auto again = startScreen(api);
    QTRY_VERIFY(again->allStrategiesSelected());
    QTRY_COMPARE(again->tradeModel()->count(), 10);
    // The combined list's page is the top of every strategy: no second request for it.
    QTest::qWait(100);
    QCOMPARE(combinedRequests(*server).size(), 1);

    // Choosing a strategy again ends it.
    again->selectStrategy(1);
    QTRY_COMPARE(preferences->getInt(PreferencesStore::allStrategiesSelected), std::optional<qint64>(0));
    QCOMPARE(preferences->getInt(PreferencesStore::lastSelectedStrategyId), std::optional<qint64>(2));
}

void StreamScreenFeedsTest::countsFollowWhatIsOpen_data()
{
    QTest::addColumn<int>("open");          // the selector's row
    QTest::addColumn<QList<int>>("unread"); // rows 0 to 3 after the news
    // 40 and 41 in Beta, 42 in Gamma, 43 in Alfa.
    QTest::newRow("Alfa open") << 1 << QList<int>{3, 0, 2, 1};
    QTest::newRow("Beta open") << 2 << QList<int>{2, 1, 0, 1};
    QTest::newRow("every strategy open") << 0 << QList<int>{0, 0, 0, 0};
}

void StreamScreenFeedsTest::countsFollowWhatIsOpen()
{
    QFETCH(int, open);
    QFETCH(QList<int>, unread);
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    state->selectEntry(open);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    QTest::qWait(50);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);

    const QByteArray news = pageOf({{43, 1}, {42, 3}, {41, 2}, {40, 2}, {30, 1}, {20, 2}, {10, 3}});
    server->setStanding(TestServer::Answer::json(news), allStrategiesFirstPage);
    server->setStanding(TestServer::Answer::json(news), "/trades");
    LogCapture log;
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(state->strategyModel()->unreadTotal(), unread[0]);
    QTRY_VERIFY(!arrived.isEmpty());
    QTest::qWait(100);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(unreadOf(*state, row), unread[row]);
    if (unread[2] > 0)
        QCOMPARE(accessibleLabelOf(*state, 2), u"Beta (bartek), nowe: 2"_qs);
    QCOMPARE(accessibleLabelOf(*state, open), state->selectedLabel());
    QVERIFY(log.lines().contains(u"Nowe transakcje w strategii ID 2: 2"_qs));
    QVERIFY(log.lines().contains(u"Nowe transakcje w strategii ID 3: 1"_qs));

    // Each trade once, however many reloads saw it.
    int alerted = 0;
    for (const auto &call : arrived)
        alerted += int(call.at(0).value<TradeArrivals>().size());
    QCOMPARE(alerted, 4);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTest::qWait(300);
    QCOMPARE(arrived.size(), 1);

    // Opening a strategy clears its count; opening every strategy clears all.
    if (unread[2] > 0) {
        state->selectEntry(2);
        QTRY_COMPARE(unreadOf(*state, 2), 0);
        QCOMPARE(accessibleLabelOf(*state, 2), u"Beta (bartek)"_qs);
        QCOMPARE(unreadOf(*state, 0), unread[0] - 2);
    }
    state->selectEntry(0);
    QTRY_COMPARE(state->strategyModel()->unreadTotal(), 0);
    QCOMPARE(accessibleLabelOf(*state, 3), u"Gamma (null)"_qs);
}

void StreamScreenFeedsTest::requestsPerAnnouncement_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("requests");
    QTest::newRow("a strategy open: its page and the top of all") << 1 << 2;
    QTest::newRow("every strategy open: one page") << 0 << 1;
}

void StreamScreenFeedsTest::requestsPerAnnouncement()
{
    QFETCH(int, open);
    QFETCH(int, requests);
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    state->selectEntry(open);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    QTest::qWait(50);

    // One announcement, then a burst while the answers are held: coalesced.
    server->setStanding(held(TestServer::Answer::json(kOldTop)), "/trades");
    server->setStanding(held(TestServer::Answer::json(kOldTop)), allStrategiesFirstPage);
    server->clearRequests();
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(server->heldCount(), requests);
    for (int i = 0; i < 50; ++i)
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTest::qWait(200);
    QCOMPARE(server->requests("/trades").size(), requests);
    server->setStanding(TestServer::Answer::json(kOldTop), "/trades");
    server->setStanding(TestServer::Answer::json(kOldTop), allStrategiesFirstPage);
    server->releaseHeld();
    // One more each for what came meanwhile, and no more.
    QTRY_COMPARE(server->requests("/trades").size(), 2 * requests);
    QTest::qWait(200);
    QCOMPARE(server->requests("/trades").size(), 2 * requests);
}

void StreamScreenFeedsTest::gapPagesAreBounded_data()
{
    QTest::addColumn<int>("newPages"); // full pages of news above the known top
    QTest::addColumn<int>("counted");
    QTest::addColumn<bool>("past");
    QTest::newRow("bridged by the second page") << 1 << 10 << false;
    QTest::newRow("bridged at the bound") << TradeListModel::maximumGapPages << 50 << false;
    QTest::newRow("past the bound") << TradeListModel::maximumGapPages + 3 << 60 << true;
}

void StreamScreenFeedsTest::gapPagesAreBounded()
{
    QFETCH(int, newPages);
    QFETCH(int, counted);
    QFETCH(bool, past);
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    // Alfa is open, and Beta gets a flood of trades.
    const int top = 1000;
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    for (int page = 0; page <= TradeListModel::maximumGapPages + 1; ++page) {
        const QByteArray target =
            page == 0 ? allStrategiesFirstPage : "/trades?limit=10&offset=" + QByteArray::number(page * 10);
        const QByteArray body = page < newPages ? fullPage(top - page * 10) : kOldTop;
        server->setStanding(TestServer::Answer::json(body), target);
    }
    LogCapture log;
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(unreadOf(*state, 2), counted);
    QTest::qWait(200);
    QCOMPARE(unreadOf(*state, 2), counted);
    const int further = std::min(newPages, TradeListModel::maximumGapPages);
    QCOMPARE(combinedRequests(*server).size(), 1 + further);
    QCOMPARE(linesStartingWith(log, u"Nowych transakcji jest więcej niż"_qs), past ? 1 : 0);
}

void StreamScreenFeedsTest::liveTradesCountByTheirStrategy()
{
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    server->sendText(QStringLiteral(R"({"id":77,"strategy_id":3,"position_info":"SPRZEDAŻ"})"));
    QTRY_COMPARE(unreadOf(*state, 3), 1);
    QCOMPARE(unreadOf(*state, 1), 0);
    QCOMPARE(arrived.size(), 1);
    // The same trade again, through a reload that holds it: no news.
    server->setStanding(TestServer::Answer::json(pageOf({{77, 3}, {30, 1}, {20, 2}, {10, 3}})), allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(combinedRequests(*server).size(), 1);
    QTest::qWait(200);
    QCOMPARE(unreadOf(*state, 3), 1);
    QCOMPARE(arrived.size(), 1);
}

void StreamScreenFeedsTest::unknownStrategyRereadsTheStrategiesOnce()
{
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    // Shared with the user a moment ago.
    server->setStanding(TestServer::Answer::json(R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":5,"name":"Delta","description":null,"user_id":4,"owner_username":"daria","is_public":0}]})"),
                        "/strategies");
    server->setStanding(TestServer::Answer::json(pageOf({{51, 5}, {30, 1}, {20, 2}, {10, 3}})), allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(state->strategies().size(), size_t(2));
    QTRY_COMPARE(unreadOf(*state, 2), 1);
    QCOMPARE(accessibleLabelOf(*state, 2), u"Delta (daria), nowe: 1"_qs);
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().at(0).value<TradeArrivals>().front().strategyName, u"Delta"_qs);
    QCOMPARE(server->requests("/strategies").size(), 1);
    // The selection is kept.
    QCOMPARE(records::integerId(*state->selectedStrategy()), std::optional<qint64>(1));

    // A strategy that is still not listed asks once; its trades are alerted,
    // but counted on no entry, and not in the sum either.
    server->sendText(QStringLiteral(R"({"id":91,"strategy_id":9,"position_info":"a"})"));
    server->sendText(QStringLiteral(R"({"id":92,"strategy_id":9,"position_info":"b"})"));
    const auto alerted = [&] {
        int count = 0;
        for (const auto &call : arrived)
            count += int(call.at(0).value<TradeArrivals>().size());
        return count;
    };
    QTRY_COMPARE(alerted(), 3);
    QTest::qWait(200);
    QCOMPARE(server->requests("/strategies").size(), 2);
    QCOMPARE(state->strategyModel()->unread(Json(9)), 0);
    QCOMPARE(state->strategyModel()->unreadTotal(), 1);
}

void StreamScreenFeedsTest::strategiesRereadKeepTheSelection_data()
{
    QTest::addColumn<bool>("reopen"); // else F5
    QTest::newRow("the live link is back") << true;
    QTest::newRow("F5") << false;
}

void StreamScreenFeedsTest::strategiesRereadKeepTheSelection()
{
    QFETCH(bool, reopen);
    ApiService api;
    api.liveFeed()->setBaseDelay(std::chrono::milliseconds(50));
    auto state = startWithTop(api);
    QVERIFY(state);
    state->selectStrategy(1);
    QTRY_COMPARE(state->selectedIndex(), 2);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    server->setStanding(TestServer::Answer::json(R"({"strategies":[
 {"id":6,"name":"Nowa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1}]})"),
                        "/strategies");
    server->clearRequests();
    if (reopen)
        server->abortWebSockets();
    else
        state->refresh();
    // Beta stays selected, one row further down.
    QTRY_COMPARE(state->selectedIndex(), 3);
    QCOMPARE(state->strategies().size(), size_t(3));
    QCOMPARE(state->selectedLabel(), u"Beta (bartek)"_qs);
    // The open list is read again too.
    QTRY_VERIFY(!listRequests(*server).isEmpty());
    QCOMPARE(listRequests(*server).first().target, QByteArray("/trades?limit=10&offset=0&strategy_id=2"));
}

void StreamScreenFeedsTest::tradesAroundOneTheOpenListTookCount_data()
{
    QTest::addColumn<QByteArray>("combined"); // the top of every strategy after the news
    QTest::addColumn<QByteArray>("gap");      // the pages below it
    QTest::addColumn<int>("beta");
    QTest::addColumn<int>("gamma");
    // 101 is Alfa's, open: its list takes it before the top of every strategy comes.
    QTest::newRow("trades below it") << pageOf({{52, 2}, {101, 1}, {51, 3}, {50, 2}, {30, 1}, {20, 2}, {10, 3}})
                                     << kOldTop << 2 << 1;
    QTest::newRow("a page of news around it, and the next")
        << pageOf({{61, 2}, {101, 1}, {60, 3}, {59, 2}, {58, 2}, {57, 2}, {56, 2}, {55, 2}, {54, 2}, {53, 2}})
        << pageOf({{52, 2}, {30, 1}, {20, 2}, {10, 3}}) << 9 << 1;
}

void StreamScreenFeedsTest::tradesAroundOneTheOpenListTookCount()
{
    QFETCH(QByteArray, combined);
    QFETCH(QByteArray, gap);
    QFETCH(int, beta);
    QFETCH(int, gamma);
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    QSignalSpy listArrived(state->tradeModel(), &TradeListModel::tradesArrived);
    server->setStanding(TestServer::Answer::json(pageOf({{101, 1}, {100, 1}, {99, 1}, {98, 1}})), alfaFirstPage);
    server->setStanding(held(TestServer::Answer::json(combined)), allStrategiesFirstPage);
    answerGapPages(*server, gap);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(listArrived.size(), 1);
    QTRY_COMPARE(server->heldCount(), 1);
    server->setStanding(TestServer::Answer::json(combined), allStrategiesFirstPage);
    server->releaseHeld();
    QTRY_COMPARE(unreadOf(*state, 2), beta);
    QTRY_COMPARE(unreadOf(*state, 3), gamma);
    QTRY_COMPARE(alertedIn(arrived), 1 + beta + gamma);
    QVERIFY(holdsFor([&] { return alertedIn(arrived) == 1 + beta + gamma; }, 200));
    QCOMPARE(unreadOf(*state, 1), 0);
    QCOMPARE(state->strategyModel()->unreadTotal(), beta + gamma);
}

void StreamScreenFeedsTest::aTradeInTwoPagesOfOneReadingCountsOnce_data()
{
    QTest::addColumn<int>("open"); // the selector's row
    QTest::newRow("a strategy open") << 1;
    QTest::newRow("every strategy open") << 0;
}

void StreamScreenFeedsTest::aTradeInTwoPagesOfOneReadingCountsOnce()
{
    QFETCH(int, open);
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    state->selectEntry(open);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    QTRY_VERIFY(holdsFor([&] { return server->heldCount() == 0; }, 50));
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    // Beta's 60 to 45 are news; 62 and 61 came between the two requests, and
    // pushed 52 and 51 from the first page into the second.
    server->setStanding(TestServer::Answer::json(fullPage(60)), allStrategiesFirstPage);
    answerGapPages(*server,
                   pageOf({{52, 2}, {51, 2}, {50, 2}, {49, 2}, {48, 2}, {47, 2}, {46, 2}, {45, 2}, {30, 1}, {20, 2}}));
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(alertedIn(arrived), 16);
    QVERIFY(holdsFor([&] { return alertedIn(arrived) == 16; }, 200));
    QCOMPARE(unreadOf(*state, 2), open == 0 ? 0 : 16);
    if (open == 0) {
        // The combined list shows each once too.
        std::set<std::string> cards;
        for (const TradeRecord &trade : state->tradeModel()->trades())
            QVERIFY(cards.insert(records::identityOf(trade)).second);
    }
}

void StreamScreenFeedsTest::hostilePagesCountEachTradeOnce_data()
{
    QTest::addColumn<QList<QByteArray>>("tops"); // the top of every strategy after each announcement
    QTest::addColumn<QByteArray>("gap");         // every page below it
    QTest::addColumn<int>("beta");

    QTest::newRow("an ignored offset") << QList<QByteArray>{fullPage(60)} << fullPage(60) << 10;
    QTest::newRow("ids repeated in a page")
        << QList<QByteArray>{pageOf({{41, 2}, {41, 2}, {41, 2}, {40, 2}, {30, 1}, {20, 2}, {10, 3}})} << kOldTop << 2;
    std::vector<std::pair<int, int>> huge;
    for (int id = 100000; id > 75000; --id)
        huge.emplace_back(id, 2);
    QTest::newRow("25,000 trades in a page") << QList<QByteArray>{pageOf(huge)} << kOldTop << 10;
    const Json largest = std::numeric_limits<std::uint64_t>::max();
    QTest::newRow("2^64-1 apart from -1")
        << QList<QByteArray>{pageOfValues({{-1, 2}, {30, 1}, {20, 2}, {10, 3}}),
                             pageOfValues({{largest, 2}, {-1, 2}, {30, 1}, {20, 2}, {10, 3}})}
        << kOldTop << 2;
}

void StreamScreenFeedsTest::hostilePagesCountEachTradeOnce()
{
    QFETCH(QList<QByteArray>, tops);
    QFETCH(QByteArray, gap);
    QFETCH(int, beta);
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    answerGapPages(*server, gap);
    // No request more for a while: the reading is over.
    const auto quiet = [&] {
        const auto before = server->requests().size();
        return holdsFor([&] { return server->requests().size() == before; }, 100);
    };
    for (const QByteArray &top : tops) {
        const auto before = combinedRequests(*server).size();
        server->setStanding(TestServer::Answer::json(top), allStrategiesFirstPage);
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        QTRY_VERIFY(combinedRequests(*server).size() > before);
        QTRY_VERIFY(quiet());
    }
    QTRY_COMPARE(unreadOf(*state, 2), beta);
    QVERIFY(holdsFor([&] { return unreadOf(*state, 2) == beta; }, 200));
    QCOMPARE(state->strategyModel()->unreadTotal(), beta);
    QCOMPARE(alertedIn(arrived), beta);
}

void StreamScreenFeedsTest::oddStrategyIdsCountNowhere()
{
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    // 2.0 and "3" are no ids of Beta and Gamma, and 999 is no strategy listed.
    server->setStanding(
        TestServer::Answer::json(pageOfValues({{43, 999}, {42, 2.0}, {41, "3"}, {30, 1}, {20, 2}, {10, 3}})),
        allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(server->requests("/strategies").size(), 1);
    QTRY_COMPARE(alertedIn(arrived), 3);
    QVERIFY(holdsFor([&] { return alertedIn(arrived) == 3; }, 200));
    QCOMPARE(state->strategyModel()->unreadTotal(), 0);
    for (int row = 0; row < state->strategyModel()->rowCount(); ++row)
        QCOMPARE(unreadOf(*state, row), 0);
    QCOMPARE(accessibleLabelOf(*state, 2), u"Beta (bartek)"_qs);
}

void StreamScreenFeedsTest::logLinesKeepTheirShape()
{
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    LogCapture log;
    server->setStanding(TestServer::Answer::json(pageOfValues(
                            {{42, "%1"}, {41, "x\nSesja wygasła. Zaloguj się ponownie."}, {30, 1}, {20, 2}, {10, 3}})),
                        allStrategiesFirstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_VERIFY(log.lines().contains(u"Nowe transakcje w strategii ID %1: 1"_qs));
    QTRY_VERIFY(log.lines().contains(u"Nowe transakcje w strategii ID x\\nSesja wygasła. Zaloguj się ponownie.: 1"_qs));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(u'\n'), qPrintable(line));
}

void StreamScreenFeedsTest::longNamesAreShortenedOnCards()
{
    Json strategies = records::parse(kStrategies);
    strategies["strategies"][1]["name"] = std::string(300000, 'B');
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(strategies.dump())), "/strategies");
    ApiService api;
    auto state = startWithTop(api);
    QVERIFY(state);
    state->selectEntry(StrategyListModel::allStrategiesRow);
    auto *trades = state->tradeModel();
    const auto labelOfBeta = [&] {
        return trades->count() > 1 ? trades->data(trades->index(1), TradeListModel::StrategyLabelRole).toString()
                                   : QString();
    };
    QTRY_VERIFY(labelOfBeta().startsWith(u'B'));
    const QString label = labelOfBeta();
    QCOMPARE(label.size(), TradeListModel::maximumTextLength);
    QVERIFY(label.startsWith(u"BBBB"_qs));
    QVERIFY(label.endsWith(QChar(0x2026)));
}

void StreamScreenFeedsTest::tradesOfTheAbsenceCountAtTheNextStart_data()
{
    QTest::addColumn<int>("newPages");   // full pages of Beta's news, when not 0
    QTest::addColumn<QByteArray>("top"); // else the top of every strategy at the next start
    QTest::addColumn<int>("beta");
    QTest::addColumn<int>("gamma");
    QTest::addColumn<int>("absent");   // the news the log line counts, Alfa's (open) too
    QTest::addColumn<int>("requests"); // of the top of every strategy
    QTest::newRow("a few") << 0 << pageOf({{45, 2}, {44, 3}, {43, 2}, {30, 1}, {20, 2}, {10, 3}}) << 2 << 1 << 3 << 1;
    QTest::newRow("nothing new") << 0 << kOldTop << 0 << 0 << 0 << 1;
    QTest::newRow("Alfa's, open") << 0 << pageOf({{45, 1}, {44, 1}, {30, 1}, {20, 2}, {10, 3}}) << 0 << 0 << 2 << 1;
    QTest::newRow("past the bound") << TradeListModel::maximumGapPages + 2 << QByteArray() << 60 << 0 << 60
                                    << TradeListModel::maximumGapPages + 1;
}

void StreamScreenFeedsTest::tradesOfTheAbsenceCountAtTheNextStart()
{
    QFETCH(int, newPages);
    QFETCH(QByteArray, top);
    QFETCH(int, beta);
    QFETCH(int, gamma);
    QFETCH(int, absent);
    QFETCH(int, requests);
    ApiService api;
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    const QString group = CombinedFeed::newestSeenGroup + u"/1"_qs;
    {
        auto state = startWithTop(api);
        QVERIFY(state);
        // The newest of each strategy, by its identity only.
        QTRY_COMPARE(preferences->childKeys(group).size(), 3);
        QCOMPARE(preferences->getInt(group + u"/2"_qs), std::optional<qint64>(TopReading::markOf("#20")));
    }
    if (newPages > 0) {
        for (int page = 0; page <= TradeListModel::maximumGapPages + 1; ++page) {
            const QByteArray target =
                page == 0 ? allStrategiesFirstPage : "/trades?limit=10&offset=" + QByteArray::number(page * 10);
            server->setStanding(TestServer::Answer::json(page < newPages ? fullPage(1000 - page * 10) : kOldTop),
                                target);
        }
    } else {
        server->setStanding(TestServer::Answer::json(top), allStrategiesFirstPage);
    }
    server->clearRequests();
    LogCapture log;
    auto state = startScreen(api);
    QSignalSpy arrived(state->combinedFeed(), &CombinedFeed::tradesArrived);
    QTRY_VERIFY(linesStartingWith(log, u"Podczas nieobecności: "_qs) == 1);
    QVERIFY(log.lines().contains(u"Podczas nieobecności: %1 nowych transakcji"_qs.arg(absent)));
    QTRY_COMPARE(unreadOf(*state, 2), beta);
    QCOMPARE(unreadOf(*state, 3), gamma);
    QCOMPARE(unreadOf(*state, 1), 0); // open
    QCOMPARE(combinedRequests(*server).size(), requests);
    // Counted, not alerted: they are no arrival of now.
    QVERIFY(holdsFor([&] { return arrived.isEmpty(); }, 200));
    QCOMPARE(linesStartingWith(log, u"Podczas nieobecności: "_qs), 1);
}

void StreamScreenFeedsTest::nothingOfTheAbsenceWhileNotFollowing()
{
    ApiService api;
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    const QString group = CombinedFeed::newestSeenGroup + u"/1"_qs;
    {
        auto state = startWithTop(api);
        QVERIFY(state);
        QTRY_COMPARE(preferences->childKeys(group).size(), 3);
    }
    awaitTask(preferences->setInt(u"followAllStrategies/1"_qs, 0));
    server->setStanding(TestServer::Answer::json(pageOf({{45, 2}, {44, 3}, {30, 1}, {20, 2}, {10, 3}})),
                        allStrategiesFirstPage);
    server->clearRequests();
    LogCapture log;
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    server->sendText(QStringLiteral(R"({"id":77,"strategy_id":3,"position_info":"SPRZEDAŻ"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 4);
    QVERIFY(holdsFor([&] { return combinedRequests(*server).isEmpty(); }, 300));
    QCOMPARE(linesStartingWith(log, u"Podczas nieobecności"_qs), 0);
    QCOMPARE(linesStartingWith(log, u"Nowe transakcje w strategii"_qs), 0);
    QCOMPARE(state->strategyModel()->unreadTotal(), 0);
    // What was kept stays for a start that follows every strategy again.
    QCOMPARE(preferences->getInt(group + u"/3"_qs), std::optional<qint64>(TopReading::markOf("#10")));
}

QTEST_MAIN(StreamScreenFeedsTest)
#include "tst_stream_screen_feeds.moc"

// A long day of following every strategy against the scripted backend: 1,000
// trades over five strategies, announced one by one or sent whole, in bursts,
// the live link cut every 40 trades (trades go on arriving while it is down),
// and the session expiring twice. Every trade must be counted once on its
// strategy and handed on for an alert once, with one strategy open and with
// the combined list. The run is bounded by its trades, not by a clock.

#include "support/stream_screen_fixture.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int tradeCount = 1000;
constexpr int strategyCount = 5;
constexpr int cutEvery = 40;

const QByteArray kFiveStrategies = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":null,"user_id":2,"owner_username":"bartek","is_public":1},
 {"id":3,"name":"Gamma","description":null,"user_id":3,"owner_username":"celina","is_public":1},
 {"id":4,"name":"Delta","description":null,"user_id":4,"owner_username":"daria","is_public":1},
 {"id":5,"name":"Epsilon","description":null,"user_id":5,"owner_username":"edek","is_public":1}]})";

// The backend's trades, newest first, and its answers to every page a client
// may ask for: the combined feed's and each strategy's, offsets 0 to 50.
class Backend
{
public:
    explicit Backend(TestServer &server)
        : m_server(server)
    {}

    Json add(int id, int strategy)
    {
        Json trade;
        trade["id"] = id;
        trade["strategy_id"] = strategy;
        trade["screenshot"] = nullptr;
        trade["position_info"] = "KUPNO #" + std::to_string(id);
        trade["timestamp"] = "2026-12-15 14:32:05";
        m_trades.insert(m_trades.begin(), trade);
        return trade;
    }

    void publish()
    {
        for (int page = 0; page <= TradeListModel::maximumGapPages; ++page) {
            const QByteArray offset = QByteArray::number(page * TradeListModel::pageLimit);
            m_server.setStanding(answer(page, 0), "/trades?limit=10&offset=" + offset);
            for (int strategy = 1; strategy <= strategyCount; ++strategy)
                m_server.setStanding(answer(page, strategy), "/trades?limit=10&offset=" + offset +
                                                                 "&strategy_id=" + QByteArray::number(strategy));
        }
    }

private:
    TestServer::Answer answer(int page, int strategy) const
    {
        Json trades = Json::array();
        int skipped = 0;
        for (const Json &trade : m_trades) {
            if (strategy != 0 && trade["strategy_id"] != strategy)
                continue;
            if (skipped++ < page * TradeListModel::pageLimit)
                continue;
            trades.push_back(trade);
            if (qsizetype(trades.size()) == TradeListModel::pageLimit)
                break;
        }
        Json body;
        body["trades"] = trades;
        return TestServer::Answer::json(QByteArray::fromStdString(body.dump()));
    }

    TestServer &m_server;
    std::vector<Json> m_trades;
};

} // namespace

class FeedSoakTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void everyTradeCountedAndAlertedOnce_data();
    void everyTradeCountedAndAlertedOnce();
};

void FeedSoakTest::everyTradeCountedAndAlertedOnce_data()
{
    QTest::addColumn<bool>("combined"); // the combined list open, else Alfa
    QTest::newRow("one strategy open") << false;
    QTest::newRow("the combined list open") << true;
}

void FeedSoakTest::everyTradeCountedAndAlertedOnce()
{
    QFETCH(bool, combined);
#ifdef Q_OS_WIN
    // Under Wine one trade of 166 was still uncounted after 10 s at a catch-up
    // point, with one strategy open; until that is understood on a real
    // Windows, the day is run on Linux, where it holds with and without the
    // sanitizers.
    QSKIP("One trade was counted late under Wine; to be looked at on a real Windows.");
#endif
    server->setStanding(TestServer::Answer::json(kFiveStrategies), "/strategies");
    Backend backend(*server);
    int nextId = 1;
    // What the client sees when it starts: no news.
    for (; nextId <= 20; ++nextId)
        backend.add(nextId, (nextId % strategyCount) + 1);
    backend.publish();

    followAllStrategies();
    ApiService api;
    api.liveFeed()->setBaseDelay(std::chrono::milliseconds(20));
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->strategyModel()->rowCount(), strategyCount + 1);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    if (combined) {
        state->selectEntry(StrategyListModel::allStrategiesRow);
        QTRY_VERIFY(state->allStrategiesSelected());
    }
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    QTRY_VERIFY(!combinedRequests(*server).isEmpty());
    // No request more for a while: the top as it stands is read.
    const auto quiet = [&] {
        const auto before = server->requests().size();
        return holdsFor([&] { return server->requests().size() == before; }, 100);
    };
    QTRY_VERIFY(quiet());

    std::map<std::string, int> alerted;
    connect(state->combinedFeed(), &CombinedFeed::tradesArrived, this, [&alerted](const TradeArrivals &arrivals) {
        for (const TradeArrival &arrival : arrivals)
            ++alerted[records::identityOf(arrival.trade)];
    });
    std::map<int, int> expectedUnread;
    int published = 0;
    const auto totalAlerted = [&] {
        int sum = 0;
        for (const auto &[identity, times] : alerted)
            sum += times;
        return sum;
    };

    quint32 random = 12345;
    const auto next = [&random](quint32 below) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % below;
    };
    int step = 0;
    int expiries = 0;
    while (published < tradeCount) {
        ++step;
        // A burst of one to three trades.
        const int burst = std::min(int(next(3)) + 1, tradeCount - published);
        std::vector<Json> added;
        for (int i = 0; i < burst; ++i) {
            const int strategy = int(next(strategyCount)) + 1;
            added.push_back(backend.add(nextId++, strategy));
            if (combined || strategy != 1)
                ++expectedUnread[combined ? 0 : strategy];
        }
        published += burst;
        backend.publish();
        // Twice in the day the session expires: the next requests are refused once.
        if (published >= (expiries + 1) * tradeCount / 3 && expiries < 2) {
            ++expiries;
            const auto refused = TestServer::Answer::json(R"({"error":"expired"})", 401, "Unauthorized");
            server->enqueue(refused, allStrategiesFirstPage);
            server->enqueue(refused, "/trades?limit=10&offset=0&strategy_id=1");
        }
        if (published % cutEvery < burst) {
            // The link breaks; trades go on meanwhile, and the client catches up
            // once it is back.
            const int accepted = server->acceptedWebSocketCount();
            server->abortWebSockets();
            const int meanwhile = std::min(3, tradeCount - published);
            for (int i = 0; i < meanwhile; ++i) {
                const int strategy = int(next(strategyCount)) + 1;
                backend.add(nextId++, strategy);
                if (combined || strategy != 1)
                    ++expectedUnread[combined ? 0 : strategy];
            }
            published += meanwhile;
            backend.publish();
            QVERIFY(server->waitForWebSockets(accepted + 1));
        } else {
            for (const Json &trade : added) {
                // Every fifth trade comes whole, the others announced.
                if (trade["id"].get<int>() % 5 == 0)
                    server->sendText(QString::fromStdString(trade.dump()));
                server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
            }
        }
        QCoreApplication::processEvents();
        // Every few steps the client has caught up: nothing is counted late
        // past what the gap pages bridge.
        if (step % 8 == 0 || published == tradeCount)
            QTRY_COMPARE_WITH_TIMEOUT(totalAlerted(), published, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(totalAlerted(), tradeCount, 10000);
    QVERIFY(holdsFor([&] { return totalAlerted() == tradeCount; }, 300));
    QCOMPARE(int(alerted.size()), tradeCount);
    for (const auto &[identity, times] : alerted)
        QVERIFY2(times == 1, identity.c_str());
    QCOMPARE(expiries, 2);
    // The day was as rough as it says: the session was renewed after each
    // expiry, and the link came back after every cut.
    QVERIFY(server->requests("/auth/login").size() >= 2);
    QVERIFY(server->acceptedWebSocketCount() >= 1 + tradeCount / cutEvery);
    qInfo("%lld requests of trades, %d live links", qlonglong(server->requests("/trades").size()),
          server->acceptedWebSocketCount());
    auto *strategies = state->strategyModel();
    if (combined) {
        QCOMPARE(strategies->unreadTotal(), 0);
    } else {
        int total = 0;
        for (int strategy = 1; strategy <= strategyCount; ++strategy) {
            QCOMPARE(strategies->unread(Json(strategy)), expectedUnread[strategy]);
            total += expectedUnread[strategy];
        }
        QCOMPARE(strategies->unreadTotal(), total);
        QCOMPARE(strategies->unread(Json(1)), 0);
    }
    state->combinedFeed()->disconnect(this);
}

QTEST_MAIN(FeedSoakTest)
#include "tst_feed_soak.moc"

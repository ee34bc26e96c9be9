// varn-bench-arrivals: the path of a live trade from the list to the unread
// counts and the alerts, with as many strategies as trades, each trade in a
// strategy of its own: 5,000 and 20,000 of them. Each run stands beside a
// linear reference over the same messages in the same run (reading each
// message and its trade's identity); the path's time per trade must not grow
// with the number of strategies.
//
// Prints "BENCH name value" lines on standard error, as the other bench programs.

#include "backend/records.h"
#include "backend/wire_format.h"
#include "base/log.h"
#include "trades/combined_feed.h"
#include "trades/strategy_list_model.h"
#include "trades/trade_alerts.h"
#include "trades/trade_list_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void report(const char *name, double value)
{
    std::fprintf(stderr, "BENCH %s %.3f\n", name, value);
    std::fflush(stderr);
}

StrategyList strategies(int count)
{
    StrategyList list;
    list.reserve(size_t(count));
    for (int id = 1; id <= count; ++id) {
        Json strategy;
        strategy["id"] = id;
        strategy["name"] = "Strategia " + std::to_string(id);
        strategy["user_id"] = 2;
        strategy["owner_username"] = "bartek";
        strategy["is_public"] = 1;
        list.push_back(std::move(strategy));
    }
    return list;
}

std::vector<LiveMessage> messages(int count)
{
    std::vector<LiveMessage> all;
    all.reserve(size_t(count));
    for (int id = 1; id <= count; ++id) {
        Json trade;
        trade["id"] = 100000 + id;
        trade["strategy_id"] = id;
        trade["screenshot"] = nullptr;
        trade["position_info"] = "KUPNO EURUSD 1.0 lot @ 1.0842";
        trade["timestamp"] = "2026-12-15 14:32:05";
        all.emplace_back(QString::fromStdString(trade.dump()));
    }
    return all;
}

// ms for every message through the list, the combined feed, the counts and the alerts.
double arrivalsMs(int count)
{
    StrategyListModel strategyList;
    strategyList.replace(strategies(count));
    TradeListModel list;
    list.setStrategy(strategyList.strategies().front());
    CombinedFeed feed;
    feed.setStrategies(&strategyList);
    feed.setOpen(records::id(strategyList.strategies().front()));
    TradeAlerts alerts;
    alerts.setStrategies(&strategyList);
    QObject::connect(&list, &TradeListModel::tradesArrived, &feed, &CombinedFeed::takeArrivals);
    QObject::connect(&feed, &CombinedFeed::tradesArrived, &alerts,
                     qOverload<const TradeArrivals &>(&TradeAlerts::tradesArrived));
    const std::vector<LiveMessage> all = messages(count);
    QElapsedTimer timer;
    timer.start();
    for (const LiveMessage &message : all)
        list.handleLiveMessage(message);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (strategyList.unreadTotal() != count - 1) {
        std::fprintf(stderr, "BENCH-FAILED %d unread of %d\n", strategyList.unreadTotal(), count - 1);
        std::exit(1);
    }
    return ms;
}

// ms for reading the same messages and their identities alone.
double referenceMs(int count)
{
    const std::vector<LiveMessage> all = messages(count);
    size_t total = 0;
    QElapsedTimer timer;
    timer.start();
    for (const LiveMessage &message : all) {
        const wire::LiveItem item = wire::classifyLiveMessage(message);
        total += records::identityOf(item.value).size();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (total == 0)
        std::exit(1);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    varn::setLogSink([](const QString &) {});
    for (const int count : {5000, 20000}) {
        const std::string prefix = "arrivals_" + std::to_string(count);
        report((prefix + "_ms").c_str(), arrivalsMs(count));
        report((prefix + "_reference_ms").c_str(), referenceMs(count));
    }
    return 0;
}

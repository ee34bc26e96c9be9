// varn-bench-merge: how long a reloaded first page takes to merge into the
// trade list, against the same merge into a list of one page. A frame is
// 16 ms: the merge runs on the UI thread, so a long list must stay inside one.
//
// Prints "BENCH name value" lines on standard error, as the other bench programs.

#include "backend/records.h"
#include "trades/trade_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void report(const char *name, double value)
{
    std::fprintf(stderr, "BENCH %s %.3f\n", name, value);
    std::fflush(stderr);
}

TradeList trades(qint64 first, int count)
{
    TradeList list;
    for (qint64 id = first; id > first - count; --id) {
        Json trade;
        trade["id"] = id;
        trade["strategy_id"] = 1;
        trade["screenshot"] = "shot" + std::to_string(id) + ".png";
        trade["position_info"] = "KUPNO EURUSD 1.0 lot @ 1.0842 #" + std::to_string(id);
        trade["timestamp"] = "2026-12-15 14:32:05";
        list.push_back(std::move(trade));
    }
    return list;
}

// The median time, in ms, of merging a page with three new trades on top into
// a list of listSize trades.
double mergeMs(int listSize, int rounds)
{
    TradeListModel model;
    qint64 newest = listSize;
    model.replace(trades(newest, listSize));
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        TradeList page = trades(newest + 3, TradeListModel::pageLimit);
        QElapsedTimer timer;
        timer.start();
        const bool merged = model.merge(std::move(page));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!merged) {
            std::fprintf(stderr, "BENCH-FAILED the page did not merge\n");
            std::exit(1);
        }
        newest += 3;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = 50;
    report("merge_small_ms", mergeMs(TradeListModel::pageLimit, rounds));
    report("merge_large_ms", mergeMs(10000, rounds));
    report("merge_large_rows", 10000);
    return 0;
}

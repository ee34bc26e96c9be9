#include "trades/combined_feed.h"

#include "backend/api_service.h"
#include "backend/live_feed.h"
#include "base/failure.h"
#include "base/log.h"
#include "trades/strategy_list_model.h"
#include "trades/trade_list_model.h"

#include <QScopeGuard>

#include <map>

using varn::logLine;

CombinedFeed::CombinedFeed(QObject *parent)
    : QObject(parent)
{}

void CombinedFeed::setApiService(ApiService *api)
{
    m_apiService = api;
}

void CombinedFeed::setStrategies(StrategyListModel *strategies)
{
    m_strategies = strategies;
}

void CombinedFeed::follow(LiveFeed *feed)
{
    if (m_feed)
        m_feed->disconnect(this);
    m_feed = feed;
    connect(feed, &LiveFeed::messageReceived, this, &CombinedFeed::handleLiveMessage);
    connect(feed, &LiveFeed::reopened, this, &CombinedFeed::reload);
}

void CombinedFeed::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_known.clear();
        m_knownOrder.clear();
        m_hasTop = false;
        m_held.clear();
        m_strategiesAskedFor.clear();
        m_wanted = false;
        if (m_strategies)
            m_strategies->clearAllUnread();
        return;
    }
    if (m_started && !m_allOpen)
        reload();
}

void CombinedFeed::handleLiveMessage(const LiveMessage &message)
{
    if (!m_enabled)
        return;
    // The list logs the message and appends a trade; here only the news counts.
    const wire::LiveItem item = wire::classifyLiveMessage(message);
    if (item.kind == wire::LiveKind::Announcement && records::message(item.value) == QStringLiteral("new_trade"))
        reload();
}

void CombinedFeed::setOpen(const Json &strategyId)
{
    m_allOpen = false;
    m_openStrategy = strategyId;
    if (m_strategies && !strategyId.is_null())
        m_strategies->clearUnread(strategyId);
}

void CombinedFeed::setAllOpen()
{
    m_allOpen = true;
    m_openStrategy = Json();
    if (m_strategies)
        m_strategies->clearAllUnread();
}

void CombinedFeed::start()
{
    m_started = true;
    if (m_enabled && !m_allOpen)
        reload();
}

bool CombinedFeed::isKnown(const TradeRecord &trade) const
{
    return m_known.contains(TradeListModel::identityOf(trade));
}

void CombinedFeed::remember(const TradeRecord &trade)
{
    std::string key = TradeListModel::identityOf(trade);
    if (!m_known.insert(key).second)
        return;
    m_knownOrder.push_back(std::move(key));
    if (m_knownOrder.size() > rememberedTrades) {
        m_known.erase(m_knownOrder.front());
        m_knownOrder.pop_front();
    }
}

TradeList CombinedFeed::newIn(const TradeList &page) const
{
    TradeList fresh;
    for (const TradeRecord &trade : page) {
        if (isKnown(trade))
            break;
        fresh.push_back(trade);
    }
    return fresh;
}

QCoro::Task<> CombinedFeed::reloadTask()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    // The combined list reloads itself from the same news; before the
    // strategies are read nothing of this is asked for.
    if (!api || m_allOpen || !m_enabled || !m_strategiesRead)
        co_return;
    // One at a time, as the list does: news that comes while a page loads
    // makes one more reload after it, not one each.
    if (m_loading) {
        m_wanted = true;
        co_return;
    }
    m_loading = true;
    const auto done = qScopeGuard([&] {
        if (self)
            m_loading = false;
    });
    do {
        m_wanted = false;
        logLine(QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: 0"));
        try {
            TradeList page = co_await api->fetchTrades(0, std::nullopt);
            if (!self)
                co_return;
            // A whole page of news: the pages after it reach down to a trade
            // seen before, as far as a list bridges a gap.
            const auto allNew = [this](const TradeList &trades) {
                return std::none_of(trades.begin(), trades.end(),
                                    [this](const TradeRecord &trade) { return isKnown(trade); });
            };
            if (m_hasTop && !page.empty() && qsizetype(page.size()) >= TradeListModel::pageLimit && allNew(page)) {
                qint64 offset = 0;
                bool reached = false;
                for (int gap = 0; gap < TradeListModel::maximumGapPages; ++gap) {
                    offset += TradeListModel::pageLimit;
                    logLine(QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: %1").arg(offset));
                    TradeList more = co_await api->fetchTradesWithPagination(offset, std::nullopt);
                    if (!self)
                        co_return;
                    reached = !allNew(more) || qsizetype(more.size()) < TradeListModel::pageLimit;
                    page.insert(page.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
                    if (reached)
                        break;
                }
                if (!reached)
                    logLine(QStringLiteral("Nowych transakcji jest więcej niż %1 stron; policzono znalezione: %2")
                                .arg(TradeListModel::maximumGapPages + 1)
                                .arg(page.size()));
            }
            if (!m_allOpen && m_enabled)
                takePage(page);
        } catch (const varn::Failure &failure) {
            if (!self)
                co_return;
            logLine(QStringLiteral("Błąd podczas pobierania transakcji wszystkich strategii: ") + failure.text());
        }
    } while (m_wanted && !m_allOpen && m_enabled);
}

void CombinedFeed::takePage(const TradeList &page)
{
    if (!m_enabled)
        return;
    std::vector<std::pair<Json, TradeRecord>> fresh;
    if (m_hasTop) {
        for (TradeRecord &trade : newIn(page))
            fresh.emplace_back(records::strategyId(trade), std::move(trade));
    }
    for (const TradeRecord &trade : page)
        remember(trade);
    m_hasTop = true;
    arrived(fresh);
}

void CombinedFeed::takeArrivals(const Json &listStrategyId, const TradeList &trades)
{
    if (!m_enabled)
        return;
    std::vector<std::pair<Json, TradeRecord>> fresh;
    for (const TradeRecord &trade : trades) {
        if (isKnown(trade))
            continue;
        remember(trade);
        const Json &strategyId = records::strategyId(trade);
        fresh.emplace_back(strategyId.is_null() ? listStrategyId : strategyId, trade);
    }
    arrived(fresh);
}

void CombinedFeed::arrived(const std::vector<std::pair<Json, TradeRecord>> &trades)
{
    std::vector<std::pair<Json, TradeRecord>> ready;
    bool ask = false;
    for (const auto &entry : trades) {
        const Json &strategyId = entry.first;
        const bool listed = !m_strategies || strategyId.is_null() || m_strategies->find(strategyId);
        if (!listed && m_strategiesAskedFor.insert(strategyId.dump()).second) {
            m_held.push_back(entry);
            ask = true;
            continue;
        }
        if (!listed && !m_held.empty()) {
            m_held.push_back(entry); // its strategy is being read already
            continue;
        }
        ready.push_back(entry);
    }
    if (ask)
        emit strategiesWanted();
    if (ready.empty())
        return;

    // One count and one log line per strategy, in the order they came.
    std::vector<std::pair<Json, int>> counts;
    TradeArrivals arrivals;
    arrivals.reserve(ready.size());
    for (const auto &entry : ready) {
        const Json &strategyId = entry.first;
        const auto &trade = entry.second;
        auto counted =
            std::find_if(counts.begin(), counts.end(), [&](const auto &known) { return known.first == strategyId; });
        if (counted == counts.end())
            counts.emplace_back(strategyId, 1);
        else
            ++counted->second;
        const StrategyRecord *strategy = m_strategies ? m_strategies->find(strategyId) : nullptr;
        arrivals.push_back({trade, strategyId, strategy ? records::name(*strategy) : QString()});
    }
    for (const auto &[strategyId, count] : counts) {
        logLine(QStringLiteral("Nowe transakcje w strategii ID %1: %2")
                    .arg(records::text(strategyId), QString::number(count)));
        const bool open = m_allOpen || (!m_openStrategy.is_null() && m_openStrategy == strategyId);
        if (!open && m_strategies)
            m_strategies->addUnread(strategyId, count);
    }
    emit tradesArrived(arrivals);
}

void CombinedFeed::strategiesSettled(bool read)
{
    if (read && !m_strategiesRead) {
        m_strategiesRead = true;
        // The top that start() asked for before the strategies came.
        if (m_started && m_enabled && !m_hasTop && !m_allOpen)
            reload();
    }
    if (m_held.empty())
        return;
    // Counted now whether or not their strategies came: each was asked for
    // once, and they arrived all the same.
    std::vector<std::pair<Json, TradeRecord>> held = std::move(m_held);
    m_held.clear();
    arrived(held);
}

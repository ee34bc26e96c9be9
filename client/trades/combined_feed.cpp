#include "trades/combined_feed.h"

#include "backend/api_service.h"
#include "backend/live_feed.h"
#include "base/failure.h"
#include "base/log.h"
#include "stores/preferences_store.h"
#include "trades/strategy_list_model.h"
#include "trades/trade_list_model.h"

#include <QScopeGuard>

#include <unordered_map>

using varn::logLine;

namespace {

// The key a strategy is counted and kept by; ids of any other shape are kept
// apart by their JSON text, for the one reading of the strategies they ask for.
std::string askKey(const Json &strategyId)
{
    if (std::optional<std::string> key = records::strategyKey(strategyId))
        return *key;
    return '=' + strategyId.dump();
}

} // namespace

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

void CombinedFeed::setUserId(std::optional<qint64> userId)
{
    if (userId == m_userId && m_marksLoaded)
        return;
    m_userId = userId;
    m_marks.clear();
    m_marksChanged.clear();
    m_marksLoaded = !userId;
    if (userId)
        loadMarksTask();
}

QCoro::Task<> CombinedFeed::loadMarksTask()
{
    QPointer self(this);
    const std::optional<qint64> userId = m_userId;
    TopReading::Marks stored;
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self || userId != m_userId)
            co_return;
        const QString group = newestSeenGroup + u'/' + QString::number(*userId);
        for (const QString &key : preferences->childKeys(group)) {
            if (const std::optional<qint64> mark = preferences->getInt(group + u'/' + key))
                stored.emplace(key.toStdString(), *mark);
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // Nothing kept this run: the first top counts nothing.
    }
    // What this run saw already is newer than what was kept.
    for (const auto &[key, mark] : stored)
        m_marks.try_emplace(key, mark);
    m_marksLoaded = true;
    if (std::exchange(m_startWanted, false) && m_enabled)
        reload();
    if (std::optional<TradeList> page = std::exchange(m_pageBeforeMarks, std::nullopt))
        takePage(*page);
}

QCoro::Task<> CombinedFeed::storeMarksTask()
{
    QPointer self(this);
    if (m_storingMarks || !m_userId)
        co_return;
    m_storingMarks = true;
    const auto done = qScopeGuard([&] {
        if (self)
            m_storingMarks = false;
    });
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        const QString group = newestSeenGroup + u'/' + QString::number(*m_userId);
        while (!m_marksChanged.empty()) {
            const std::string key = *m_marksChanged.begin();
            m_marksChanged.erase(m_marksChanged.begin());
            const auto mark = m_marks.find(key);
            const QString name = group + u'/' + QString::fromStdString(key);
            if (mark == m_marks.end())
                co_await preferences->remove(name);
            else
                co_await preferences->setInt(name, mark->second);
            if (!self)
                co_return;
        }
    } catch (const std::exception &) {
        // Kept for this run; the next start counts from what was stored before.
    }
}

void CombinedFeed::noteNewest(const TradeList &trades, const Json &listStrategyId)
{
    if (!m_userId || !m_marksLoaded)
        return;
    std::unordered_set<std::string> done;
    for (const TradeRecord &trade : trades) {
        const Json &named = records::strategyId(trade);
        const Json &strategyId = named.is_null() ? listStrategyId : named;
        const std::optional<std::string> key = records::strategyKey(strategyId);
        // Only strategies the user may see, and one mark each, the newest.
        if (!key || !done.insert(*key).second || !m_strategies || !m_strategies->find(strategyId))
            continue;
        const qint64 newest = TopReading::markOf(records::identityOf(trade));
        const auto [mark, added] = m_marks.try_emplace(*key, newest);
        if (added || mark->second != newest) {
            mark->second = newest;
            m_marksChanged.insert(*key);
        }
    }
    if (!m_marksChanged.empty())
        storeMarksTask();
}

void CombinedFeed::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_seen = SeenTrades();
        m_hasTop = false;
        m_held.clear();
        m_strategiesAskedFor.clear();
        m_wanted = false;
        m_pageBeforeMarks.reset();
        // The newest kept stay for the next start; turned on again in this
        // run, news starts from the top as it stands then.
        m_marks.clear();
        m_marksChanged.clear();
        m_marksLoaded = true;
        if (m_strategies)
            m_strategies->clearAllUnread();
        return;
    }
    if (m_started && !m_allOpen)
        start();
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
    if (!m_enabled || m_allOpen)
        return;
    if (!m_marksLoaded) {
        m_startWanted = true;
        return;
    }
    reload();
}

TopReading CombinedFeed::newReading() const
{
    TopReading reading(m_seen, m_hasTop, TradeListModel::pageLimit, TradeListModel::maximumGapPages + 1);
    if (!m_hasTop)
        reading.setMarks(m_marks);
    return reading;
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
        TopReading reading = newReading();
        qint64 offset = 0;
        logLine(QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: 0"));
        try {
            TradeList page = co_await api->fetchTrades(0, std::nullopt);
            if (!self)
                co_return;
            // A page of nothing but news: the pages after it reach down to a
            // trade seen before, as far as a list bridges a gap.
            bool more = reading.take(page);
            while (more) {
                offset += TradeListModel::pageLimit;
                logLine(QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: ") +
                        QString::number(offset));
                page = co_await api->fetchTradesWithPagination(offset, std::nullopt);
                if (!self)
                    co_return;
                more = reading.take(page);
            }
            if (reading.pastBound())
                logLine(QStringLiteral("Nowych transakcji jest więcej niż %1 stron; policzono znalezione: %2")
                            .arg(QString::number(TradeListModel::maximumGapPages + 1),
                                 QString::number(reading.fresh().size())));
            if (!m_allOpen && m_enabled)
                takeReading(reading);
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
    if (!m_marksLoaded && !m_hasTop) {
        m_pageBeforeMarks = page; // read once the marks are
        return;
    }
    // The list's first page and the pages that bridged it, a page's length
    // each (the list keeps no more of a page).
    TopReading reading = newReading();
    const auto pageLimit = qsizetype(TradeListModel::pageLimit);
    for (qsizetype first = 0; first < qsizetype(page.size()) && reading.pagesRead() <= TradeListModel::maximumGapPages;
         first += pageLimit) {
        const auto last = std::min(first + pageLimit, qsizetype(page.size()));
        reading.take(TradeList(page.begin() + first, page.begin() + last));
    }
    takeReading(reading);
}

void CombinedFeed::takeReading(const TopReading &reading)
{
    const bool absence = !m_hasTop;
    Arrivals fresh;
    for (const TradeRecord &trade : reading.fresh()) {
        // A list may have brought it while the pages were on their way.
        if (!m_seen.knows(records::identityOf(trade)))
            fresh.emplace_back(records::strategyId(trade), trade);
    }
    for (const std::string &identity : reading.identities())
        m_seen.rememberInPage(identity);
    m_hasTop = true;
    if (absence && m_marksLoaded && !m_marks.empty()) {
        // Trades of strategies not listed are counted nowhere, as ever.
        Arrivals listed;
        for (auto &entry : fresh) {
            if (m_strategies && m_strategies->find(entry.first))
                listed.push_back(std::move(entry));
        }
        logLine(QStringLiteral("Podczas nieobecności: ") + QString::number(listed.size()) +
                QStringLiteral(" nowych transakcji"));
        noteNewest(reading.trades());
        count(listed, false);
        return;
    }
    noteNewest(reading.trades());
    arrived(fresh);
}

void CombinedFeed::takeArrivals(const Json &listStrategyId, const TradeList &trades)
{
    if (!m_enabled)
        return;
    Arrivals fresh;
    TradeList remembered;
    for (const TradeRecord &trade : trades) {
        if (!m_seen.rememberArrived(records::identityOf(trade)))
            continue;
        const Json &strategyId = records::strategyId(trade);
        fresh.emplace_back(strategyId.is_null() ? listStrategyId : strategyId, trade);
        remembered.push_back(trade);
    }
    noteNewest(remembered, listStrategyId);
    arrived(fresh);
}

void CombinedFeed::arrived(const Arrivals &trades, bool held)
{
    Arrivals ready;
    bool ask = false;
    for (const auto &entry : trades) {
        const Json &strategyId = entry.first;
        const bool listed = !m_strategies || strategyId.is_null() || m_strategies->find(strategyId);
        if (!listed && !held) {
            // Held until the strategies are read again, once for each strategy;
            // a hostile backend's endless ids end up counted nowhere.
            if (m_strategiesAskedFor.size() < strategiesAskedForAtMost &&
                m_strategiesAskedFor.insert(askKey(strategyId)).second) {
                m_held.push_back(entry);
                ask = true;
                continue;
            }
            if (!m_held.empty()) {
                m_held.push_back(entry); // its strategy is being read already
                continue;
            }
        }
        ready.push_back(entry);
    }
    if (ask)
        emit strategiesWanted();
    count(ready, true);
}

void CombinedFeed::count(const Arrivals &ready, bool alert)
{
    if (ready.empty())
        return;
    // One count and one log line per strategy, in the order they came.
    std::vector<std::pair<Json, int>> counts;
    std::unordered_map<std::string, size_t> countOf;
    TradeArrivals arrivals;
    arrivals.reserve(ready.size());
    for (const auto &[strategyId, trade] : ready) {
        const auto [place, first] = countOf.try_emplace(askKey(strategyId), counts.size());
        if (first)
            counts.emplace_back(strategyId, 1);
        else
            ++counts[place->second].second;
        const StrategyRecord *strategy = m_strategies ? m_strategies->find(strategyId) : nullptr;
        arrivals.push_back({trade, strategyId, strategy ? records::name(*strategy) : QString()});
    }
    for (const auto &[strategyId, number] : counts) {
        logLine(QStringLiteral("Nowe transakcje w strategii ID ") + records::text(strategyId) + QStringLiteral(": ") +
                QString::number(number));
        const std::optional<std::string> key = records::strategyKey(strategyId);
        const bool open = m_allOpen || (key && records::strategyKey(m_openStrategy) == key);
        // Counted on the strategy's entry alone: one not listed is counted nowhere.
        if (!open && m_strategies)
            m_strategies->addUnread(strategyId, number);
    }
    if (alert)
        emit tradesArrived(arrivals);
}

void CombinedFeed::strategiesSettled(bool read)
{
    if (read && !m_strategiesRead) {
        m_strategiesRead = true;
        // The top that start() asked for before the strategies came.
        if (m_started && m_enabled && !m_hasTop && !m_allOpen && m_marksLoaded)
            reload();
    }
    if (m_held.empty())
        return;
    // Each was asked for once: those whose strategy is still not listed are
    // alerted all the same, but counted on no entry.
    Arrivals held = std::move(m_held);
    m_held.clear();
    arrived(held, true);
}

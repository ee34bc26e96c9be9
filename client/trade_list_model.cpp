#include "trade_list_model.h"

#include "api_service.h"
#include "config.h"
#include "failure.h"
#include "live_feed.h"
#include "log.h"
#include "strategy_list_model.h"
#include "trade_alerts.h"

#include <QScopeGuard>
#include <utility>

using varn::logLine;

namespace {

// Laying out a text costs time in its length, on the UI thread; past this a
// card gains nothing but a frozen window. The whole text stays in the record.
QString cardText(QString text)
{
    if (text.size() <= TradeListModel::maximumTextLength)
        return text;
    qsizetype cut = TradeListModel::maximumTextLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    text.truncate(cut);
    text += QChar(0x2026);
    return text;
}

} // namespace

TradeListModel::TradeListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_unseen(new UnseenTrades(this))
{}

int TradeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TradeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TradeRecord &trade = m_trades[size_t(index.row())];
    switch (role) {
    case HasScreenshotRole:
        return records::screenshot(trade).has_value();
    case ScreenshotUrlRole: {
        const std::optional<QString> screenshot = records::screenshot(trade);
        return screenshot ? Config::imageBaseUrl + *screenshot : QString();
    }
    case PositionTextRole: {
        const std::optional<QString> position = records::position(trade);
        return position ? cardText(*position) : QStringLiteral("Brak informacji");
    }
    case TimestampTextRole: {
        const std::optional<QString> timestamp = records::timestamp(trade);
        return timestamp ? cardText(*timestamp) : QString();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TradeListModel::roleNames() const
{
    return {
        {HasScreenshotRole, "hasScreenshot"},
        {ScreenshotUrlRole, "screenshotUrl"},
        {PositionTextRole, "positionText"},
        {TimestampTextRole, "timestampText"},
    };
}

void TradeListModel::replace(TradeList trades)
{
    const int oldCount = count();
    const int newCount = int(trades.size());
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        m_trades.resize(size_t(newCount));
        endRemoveRows();
    }
    const int kept = std::min(oldCount, newCount);
    for (int row = 0; row < kept; ++row)
        m_trades[size_t(row)] = std::move(trades[size_t(row)]);
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        for (int row = oldCount; row < newCount; ++row)
            m_trades.push_back(std::move(trades[size_t(row)]));
        endInsertRows();
    }
    if (newCount != oldCount)
        emit countChanged();
}

void TradeListModel::append(TradeList trades)
{
    if (trades.empty())
        return;
    beginInsertRows({}, count(), count() + int(trades.size()) - 1);
    for (TradeRecord &trade : trades)
        m_trades.push_back(std::move(trade));
    endInsertRows();
    emit countChanged();
}

void TradeListModel::setApiService(ApiService *api)
{
    m_apiService = api;
}

void TradeListModel::setStrategyNames(StrategyListModel *strategies)
{
    m_strategyNames = strategies;
}

void TradeListModel::setAlerts(TradeAlerts *alerts)
{
    m_alerts = alerts;
}

void TradeListModel::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void TradeListModel::setTradeOffset(qint64 offset)
{
    if (offset == m_tradeOffset)
        return;
    m_tradeOffset = offset;
    emit tradeOffsetChanged();
}

void TradeListModel::clear()
{
    replace({});
    setStatus(Status::NoStrategy);
    m_unseen->clear();
}

QCoro::Task<> TradeListModel::fetchTradesTask()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!m_strategy) {
        setStatus(Status::NoStrategy);
        co_return;
    }
    if (!api)
        co_return;
    // One first page at a time. Reloads asked for while it loads (announcements,
    // a new choice, a catch-up) make one more, started when it ends, for the
    // strategy as it is then: the list still ends as the backend has it after
    // the last of them, but a storm of announcements costs a few requests, not
    // one each.
    if (m_firstPageLoading) {
        m_firstPageWanted = true;
        co_return;
    }
    m_firstPageLoading = true;
    const auto done = qScopeGuard([&] {
        if (self)
            m_firstPageLoading = false;
    });
    do {
        m_firstPageWanted = false;
        const StrategyRecord strategy = *m_strategy;
        logLine(QStringLiteral("Pobieranie transakcji dla strategii ID: ") + records::idText(strategy));
        setTradeOffset(0);
        setStatus(Status::Loading);
        try {
            TradeList page = co_await api->fetchTrades(0, records::checkedId(strategy));
            if (!self)
                co_return;
            // Only an answer to an announcement brings news; a list that held
            // nothing before cannot tell which of its trades are new.
            TradeList added;
            if (std::exchange(m_alertOnNextPage, false) && count() > 0)
                added = TradeAlerts::newAmong(m_trades, page);
            replace(std::move(page));
            m_unseen->clear();
            setStatus(Status::Loaded);
            if (!added.empty() && m_alerts)
                m_alerts->tradesArrived(records::name(strategy), added);
        } catch (const varn::Failure &failure) {
            if (!self)
                co_return;
            logLine(QStringLiteral("Błąd podczas pobierania transakcji: ") + failure.text());
            setStatus(Status::Failed);
        }
    } while (m_firstPageWanted && m_strategy && api);
}

QCoro::Task<> TradeListModel::loadMoreTradesTask()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!m_strategy || !api)
        co_return;
    const StrategyRecord strategy = *m_strategy;
    // Raised before the request, so overlapping presses each ask for their own page.
    setTradeOffset(m_tradeOffset + pageLimit);
    const qint64 offset = m_tradeOffset;
    logLine(QStringLiteral("Ładowanie dodatkowych transakcji... Offset: %1, Limit: %2, Strategia ID: %3")
                .arg(offset)
                .arg(pageLimit)
                .arg(records::idText(strategy)));
    try {
        TradeList page = co_await api->fetchTradesWithPagination(offset, records::checkedId(strategy));
        if (!self)
            co_return;
        if (page.empty()) {
            logLine(QStringLiteral("Brak dostępnych dalszych transakcji."));
            emit noMoreTrades();
        } else {
            append(std::move(page));
        }
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: ") + failure.text());
    }
}

void TradeListModel::follow(LiveFeed *feed)
{
    if (m_feed)
        m_feed->disconnect(this);
    m_feed = feed;
    connect(feed, &LiveFeed::messageReceived, this, &TradeListModel::handleLiveMessage);
    connect(feed, &LiveFeed::errorOccurred, this, &TradeListModel::handleLiveError);
    connect(feed, &LiveFeed::reopened, this, &TradeListModel::catchUp);
}

void TradeListModel::handleLiveMessage(const LiveMessage &message)
{
    logLine(QStringLiteral("Otrzymano wiadomość WebSocket: ") + wire::liveMessageText(message));
    wire::LiveItem item = wire::classifyLiveMessage(message);
    switch (item.kind) {
    case wire::LiveKind::Announcement:
        if (records::message(item.value) == QStringLiteral("new_trade"))
            m_alertOnNextPage = true;
        fetchTrades();
        break;
    case wire::LiveKind::Trade: {
        const int row = count();
        TradeList appended;
        appended.push_back(std::move(item.value));
        const QString strategyName = strategyNameOf(appended.front());
        append(appended);
        m_unseen->rowsAdded(row, 1);
        if (m_alerts)
            m_alerts->tradesArrived(strategyName, appended);
        break;
    }
    case wire::LiveKind::Unusable:
        logLine(QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: ") + item.error);
        break;
    }
}

void TradeListModel::handleLiveError(const QString &error)
{
    logLine(QStringLiteral("Błąd podczas odbierania danych WebSocket: ") + error);
}

void TradeListModel::catchUp()
{
    // Exactly what an announcement of a new trade does, through the same reload.
    m_alertOnNextPage = true;
    fetchTrades();
}

QString TradeListModel::strategyNameOf(const TradeRecord &trade) const
{
    if (m_strategyNames) {
        for (const StrategyRecord &strategy : m_strategyNames->strategies()) {
            if (records::isTradeOf(trade, strategy))
                return records::name(strategy);
        }
    }
    return m_strategy ? records::name(*m_strategy) : QString();
}

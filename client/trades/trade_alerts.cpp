#include "trades/trade_alerts.h"

#include "desktop/desktop_notifier.h"
#include "stores/preferences_store.h"

#include "trades/trade_list_model.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

QString positionOf(const TradeRecord &trade)
{
    return TradeListModel::shortened(records::position(trade).value_or(QStringLiteral("Brak informacji")));
}

} // namespace

TradeAlerts::TradeAlerts(QObject *parent)
    : QObject(parent)
    , m_notifier(new DesktopNotifier(this))
{
    m_clock.start();
    m_summaryTimer.setSingleShot(true);
    m_summaryTimer.setInterval(summaryDelay);
    connect(&m_summaryTimer, &QTimer::timeout, this, &TradeAlerts::showSummary);
    connect(m_notifier, &DesktopNotifier::clicked, this, [this] {
        // A click answers the alert shown last: a summary replaces the one
        // before it. What it showed is taken first: the window coming to the
        // front ends the burst.
        const bool several = m_shownSeveral;
        const TradeArrival newest = m_shownNewest;
        bringWindowToFront();
        if (newest.trade.is_null())
            return;
        emit openRequested(several ? Json() : newest.strategyId, newest.trade);
    });
    loadPreference();
}

TradeAlerts::~TradeAlerts() = default;

QCoro::Task<> TradeAlerts::loadPreference()
{
    QPointer<TradeAlerts> self(this);
    PreferencesStore *preferences = co_await PreferencesStore::obtain();
    if (!self || m_touched)
        co_return;
    const bool stored = preferences->getInt(preferenceKey).value_or(1) != 0;
    if (stored != m_enabled) {
        m_enabled = stored;
        emit enabledChanged();
    }
}

QCoro::Task<> TradeAlerts::storePreference(bool enabled)
{
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        co_await preferences->setInt(preferenceKey, enabled ? 1 : 0);
    } catch (const std::exception &) {
        // The switch still holds for this run; the next start reads the old value.
    }
}

void TradeAlerts::setEnabled(bool enabled)
{
    m_touched = true;
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        endBurst();
    emit enabledChanged();
    storePreference(enabled);
}

void TradeAlerts::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, &QWindow::activeChanged, this, nullptr);
    m_window = window;
    if (m_window) {
        connect(m_window, &QWindow::activeChanged, this, [this] {
            if (windowIsActive())
                endBurst();
        });
    }
    emit windowChanged();
}

void TradeAlerts::endBurst()
{
    // The user has looked at the window: what came so far is seen, and the
    // next trade is news again, announced on its own.
    m_summaryTimer.stop();
    m_burstCount = 0;
    m_burstStrategies.clear();
    m_burstStrategyIds.clear();
    m_burstStrategyPlaces.clear();
}

bool TradeAlerts::windowIsActive() const
{
    // Hidden in the notification area, it is out of sight whatever the platform says of its focus.
    if (m_window)
        return m_window->isVisible() && m_window->isActive();
    return QGuiApplication::focusWindow() != nullptr;
}

void TradeAlerts::tradesArrived(const QString &strategyName, const TradeList &trades)
{
    TradeArrivals arrivals;
    arrivals.reserve(trades.size());
    for (const TradeRecord &trade : trades)
        arrivals.push_back({trade, records::strategyId(trade), strategyName});
    tradesArrived(arrivals);
}

TradeArrivals TradeAlerts::alertable(const TradeArrivals &arrivals) const
{
    // Every check of whether one trade is worth telling belongs here.
    if (!m_strategies)
        return arrivals;
    TradeArrivals kept;
    for (const TradeArrival &arrival : arrivals) {
        const Json &strategyId = arrival.strategyId;
        if (!strategyId.is_number_integer() || !m_strategies->isMuted(strategyId.get<qint64>()))
            kept.push_back(arrival);
    }
    return kept;
}

void TradeAlerts::tradesArrived(const TradeArrivals &arrived)
{
    if (!m_enabled || arrived.empty() || windowIsActive())
        return;
    const TradeArrivals arrivals = alertable(arrived);
    if (arrivals.empty())
        return;

    const qint64 now = m_now ? m_now() : m_clock.elapsed();
    const int count = int(arrivals.size());
    const bool continues = m_burstCount > 0 && now - m_burstStart < burstWindow.count();
    if (!continues) {
        // The summary of the burst before, gathered and not shown yet, is shown
        // before this one starts: every trade is in an alert.
        if (m_summaryTimer.isActive()) {
            m_summaryTimer.stop();
            showSummary();
        }
        m_burstStart = now;
        endBurst();
    }
    m_burstCount += count;
    for (const TradeArrival &arrival : arrivals) {
        const auto [place, first] =
            m_burstStrategyPlaces.try_emplace(arrival.strategyId.dump(), m_burstStrategyIds.size());
        if (first) {
            m_burstStrategyIds.push_back(arrival.strategyId);
            m_burstStrategies.emplace_back(TradeListModel::shortened(arrival.strategyName), 1);
        } else {
            ++m_burstStrategies[place->second].second;
        }
    }
    // Pages and the feed bring the newest first; a later batch is newer,
    // unless its time says otherwise (held trades come after a reading).
    const TradeArrival &front = arrivals.front();
    const std::optional<QString> frontTime = records::timestamp(front.trade);
    const std::optional<QString> newestTime = records::timestamp(m_newest.trade);
    if (!continues || !frontTime || !newestTime || *frontTime >= *newestTime)
        m_newest = front;
    if (continues) {
        if (!m_summaryTimer.isActive())
            m_summaryTimer.start();
    } else if (count == 1) {
        m_shownNewest = m_newest;
        m_shownSeveral = false;
        m_notifier->show(QStringLiteral("Nowa transakcja: ") + TradeListModel::shortened(m_newest.strategyName),
                         positionOf(m_newest.trade), false);
    } else {
        showSummary();
    }
    if (m_window)
        m_window->alert(0);
}

QString TradeAlerts::summaryBody() const
{
    if (m_burstStrategies.size() == 1)
        return positionOf(m_newest.trade);
    // Built only as far as it is shown: thousands of strategies make one
    // shortened body, not a text the size of them all.
    QString body;
    for (const auto &[name, count] : m_burstStrategies) {
        if (!body.isEmpty())
            body += QStringLiteral(", ");
        body += name + QStringLiteral(": ") + QString::number(count);
        if (body.size() > TradeListModel::maximumTextLength)
            break;
    }
    return TradeListModel::shortened(std::move(body));
}

void TradeAlerts::showSummary()
{
    if (m_burstCount <= 0)
        return;
    if (windowIsActive()) {
        endBurst();
        return;
    }
    m_shownNewest = m_newest;
    m_shownSeveral = m_burstStrategyIds.size() > 1;
    m_notifier->show(QStringLiteral("Nowe transakcje: ") + QString::number(m_burstCount), summaryBody(), true);
}

void TradeAlerts::bringWindowToFront()
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

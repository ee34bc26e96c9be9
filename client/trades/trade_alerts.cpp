#include "trades/trade_alerts.h"

#include "desktop/desktop_notifier.h"
#include "stores/preferences_store.h"

#include <QGuiApplication>

#include <algorithm>

TradeAlerts::TradeAlerts(QObject *parent)
    : QObject(parent)
    , m_notifier(new DesktopNotifier(this))
{
    m_clock.start();
    m_summaryTimer.setSingleShot(true);
    m_summaryTimer.setInterval(summaryDelay);
    connect(&m_summaryTimer, &QTimer::timeout, this, &TradeAlerts::showSummary);
    connect(m_notifier, &DesktopNotifier::clicked, this, [this] {
        // A click answers the alert shown last: a summary replaces the one before it.
        bringWindowToFront();
        if (m_newest.trade.is_null())
            return;
        const bool several = m_burstStrategyIds.size() > 1;
        emit openRequested(several ? Json() : m_newest.strategyId, m_newest.trade);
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

    const qint64 now = m_clock.elapsed();
    const int count = int(arrivals.size());
    const bool continues = m_burstCount > 0 && now - m_burstStart < burstWindow.count();
    if (!continues) {
        m_summaryTimer.stop();
        m_burstStart = now;
        m_burstCount = 0;
        m_burstStrategies.clear();
        m_burstStrategyIds.clear();
    }
    m_burstCount += count;
    for (const TradeArrival &arrival : arrivals) {
        const auto known = std::find(m_burstStrategyIds.begin(), m_burstStrategyIds.end(), arrival.strategyId);
        if (known == m_burstStrategyIds.end()) {
            m_burstStrategyIds.push_back(arrival.strategyId);
            m_burstStrategies.emplace_back(arrival.strategyName, 1);
        } else {
            ++m_burstStrategies[size_t(known - m_burstStrategyIds.begin())].second;
        }
    }
    // Pages and the feed bring the newest first.
    m_newest = arrivals.front();
    if (continues) {
        if (!m_summaryTimer.isActive())
            m_summaryTimer.start();
    } else if (count == 1) {
        m_notifier->show(QStringLiteral("Nowa transakcja: ") + m_newest.strategyName,
                         records::position(m_newest.trade).value_or(QStringLiteral("Brak informacji")), false);
    } else {
        showSummary();
    }
    if (m_window)
        m_window->alert(0);
}

QString TradeAlerts::summaryBody() const
{
    if (m_burstStrategies.size() == 1)
        return records::position(m_newest.trade).value_or(QStringLiteral("Brak informacji"));
    QStringList parts;
    for (const auto &[name, count] : m_burstStrategies)
        parts << name + QStringLiteral(": ") + QString::number(count);
    return parts.join(QStringLiteral(", "));
}

void TradeAlerts::showSummary()
{
    if (m_burstCount <= 0)
        return;
    if (windowIsActive()) {
        endBurst();
        return;
    }
    m_notifier->show(QStringLiteral("Nowe transakcje: %1").arg(m_burstCount), summaryBody(), true);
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

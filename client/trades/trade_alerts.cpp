#include "trades/trade_alerts.h"

#include "desktop/desktop_notifier.h"
#include "stores/preferences_store.h"

#include <QGuiApplication>

TradeAlerts::TradeAlerts(QObject *parent)
    : QObject(parent)
    , m_notifier(new DesktopNotifier(this))
{
    m_clock.start();
    m_summaryTimer.setSingleShot(true);
    m_summaryTimer.setInterval(summaryDelay);
    connect(&m_summaryTimer, &QTimer::timeout, this, &TradeAlerts::showSummary);
    connect(m_notifier, &DesktopNotifier::clicked, this, &TradeAlerts::bringWindowToFront);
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
}

bool TradeAlerts::windowIsActive() const
{
    // Hidden in the notification area, it is out of sight whatever the platform says of its focus.
    if (m_window)
        return m_window->isVisible() && m_window->isActive();
    return QGuiApplication::focusWindow() != nullptr;
}

TradeList TradeAlerts::heard(const TradeList &trades) const
{
    if (!m_strategies)
        return trades;
    TradeList kept;
    for (const TradeRecord &trade : trades) {
        const Json &strategyId = records::strategyId(trade);
        if (!strategyId.is_number_integer() || !m_strategies->isMuted(strategyId.get<qint64>()))
            kept.push_back(trade);
    }
    return kept;
}

void TradeAlerts::tradesArrived(const QString &strategyName, const TradeList &arrived)
{
    if (!m_enabled || arrived.empty() || windowIsActive())
        return;
    const TradeList trades = heard(arrived);
    if (trades.empty())
        return;

    const qint64 now = m_clock.elapsed();
    const int count = int(trades.size());
    if (m_burstCount > 0 && now - m_burstStart < burstWindow.count()) {
        m_burstCount += count;
        if (!m_summaryTimer.isActive())
            m_summaryTimer.start();
    } else {
        m_summaryTimer.stop();
        m_burstStart = now;
        m_burstCount = count;
        if (count == 1) {
            m_notifier->show(QStringLiteral("Nowa transakcja: ") + strategyName,
                             records::position(trades.front()).value_or(QStringLiteral("Brak informacji")), false);
        } else {
            showSummary();
        }
    }
    if (m_window)
        m_window->alert(0);
}

void TradeAlerts::showSummary()
{
    if (m_burstCount <= 0)
        return;
    if (windowIsActive()) {
        endBurst();
        return;
    }
    m_notifier->show(QStringLiteral("Nowe transakcje: %1").arg(m_burstCount), QString(), true);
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

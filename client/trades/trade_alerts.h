#pragma once

#include "backend/records.h"
#include "trades/strategy_list_model.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DesktopNotifier;

// A trade that reached the client, with the strategy it belongs to.
struct TradeArrival
{
    TradeRecord trade;
    Json strategyId; // as the trade names it, null when unknown
    QString strategyName;
};
using TradeArrivals = std::vector<TradeArrival>;

// Tells the user about trades that arrive while the window is not the active
// one: a desktop notification, and the taskbar entry asking for attention.
// - One trade: "Nowa transakcja: " and the strategy's name, its position as the body.
// - More within 5 s of the first: one notification counting them, "Nowe transakcje: N",
//   its body naming each strategy with its count ("Alfa: 2, Beta: 1"), or with
//   one strategy the newest position.
// - A click on the notification brings the window to the front and asks for
//   the trade it shows (openRequested): a summary of several strategies opens
//   the combined list at the newest of them.
// - Names and positions are shortened as a card shortens a position.
// - A strategy the user muted (StrategyListModel::isMuted) raises neither.
// - The user's switch is kept in the preferences under "notificationsEnabled" (on by default).
// Nothing of a notification is logged: position texts and names stay off standard output.
class TradeAlerts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static inline const QString preferenceKey = QStringLiteral("notificationsEnabled");
    static constexpr std::chrono::milliseconds burstWindow{5000};
    // Later trades of a burst are gathered this long before the summary is
    // updated, so a flood makes a few updates, not one each.
    static constexpr std::chrono::milliseconds summaryDelay{250};

    explicit TradeAlerts(QObject *parent = nullptr);
    ~TradeAlerts() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);

    // Whose strategies the user may have muted.
    void setStrategies(const StrategyListModel *strategies) { m_strategies = strategies; }

    // Trades that reached the client just now, live or through a reload, each
    // once; the first overload is for trades of one strategy.
    void tradesArrived(const QString &strategyName, const TradeList &trades);
    void tradesArrived(const TradeArrivals &arrivals);

    // The window the user looks at: alerts would only disturb.
    bool windowIsActive() const;

    // Where the burst's time comes from (ms, rising); a test steps it by hand.
    using Clock = std::function<qint64()>;
    void setClockForTesting(Clock clock) { m_now = std::move(clock); }

signals:
    void enabledChanged();
    void windowChanged();
    // The user clicked an alert: show that trade, in its strategy's list, or
    // in the combined list (strategyId null) for a summary of several.
    void openRequested(const Json &strategyId, const TradeRecord &trade);

private:
    QCoro::Task<> loadPreference();
    QCoro::Task<> storePreference(bool enabled);
    void showSummary();
    void endBurst();
    void bringWindowToFront();
    // Of what arrived, what the user is told about.
    TradeArrivals alertable(const TradeArrivals &arrivals) const;
    QString summaryBody() const;

    DesktopNotifier *m_notifier;
    QPointer<const StrategyListModel> m_strategies;
    QPointer<QWindow> m_window;
    bool m_enabled = true;
    bool m_touched = false; // the user chose before the stored value was read
    QElapsedTimer m_clock;
    Clock m_now;
    qint64 m_burstStart = -1; // ms on m_clock
    int m_burstCount = 0;
    // The burst's strategies in the order they came, with their counts, and its newest trade.
    std::vector<std::pair<QString, int>> m_burstStrategies;
    std::vector<Json> m_burstStrategyIds;
    std::unordered_map<std::string, size_t> m_burstStrategyPlaces; // by the id's JSON text
    TradeArrival m_newest;
    // What the notification on screen shows, for its click: the burst may have
    // ended since (the user looked at the window).
    TradeArrival m_shownNewest;
    bool m_shownSeveral = false;
    QTimer m_summaryTimer;
};

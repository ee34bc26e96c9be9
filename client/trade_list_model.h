#pragma once

#include "api_service.h"
#include "records.h"
#include "unseen_trades.h"
#include "wire_format.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ApiService;
class LiveFeed;
class StrategyListModel;
class TradeAlerts;

// The trades of one strategy, one row per record, in display order, and how
// they get there: the first page (reloads coalesced), further pages on
// request, and what the live feed brings.
class TradeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(qint64 tradeOffset READ tradeOffset NOTIFY tradeOffsetChanged)
    Q_PROPERTY(int pageSize READ pageSize CONSTANT)
    Q_PROPERTY(UnseenTrades *unseen READ unseen CONSTANT)

public:
    enum Role
    {
        HasScreenshotRole = Qt::UserRole + 1,
        ScreenshotUrlRole,
        PositionTextRole,
        TimestampTextRole,
    };

    // How the first page stands; the list shows a spinner only while it is Loading.
    enum class Status
    {
        Loading,
        Loaded,
        Failed,
        NoStrategy,
    };
    Q_ENUM(Status)

    static constexpr int pageLimit = ApiService::pageLimit;
    // The longest text a card shows, "…" included.
    static constexpr qsizetype maximumTextLength = 3000;

    explicit TradeListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_trades.size()); }
    const TradeList &trades() const { return m_trades; }
    Status status() const { return m_status; }
    qint64 tradeOffset() const { return m_tradeOffset; }
    int pageSize() const { return pageLimit; }
    UnseenTrades *unseen() const { return m_unseen; }

    // Where the pages come from, whose trades they are, and who hears of new ones.
    void setApiService(ApiService *api);
    // The strategy whose trades are listed; the next load asks for its pages.
    void setStrategy(std::optional<StrategyRecord> strategy) { m_strategy = std::move(strategy); }
    // Names the strategy of a live trade in its alert.
    void setStrategyNames(StrategyListModel *strategies);
    void setAlerts(TradeAlerts *alerts);

    // Loading. Each runs as the coroutine of the same name with "Task"
    // appended; they are started and left to run, never awaited.
    // The first page, again: after a failed one, a new choice or news from the feed.
    Q_INVOKABLE void fetchTrades() { fetchTradesTask(); }
    // The page after the last one asked for: "Załaduj więcej".
    Q_INVOKABLE void loadMoreTrades() { loadMoreTradesTask(); }
    // The strategy is gone: no rows, and the list asks for a choice.
    void clear();

    // Live updates: one connection for the list's life, which hears every later
    // connection of the feed too.
    void follow(LiveFeed *feed);
    void handleLiveMessage(const LiveMessage &message);
    void handleLiveError(const QString &error);
    // The feed is open again after a gap: trades may have been announced meanwhile.
    void catchUp();

    // A new first page takes the rows' places in the view, so the view keeps
    // its scroll position; later pages and live trades are inserted at the end.
    void replace(TradeList trades);
    void append(TradeList trades);

signals:
    void countChanged();
    void statusChanged();
    void tradeOffsetChanged();
    // A further page came back empty: the list holds every trade there is.
    void noMoreTrades();

private:
    QCoro::Task<> fetchTradesTask();
    QCoro::Task<> loadMoreTradesTask();

    void setStatus(Status status);
    void setTradeOffset(qint64 offset);
    // The name shown for a trade's strategy in an alert.
    QString strategyNameOf(const TradeRecord &trade) const;

    TradeList m_trades;
    qint64 m_tradeOffset = 0;
    Status m_status = Status::Loading;
    UnseenTrades *m_unseen;

    QPointer<ApiService> m_apiService;
    std::optional<StrategyRecord> m_strategy;
    QPointer<StrategyListModel> m_strategyNames;
    QPointer<TradeAlerts> m_alerts;
    QPointer<LiveFeed> m_feed;

    // A first page is on its way; another reload was asked for meanwhile.
    bool m_firstPageLoading = false;
    bool m_firstPageWanted = false;
    // The next first page answers an announcement of new trades: the ones it
    // brings that the list did not hold are alerted.
    bool m_alertOnNextPage = false;
};

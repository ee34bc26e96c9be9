#pragma once

#include "backend/live_feed.h"
#include "backend/live_stream.h"
#include "backend/records.h"
#include "desktop/background_tray.h"
#include "screens/strategy_dialog.h"
#include "stores/credential_store.h"
#include "trades/combined_feed.h"
#include "trades/strategy_list_model.h"
#include "trades/trade_alerts.h"
#include "trades/trade_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ApiService;
class PreferencesStore;

// The state of the trade stream screen: the strategies and the remembered
// selection, the actions on a strategy, and logout. The trade list loads and
// follows the selected strategy's trades itself.
class StreamScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ApiService *apiService READ apiService WRITE setApiService NOTIFY apiServiceChanged)
    Q_PROPERTY(TradeListModel *trades READ tradeModel CONSTANT)
    Q_PROPERTY(StrategyListModel *strategies READ strategyModel CONSTANT)
    // The selection and where it sits in the list change together. The index
    // is the selector's row: while every strategy is followed 0 for all of
    // them, then the strategies.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool allStrategiesSelected READ allStrategiesSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedIsOwn READ selectedIsOwn NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedMuted READ selectedMuted NOTIFY selectedMutedChanged)
    Q_PROPERTY(bool hasUsername READ hasUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString username READ usernameText NOTIFY usernameChanged)
    // The live feed across connections, for the strip under the app bar.
    Q_PROPERTY(LiveFeed *liveFeed READ liveFeed NOTIFY apiServiceChanged)
    Q_PROPERTY(TradeAlerts *alerts READ alerts CONSTANT)
    // Cards as one row each, with a thumbnail: more trades in view at once. Kept
    // in the preferences under "compactCards"; off until the user turns it on.
    Q_PROPERTY(bool compactCards READ compactCards WRITE setCompactCards NOTIFY compactCardsChanged)
    // Closing the window leaves the client running in the notification area,
    // where the desktop has one. Kept in the preferences under
    // "runInBackground"; off until the user turns it on.
    Q_PROPERTY(bool runInBackground READ runInBackground WRITE setRunInBackground NOTIFY runInBackgroundChanged)
    Q_PROPERTY(BackgroundTray *background READ background CONSTANT)
    // "Śledź wszystkie strategie": the selector's entry of every strategy at
    // once, the unread counts of every strategy, their alerts and bells. Kept
    // per user in the preferences under "followAllStrategies/" + user id; off
    // until the user turns it on.
    Q_PROPERTY(bool followAllStrategies READ followAllStrategies WRITE setFollowAllStrategies NOTIFY
                   followAllStrategiesChanged)

public:
    explicit StreamScreenState(QObject *parent = nullptr);
    // What the message bar says when a share (or, isPublic, a publish) failed;
    // status 0 when no answer came.
    static QString shareFailureText(bool isPublic, const QString &shareUsername, int status);
    ~StreamScreenState() override;

    ApiService *apiService() const { return m_apiService; }
    void setApiService(ApiService *api);

    void classBegin() override {}
    // Screen start: runs before the screen is first drawn.
    void componentComplete() override;

    TradeListModel *tradeModel() const { return m_trades; }
    StrategyListModel *strategyModel() const { return m_strategies; }
    bool isLoadingStrategies() const { return m_strategies->isLoading(); }
    int selectedIndex() const;
    bool hasSelection() const { return m_allStrategies || m_selectedStrategy.has_value(); }
    bool allStrategiesSelected() const { return m_allStrategies; }
    QString selectedLabel() const;
    bool selectedIsOwn() const;
    bool selectedMuted() const;
    bool hasUsername() const { return m_username.has_value(); }
    QString usernameText() const { return m_username.value_or(QString()); }
    LiveFeed *liveFeed() const;
    TradeAlerts *alerts() const { return m_alerts; }
    CombinedFeed *combinedFeed() const { return m_feed; }
    static inline const QString compactCardsKey = QStringLiteral("compactCards");
    bool compactCards() const { return m_compactCards; }
    void setCompactCards(bool compact);
    static inline const QString runInBackgroundKey = QStringLiteral("runInBackground");
    bool runInBackground() const { return m_runInBackground; }
    void setRunInBackground(bool run);
    BackgroundTray *background() const { return m_background; }
    static inline const QString followAllStrategiesGroup = QStringLiteral("followAllStrategies");
    bool followAllStrategies() const { return m_followAll; }
    void setFollowAllStrategies(bool follow);

    const StrategyList &strategies() const { return m_strategies->strategies(); }
    const std::optional<StrategyRecord> &selectedStrategy() const { return m_selectedStrategy; }
    std::optional<qint64> currentUserId() const { return m_currentUserId; }
    const std::shared_ptr<LiveStream> &liveStream() const { return m_liveStream; }

    // The operations the screen starts. Each runs as the coroutine of the same
    // name with "Task" appended; they are started and left to run, never awaited.
    // index: of the strategy in strategies().
    Q_INVOKABLE void selectStrategy(int index);
    Q_INVOKABLE void selectAllStrategies() { selectAllStrategiesTask(); }
    // A row of the selector: the combined entry or a strategy's.
    Q_INVOKABLE void selectEntry(int row);
    // F5: the strategies and the open list, read again; the selection stays.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void logout() { logoutTask(); }
    // index -1 stands for the selected strategy, as the closed selector shows it.
    Q_INVOKABLE void openShareDialog(int index);
    Q_INVOKABLE void openDeleteDialog(int index);
    // The strategy's trades raise alerts, or not (index -1: the selected one).
    Q_INVOKABLE void setStrategyMuted(int index, bool muted);
    // What an accepted dialog asks for.
    void deleteStrategy(qint64 strategyId) { deleteStrategyTask(strategyId); }
    void shareOrPublish(StrategyRecord strategy, bool isPublic, QString shareUsername)
    {
        shareOrPublishTask(std::move(strategy), isPublic, std::move(shareUsername));
    }

signals:
    void apiServiceChanged();
    void selectionChanged();
    void usernameChanged();
    void compactCardsChanged();
    void runInBackgroundChanged();
    void followAllStrategiesChanged();
    void selectedMutedChanged();
    void loggedOut();
    void dialogRequested(StrategyDialogState *dialog);
    // An action ended in an error the user must see; text says which.
    void actionFailed(const QString &text);
    // An action that ends out of sight (a share) was carried out; text says so.
    void actionSucceeded(const QString &text);

private:
    QCoro::Task<> loadUsernameTask();
    QCoro::Task<> loadLastSelectedStrategyTask();
    QCoro::Task<> fetchStrategiesTask();
    QCoro::Task<> selectStrategyTask(StrategyRecord strategy);
    QCoro::Task<> selectAllStrategiesTask();
    QCoro::Task<> storeSelectionTask(std::optional<qint64> strategyId);
    // Strategies read again while the screen runs: one reading at a time, one more after it if asked meanwhile.
    QCoro::Task<> rereadStrategiesTask();
    // An alert was clicked: its trade in its strategy's list, or in the combined one.
    void openTrade(const Json &strategyId, const TradeRecord &trade);
    QCoro::Task<> logoutTask();
    QCoro::Task<> loadCompactCardsTask();
    QCoro::Task<> storeCompactCardsTask(bool compact);
    QCoro::Task<> loadRunInBackgroundTask();
    QCoro::Task<> storeRunInBackgroundTask(bool run);
    QCoro::Task<> storeFollowAllStrategiesTask(qint64 userId, bool follow);
    // What was stored for this user; a user who used the combined list or
    // muted a strategy before the switch existed follows every strategy.
    bool storedFollowAllStrategies(PreferencesStore *preferences) const;
    void applyFollowAllStrategies(bool follow);
    QCoro::Task<> leaveCombinedListTask();
    // The trades the open list saw arrive, for the alerts alone, while
    // every strategy is not followed.
    void alertOpenStrategyArrivals(const Json &listStrategyId, const TradeList &trades);
    // name: as the confirmation named the strategy, for the message that it is gone.
    QCoro::Task<> deleteStrategyTask(qint64 strategyId, QString name = {});
    QCoro::Task<> shareOrPublishTask(StrategyRecord strategy, bool isPublic, QString shareUsername);

    void setSelectedStrategy(std::optional<StrategyRecord> strategy);
    void setAllStrategiesSelected();
    void setUsername(std::optional<QString> username);
    std::optional<StrategyRecord> strategyAt(int index) const;
    // The selected strategy as the list holds it now: a reload brings its
    // current state (public, renamed), while the selection keeps the record
    // it was made with. Null when nothing is selected.
    const StrategyRecord *selectedAsListed() const;

    // Fields, in the order the screen's data is described in.
    TradeListModel *m_trades;
    std::shared_ptr<LiveStream> m_liveStream;
    StrategyListModel *m_strategies;
    std::optional<StrategyRecord> m_selectedStrategy;
    std::optional<QString> m_username;
    CredentialStore m_credentialStore;
    std::optional<qint64> m_currentUserId;

    QPointer<ApiService> m_apiService;
    TradeAlerts *m_alerts;
    CombinedFeed *m_feed;
    // Every strategy at once is selected; m_selectedStrategy is then none.
    bool m_allStrategies = false;
    bool m_rereading = false;
    bool m_rereadWanted = false;
    bool m_compactCards = false;
    bool m_compactCardsChosen = false; // the user chose before the stored value was read
    BackgroundTray *m_background;
    bool m_runInBackground = false;
    bool m_runInBackgroundChosen = false;
    bool m_followAll = false;
    bool m_followAllChosen = false; // the user chose before the stored value was read
};

#pragma once

#include "credential_store.h"
#include "live_stream.h"
#include "records.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ApiService;
class StreamScreenState;

// The trade cards, one row per record, in display order.
class TradeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        HasScreenshotRole = Qt::UserRole + 1,
        ScreenshotUrlRole,
        PositionTextRole,
        TimestampTextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_trades.size()); }
    const TradeList &trades() const { return m_trades; }

    // A new first page takes the rows' places in the view, so the view keeps
    // its scroll position; later pages and live trades are inserted at the end.
    void replace(TradeList trades);
    void append(TradeList trades);

signals:
    void countChanged();

private:
    TradeList m_trades;
};

// A share or delete dialog over the trade stream screen. It holds the strategy
// record it was opened for, so a reload of the list meanwhile changes nothing here.
class StrategyDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the trade stream screen")
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setIsPublic NOTIFY changed)
    Q_PROPERTY(QString shareUsername READ shareUsername WRITE setShareUsername NOTIFY changed)

public:
    enum class Kind
    {
        Share,
        Delete
    };

    StrategyDialogState(Kind kind, StrategyRecord strategy, StreamScreenState *screen);

    QString kind() const;
    QString title() const;
    QString text() const;
    bool isPublic() const { return m_isPublic; }
    void setIsPublic(bool value);
    QString shareUsername() const { return m_shareUsername; }
    void setShareUsername(const QString &value);
    const StrategyRecord &strategy() const { return m_strategy; }

    // The action button: the view has closed the dialog already.
    Q_INVOKABLE void accept();
    // The dialog has gone; nothing of it survives.
    Q_INVOKABLE void dismiss() { deleteLater(); }

signals:
    void changed();

private:
    Kind m_kind;
    StrategyRecord m_strategy;
    QPointer<StreamScreenState> m_screen;
    bool m_isPublic = false;
    QString m_shareUsername;
};

// The state of the trade stream screen: strategies, the selection, the trade
// pages, the live feed and logout.
class StreamScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ApiService *apiService READ apiService WRITE setApiService NOTIFY apiServiceChanged)
    Q_PROPERTY(TradeListModel *trades READ tradeModel CONSTANT)
    Q_PROPERTY(bool isLoadingStrategies READ isLoadingStrategies NOTIFY changed)
    Q_PROPERTY(QVariantList strategyEntries READ strategyEntries NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY changed)
    Q_PROPERTY(bool selectedIsOwn READ selectedIsOwn NOTIFY changed)
    Q_PROPERTY(bool hasUsername READ hasUsername NOTIFY changed)
    Q_PROPERTY(QString username READ usernameText NOTIFY changed)
    Q_PROPERTY(qint64 tradeOffset READ tradeOffset NOTIFY changed)

public:
    explicit StreamScreenState(QObject *parent = nullptr);
    ~StreamScreenState() override;

    ApiService *apiService() const { return m_apiService; }
    void setApiService(ApiService *api);

    void classBegin() override {}
    // Screen start: runs before the screen is first drawn.
    void componentComplete() override;

    TradeListModel *tradeModel() const { return m_trades; }
    bool isLoadingStrategies() const { return m_isLoadingStrategies; }
    QVariantList strategyEntries() const;
    int selectedIndex() const;
    bool hasSelection() const { return m_selectedStrategy.has_value(); }
    QString selectedLabel() const;
    bool selectedIsOwn() const;
    bool hasUsername() const { return m_username.has_value(); }
    QString usernameText() const { return m_username.value_or(QString()); }
    qint64 tradeOffset() const { return m_tradeOffset; }

    const StrategyList &strategies() const { return m_strategies; }
    const std::optional<StrategyRecord> &selectedStrategy() const { return m_selectedStrategy; }
    std::optional<qint64> currentUserId() const { return m_currentUserId; }
    const std::shared_ptr<LiveStream> &liveStream() const { return m_liveStream; }

    // The label of a strategy in the selector, and whether it is the user's own.
    QString strategyLabel(const StrategyRecord &strategy) const;
    bool isOwnStrategy(const StrategyRecord &strategy) const;

    Q_INVOKABLE void _loadMoreTrades() { loadMoreTrades(); }
    Q_INVOKABLE void _onStrategyChanged(int index);
    Q_INVOKABLE void _onLogout() { onLogout(); }
    // index -1 stands for the selected strategy, as the closed selector shows it.
    Q_INVOKABLE void _showShareStrategyDialog(int index);
    Q_INVOKABLE void _confirmDeleteStrategy(int index);

    QCoro::Task<> _fetchStrategies();
    QCoro::Task<> _fetchTrades();
    QCoro::Task<> loadMoreTrades();
    QCoro::Task<> onStrategyChanged(StrategyRecord strategy);
    QCoro::Task<> onLogout();
    QCoro::Task<> _deleteStrategy(qint64 strategyId);
    QCoro::Task<> shareOrPublish(StrategyRecord strategy, bool isPublic, QString shareUsername);

    void _onLiveMessage(const LiveMessage &message);
    void _onLiveError(const QString &error);

signals:
    void apiServiceChanged();
    void changed();
    void loggedOut();
    void dialogRequested(StrategyDialogState *dialog);
    void messageBarRequested(const QString &text);

private:
    QCoro::Task<> _loadUsername();
    QCoro::Task<> _loadLastSelectedStrategy();
    std::optional<StrategyRecord> strategyAt(int index) const;

    // Fields, in the order the screen's data is described in.
    TradeListModel *m_trades;
    std::shared_ptr<LiveStream> m_liveStream;
    qint64 m_tradeOffset = 0;
    qint64 m_pageLimit = 10;
    StrategyList m_strategies;
    std::optional<StrategyRecord> m_selectedStrategy;
    bool m_isLoadingStrategies = true;
    std::optional<QString> m_username;
    CredentialStore m_credentialStore;
    std::optional<qint64> m_currentUserId;

    QPointer<ApiService> m_apiService;
    int m_liveSubscription = -1;
};

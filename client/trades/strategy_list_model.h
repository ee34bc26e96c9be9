#pragma once

#include "backend/records.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The strategies in the selector, one row per record, in the order the backend
// sent them. Until the first answer (or failure) it is loading.
// The strategies the user has muted are kept per user in the preferences,
// under "mutedStrategies/" + user id + "/" + strategy id; they raise no alerts.
class StrategyListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)

public:
    enum Role
    {
        LabelRole = Qt::UserRole + 1,
        OwnRole,
        IdRole,
        MutedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_strategies.size()); }
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    const StrategyList &strategies() const { return m_strategies; }
    void replace(StrategyList strategies);

    // Who "own" is measured against; the labels follow it, and the muted
    // strategies are that user's.
    void setCurrentUserId(std::optional<qint64> userId);

    static inline const QString mutedGroup = QStringLiteral("mutedStrategies");
    bool isMuted(qint64 strategyId) const { return m_muted.contains(strategyId); }
    bool isMuted(const StrategyRecord &strategy) const;
    // Kept in the preferences for the current user; for this run only without one.
    void setMuted(qint64 strategyId, bool muted);

    // The label of a strategy in the selector, and whether it is the user's own.
    QString label(const StrategyRecord &strategy) const;
    bool isOwn(const StrategyRecord &strategy) const;

signals:
    void countChanged();
    void loadingChanged();
    void mutedChanged();

private:
    QCoro::Task<> loadMutedTask();
    QCoro::Task<> storeMutedTask(qint64 userId, qint64 strategyId, bool muted);
    void announceMuted(qint64 strategyId);

    QSet<qint64> m_muted;
    bool m_mutedChosen = false; // the user chose before the stored ones were read
    StrategyList m_strategies;
    std::optional<qint64> m_currentUserId;
    bool m_loading = true;
};

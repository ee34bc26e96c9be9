#pragma once

#include "backend/records.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

// The entries of the selector, in the order the backend sent the strategies.
// Until the first answer (or failure) it is loading. While the user follows
// every strategy (combinedEntry), one entry for every strategy at once stands
// above them, each entry counts the trades that arrived in its strategy since
// the user last had it open (the combined entry shows the sum), and the
// strategies the user has muted raise no alerts; the muted ones are kept per
// user in the preferences, under "mutedStrategies/" + user id + "/" + strategy id.
class StrategyListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY unreadChanged)
    Q_PROPERTY(bool combinedEntry READ hasCombinedEntry NOTIFY combinedEntryChanged)

public:
    enum Role
    {
        LabelRole = Qt::UserRole + 1,
        OwnRole,
        IdRole,
        // The entry of every strategy at once, above the strategies.
        AllStrategiesRole,
        UnreadRole,
        // The label with its count, for a screen reader: "Alfa (Moja), nowe: 3".
        AccessibleLabelRole,
        // Where the entry's strategy sits in strategies(), -1 for the combined entry.
        StrategyIndexRole,
        MutedRole,
    };

    static inline const QString allStrategiesLabel = QStringLiteral("Wszystkie strategie");
    // The combined entry's row, while there is one; the strategies follow it.
    static constexpr int allStrategiesRow = 0;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The strategies; the combined entry is only there while there are some.
    int count() const { return int(m_strategies.size()); }
    // The entry of every strategy at once, the counts and the bells: only
    // while the user follows every strategy.
    bool hasCombinedEntry() const { return m_combinedEntry; }
    void setCombinedEntry(bool shown);
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    const StrategyList &strategies() const { return m_strategies; }
    void replace(StrategyList strategies);
    // The strategy with that "id", if listed: ids are compared as
    // records::strategyKey() keys them (12.0 and "21" name none).
    const StrategyRecord *find(const Json &id) const;

    // Who "own" is measured against; the labels follow it, and the muted
    // strategies are that user's.
    void setCurrentUserId(std::optional<qint64> userId);

    static inline const QString mutedGroup = QStringLiteral("mutedStrategies");
    // Muting belongs to following every strategy: without it no strategy is muted.
    bool isMuted(qint64 strategyId) const { return m_combinedEntry && m_muted.contains(strategyId); }
    bool isMuted(const StrategyRecord &strategy) const;
    // Kept in the preferences for the current user; for this run only without one.
    void setMuted(qint64 strategyId, bool muted);

    // The label of a strategy in the selector, and whether it is the user's own.
    QString label(const StrategyRecord &strategy) const;
    bool isOwn(const StrategyRecord &strategy) const;

    // Unread trades, by the strategy's "id" as the trades name it, keyed as
    // records::strategyKey() keys it: only a listed strategy counts, so the
    // combined entry's sum is always the sum of the entries.
    int unread(const Json &strategyId) const;
    int unreadTotal() const { return m_unreadTotal; }
    void addUnread(const Json &strategyId, int count);
    void clearUnread(const Json &strategyId);
    void clearAllUnread();

    // The selector's row of strategies()[index], and back (-1: the combined entry or none).
    int rowOf(int strategyIndex) const { return strategyIndex + firstStrategyRow(); }
    int strategyIndexOf(int row) const { return row - firstStrategyRow(); }
    bool isCombinedRow(int row) const { return m_combinedEntry && row == allStrategiesRow; }

signals:
    void countChanged();
    void loadingChanged();
    void combinedEntryChanged();
    void unreadChanged();
    void mutedChanged();
    // A new list of strategies took the old one's place.
    void replaced();

private:
    QCoro::Task<> loadMutedTask();
    QCoro::Task<> storeMutedTask(qint64 userId, qint64 strategyId, bool muted);
    void announceMuted(qint64 strategyId);

    int firstStrategyRow() const { return m_combinedEntry ? 1 : 0; }

    QSet<qint64> m_muted;
    bool m_combinedEntry = false;
    bool m_mutedChosen = false; // the user chose before the stored ones were read
    QString accessibleLabel(const QString &label, int unread) const;
    void unreadRowsChanged(const std::string &key);
    void allUnreadRowsChanged();

    StrategyList m_strategies;
    std::optional<qint64> m_currentUserId;
    bool m_loading = true;
    // The places in m_strategies of the strategies with each key (two records
    // with one id share it; the first is the one found).
    std::unordered_map<std::string, std::vector<size_t>> m_index;
    std::unordered_map<std::string, int> m_unread;
    int m_unreadTotal = 0;
};

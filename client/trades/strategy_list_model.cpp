#include "trades/strategy_list_model.h"

#include "stores/preferences_store.h"

#include <QPointer>

#include <numeric>

int StrategyListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_strategies.empty())
        return 0;
    return count() + firstStrategyRow();
}

QVariant StrategyListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (isCombinedRow(index.row())) {
        switch (role) {
        case LabelRole:
            return allStrategiesLabel;
        case OwnRole:
            return false;
        case AllStrategiesRole:
            return true;
        case UnreadRole:
            return unreadTotal();
        case AccessibleLabelRole:
            return accessibleLabel(allStrategiesLabel, unreadTotal());
        case StrategyIndexRole:
            return -1;
        case MutedRole:
            return false;
        default:
            return {};
        }
    }
    const StrategyRecord &strategy = m_strategies[size_t(strategyIndexOf(index.row()))];
    switch (role) {
    case LabelRole:
        return label(strategy);
    case OwnRole:
        return isOwn(strategy);
    case IdRole: {
        // A record without an integer id still gets its row; it just cannot be acted on.
        const std::optional<qint64> id = records::integerId(strategy);
        return id ? QVariant(*id) : QVariant();
    }
    case AllStrategiesRole:
        return false;
    case UnreadRole:
        return unread(records::id(strategy));
    case AccessibleLabelRole:
        return accessibleLabel(label(strategy), unread(records::id(strategy)));
    case StrategyIndexRole:
        return strategyIndexOf(index.row());
    case MutedRole:
        return isMuted(strategy);
    default:
        return {};
    }
}

QHash<int, QByteArray> StrategyListModel::roleNames() const
{
    return {
        {LabelRole, "label"},
        {OwnRole, "own"},
        {IdRole, "id"},
        {AllStrategiesRole, "allStrategies"},
        {UnreadRole, "unread"},
        {AccessibleLabelRole, "accessibleLabel"},
        {StrategyIndexRole, "strategyIndex"},
        {MutedRole, "muted"},
    };
}

void StrategyListModel::setCombinedEntry(bool shown)
{
    if (shown == m_combinedEntry)
        return;
    beginResetModel();
    m_combinedEntry = shown;
    endResetModel();
    if (!shown)
        clearAllUnread();
    emit combinedEntryChanged();
    emit mutedChanged();
}

void StrategyListModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void StrategyListModel::replace(StrategyList strategies)
{
    const int oldCount = count();
    beginResetModel();
    m_strategies = std::move(strategies);
    m_index.clear();
    m_index.reserve(m_strategies.size());
    for (size_t i = 0; i < m_strategies.size(); ++i) {
        if (std::optional<std::string> key = records::strategyKey(records::id(m_strategies[i])))
            m_index[std::move(*key)].push_back(i);
    }
    // A strategy no longer listed takes its count with it.
    const int unreadBefore = m_unreadTotal;
    std::erase_if(m_unread, [this](const auto &entry) { return !m_index.contains(entry.first); });
    m_unreadTotal = std::accumulate(m_unread.begin(), m_unread.end(), 0,
                                    [](int sum, const auto &entry) { return sum + entry.second; });
    endResetModel();
    if (count() != oldCount)
        emit countChanged();
    if (m_unreadTotal != unreadBefore)
        emit unreadChanged();
    emit replaced();
}

const StrategyRecord *StrategyListModel::find(const Json &id) const
{
    const std::optional<std::string> key = records::strategyKey(id);
    if (!key)
        return nullptr;
    const auto found = m_index.find(*key);
    return found == m_index.end() ? nullptr : &m_strategies[found->second.front()];
}

void StrategyListModel::setCurrentUserId(std::optional<qint64> userId)
{
    if (userId == m_currentUserId)
        return;
    m_currentUserId = userId;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {LabelRole, OwnRole, AccessibleLabelRole});
    m_mutedChosen = false;
    loadMutedTask();
}

bool StrategyListModel::isMuted(const StrategyRecord &strategy) const
{
    const std::optional<qint64> id = records::integerId(strategy);
    return id && isMuted(*id);
}

void StrategyListModel::setMuted(qint64 strategyId, bool muted)
{
    m_mutedChosen = true;
    if (muted == m_muted.contains(strategyId))
        return;
    if (muted)
        m_muted.insert(strategyId);
    else
        m_muted.remove(strategyId);
    announceMuted(strategyId);
    if (m_currentUserId)
        storeMutedTask(*m_currentUserId, strategyId, muted);
}

void StrategyListModel::announceMuted(qint64 strategyId)
{
    for (size_t i = 0; i < m_strategies.size(); ++i) {
        if (records::integerId(m_strategies[i]) == strategyId)
            emit dataChanged(index(rowOf(int(i))), index(rowOf(int(i))), {MutedRole});
    }
    emit mutedChanged();
}

QCoro::Task<> StrategyListModel::loadMutedTask()
{
    QPointer self(this);
    const std::optional<qint64> userId = m_currentUserId;
    QSet<qint64> stored;
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self || m_mutedChosen || userId != m_currentUserId)
            co_return;
        if (userId) {
            const QString group = mutedGroup + u'/' + QString::number(*userId);
            for (const QString &key : preferences->childKeys(group)) {
                bool ok = false;
                const qint64 id = key.toLongLong(&ok);
                if (ok && preferences->getInt(group + u'/' + key).value_or(0) != 0)
                    stored.insert(id);
            }
        }
    } catch (const std::exception &) {
        co_return; // nothing muted this run
    }
    if (stored == m_muted)
        co_return;
    m_muted = std::move(stored);
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {MutedRole});
    emit mutedChanged();
}

QCoro::Task<> StrategyListModel::storeMutedTask(qint64 userId, qint64 strategyId, bool muted)
{
    const QString key = mutedGroup + u'/' + QString::number(userId) + u'/' + QString::number(strategyId);
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (muted)
            co_await preferences->setInt(key, 1);
        else
            co_await preferences->remove(key);
    } catch (const std::exception &) {
        // Muted for this run; the next start reads what was stored before.
    }
}

QString StrategyListModel::label(const StrategyRecord &strategy) const
{
    const QString name = records::name(strategy);
    if (isOwn(strategy))
        return name + QStringLiteral(" (Moja)");
    return name + QStringLiteral(" (") + records::ownerUsername(strategy) + u')';
}

bool StrategyListModel::isOwn(const StrategyRecord &strategy) const
{
    return m_currentUserId && records::ownerId(strategy) == *m_currentUserId;
}

QString StrategyListModel::accessibleLabel(const QString &label, int unread) const
{
    return unread > 0 ? label + QStringLiteral(", nowe: %1").arg(unread) : label;
}

int StrategyListModel::unread(const Json &strategyId) const
{
    const std::optional<std::string> key = records::strategyKey(strategyId);
    if (!key)
        return 0;
    const auto found = m_unread.find(*key);
    return found == m_unread.end() ? 0 : found->second;
}

void StrategyListModel::unreadRowsChanged(const std::string &key)
{
    if (rowCount() == 0)
        return;
    const QList<int> roles{UnreadRole, AccessibleLabelRole};
    if (m_combinedEntry)
        emit dataChanged(index(allStrategiesRow), index(allStrategiesRow), roles);
    const auto rows = m_index.find(key);
    if (rows == m_index.end())
        return;
    for (const size_t i : rows->second)
        emit dataChanged(index(rowOf(int(i))), index(rowOf(int(i))), roles);
}

void StrategyListModel::allUnreadRowsChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {UnreadRole, AccessibleLabelRole});
}

void StrategyListModel::addUnread(const Json &strategyId, int count)
{
    const std::optional<std::string> key = records::strategyKey(strategyId);
    if (!m_combinedEntry || count <= 0 || !key || !m_index.contains(*key))
        return;
    m_unread[*key] += count;
    m_unreadTotal += count;
    unreadRowsChanged(*key);
    emit unreadChanged();
}

void StrategyListModel::clearUnread(const Json &strategyId)
{
    const std::optional<std::string> key = records::strategyKey(strategyId);
    if (!key)
        return;
    const auto found = m_unread.find(*key);
    if (found == m_unread.end())
        return;
    m_unreadTotal -= found->second;
    m_unread.erase(found);
    unreadRowsChanged(*key);
    emit unreadChanged();
}

void StrategyListModel::clearAllUnread()
{
    if (m_unread.empty())
        return;
    m_unread.clear();
    m_unreadTotal = 0;
    allUnreadRowsChanged();
    emit unreadChanged();
}

#include "trades/strategy_list_model.h"

#include "stores/preferences_store.h"

#include <QPointer>

int StrategyListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StrategyListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StrategyRecord &strategy = m_strategies[size_t(index.row())];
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
        {MutedRole, "muted"},
    };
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
    endResetModel();
    if (count() != oldCount)
        emit countChanged();
}

void StrategyListModel::setCurrentUserId(std::optional<qint64> userId)
{
    if (userId == m_currentUserId)
        return;
    m_currentUserId = userId;
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {LabelRole, OwnRole});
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
    if (muted == isMuted(strategyId))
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
    for (size_t row = 0; row < m_strategies.size(); ++row) {
        if (records::integerId(m_strategies[row]) == strategyId)
            emit dataChanged(index(int(row)), index(int(row)), {MutedRole});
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
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {MutedRole});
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

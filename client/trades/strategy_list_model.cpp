#include "trades/strategy_list_model.h"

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

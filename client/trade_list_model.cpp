#include "trade_list_model.h"

#include "config.h"

int TradeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TradeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TradeRecord &trade = m_trades[size_t(index.row())];
    switch (role) {
    case HasScreenshotRole:
        return !records::member(trade, "screenshot").is_null();
    case ScreenshotUrlRole:
        if (records::member(trade, "screenshot").is_null())
            return QString();
        return Config::imageBaseUrl + records::memberText(trade, "screenshot");
    case PositionTextRole:
        if (records::member(trade, "position_info").is_null())
            return QStringLiteral("Brak informacji");
        return records::memberText(trade, "position_info");
    case TimestampTextRole:
        if (records::member(trade, "timestamp").is_null())
            return QString();
        return records::memberText(trade, "timestamp");
    default:
        return {};
    }
}

QHash<int, QByteArray> TradeListModel::roleNames() const
{
    return {
        {HasScreenshotRole, "hasScreenshot"},
        {ScreenshotUrlRole, "screenshotUrl"},
        {PositionTextRole, "positionText"},
        {TimestampTextRole, "timestampText"},
    };
}

void TradeListModel::replace(TradeList trades)
{
    const int oldCount = count();
    const int newCount = int(trades.size());
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        m_trades.resize(size_t(newCount));
        endRemoveRows();
    }
    const int kept = std::min(oldCount, newCount);
    for (int row = 0; row < kept; ++row)
        m_trades[size_t(row)] = std::move(trades[size_t(row)]);
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        for (int row = oldCount; row < newCount; ++row)
            m_trades.push_back(std::move(trades[size_t(row)]));
        endInsertRows();
    }
    if (newCount != oldCount)
        emit countChanged();
}

void TradeListModel::append(TradeList trades)
{
    if (trades.empty())
        return;
    beginInsertRows({}, count(), count() + int(trades.size()) - 1);
    for (TradeRecord &trade : trades)
        m_trades.push_back(std::move(trade));
    endInsertRows();
    emit countChanged();
}

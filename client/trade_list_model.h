#pragma once

#include "records.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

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

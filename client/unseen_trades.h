#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <set>

// Which cards were added below what the user sees: the "Nowe transakcje: N"
// chip over the trade list. The view reports the last row it shows; a card
// counts as seen once that row reaches it.
class UnseenTrades : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int firstUnseen READ firstUnseen NOTIFY countChanged)

public:
    using QObject::QObject;

    int count() const { return int(m_rows.size()); }
    // The row to scroll to, -1 when every card has been seen.
    int firstUnseen() const { return m_rows.empty() ? -1 : *m_rows.begin(); }

    // Rows first .. first + count - 1 were just added to the list.
    void rowsAdded(int first, int count);
    // The list was replaced (a new first page): what was unseen is gone or moved.
    void clear();

    // The view's last row on screen, -1 when it shows none.
    Q_INVOKABLE void setLastVisibleRow(int row);

signals:
    void countChanged();

private:
    void dropSeen();

    std::set<int> m_rows;
    int m_lastVisible = -1;
};

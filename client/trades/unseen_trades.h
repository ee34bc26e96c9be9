#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <set>

class QAbstractItemModel;

// Which cards were added out of the user's sight: the "Nowe transakcje: N"
// chips over the trade list, one at its bottom for cards added below what the
// user sees, one at its top for cards added above it. The view reports the
// first and last rows it shows; a card counts as seen once the view reaches it.
// Rows follow the list's insertions, removals and moves, so a count survives
// cards arriving elsewhere.
class UnseenTrades : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int firstUnseen READ firstUnseen NOTIFY countChanged)
    Q_PROPERTY(int aboveCount READ aboveCount NOTIFY aboveCountChanged)
    Q_PROPERTY(int newestAbove READ newestAbove NOTIFY aboveCountChanged)

public:
    using QObject::QObject;

    // Below the view.
    int count() const { return int(m_rows.size()); }
    // The row to scroll to, -1 when every card has been seen.
    int firstUnseen() const { return m_rows.empty() ? -1 : *m_rows.begin(); }
    // Above the view.
    int aboveCount() const { return int(m_above.size()); }
    // The newest of them, the one the list shows first; -1 when there is none.
    int newestAbove() const { return m_above.empty() ? -1 : *m_above.begin(); }

    // Keeps the rows in step with the list's changes.
    void track(QAbstractItemModel *model);

    // Rows first .. first + count - 1 were just added to the list.
    void rowsAdded(int first, int count);
    // The list was replaced (a new first page): what was unseen is gone or moved.
    void clear();

    // The view's last row on screen, -1 when it shows none.
    Q_INVOKABLE void setLastVisibleRow(int row);
    // The view's first row on screen, -1 when it shows none; atBeginning when
    // it is scrolled to the very top, where cards inserted at the top show.
    Q_INVOKABLE void setFirstVisibleRow(int row, bool atBeginning);

signals:
    void countChanged();
    void aboveCountChanged();

private:
    void dropSeen();
    void shift(const std::function<int(int)> &newRow, const std::function<bool(int)> &gone);

    std::set<int> m_rows;
    std::set<int> m_above;
    int m_lastVisible = -1;
    int m_firstVisible = -1;
    bool m_atBeginning = true;
    QPointer<QAbstractItemModel> m_model;
};

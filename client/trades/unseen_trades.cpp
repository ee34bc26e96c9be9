/*
 * Keeps two ordered sets of row numbers, unseen cards below the view and unseen cards above it,
 * true while the model changes and the view scrolls. The model's signals, wired in track, renumber
 * both sets and the stored first and last visible rows. rowsAdded sorts new rows into a set by
 * comparing them with those two bounds, and the view's reports end in dropSeen, which takes out
 * what was reached. For an insertion, rowsAdded has to run after rowsInserted was handled here, or
 * the new rows would be shifted by their own arrival.
 */
#include "trades/unseen_trades.h"

#include <QAbstractItemModel>

void UnseenTrades::track(QAbstractItemModel *model)
{
    // Without this, tracking the same model twice would shift every row twice.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        const int added = last - first + 1;
        // At the very top the view shows what arrives there: its first row stays put.
        const bool pinned = m_atBeginning && first == 0 && m_firstVisible <= 0;
        // Rows appended below every row counted move none of them: a stream of
        // live trades costs no walk over the rows counted before.
        const auto below = [first](const std::set<int> &rows) { return rows.empty() || *rows.rbegin() < first; };
        // With 5 and 7 counted, two rows inserted at 6 leave 5 alone and turn 7 into 9.
        if (!below(m_rows) || !below(m_above))
            shift([&](int row) { return row >= first ? row + added : row; }, [](int) { return false; });
        if (m_firstVisible > first || (m_firstVisible == first && !pinned))
            m_firstVisible += added;
        // Moves even when the top is pinned: with rows 0 to 5 shown and two inserted at 0, the
        // bounds become 0 and 7, so rowsAdded(0, 2) counts neither.
        if (m_lastVisible >= first)
            m_lastVisible += added;
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        const int removed = last - first + 1;
        shift([&](int row) { return row > last ? row - removed : row; },
              [&](int row) { return row >= first && row <= last; });
        // A bound inside the removed range falls to the row that took its place: 4 becomes 3 when
        // 3 to 5 go.
        const auto follow = [&](int &row) {
            if (row > last)
                row -= removed;
            else if (row >= first)
                row = first;
        };
        follow(m_firstVisible);
        follow(m_lastVisible);
    });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int destination) {
                const int moved = end - start + 1;
                // The destination is given in the numbering before the move. Moving 1 to 2 before
                // 5 makes them 3 and 4, while 3 and 4 become 1 and 2.
                const auto newRow = [&](int row) {
                    if (row >= start && row <= end)
                        return destination > end ? row + destination - end - 1 : row - (start - destination);
                    if (destination > end && row > end && row < destination)
                        return row - moved;
                    if (destination < start && row >= destination && row < start)
                        return row + moved;
                    return row;
                };
                shift(newRow, [](int) { return false; });
            });
    connect(model, &QAbstractItemModel::modelReset, this, &UnseenTrades::clear);
}

void UnseenTrades::shift(const std::function<int(int)> &newRow, const std::function<bool(int)> &gone)
{
    // Set keys cannot be changed in place, so each set is rebuilt; gone is asked with the old
    // number.
    for (std::set<int> *rows : {&m_rows, &m_above}) {
        std::set<int> shifted;
        for (int row : *rows) {
            if (!gone(row))
                shifted.insert(newRow(row));
        }
        const bool changed = *rows != shifted;
        *rows = std::move(shifted);
        if (!changed)
            continue;
        // Row numbers are read by the chips too, so a shift is a change.
        if (rows == &m_rows)
            emit countChanged();
        else
            emit aboveCountChanged();
    }
}

void UnseenTrades::rowsAdded(int first, int count)
{
    const int before = this->count();
    const int aboveBefore = aboveCount();
    for (int row = first; row < first + count; ++row) {
        // Rows between the two bounds are on screen and go uncounted. With a last visible row of
        // -1, every row counts as below.
        if (row > m_lastVisible)
            m_rows.insert(row);
        else if (row < m_firstVisible)
            m_above.insert(row);
    }
    if (this->count() != before)
        emit countChanged();
    if (aboveCount() != aboveBefore)
        emit aboveCountChanged();
}

void UnseenTrades::clear()
{
    if (!m_rows.empty()) {
        m_rows.clear();
        emit countChanged();
    }
    if (!m_above.empty()) {
        m_above.clear();
        emit aboveCountChanged();
    }
}

void UnseenTrades::setLastVisibleRow(int row)
{
    m_lastVisible = row;
    dropSeen();
}

void UnseenTrades::setFirstVisibleRow(int row, bool atBeginning)
{
    m_firstVisible = row;
    m_atBeginning = atBeginning;
    dropSeen();
}

void UnseenTrades::dropSeen()
{
    // The last visible row itself is seen: {3, 5, 8} with 5 visible leaves {8}.
    const auto seenEnd = m_rows.upper_bound(m_lastVisible);
    if (seenEnd != m_rows.begin()) {
        m_rows.erase(m_rows.begin(), seenEnd);
        emit countChanged();
    }
    // Above: seen once the view's top reaches them; the top row itself counts
    // once any of it shows.
    const int firstShown = m_atBeginning ? 0 : m_firstVisible;
    // The view shows no row, so nothing above was reached.
    if (firstShown < 0)
        return;
    const auto seenAbove = m_above.lower_bound(firstShown);
    if (seenAbove != m_above.end()) {
        m_above.erase(seenAbove, m_above.end());
        emit aboveCountChanged();
    }
}

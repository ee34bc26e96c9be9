/*
 * Counts rows added below the last row the view reported: rowsAdded collects them in an ordered
 * set, and setLastVisibleRow drops those up to and including the new last row, signalling only
 * real changes.
 */
#include "unseen_trades.h"

void UnseenTrades::rowsAdded(int first, int count)
{
    const int before = this->count();
    for (int row = first; row < first + count; ++row) {
        if (row > m_lastVisible)
            m_rows.insert(row);
    }
    if (this->count() != before)
        emit countChanged();
}

void UnseenTrades::clear()
{
    if (m_rows.empty())
        return;
    m_rows.clear();
    emit countChanged();
}

void UnseenTrades::setLastVisibleRow(int row)
{
    m_lastVisible = row;
    dropSeen();
}

void UnseenTrades::dropSeen()
{
    const auto seenEnd = m_rows.upper_bound(m_lastVisible);
    if (seenEnd == m_rows.begin())
        return;
    m_rows.erase(m_rows.begin(), seenEnd);
    emit countChanged();
}

#include "trades/trade_list_scroller.h"

TradeListScroller::TradeListScroller(QObject *parent)
    : QObject(parent)
{
    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(followTime);
    connect(&m_followTimer, &QTimer::timeout, this, &TradeListScroller::stopFollowing);
}

void TradeListScroller::setUnseen(UnseenTrades *unseen)
{
    if (unseen == m_unseen)
        return;
    m_unseen = unseen;
    emit unseenChanged();
}

void TradeListScroller::setFollowedRow(int row)
{
    if (row == m_followedRow)
        return;
    m_followedRow = row;
    emit followedRowChanged();
}

void TradeListScroller::follow(int row)
{
    setFollowedRow(row);
    m_followTimer.start();
}

void TradeListScroller::stopFollowing()
{
    m_followTimer.stop();
    setFollowedRow(-1);
}

void TradeListScroller::viewChanged(int rowAtBottom, int count, qreal contentHeight, qreal height, bool atEnd)
{
    const int lastVisible = lastVisibleRow(rowAtBottom, count, contentHeight, height, atEnd);
    if (m_unseen)
        m_unseen->setLastVisibleRow(lastVisible);
    // Only a list taller than the view has an end to scroll to. One that
    // fits, as a first page does while its screenshots are still on their
    // way, would otherwise load page after page before anyone looked.
    if (count > 0 && lastVisible == count - 1 && contentHeight > height)
        emit endShown();
}

int TradeListScroller::lastVisibleRow(int rowAtBottom, int count, qreal contentHeight, qreal height, bool atEnd)
{
    // Under the last card there may be the list's footer.
    if (rowAtBottom < 0 && (contentHeight <= height || atEnd))
        return count - 1;
    return rowAtBottom;
}

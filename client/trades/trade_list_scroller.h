#pragma once

#include "trades/unseen_trades.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// How the trade list keeps its place. A row the user asked to see (the
// "Nowe transakcje" chip) is followed for a moment: cards above it grow as
// their screenshots arrive and push it away, and the view puts it back at
// its top until the time is up or the user moves the list. The last row on
// screen goes to the count of unseen cards.
class TradeListScroller : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(UnseenTrades *unseen READ unseen WRITE setUnseen NOTIFY unseenChanged)
    // The row kept at the view's top, -1 when none is.
    Q_PROPERTY(int followedRow READ followedRow NOTIFY followedRowChanged)

public:
    static constexpr std::chrono::milliseconds followTime{1500};

    explicit TradeListScroller(QObject *parent = nullptr);

    UnseenTrades *unseen() const { return m_unseen; }
    void setUnseen(UnseenTrades *unseen);
    int followedRow() const { return m_followedRow; }

    // The user asked to see row: the view puts it at its top now, and keeps it there meanwhile.
    Q_INVOKABLE void follow(int row);
    // The user moves the list: their own place wins.
    Q_INVOKABLE void stopFollowing();

    // The view scrolled, was resized or its cards grew. rowAtBottom is the row
    // under its bottom edge, -1 where there is none; atEnd when the view is
    // scrolled to the end of its content.
    Q_INVOKABLE void viewChanged(int rowAtBottom, int count, qreal contentHeight, qreal height, bool atEnd = false);

    // The last row on screen: the one at the bottom edge, or the last of all
    // when the cards end above it.
    static int lastVisibleRow(int rowAtBottom, int count, qreal contentHeight, qreal height, bool atEnd = false);

signals:
    void unseenChanged();
    void followedRowChanged();
    // The list is scrolled to its last card.
    void endShown();

private:
    void setFollowedRow(int row);

    QPointer<UnseenTrades> m_unseen;
    int m_followedRow = -1;
    QTimer m_followTimer;
};

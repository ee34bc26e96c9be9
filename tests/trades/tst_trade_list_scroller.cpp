// How the trade list keeps its place: the row it follows, and the last row on
// screen that the count of unseen cards is measured against.

#include "trades/trade_list_scroller.h"
#include "trades/unseen_trades.h"

#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

class TradeListScrollerTest : public QObject
{
    Q_OBJECT

private slots:
    void lastVisibleRow_data();
    void lastVisibleRow();
    void followsForAMoment();
    void movingTheListEndsTheFollowing();
    void anotherRowStartsTheTimeAgain();
    void viewChangesReachTheUnseenCount();
    void unseenRowsFollowTheList_data();
    void unseenRowsFollowTheList();
};

void TradeListScrollerTest::lastVisibleRow_data()
{
    QTest::addColumn<int>("rowAtBottom");
    QTest::addColumn<int>("count");
    QTest::addColumn<qreal>("contentHeight");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("endShown"); // the next page may load by itself
    QTest::newRow("a card at the bottom edge") << 4 << 10 << 2000.0 << 300.0 << false << 4 << false;
    QTest::newRow("the last card at the bottom edge") << 9 << 10 << 2000.0 << 300.0 << true << 9 << true;
    QTest::newRow("under the last card, its end text") << -1 << 10 << 2000.0 << 300.0 << true << 9 << true;
    QTest::newRow("cards end above the edge") << -1 << 3 << 200.0 << 300.0 << false << 2 << false;
    QTest::newRow("cards fill the view exactly") << -1 << 3 << 300.0 << 300.0 << true << 2 << false;
    QTest::newRow("between two cards") << -1 << 10 << 2000.0 << 300.0 << false << -1 << false;
    QTest::newRow("no cards") << -1 << 0 << 0.0 << 300.0 << true << -1 << false;
}

void TradeListScrollerTest::lastVisibleRow()
{
    QFETCH(int, rowAtBottom);
    QFETCH(int, count);
    QFETCH(qreal, contentHeight);
    QFETCH(qreal, height);
    QFETCH(bool, atEnd);
    QFETCH(int, expected);
    QFETCH(bool, endShown);
    QCOMPARE(TradeListScroller::lastVisibleRow(rowAtBottom, count, contentHeight, height, atEnd), expected);
    TradeListScroller scroller;
    QSignalSpy shown(&scroller, &TradeListScroller::endShown);
    scroller.viewChanged(rowAtBottom, count, contentHeight, height, atEnd);
    QCOMPARE(shown.size(), endShown ? 1 : 0);
}

void TradeListScrollerTest::followsForAMoment()
{
    TradeListScroller scroller;
    QCOMPARE(scroller.followedRow(), -1);
    QSignalSpy changed(&scroller, &TradeListScroller::followedRowChanged);
    scroller.follow(5);
    QCOMPARE(scroller.followedRow(), 5);
    QCOMPARE(changed.size(), 1);
    QTest::qWait(int(TradeListScroller::followTime.count()) / 2);
    QCOMPARE(scroller.followedRow(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(scroller.followedRow(), -1, 10000);
    QCOMPARE(changed.size(), 2);
}

void TradeListScrollerTest::movingTheListEndsTheFollowing()
{
    TradeListScroller scroller;
    scroller.follow(2);
    scroller.stopFollowing();
    QCOMPARE(scroller.followedRow(), -1);
    // Nothing is left running to end it again later.
    QSignalSpy changed(&scroller, &TradeListScroller::followedRowChanged);
    scroller.follow(3);
    scroller.stopFollowing();
    QCOMPARE(changed.size(), 2);
    QTest::qWait(int(TradeListScroller::followTime.count()) + 200);
    QCOMPARE(changed.size(), 2);
}

void TradeListScrollerTest::anotherRowStartsTheTimeAgain()
{
    TradeListScroller scroller;
    const int time = int(TradeListScroller::followTime.count());
    scroller.follow(1);
    QTest::qWait(time * 6 / 10);
    scroller.follow(7);
    QCOMPARE(scroller.followedRow(), 7);
    // Past the time the first row would have ended, the second is still followed.
    QTest::qWait(time / 2);
    QCOMPARE(scroller.followedRow(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(scroller.followedRow(), -1, 10000);
}

void TradeListScrollerTest::viewChangesReachTheUnseenCount()
{
    UnseenTrades unseen;
    TradeListScroller scroller;
    scroller.viewChanged(-1, 5, 200, 300); // no count to tell yet: nothing happens
    scroller.setUnseen(&unseen);
    scroller.viewChanged(1, 5, 2000, 300);
    unseen.rowsAdded(3, 2);
    QCOMPARE(unseen.count(), 2);
    QCOMPARE(unseen.firstUnseen(), 3);
    scroller.viewChanged(3, 5, 2000, 300);
    QCOMPARE(unseen.count(), 1);
    QCOMPARE(unseen.firstUnseen(), 4);
    // Scrolled to the end, where the cards stop above the bottom edge.
    scroller.viewChanged(-1, 5, 200, 300);
    QCOMPARE(unseen.count(), 0);
}

void TradeListScrollerTest::unseenRowsFollowTheList_data()
{
    QTest::addColumn<bool>("atTop");     // the view shows the top of the first card
    QTest::addColumn<QString>("change"); // what happens to the list after the cards arrive
    QTest::addColumn<int>("above");      // cards counted above the view afterwards
    QTest::addColumn<int>("newestAbove");
    QTest::addColumn<int>("firstBelow"); // the first card counted below, -1 for none
    QTest::newRow("above the view") << false << QString() << 3 << 0 << 23;
    QTest::newRow("at the very top") << true << QString() << 0 << -1 << 23;
    QTest::newRow("one above removed") << false << u"remove 1"_qs << 2 << 0 << 22;
    QTest::newRow("scrolled up to them") << false << u"scroll to 0"_qs << 0 << -1 << 23;
}

void TradeListScrollerTest::unseenRowsFollowTheList()
{
    QFETCH(bool, atTop);
    QFETCH(QString, change);
    QFETCH(int, above);
    QFETCH(int, newestAbove);
    QFETCH(int, firstBelow);

    QStringListModel list(QStringList(20, u"karta"_qs));
    UnseenTrades unseen;
    unseen.track(&list);
    unseen.setFirstVisibleRow(atTop ? 0 : 5, atTop);
    unseen.setLastVisibleRow(atTop ? 4 : 9);
    // One card appended below, then three inserted at the top.
    list.insertRows(20, 1);
    unseen.rowsAdded(20, 1);
    list.insertRows(0, 3);
    unseen.rowsAdded(0, 3);
    if (change == u"remove 1")
        list.removeRows(1, 1);
    else if (change == u"scroll to 0")
        unseen.setFirstVisibleRow(0, true);
    QCOMPARE(unseen.aboveCount(), above);
    QCOMPARE(unseen.newestAbove(), newestAbove);
    QCOMPARE(unseen.firstUnseen(), firstBelow);
}

QTEST_MAIN(TradeListScrollerTest)
#include "tst_trade_list_scroller.moc"

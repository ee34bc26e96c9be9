#pragma once

#include "trades/trade_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <string>

// The viewer's place in the trade list: which trade's screenshot it shows,
// its caption, and the trades with a screenshot before and after it, which
// the view decodes ahead. A step skips trades without a screenshot, and past
// the last loaded trade it asks the list for its next page and goes on there.
//
// The place is the trade itself, not its row: a live reload that adds,
// drops or replaces rows while the viewer is open leaves it on the same trade,
// and a trade that left the list leaves its place between its old neighbours.
//
// Without a list (or with a row that holds no screenshot) it shows the image
// it was opened with, alone.
class ImageViewScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TradeListModel *trades READ trades WRITE setTrades NOTIFY tradesChanged)
    // The image it was opened with, shown while there is no trade to follow.
    Q_PROPERTY(QUrl startUrl READ startUrl WRITE setStartUrl NOTIFY startUrlChanged)
    // The row it was opened on; -1 for none.
    Q_PROPERTY(int startRow READ startRow WRITE setStartRow NOTIFY startRowChanged)
    // The trade shown, and its caption: changed together.
    Q_PROPERTY(int row READ row NOTIFY currentChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY currentChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY currentChanged)
    Q_PROPERTY(QString timestampText READ timestampText NOTIFY currentChanged)
    // The strategy's label in the list of every strategy; empty in a strategy's own list.
    Q_PROPERTY(QString strategyLabel READ strategyLabel NOTIFY currentChanged)
    // The name of the trade's strategy, which a saved screenshot is named by.
    Q_PROPERTY(QString strategyName READ strategyName NOTIFY currentChanged)
    Q_PROPERTY(bool captioned READ isCaptioned NOTIFY currentChanged)
    // The neighbours, and whether a step can go there: changed together.
    Q_PROPERTY(QUrl previousUrl READ previousUrl NOTIFY neighboursChanged)
    Q_PROPERTY(QUrl nextUrl READ nextUrl NOTIFY neighboursChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY neighboursChanged)
    // A later screenshot is loaded, or the list may still have pages that hold one.
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY neighboursChanged)
    // A step forward waits for the list's next page.
    Q_PROPERTY(bool waitingForPage READ isWaitingForPage NOTIFY waitingForPageChanged)

public:
    // Further pages one step asks for in a row while none holds a screenshot.
    static constexpr int maximumPagesPerStep = 5;

    explicit ImageViewScreenState(QObject *parent = nullptr);

    TradeListModel *trades() const { return m_trades; }
    void setTrades(TradeListModel *trades);
    QUrl startUrl() const { return m_startUrl; }
    void setStartUrl(const QUrl &url);
    int startRow() const { return m_startRow; }
    void setStartRow(int row);

    int row() const { return m_present ? m_row : -1; }
    QUrl imageUrl() const { return m_following ? m_imageUrl : m_startUrl; }
    QString positionText() const { return m_positionText; }
    QString timestampText() const { return m_timestampText; }
    QString strategyLabel() const { return m_strategyLabel; }
    QString strategyName() const { return m_strategyName; }
    bool isCaptioned() const { return m_following; }
    QUrl previousUrl() const { return m_previousUrl; }
    QUrl nextUrl() const { return m_nextUrl; }
    bool hasPrevious() const { return m_previousRow >= 0; }
    bool hasNext() const { return m_hasNext; }
    bool isWaitingForPage() const { return m_pagesAsked > 0; }

    // Right, Page Down and the right edge button.
    Q_INVOKABLE void showNext();
    // Left, Page Up and the left edge button.
    Q_INVOKABLE void showPrevious();

signals:
    void tradesChanged();
    void startUrlChanged();
    void startRowChanged();
    void currentChanged();
    void neighboursChanged();
    void waitingForPageChanged();
    // Another trade's picture is shown: it opens as a picture does, contained.
    void stepped();
    // A step found no screenshot further on: the list holds every trade there is.
    void lastReached();
    // A step found no screenshot before this one.
    void firstReached();
    // The page a step waited for could not be loaded.
    void pageFailed(const QString &reason);
    // The trade shown was deleted. A later screenshot of the list is shown in
    // its place (stepped() follows), or, stepped false, there is none loaded
    // and the viewer has nothing true to show.
    void shownTradeDeleted(bool stepped);

private:
    void start();
    // Follows the trade shown to wherever it is now, after a change of rows.
    void relocate();
    void moveTo(int row);
    void readCurrent();
    void findNeighbours();
    bool hasScreenshot(int row) const;
    QUrl screenshotUrl(int row) const;
    std::string identityAt(int row) const;
    // Asks for the next page on behalf of a step; false when there is none to ask for.
    bool askForPage();
    void setPagesAsked(int count);
    // A further page came in, or none is on its way any more.
    void pageArrived();
    void pageSettled();

    QPointer<TradeListModel> m_trades;
    QUrl m_startUrl;
    int m_startRow = -1;
    // A trade of the list is shown, rather than the start image alone.
    bool m_following = false;
    std::string m_identity;
    // Where the trade is, or, once it left the list, the row its successor took.
    int m_row = -1;
    bool m_present = false;
    QUrl m_imageUrl;
    QString m_positionText;
    QString m_timestampText;
    QString m_strategyLabel;
    QString m_strategyName;
    int m_previousRow = -1;
    int m_nextRow = -1;
    QUrl m_previousUrl;
    QUrl m_nextUrl;
    bool m_hasNext = false;
    bool m_endReached = false;
    int m_pagesAsked = 0;
    QList<QMetaObject::Connection> m_connections;
};

#include "screens/image_view_screen.h"

#include "trades/trade_list_model.h"

#include <QMetaObject>

#include <algorithm>

ImageViewScreenState::ImageViewScreenState(QObject *parent)
    : QObject(parent)
{}

void ImageViewScreenState::setTrades(TradeListModel *trades)
{
    if (trades == m_trades)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_trades = trades;
    if (m_trades) {
        m_connections << connect(m_trades, &QAbstractItemModel::rowsInserted, this,
                                 [this](const QModelIndex &, int first, int last) {
                                     const bool atEnd = last == m_trades->rowCount() - 1;
                                     // Rows put where a trade that left the list was come after it.
                                     if (m_present ? m_row >= first : m_row > first)
                                         m_row += last - first + 1;
                                     relocate();
                                     if (atEnd)
                                         pageArrived();
                                 });
        m_connections << connect(m_trades, &QAbstractItemModel::rowsRemoved, this,
                                 [this](const QModelIndex &, int first, int last) {
                                     if (m_row > last)
                                         m_row -= last - first + 1;
                                     else if (m_row >= first)
                                         m_row = first;
                                     // The list may have gone back to its first page: more may follow again.
                                     m_endReached = false;
                                     relocate();
                                 });
        m_connections << connect(m_trades, &QAbstractItemModel::dataChanged, this, [this] { relocate(); });
        m_connections << connect(m_trades, &QAbstractItemModel::layoutChanged, this, [this] { relocate(); });
        m_connections << connect(m_trades, &QAbstractItemModel::rowsMoved, this, [this] { relocate(); });
        m_connections << connect(m_trades, &QAbstractItemModel::modelReset, this, [this] {
            m_endReached = false;
            relocate();
        });
        m_connections << connect(m_trades, &TradeListModel::noMoreTrades, this, [this] {
            m_endReached = true;
            findNeighbours();
            if (isWaitingForPage()) {
                setPagesAsked(0);
                emit lastReached();
            }
        });
        m_connections << connect(m_trades, &TradeListModel::moreTradesFailed, this, [this](const QString &reason) {
            if (!isWaitingForPage())
                return;
            setPagesAsked(0);
            emit pageFailed(reason);
        });
        m_connections << connect(
            m_trades, &TradeListModel::tradesDeleted, this, [this](const std::vector<std::string> &identities) {
                if (!m_following || m_present ||
                    std::find(identities.begin(), identities.end(), m_identity) == identities.end())
                    return;
                // Its place is between its old neighbours: the next one is the one after it.
                setPagesAsked(0);
                const bool stepping = m_nextRow >= 0;
                emit shownTradeDeleted(stepping);
                if (stepping)
                    moveTo(m_nextRow);
            });
        m_connections << connect(m_trades, &TradeListModel::loadingMoreChanged, this, [this] {
            // A page that no longer fits the list (a reload moved its offsets)
            // is dropped without a word; the next signals, if any, come first.
            if (isWaitingForPage() && !m_trades->isLoadingMore())
                QMetaObject::invokeMethod(this, &ImageViewScreenState::pageSettled, Qt::QueuedConnection);
        });
    }
    emit tradesChanged();
    start();
}

void ImageViewScreenState::setStartUrl(const QUrl &url)
{
    if (url == m_startUrl)
        return;
    m_startUrl = url;
    emit startUrlChanged();
    if (!m_following)
        emit currentChanged();
}

void ImageViewScreenState::setStartRow(int row)
{
    if (row == m_startRow)
        return;
    m_startRow = row;
    emit startRowChanged();
    start();
}

void ImageViewScreenState::start()
{
    setPagesAsked(0);
    m_endReached = false;
    m_following = m_trades && hasScreenshot(m_startRow);
    if (m_following) {
        // The picture it opens on is no step.
        m_row = m_startRow;
        m_present = true;
        m_identity = identityAt(m_row);
        readCurrent();
        findNeighbours();
        return;
    }
    m_row = -1;
    m_present = false;
    m_identity.clear();
    readCurrent();
    findNeighbours();
}

bool ImageViewScreenState::hasScreenshot(int row) const
{
    return m_trades && row >= 0 && row < m_trades->rowCount() &&
           m_trades->data(m_trades->index(row), TradeListModel::HasScreenshotRole).toBool();
}

QUrl ImageViewScreenState::screenshotUrl(int row) const
{
    return QUrl(m_trades->data(m_trades->index(row), TradeListModel::ScreenshotUrlRole).toString());
}

std::string ImageViewScreenState::identityAt(int row) const
{
    return records::identityOf(m_trades->trades()[size_t(row)]);
}

void ImageViewScreenState::relocate()
{
    if (!m_following || !m_trades)
        return;
    const int count = m_trades->rowCount();
    // Where it is, or where it was: a list emptied and filled again brings it back there.
    const bool stayed = m_row >= 0 && m_row < count && identityAt(m_row) == m_identity;
    if (stayed) {
        m_present = true;
    } else {
        int found = -1;
        for (int row = 0; row < count && found < 0; ++row)
            if (identityAt(row) == m_identity)
                found = row;
        if (found >= 0) {
            m_row = found;
            m_present = true;
        } else {
            // Gone: the picture stays, and its place is where it was.
            m_present = false;
            m_row = std::clamp(m_row, 0, count);
        }
    }
    readCurrent();
    findNeighbours();
}

void ImageViewScreenState::moveTo(int row)
{
    m_row = row;
    m_present = true;
    m_identity = identityAt(row);
    readCurrent();
    findNeighbours();
    emit stepped();
}

void ImageViewScreenState::readCurrent()
{
    QUrl url = m_imageUrl;
    QString position = m_positionText;
    QString timestamp = m_timestampText;
    QString label = m_strategyLabel;
    QString name = m_strategyName;
    if (m_following && m_present) {
        const QModelIndex index = m_trades->index(m_row);
        url = screenshotUrl(m_row);
        position = m_trades->data(index, TradeListModel::PositionTextRole).toString();
        timestamp = m_trades->data(index, TradeListModel::TimestampTextRole).toString();
        // Empty but in the list of every strategy.
        label = m_trades->data(index, TradeListModel::StrategyLabelRole).toString();
        name = m_trades->data(index, TradeListModel::StrategyNameRole).toString();
    } else if (!m_following) {
        url = QUrl();
        position.clear();
        timestamp.clear();
        label.clear();
        name.clear();
    }
    // A trade that left the list keeps the picture and caption it had.
    // A trade whose screenshot went keeps showing the one it had.
    if (url.isEmpty() && m_following)
        url = m_imageUrl;
    if (url == m_imageUrl && position == m_positionText && timestamp == m_timestampText && label == m_strategyLabel &&
        name == m_strategyName)
        return;
    m_imageUrl = url;
    m_positionText = position;
    m_timestampText = timestamp;
    m_strategyLabel = label;
    m_strategyName = name;
    emit currentChanged();
}

void ImageViewScreenState::findNeighbours()
{
    int previous = -1;
    int next = -1;
    if (m_following && m_trades) {
        const int count = m_trades->rowCount();
        // A trade that left the list sits just before the row that took its place.
        for (int row = std::min(m_row, count) - 1; row >= 0 && previous < 0; --row)
            if (hasScreenshot(row))
                previous = row;
        for (int row = m_present ? m_row + 1 : m_row; row < count && next < 0; ++row)
            if (hasScreenshot(row))
                next = row;
    }
    const QUrl previousUrl = previous >= 0 ? screenshotUrl(previous) : QUrl();
    const QUrl nextUrl = next >= 0 ? screenshotUrl(next) : QUrl();
    const bool hasNext = m_following && (next >= 0 || !m_endReached);
    if (previous == m_previousRow && next == m_nextRow && previousUrl == m_previousUrl && nextUrl == m_nextUrl &&
        hasNext == m_hasNext)
        return;
    m_hasNext = hasNext;
    m_previousRow = previous;
    m_nextRow = next;
    m_previousUrl = previousUrl;
    m_nextUrl = nextUrl;
    emit neighboursChanged();
}

void ImageViewScreenState::showNext()
{
    if (!m_following || isWaitingForPage())
        return;
    if (m_nextRow >= 0) {
        moveTo(m_nextRow);
        return;
    }
    if (m_endReached || !askForPage())
        emit lastReached();
}

void ImageViewScreenState::showPrevious()
{
    if (!m_following)
        return;
    if (m_previousRow >= 0)
        moveTo(m_previousRow);
    else
        emit firstReached();
}

bool ImageViewScreenState::askForPage()
{
    m_trades->loadMoreTrades();
    // No strategy to ask for, or no backend: nothing comes.
    if (!m_trades->isLoadingMore()) {
        setPagesAsked(0);
        return false;
    }
    setPagesAsked(m_pagesAsked + 1);
    return true;
}

void ImageViewScreenState::setPagesAsked(int count)
{
    if (count == m_pagesAsked)
        return;
    const bool waiting = isWaitingForPage();
    m_pagesAsked = count;
    if (waiting != isWaitingForPage())
        emit waitingForPageChanged();
}

void ImageViewScreenState::pageArrived()
{
    if (!isWaitingForPage())
        return;
    if (m_nextRow >= 0) {
        setPagesAsked(0);
        moveTo(m_nextRow);
        return;
    }
    // A page of trades without screenshots: the step goes on to the next
    // page, a few pages at most, so that a long run of them costs one step
    // a bounded number of requests.
    if (m_trades->isLoadingMore())
        return;
    if (m_pagesAsked >= maximumPagesPerStep) {
        setPagesAsked(0);
        return;
    }
    askForPage();
}

void ImageViewScreenState::pageSettled()
{
    if (isWaitingForPage() && m_trades && !m_trades->isLoadingMore())
        setPagesAsked(0);
}

#include "trades/trade_list_model.h"

#include "backend/api_service.h"
#include "backend/failure_reason.h"
#include "backend/live_feed.h"
#include "base/failure.h"
#include "base/log.h"
#include "stores/config.h"
#include "trades/strategy_list_model.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using varn::logLine;

namespace {

// One row per trade: a record brought twice (a page repeating an id, or a
// trade that moved into the next page between two requests) stays where it
// came first.
void dropRepeated(TradeList &trades)
{
    std::unordered_set<std::string> once;
    once.reserve(trades.size());
    std::erase_if(trades,
                  [&once](const TradeRecord &trade) { return !once.insert(records::identityOf(trade)).second; });
}

TradeList pageOf(TradeList trades)
{
    dropRepeated(trades);
    return trades;
}

// The part of a page that counts for news: at most the trades asked for, what
// a backend sends beyond the limit is no top of anything.
TradeList topOf(const TradeList &page)
{
    return TradeList(page.begin(),
                     page.begin() + std::min<qsizetype>(qsizetype(page.size()), TradeListModel::pageLimit));
}

// Whether a card of the one record would read or look otherwise than of the other.
bool showsDifferently(const TradeRecord &before, const TradeRecord &after)
{
    return records::position(before) != records::position(after) ||
           records::screenshot(before) != records::screenshot(after);
}

} // namespace

QString TradeListModel::shortened(QString text)
{
    // Laying out a text costs time in its length, on the UI thread; past this a
    // card gains nothing but a frozen window. The whole text stays in the record.
    if (text.size() <= maximumTextLength)
        return text;
    qsizetype cut = maximumTextLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    text.truncate(cut);
    text += QChar(0x2026);
    return text;
}

TradeListModel::TradeListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_unseen(new UnseenTrades(this))
{
    m_unseen->track(this);
    // Rows that came, went or moved announce their headers themselves, once
    // the view has moved its cards (see insertTrades()): told before, a card
    // would read the header of the row it is about to leave.
    connect(
        this, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) { dayHeadersMayHaveChanged(roles); });
}

void TradeListModel::dayHeadersMayHaveChanged(const QList<int> &roles)
{
    // One signal for all rows: the view reads only the cards it shows.
    if (count() == 0 || (!roles.isEmpty() && !roles.contains(TimestampTextRole)))
        return;
    if (m_dayHeadersHeld) {
        m_dayHeadersPending = true;
        return;
    }
    m_dayHeadersPending = false;
    emit dataChanged(index(0), index(count() - 1), {DayHeaderRole});
}

std::optional<QDateTime> TradeListModel::timeOf(const TradeRecord &trade)
{
    const std::optional<QString> timestamp = records::timestamp(trade);
    if (!timestamp)
        return std::nullopt;
    QString text = timestamp->trimmed();
    if (text.size() < 19 || (text.at(10) != u' ' && text.at(10) != u'T'))
        return std::nullopt;
    text[10] = u'T';
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    return when.isValid() ? std::optional<QDateTime>(when) : std::nullopt;
}

std::optional<QDate> TradeListModel::dayOf(const TradeRecord &trade)
{
    const std::optional<QString> timestamp = records::timestamp(trade);
    if (!timestamp)
        return std::nullopt;
    QString text = timestamp->trimmed();
    if (text.size() < 10 || (text.size() > 10 && text.at(10) != u' ' && text.at(10) != u'T'))
        return std::nullopt;
    if (text.size() > 10) {
        text[10] = u'T';
        const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
        // A time with its zone is shown on the day it was here.
        if (when.isValid() && when.timeSpec() != Qt::LocalTime)
            return when.toLocalTime().date();
    }
    const QDate day = QDate::fromString(text.left(10), u"yyyy-MM-dd");
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

QString TradeListModel::dayLabel(QDate day, QDate today)
{
    if (day == today)
        return QStringLiteral("Dzisiaj");
    if (day == today.addDays(-1))
        return QStringLiteral("Wczoraj");
    // The genitive, as a date is read: "15 grudnia".
    static const char *const months[] = {"stycznia", "lutego",   "marca",    "kwietnia",     "maja",      "czerwca",
                                         "lipca",    "sierpnia", "września", "października", "listopada", "grudnia"};
    QString label = QString::number(day.day()) + u' ' + QString::fromUtf8(months[day.month() - 1]);
    if (day.year() != today.year())
        label += u' ' + QString::number(day.year());
    return label;
}

int TradeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TradeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TradeRecord &trade = m_trades[size_t(index.row())];
    switch (role) {
    case HasScreenshotRole:
        return records::screenshot(trade).has_value();
    case ScreenshotUrlRole: {
        const std::optional<QString> screenshot = records::screenshot(trade);
        return screenshot ? Config::imageBaseUrl + *screenshot : QString();
    }
    case PositionTextRole: {
        const std::optional<QString> position = records::position(trade);
        return position ? shortened(*position) : QStringLiteral("Brak informacji");
    }
    case ArrivedAtRole:
        return double(m_arrivedAt[size_t(index.row())]);
    case EditedRole:
        return bool(m_edited[size_t(index.row())]);
    case DayHeaderRole: {
        // The top group is headed too: the newest trades are named "Dzisiaj".
        const std::optional<QDate> day = dayOf(trade);
        if (!day)
            return QString();
        if (index.row() > 0) {
            const std::optional<QDate> above = dayOf(m_trades[size_t(index.row() - 1)]);
            if (!above || *day == *above)
                return QString();
        }
        return dayLabel(*day, QDate::currentDate());
    }
    case GapAboveRole:
        return !m_gapAbove.empty() && !m_live[size_t(index.row())] && records::identityOf(trade) == m_gapAbove;
    case TimestampTextRole: {
        const std::optional<QString> timestamp = records::timestamp(trade);
        return timestamp ? shortened(*timestamp) : QString();
    }
    case StrategyLabelRole: {
        if (!m_allStrategies || !m_strategyNames)
            return QString();
        const StrategyRecord *strategy = m_strategyNames->find(records::strategyId(trade));
        return strategy ? shortened(m_strategyNames->label(*strategy)) : QString();
    }
    case StrategyNameRole: {
        if (!m_allStrategies)
            return m_strategy ? records::name(*m_strategy) : QString();
        const StrategyRecord *strategy = m_strategyNames ? m_strategyNames->find(records::strategyId(trade)) : nullptr;
        return strategy ? records::name(*strategy) : QString();
    }
    default:
        return {};
    }
}

QString TradeListModel::descriptionAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const TradeRecord &trade = m_trades[size_t(row)];
    QString description = records::position(trade).value_or(QStringLiteral("Brak informacji"));
    if (const std::optional<QString> timestamp = records::timestamp(trade); timestamp && !timestamp->isEmpty())
        description += u'\n' + *timestamp;
    return description;
}

QHash<int, QByteArray> TradeListModel::roleNames() const
{
    return {
        {HasScreenshotRole, "hasScreenshot"}, {ScreenshotUrlRole, "screenshotUrl"},
        {PositionTextRole, "positionText"},   {TimestampTextRole, "timestampText"},
        {ArrivedAtRole, "arrivedAt"},         {StrategyLabelRole, "strategyLabel"},
        {StrategyNameRole, "strategyName"},   {EditedRole, "edited"},
        {DayHeaderRole, "dayHeader"},         {GapAboveRole, "gapAbove"},
    };
}

void TradeListModel::replace(TradeList trades)
{
    setGapAbove({});
    const int oldCount = count();
    const int newCount = int(trades.size());
    if (newCount < oldCount)
        removeTrades(newCount, oldCount - 1);
    const int kept = std::min(oldCount, newCount);
    for (int row = 0; row < kept; ++row) {
        m_trades[size_t(row)] = std::move(trades[size_t(row)]);
        m_live[size_t(row)] = false;
        m_arrivedAt[size_t(row)] = 0;
        m_edited[size_t(row)] = false;
    }
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (newCount > oldCount)
        insertTrades(
            oldCount,
            TradeList(std::make_move_iterator(trades.begin() + oldCount), std::make_move_iterator(trades.end())),
            false);
    forgetFurtherPages();
}

void TradeListModel::append(TradeList trades)
{
    insertTrades(count(), std::move(trades), false);
}

void TradeListModel::insertTrades(int row, TradeList trades, bool live, qint64 arrivedAt)
{
    if (trades.empty())
        return;
    const int added = int(trades.size());
    beginInsertRows({}, row, row + added - 1);
    m_trades.insert(m_trades.begin() + row, std::make_move_iterator(trades.begin()),
                    std::make_move_iterator(trades.end()));
    m_live.insert(m_live.begin() + row, size_t(added), live);
    m_arrivedAt.insert(m_arrivedAt.begin() + row, size_t(added), arrivedAt);
    m_edited.insert(m_edited.begin() + row, size_t(added), false);
    endInsertRows();
    dayHeadersMayHaveChanged();
    emit countChanged();
}

void TradeListModel::removeTrades(int first, int last)
{
    if (last < first)
        return;
    // The gap stays over the first row below it that remains; over the top
    // row, or under no row at all, it is no gap any more.
    const int gap = gapRow();
    const bool gapGoes = gap >= first && gap <= last;
    std::string gapBelow;
    const int next = last + 1;
    if (gapGoes && first > 0 && next < count() && !m_live[size_t(next)])
        gapBelow = records::identityOf(m_trades[size_t(next)]);
    beginRemoveRows({}, first, last);
    m_trades.erase(m_trades.begin() + first, m_trades.begin() + last + 1);
    m_live.erase(m_live.begin() + first, m_live.begin() + last + 1);
    m_arrivedAt.erase(m_arrivedAt.begin() + first, m_arrivedAt.begin() + last + 1);
    m_edited.erase(m_edited.begin() + first, m_edited.begin() + last + 1);
    endRemoveRows();
    dayHeadersMayHaveChanged();
    emit countChanged();
    if (gapGoes)
        setGapAbove(std::move(gapBelow));
    else if (first == 0 && gap == last + 1)
        setGapAbove({});
}

int TradeListModel::pageRowCount() const
{
    return int(std::count(m_live.begin(), m_live.end(), false));
}

int TradeListModel::gapRow() const
{
    if (m_gapAbove.empty())
        return -1;
    for (int row = 0; row < count(); ++row) {
        if (!m_live[size_t(row)] && records::identityOf(m_trades[size_t(row)]) == m_gapAbove)
            return row;
    }
    return -1;
}

int TradeListModel::continuedRowCount() const
{
    const int gap = gapRow();
    if (gap < 0)
        return pageRowCount();
    return int(std::count(m_live.begin(), m_live.begin() + gap, false));
}

void TradeListModel::setGapAbove(std::string identity)
{
    if (identity == m_gapAbove)
        return;
    const bool wasOpen = isGapOpen();
    const int before = gapRow();
    m_gapAbove = std::move(identity);
    const int after = gapRow();
    if (after < 0)
        m_gapAbove.clear();
    for (const int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row), index(row), {GapAboveRole});
    }
    if (wasOpen != isGapOpen())
        emit gapChanged();
}

void TradeListModel::openGap(TradeList head)
{
    std::unordered_set<std::string> headKeys;
    for (const TradeRecord &trade : head)
        headKeys.insert(records::identityOf(trade));
    // Trades the feed appended that the head brings now take their place in it.
    for (int row = count() - 1; row >= 0; --row) {
        if (m_live[size_t(row)] && headKeys.contains(records::identityOf(m_trades[size_t(row)])))
            removeTrades(row, row);
    }
    // A gap open already: the rows above it are as far from the new head as
    // the ones below, and the one row of the gap stands for both.
    if (const int gap = gapRow(); gap > 0)
        removeTrades(0, gap - 1);
    if (count() == 0 || m_live.front()) {
        replace(std::move(head));
        return;
    }
    std::string below = records::identityOf(m_trades.front());
    const int added = int(head.size());
    insertTrades(0, std::move(head), false, QDateTime::currentMSecsSinceEpoch());
    m_unseen->rowsAdded(0, added);
    setGapAbove(std::move(below));
    forgetFurtherPages();
}

void TradeListModel::fillGap(TradeList page)
{
    const int gap = gapRow();
    // Where the page meets a row below the gap, merge() takes it from there:
    // the pages above the gap and this one are one head from the top.
    std::unordered_set<std::string> below;
    for (int row = gap; row < count(); ++row) {
        if (!m_live[size_t(row)])
            below.insert(records::identityOf(m_trades[size_t(row)]));
    }
    const bool meets = std::any_of(
        page.begin(), page.end(), [&](const TradeRecord &trade) { return below.contains(records::identityOf(trade)); });
    if (meets) {
        TradeList head;
        for (int row = 0; row < gap; ++row) {
            if (!m_live[size_t(row)])
                head.push_back(m_trades[size_t(row)]);
        }
        head.insert(head.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        setGapAbove({});
        merge(std::move(head));
        forgetFurtherPages();
        setTradeOffset(std::max(0, pageRowCount() - pageLimit));
        return;
    }
    // Still above the rows below the gap: into it, but for what the list shows already.
    std::unordered_set<std::string> held;
    for (const TradeRecord &trade : m_trades)
        held.insert(records::identityOf(trade));
    TradeList added;
    for (TradeRecord &trade : page) {
        if (held.insert(records::identityOf(trade)).second)
            added.push_back(std::move(trade));
    }
    const int count = int(added.size());
    const bool last = qsizetype(page.size()) < pageLimit;
    insertTrades(gap, std::move(added), false, QDateTime::currentMSecsSinceEpoch());
    m_unseen->rowsAdded(gap, count);
    if (last) {
        // The backend has no more above them: no page will meet the rows below.
        setGapAbove({});
        forgetFurtherPages();
        setTradeOffset(std::max(0, pageRowCount() - pageLimit));
    }
}

bool TradeListModel::merge(TradeList head, bool complete)
{
    dropRepeated(head);
    std::unordered_map<std::string, int> headRows;
    std::vector<std::string> headKeys;
    headKeys.reserve(head.size());
    for (const TradeRecord &trade : head) {
        headKeys.push_back(records::identityOf(trade));
        headRows.emplace(headKeys.back(), int(headKeys.size()) - 1);
    }
    std::vector<std::string> keys;
    keys.reserve(m_trades.size());
    for (const TradeRecord &trade : m_trades)
        keys.push_back(records::identityOf(trade));

    // The head reaches down to the last row from a page that it holds. Rows
    // from the feed say nothing of where the pages meet: a trade appended live
    // is the newest of all, whatever page it sits under.
    int headEnd = 0;
    for (int row = 0; row < count(); ++row) {
        if (!m_live[size_t(row)] && headRows.contains(keys[size_t(row)]))
            headEnd = row + 1;
    }
    if (headEnd == 0)
        return false;
    // A head that reaches below the gap has brought what was missing.
    if (const int gap = gapRow(); gap >= 0 && headEnd > gap)
        setGapAbove({});

    const int pageRowsBefore = pageRowCount();
    // Cards that change height as their headers change move the view, which
    // reads where it stands: not before the new rows are counted as unseen.
    ++m_dayHeadersHeld;
    const auto headers = qScopeGuard([this] {
        if (--m_dayHeadersHeld == 0 && m_dayHeadersPending)
            dayHeadersMayHaveChanged();
    });
    // Above that row, what the head no longer holds was deleted, but for live
    // trades, which no page has had a chance to show. Below it, the head only
    // takes over the live trades it now brings itself.
    std::vector<bool> drop(m_trades.size(), false);
    std::unordered_set<std::string> seen;
    std::vector<std::string> deleted;
    for (int row = 0; row < count(); ++row) {
        const std::string &key = keys[size_t(row)];
        const bool inHead = headRows.contains(key);
        if (row < headEnd)
            drop[size_t(row)] = inHead ? !seen.insert(key).second : !m_live[size_t(row)];
        else
            drop[size_t(row)] = inHead || (complete && !m_live[size_t(row)]);
        if (drop[size_t(row)] && !inHead)
            deleted.push_back(key);
    }
    for (int row = count() - 1; row >= 0; --row) {
        if (!drop[size_t(row)])
            continue;
        int first = row;
        while (first > 0 && drop[size_t(first - 1)])
            --first;
        removeTrades(first, row);
        keys.erase(keys.begin() + first, keys.begin() + row + 1);
        if (first < headEnd)
            headEnd -= std::min(row, headEnd - 1) - first + 1;
        row = first;
    }

    int changedFirst = -1;
    int changedLast = -1;
    int row = 0;
    std::vector<std::pair<int, int>> inserted;
    for (int at = 0; at < int(head.size());) {
        const std::string &key = headKeys[size_t(at)];
        if (row < headEnd && m_live[size_t(row)] && !headRows.contains(keys[size_t(row)])) {
            ++row; // a live trade the head does not know stays where it is
            continue;
        }
        if (row < headEnd && keys[size_t(row)] == key) {
            if (m_trades[size_t(row)] != head[size_t(at)]) {
                // A change the card shows is tinted as an arrival is, and marked
                // for good. An id that now names a trade of another time names
                // another trade (the backend's data was replaced): no edit.
                if (!records::sameTime(m_trades[size_t(row)], head[size_t(at)])) {
                    m_edited[size_t(row)] = false;
                } else if (showsDifferently(m_trades[size_t(row)], head[size_t(at)])) {
                    m_edited[size_t(row)] = true;
                    m_arrivedAt[size_t(row)] = QDateTime::currentMSecsSinceEpoch();
                }
                m_trades[size_t(row)] = std::move(head[size_t(at)]);
                changedFirst = changedFirst < 0 ? row : changedFirst;
                changedLast = row;
            }
            m_live[size_t(row)] = false;
            ++row;
            ++at;
            continue;
        }
        const auto later = std::find(keys.begin() + row, keys.begin() + headEnd, key);
        if (later != keys.begin() + headEnd) {
            // Moved up among the ones held: it moves in the view too.
            const int from = int(later - keys.begin());
            beginMoveRows({}, from, from, {}, row);
            std::rotate(m_trades.begin() + row, m_trades.begin() + from, m_trades.begin() + from + 1);
            std::rotate(keys.begin() + row, keys.begin() + from, keys.begin() + from + 1);
            const bool live = m_live[size_t(from)];
            m_live.erase(m_live.begin() + from);
            m_live.insert(m_live.begin() + row, live);
            std::rotate(m_arrivedAt.begin() + row, m_arrivedAt.begin() + from, m_arrivedAt.begin() + from + 1);
            const bool edited = m_edited[size_t(from)];
            m_edited.erase(m_edited.begin() + from);
            m_edited.insert(m_edited.begin() + row, edited);
            endMoveRows();
            dayHeadersMayHaveChanged();
            continue;
        }
        // New records, in one insertion as far as they run on. Below every row
        // the head shares with the list they are no news: older than all the
        // list held, they moved up from the page below, as a deletion above
        // made room in this one.
        const bool fromBelow = row >= headEnd;
        int runEnd = at + 1;
        while (runEnd < int(head.size()) && std::find(keys.begin() + row, keys.begin() + headEnd,
                                                      headKeys[size_t(runEnd)]) == keys.begin() + headEnd)
            ++runEnd;
        TradeList added(std::make_move_iterator(head.begin() + at), std::make_move_iterator(head.begin() + runEnd));
        insertTrades(row, std::move(added), false, fromBelow ? 0 : QDateTime::currentMSecsSinceEpoch());
        keys.insert(keys.begin() + row, headKeys.begin() + at, headKeys.begin() + runEnd);
        if (!fromBelow)
            inserted.emplace_back(row, runEnd - at);
        headEnd += runEnd - at;
        row += runEnd - at;
        at = runEnd;
    }
    if (changedFirst >= 0)
        emit dataChanged(index(changedFirst), index(changedLast));
    if (pageRowCount() != pageRowsBefore)
        forgetFurtherPages();
    for (const auto &[first, added] : inserted)
        m_unseen->rowsAdded(first, added);
    if (!deleted.empty())
        emit tradesDeleted(deleted);
    return true;
}

void TradeListModel::setApiService(ApiService *api)
{
    m_apiService = api;
}

namespace {

// Stands for every strategy where the list keeps its strategy: no backend
// record has an object as its "id".
const StrategyRecord &allStrategiesRecord()
{
    static const StrategyRecord record = {{"id", {{"all", true}}}};
    return record;
}

} // namespace

void TradeListModel::setStrategy(std::optional<StrategyRecord> strategy)
{
    // News of the strategy chosen before is no news of this one.
    if (!strategy || !isSelected(*strategy))
        m_alertOnNextPage = false;
    m_pendingShow.clear();
    const bool wasAll = std::exchange(m_allStrategies, false);
    m_strategy = std::move(strategy);
    if (wasAll)
        labelsChanged();
}

void TradeListModel::setAllStrategies()
{
    if (!m_strategy || !isSelected(allStrategiesRecord()))
        m_alertOnNextPage = false;
    m_pendingShow.clear();
    m_strategy = allStrategiesRecord();
    if (!std::exchange(m_allStrategies, true))
        labelsChanged();
}

void TradeListModel::setStrategyNames(StrategyListModel *strategies)
{
    if (m_strategyNames)
        m_strategyNames->disconnect(this);
    m_strategyNames = strategies;
    // A strategy shared a moment ago gets its label once the list has it.
    if (strategies)
        connect(strategies, &StrategyListModel::replaced, this, &TradeListModel::labelsChanged);
}

void TradeListModel::labelsChanged()
{
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {StrategyLabelRole, StrategyNameRole});
}

bool TradeListModel::isAllStrategies(const StrategyRecord &strategy) const
{
    return records::id(strategy) == records::id(allStrategiesRecord());
}

std::optional<qint64> TradeListModel::requestedId(const StrategyRecord &strategy) const
{
    return isAllStrategies(strategy) ? std::nullopt : records::checkedId(strategy);
}

QString TradeListModel::firstPageLogLine(const StrategyRecord &strategy, qint64 offset) const
{
    if (isAllStrategies(strategy))
        return QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: %1").arg(offset);
    return QStringLiteral("Pobieranie transakcji dla strategii ID: ") + records::idText(strategy);
}

QString TradeListModel::furtherPageLogLine(const StrategyRecord &strategy, qint64 offset) const
{
    if (isAllStrategies(strategy))
        return QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: %1").arg(offset);
    return QStringLiteral("Ładowanie dodatkowych transakcji... Offset: %1, Limit: %2, Strategia ID: %3")
        .arg(QString::number(offset), QString::number(pageLimit), records::idText(strategy));
}

void TradeListModel::showTrade(const std::string &identity)
{
    m_pendingShow = identity;
    m_pendingShowTime.reset();
    if (m_status == Status::Loaded && !m_firstPageLoading)
        showPendingTrade();
}

void TradeListModel::showTrade(const TradeRecord &trade)
{
    const std::optional<QDateTime> when = timeOf(trade);
    showTrade(records::identityOf(trade));
    m_pendingShowTime = when;
}

void TradeListModel::showPendingTrade()
{
    if (m_pendingShow.empty())
        return;
    const std::string identity = std::exchange(m_pendingShow, std::string());
    const std::optional<QDateTime> when = std::exchange(m_pendingShowTime, std::nullopt);
    for (int row = 0; row < count(); ++row) {
        if (records::identityOf(m_trades[size_t(row)]) == identity) {
            m_arrivedAt[size_t(row)] = QDateTime::currentMSecsSinceEpoch();
            emit dataChanged(index(row), index(row), {ArrivedAtRole});
            emit tradeShown(row);
            return;
        }
    }
    // Not there. Gone for sure only where the pages loaded reach: a trade
    // older than all of them may simply sit on a page not loaded yet.
    if (!when)
        return;
    for (int row = 0; row < count(); ++row) {
        if (m_live[size_t(row)])
            continue;
        const std::optional<QDateTime> rowTime = timeOf(m_trades[size_t(row)]);
        if (rowTime && *rowTime <= *when) {
            emit shownTradeMissing();
            return;
        }
    }
}

void TradeListModel::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void TradeListModel::setTradeOffset(qint64 offset)
{
    if (offset == m_tradeOffset)
        return;
    m_tradeOffset = offset;
    emit tradeOffsetChanged();
}

void TradeListModel::markSeen(int row)
{
    if (row < 0 || row >= count() || m_arrivedAt[size_t(row)] == 0)
        return;
    m_arrivedAt[size_t(row)] = 0;
    emit dataChanged(index(row), index(row), {ArrivedAtRole});
}

void TradeListModel::setEndReached(bool reached)
{
    if (reached == m_endReached)
        return;
    m_endReached = reached;
    emit endReachedChanged();
}

void TradeListModel::fetchTrades()
{
    // Asked for anew (a choice, a retry): the end is found again by scrolling to it.
    setEndReached(false);
    m_autoLoadHeld = false;
    fetchTradesTask();
}

void TradeListModel::loadMoreTrades()
{
    m_autoLoadHeld = false;
    loadMoreTradesTask(true);
}

void TradeListModel::endShown()
{
    // With a gap open, the pages go into the gap only when asked for: the
    // offset of the rows below it is not known.
    if (m_endReached || m_autoLoadHeld || isGapOpen() || !m_strategy || !m_apiService || m_status != Status::Loaded ||
        m_firstPageLoading || !m_furtherAsked.empty() || count() < pageLimit || !holdsPagesOf(*m_strategy))
        return;
    loadMoreTradesTask(false);
}

void TradeListModel::clear()
{
    showNoList();
    setStatus(Status::NoStrategy);
}

void TradeListModel::showNoList()
{
    setEndReached(false);
    m_autoLoadHeld = false;
    replace({});
    m_listOf.reset();
    m_unseen->clear();
}

bool TradeListModel::holdsPagesOf(const StrategyRecord &strategy) const
{
    return m_listOf && *m_listOf == records::id(strategy);
}

bool TradeListModel::isSelected(const StrategyRecord &strategy) const
{
    return m_strategy && records::id(*m_strategy) == records::id(strategy);
}

QCoro::Task<> TradeListModel::fetchTradesTask()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!m_strategy) {
        setStatus(Status::NoStrategy);
        co_return;
    }
    if (!api)
        co_return;
    // One first page at a time. Reloads asked for while it loads (announcements,
    // a new choice, a catch-up) make one more, started when it ends, for the
    // strategy as it is then: the list still ends as the backend has it after
    // the last of them, but a storm of announcements costs a few requests, not
    // one each.
    if (m_firstPageLoading) {
        m_firstPageWanted = true;
        co_return;
    }
    m_firstPageLoading = true;
    const auto done = qScopeGuard([&] {
        if (self)
            m_firstPageLoading = false;
    });
    do {
        m_firstPageWanted = false;
        const StrategyRecord strategy = *m_strategy;
        const bool alert = std::exchange(m_alertOnNextPage, false);
        logLine(firstPageLogLine(strategy, 0));
        setStatus(Status::Loading);
        try {
            TradeList answer = co_await api->fetchTrades(0, requestedId(strategy));
            if (!self)
                co_return;
            TradeList top = topOf(answer);
            TradeList head = pageOf(std::move(answer));
            // Another strategy was chosen meanwhile: its own page follows.
            if (!isSelected(strategy))
                continue;
            const auto sharesARow = [this](const TradeList &page) {
                std::unordered_set<std::string> keys;
                for (const TradeRecord &trade : page)
                    keys.insert(records::identityOf(trade));
                for (size_t row = 0; row < m_trades.size(); ++row) {
                    if (!m_live[row] && keys.contains(records::identityOf(m_trades[row])))
                        return true;
                }
                return false;
            };
            // More than a page of news came while the list was not looking: the
            // pages after the first bridge the gap down to the rows it holds.
            bool merged = false;
            bool complete = qsizetype(head.size()) < pageLimit;
            // Every gap page came full and none reached the rows held: more
            // came than they bridge, and the rows stay below a gap.
            bool gap = false;
            if (holdsPagesOf(strategy) && !head.empty() && pageRowCount() > 0) {
                merged = sharesARow(head);
                TradeList bridge = head;
                TradeList bridgeTop = top;
                qint64 offset = 0;
                auto lastPage = qsizetype(head.size());
                int bridged = 0;
                for (int page = 0; !merged && page < maximumGapPages && lastPage >= pageLimit; ++page) {
                    offset += pageLimit;
                    logLine(furtherPageLogLine(strategy, offset));
                    TradeList more;
                    try {
                        more = co_await api->fetchTradesWithPagination(offset, requestedId(strategy));
                    } catch (const varn::Failure &failure) {
                        if (!self)
                            co_return;
                        logLine(QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: ") + failure.text());
                        break;
                    }
                    if (!self)
                        co_return;
                    if (more.empty())
                        logLine(QStringLiteral("Brak dostępnych dalszych transakcji."));
                    const TradeList moreTop = topOf(more);
                    bridgeTop.insert(bridgeTop.end(), moreTop.begin(), moreTop.end());
                    more = pageOf(std::move(more));
                    lastPage = qsizetype(more.size());
                    ++bridged;
                    complete = lastPage < pageLimit;
                    merged = sharesARow(more);
                    bridge.insert(bridge.end(), std::make_move_iterator(more.begin()),
                                  std::make_move_iterator(more.end()));
                }
                if (!isSelected(strategy))
                    continue;
                if (merged)
                    head = std::move(bridge);
                else
                    gap = bridged == maximumGapPages && lastPage >= pageLimit;
                // Every page read is the top of the news, bridged or not.
                if (merged || gap)
                    top = std::move(bridgeTop);
            }
            showFirstPage(strategy, std::move(head), top, merged, complete, alert, gap);
        } catch (const varn::Failure &failure) {
            if (!self)
                co_return;
            logLine(QStringLiteral("Błąd podczas pobierania transakcji: ") + failure.text());
            // A new choice that failed shows the failure, never the cards of
            // the strategy chosen before under the new one's name. A failed
            // reload of the same strategy keeps its cards.
            if (isSelected(strategy) && !holdsPagesOf(strategy))
                showNoList();
            setStatus(Status::Failed);
        }
    } while (m_firstPageWanted && m_strategy && api);
}

void TradeListModel::showFirstPage(const StrategyRecord &strategy, TradeList head, const TradeList &top, bool merged,
                                   bool complete, bool alert, bool gap)
{
    // Only an answer to an announcement brings news. A list never loaded for
    // this strategy cannot tell which of its trades are new; one loaded and
    // empty can: all of them.
    TradeList added;
    if (alert && holdsPagesOf(strategy)) {
        // Records of a merged head below the last one the list held came up
        // from the next page: they are old, whatever the list had loaded.
        auto heldEnd = head.end();
        if (merged) {
            while (heldEnd != head.begin() &&
                   !records::newAmong(m_trades, TradeList(std::prev(heldEnd), heldEnd)).empty())
                --heldEnd;
        }
        added = records::newAmong(m_trades, TradeList(head.begin(), heldEnd));
    }
    if (isAllStrategies(strategy))
        emit allStrategiesPageLoaded(top);
    if (merged) {
        merge(std::move(head), complete);
    } else if (gap && holdsPagesOf(strategy)) {
        openGap(std::move(head));
    } else if (holdsPagesOf(strategy)) {
        // No record in common: the page stands for the list, but trades the feed
        // appended are the strategy's latest and stay.
        const size_t pageRows = head.size();
        TradeList rows = std::move(head);
        for (size_t row = 0; row < m_trades.size(); ++row) {
            if (m_live[row])
                rows.push_back(m_trades[row]);
        }
        replace(std::move(rows));
        std::fill(m_live.begin() + qsizetype(pageRows), m_live.end(), true);
        m_unseen->clear();
    } else {
        replace(std::move(head));
        m_unseen->clear();
        emit newListShown();
    }
    m_listOf = records::id(strategy);
    // The next page starts below the rows the pages brought, or in the gap.
    setTradeOffset(std::max(0, continuedRowCount() - pageLimit));
    setStatus(Status::Loaded);
    if (!m_firstPageWanted)
        showPendingTrade();
    if (!added.empty())
        emit tradesArrived(isAllStrategies(strategy) ? Json() : records::id(strategy), added);
}

QCoro::Task<> TradeListModel::loadMoreTradesTask(bool byUser)
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!m_strategy || !api)
        co_return;
    const StrategyRecord strategy = *m_strategy;
    // Raised before the request, so overlapping presses each ask for their own page.
    setTradeOffset(m_tradeOffset + pageLimit);
    const qint64 offset = m_tradeOffset;
    const quint64 ticket = m_nextTicket++;
    const bool wasLoadingMore = isLoadingMore();
    m_furtherAsked.emplace(ticket, offset);
    if (byUser)
        m_askedByUser.insert(offset);
    noteLoadingMore(wasLoadingMore);
    logLine(furtherPageLogLine(strategy, offset));
    try {
        TradeList page = co_await api->fetchTradesWithPagination(offset, requestedId(strategy));
        if (!self)
            co_return;
        if (!takeFurtherTicket(ticket, strategy))
            co_return;
        m_furtherHeld.emplace(offset, std::move(page));
        showFurtherPages();
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: ") + failure.text());
        if (!takeFurtherTicket(ticket, strategy))
            co_return;
        // The pages asked after this one would leave a hole where it belongs:
        // they go, and the next press asks for this page again.
        const bool wasLoadingMore = isLoadingMore();
        std::erase_if(m_furtherAsked, [offset](const auto &asked) { return asked.second > offset; });
        noteLoadingMore(wasLoadingMore);
        m_furtherHeld.erase(m_furtherHeld.upper_bound(offset), m_furtherHeld.end());
        setTradeOffset(offset - pageLimit);
        m_askedByUser.erase(m_askedByUser.lower_bound(offset), m_askedByUser.end());
        m_autoLoadHeld = true;
        showFurtherPages();
        emit moreTradesFailed(backend::failureReason(failure));
    }
}

bool TradeListModel::takeFurtherTicket(quint64 ticket, const StrategyRecord &strategy)
{
    const bool wasLoadingMore = isLoadingMore();
    if (!m_furtherAsked.erase(ticket))
        return false;
    noteLoadingMore(wasLoadingMore);
    // The page continues the list it was asked for, of the strategy it was
    // asked for; after a new choice or a reload that moved the offsets it
    // would show cards twice, or under another strategy's.
    if (isSelected(strategy) && holdsPagesOf(strategy))
        return true;
    forgetFurtherPages();
    return false;
}

void TradeListModel::showFurtherPages()
{
    qint64 firstAsked = std::numeric_limits<qint64>::max();
    for (const auto &[ticket, offset] : m_furtherAsked)
        firstAsked = std::min(firstAsked, offset);
    while (!m_furtherHeld.empty() && m_furtherHeld.begin()->first < firstAsked) {
        TradeList page = std::move(m_furtherHeld.begin()->second);
        const qint64 offset = m_furtherHeld.begin()->first;
        m_furtherHeld.erase(m_furtherHeld.begin());
        const bool byUser = m_askedByUser.erase(offset) > 0;
        if (page.empty()) {
            logLine(QStringLiteral("Brak dostępnych dalszych transakcji."));
            // Nothing more above the rows below the gap: no page will meet them.
            setGapAbove({});
            setEndReached(true);
            // The view says so under the last card; a press of the button hears it too.
            if (byUser)
                emit noMoreTrades();
        } else if (isGapOpen()) {
            fillGap(std::move(page));
        } else {
            setEndReached(false);
            append(std::move(page));
        }
    }
}

void TradeListModel::forgetFurtherPages()
{
    const bool wasLoadingMore = isLoadingMore();
    m_furtherAsked.clear();
    m_furtherHeld.clear();
    m_askedByUser.clear();
    noteLoadingMore(wasLoadingMore);
}

void TradeListModel::noteLoadingMore(bool before)
{
    if (isLoadingMore() != before)
        emit loadingMoreChanged();
}

void TradeListModel::follow(LiveFeed *feed)
{
    if (m_feed)
        m_feed->disconnect(this);
    m_feed = feed;
    connect(feed, &LiveFeed::messageReceived, this, &TradeListModel::handleLiveMessage);
    connect(feed, &LiveFeed::errorOccurred, this, &TradeListModel::handleLiveError);
    connect(feed, &LiveFeed::reopened, this, &TradeListModel::catchUp);
}

void TradeListModel::handleLiveMessage(const LiveMessage &message)
{
    logLine(QStringLiteral("Otrzymano wiadomość WebSocket: ") + wire::liveMessageText(message));
    wire::LiveItem item = wire::classifyLiveMessage(message);
    switch (item.kind) {
    case wire::LiveKind::Announcement:
        if (records::message(item.value) == QStringLiteral("new_trade"))
            m_alertOnNextPage = true;
        fetchTradesTask();
        break;
    case wire::LiveKind::Trade: {
        const int row = count();
        TradeList appended;
        appended.push_back(std::move(item.value));
        insertTrades(row, appended, true, QDateTime::currentMSecsSinceEpoch());
        m_unseen->rowsAdded(row, 1);
        emit tradesArrived(m_strategy && !m_allStrategies ? records::id(*m_strategy) : Json(), appended);
        break;
    }
    case wire::LiveKind::Unusable:
        logLine(QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: ") + item.error);
        break;
    }
}

void TradeListModel::handleLiveError(const QString &error)
{
    logLine(QStringLiteral("Błąd podczas odbierania danych WebSocket: ") + error);
}

void TradeListModel::catchUp()
{
    // Exactly what an announcement of a new trade does, through the same reload.
    m_alertOnNextPage = true;
    fetchTradesTask();
}

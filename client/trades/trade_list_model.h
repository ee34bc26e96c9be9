#pragma once

#include "backend/api_service.h"
#include "backend/records.h"
#include "backend/wire_format.h"
#include "trades/unseen_trades.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ApiService;
class LiveFeed;
class StrategyListModel;

// The trades of one strategy, one row per record, in display order, and how
// they get there: the first page (reloads coalesced), further pages on
// request, and what the live feed brings.
class TradeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(qint64 tradeOffset READ tradeOffset NOTIFY tradeOffsetChanged)
    Q_PROPERTY(int pageSize READ pageSize CONSTANT)
    Q_PROPERTY(UnseenTrades *unseen READ unseen CONSTANT)
    // A further page is on its way.
    Q_PROPERTY(bool loadingMore READ isLoadingMore NOTIFY loadingMoreChanged)
    // A further page came back empty: the list holds every trade there is, until it is loaded anew.
    Q_PROPERTY(bool endReached READ endReached NOTIFY endReachedChanged)
    // Between the newest pages and the ones loaded before an outage, trades
    // were not loaded: more came than a reload bridges. Further pages fill the
    // gap first ("Wczytaj" on its row, or "Załaduj więcej"), until they meet
    // the rows below it.
    Q_PROPERTY(bool gapOpen READ isGapOpen NOTIFY gapChanged)

public:
    enum Role
    {
        HasScreenshotRole = Qt::UserRole + 1,
        ScreenshotUrlRole,
        PositionTextRole,
        TimestampTextRole,
        // When the trade reached the list, or was changed, while it was open (ms
        // since the epoch), until its card was seen; 0 for trades that came
        // with a page and for cards seen since.
        ArrivedAtRole,
        // In the list of every strategy at once: the label of the trade's
        // strategy, as the selector shows it; empty in a strategy's own list.
        StrategyLabelRole,
        // The name of the trade's strategy, in either list: the selected
        // strategy's in its own list; empty where it is not known.
        StrategyNameRole,
        // The backend changed what the card shows since the list first had it.
        EditedRole,
        // "Dzisiaj", "Wczoraj" or the date, over the first row and where the
        // trade's day differs from the day of the row above; empty elsewhere,
        // and where either timestamp does not read as a date.
        DayHeaderRole,
        // Trades between this row and the one above were not loaded (gapOpen):
        // the row of the gap stands over this card.
        GapAboveRole,
    };

    // How the first page stands; the list shows a spinner only while it is Loading.
    enum class Status
    {
        Loading,
        Loaded,
        Failed,
        NoStrategy,
    };
    Q_ENUM(Status)

    static constexpr int pageLimit = ApiService::pageLimit;
    // How many further pages a reload fetches to reach the records it holds.
    static constexpr int maximumGapPages = 5;
    // The longest text a card shows, "…" included.
    static constexpr qsizetype maximumTextLength = 3000;
    // A text from the backend as a card (or an alert) shows it: cut to
    // maximumTextLength with "…", never in the middle of a character.
    static QString shortened(QString text);

    explicit TradeListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The trade at that row as the user copies it: the position, whole, and
    // its time on the next line; empty for a row that is not there.
    Q_INVOKABLE QString descriptionAt(int row) const;

    int count() const { return int(m_trades.size()); }
    const TradeList &trades() const { return m_trades; }
    Status status() const { return m_status; }
    qint64 tradeOffset() const { return m_tradeOffset; }
    int pageSize() const { return pageLimit; }
    UnseenTrades *unseen() const { return m_unseen; }
    bool isLoadingMore() const { return !m_furtherAsked.empty(); }
    bool endReached() const { return m_endReached; }
    bool isGapOpen() const { return !m_gapAbove.empty(); }
    // The first row below the gap, -1 while there is none.
    int gapRow() const;

    // Where the pages come from, whose trades they are, and who hears of new ones.
    void setApiService(ApiService *api);
    // The strategy whose trades are listed; the next load asks for its pages.
    void setStrategy(std::optional<StrategyRecord> strategy);
    // The trades of every strategy the user may see, newest first.
    void setAllStrategies();
    bool showsAllStrategies() const { return m_allStrategies; }
    // Labels the cards of the combined list.
    void setStrategyNames(StrategyListModel *strategies);
    // Brings that trade into view, tinted as an arrival: now if the list holds
    // it, else once the first page that is on its way brings it.
    void showTrade(const std::string &identity);
    // The same for a trade an alert told of. When the list then shows that it
    // no longer has the trade where it would be, shownTradeMissing() says so.
    void showTrade(const TradeRecord &trade);

    // Loading. Each runs as the coroutine of the same name with "Task"
    // appended; they are started and left to run, never awaited.
    // The first page, again: after a failed one, a new choice or news from the feed.
    Q_INVOKABLE void fetchTrades();
    // The page after the last one asked for: "Załaduj więcej".
    Q_INVOKABLE void loadMoreTrades();
    // The end of the list came into view: the next page loads by itself,
    // one at a time, unless the end is known or the last page failed (then
    // "Załaduj więcej" asks again).
    Q_INVOKABLE void endShown();
    // The strategy is gone: no rows, and the list asks for a choice.
    void clear();
    // The card of row has been seen: it is no longer shown as new.
    Q_INVOKABLE void markSeen(int row);

    // Live updates: one connection for the list's life, which hears every later
    // connection of the feed too.
    void follow(LiveFeed *feed);
    void handleLiveMessage(const LiveMessage &message);
    void handleLiveError(const QString &error);
    // The feed is open again after a gap: trades may have been announced meanwhile.
    void catchUp();

    // A new first page takes the rows' places in the view, so the view keeps
    // its scroll position; later pages and live trades are inserted at the end.
    void replace(TradeList trades);
    void append(TradeList trades);
    // A new top of the list, newest first: its records take the place of the
    // ones it overlaps, records it no longer holds above the overlap go, and
    // everything below stays. False, changing nothing, when it shares no record
    // with the rows that came from pages. A complete head, shorter than a page
    // at its end, is all the backend has: rows from pages below it go too.
    bool merge(TradeList head, bool complete = false);
    // The rows that came from pages, not from the feed: where the next page starts.
    int pageRowCount() const;
    // The local day of a trade whose timestamp begins with a date ("2026-12-15 14:32:05",
    // ISO 8601 with or without a zone); none for any other text.
    static std::optional<QDate> dayOf(const TradeRecord &trade);
    // The moment of a trade whose timestamp is a date and a time ("2026-12-15
    // 14:32:05", ISO 8601 with or without a zone); none for any other text.
    static std::optional<QDateTime> timeOf(const TradeRecord &trade);
    // How a day header names the day, seen from today.
    static QString dayLabel(QDate day, QDate today);

signals:
    void countChanged();
    void statusChanged();
    void endReachedChanged();
    void tradeOffsetChanged();
    void loadingMoreChanged();
    void gapChanged();
    // The first page of a list the rows did not hold (another strategy) took
    // their places: it opens at its top, not where the last one was read.
    void newListShown();
    // A further page the user asked for came back empty.
    void noMoreTrades();
    // A further page could not be loaded; the next "Załaduj więcej" asks for it again.
    // reason: what went wrong, in the user's words (backend::failureReason).
    void moreTradesFailed(const QString &reason);
    // Trades that reached the list just now, live or through a reload, that it
    // did not hold before; whoever alerts the user decides what to do with them.
    // listStrategyId: the "id" of the list's strategy, null for the combined list.
    void tradesArrived(const Json &listStrategyId, const TradeList &trades);
    // A first page of the combined list landed, with the further pages that
    // bridged it to the rows held: what the backend has at its top now, each
    // page at most pageLimit long.
    void allStrategiesPageLoaded(const TradeList &page);
    // The view brings that row into view (showTrade()).
    void tradeShown(int row);
    // The trade showTrade() asked for is not in the list, though the rows
    // loaded reach past its time: it was deleted.
    void shownTradeMissing();
    // A reload found these trades gone from where the backend had them:
    // deleted, not merely pushed down a page. By records::identityOf().
    void tradesDeleted(const std::vector<std::string> &identities);

private:
    QCoro::Task<> fetchTradesTask();
    QCoro::Task<> loadMoreTradesTask(bool byUser);
    void setEndReached(bool reached);
    // No rows, of no strategy's pages: the next first page opens a new list.
    void showNoList();

    void setStatus(Status status);
    void setTradeOffset(qint64 offset);
    // The id a request names: none for the combined list.
    std::optional<qint64> requestedId(const StrategyRecord &strategy) const;
    QString firstPageLogLine(const StrategyRecord &strategy, qint64 offset) const;
    QString furtherPageLogLine(const StrategyRecord &strategy, qint64 offset) const;
    bool isAllStrategies(const StrategyRecord &strategy) const;
    void showPendingTrade();
    void labelsChanged();

    // One row each: was it appended by the feed rather than brought by a page.
    void insertTrades(int row, TradeList trades, bool live, qint64 arrivedAt = 0);
    void removeTrades(int first, int last);
    // Whether the rows belong to that strategy's pages.
    bool holdsPagesOf(const StrategyRecord &strategy) const;
    bool isSelected(const StrategyRecord &strategy) const;
    // Whether a further page that came back still fits the list; either way it
    // is no longer on its way.
    bool takeFurtherTicket(quint64 ticket, const StrategyRecord &strategy);
    // Further pages join the list in the order of their offsets: each one
    // waits for the pages asked before it.
    void showFurtherPages();
    // The offsets under the rows moved: further pages on their way no longer fit.
    void forgetFurtherPages();
    // Tells whoever waits for a further page when none is on its way any more, or one is again.
    void noteLoadingMore(bool before);
    // The first page landed, merged or in place of the list.
    // top: the pages as they count for news, each at most a page long.
    void showFirstPage(const StrategyRecord &strategy, TradeList head, const TradeList &top, bool merged, bool complete,
                       bool alert, bool gap);
    // A row's header depends on the row above: after rows came, went or
    // moved, or a timestamp changed, the headers are read again.
    void dayHeadersMayHaveChanged(const QList<int> &roles = {});
    // A reload that no page bridged to the rows held: its page goes on top,
    // the rows stay below, the gap between them.
    void openGap(TradeList head);
    // A further page while the gap is open: its trades go into the gap, and
    // where they meet the rows below it, it closes.
    void fillGap(TradeList page);
    void setGapAbove(std::string identity);
    // The rows a further page continues: those above the gap while it is open.
    int continuedRowCount() const;
    // While merge() moves rows, the headers are told once it has ended.
    int m_dayHeadersHeld = 0;
    bool m_dayHeadersPending = false;

    TradeList m_trades;
    std::vector<bool> m_live;
    std::vector<qint64> m_arrivedAt;
    std::vector<bool> m_edited;
    qint64 m_tradeOffset = 0;
    // The strategy whose pages the rows are ("id" as received), none before the first one.
    std::optional<Json> m_listOf;
    // Further pages on their way, by ticket, with the offset each asked for,
    // and the pages that came before one asked earlier did, by offset. A page
    // whose ticket is gone no longer fits the list and is dropped.
    std::map<quint64, qint64> m_furtherAsked;
    std::map<qint64, TradeList> m_furtherHeld;
    // The offsets of further pages that the user asked for, not the view.
    std::set<qint64> m_askedByUser;
    bool m_endReached = false;
    // The identity of the first row below the gap; empty while there is none.
    std::string m_gapAbove;
    // A further page failed: the view asks for none by itself until the user does.
    bool m_autoLoadHeld = false;
    quint64 m_nextTicket = 0;
    Status m_status = Status::Loading;
    UnseenTrades *m_unseen;

    QPointer<ApiService> m_apiService;
    std::optional<StrategyRecord> m_strategy;
    QPointer<StrategyListModel> m_strategyNames;
    QPointer<LiveFeed> m_feed;
    // The list is the combined one; m_strategy then holds allStrategiesRecord().
    bool m_allStrategies = false;
    // A trade to bring into view once a first page brings it.
    std::string m_pendingShow;
    // Its time, when the alert's record had a readable one.
    std::optional<QDateTime> m_pendingShowTime;

    // A first page is on its way; another reload was asked for meanwhile.
    bool m_firstPageLoading = false;
    bool m_firstPageWanted = false;
    // The next first page to start answers an announcement of new trades of
    // the selected strategy: the ones it brings that the list did not hold are
    // alerted. Each request takes it as it starts, so an announcement made
    // while one loads belongs to the one after.
    bool m_alertOnNextPage = false;
};

#pragma once

#include "backend/records.h"
#include "backend/wire_format.h"
#include "trades/seen_trades.h"
#include "trades/trade_alerts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class ApiService;
class LiveFeed;
class StrategyListModel;

// Which trades are new in any strategy the user may see, whichever one the
// list shows: it reads the top of the combined feed after each announcement
// of a new trade (and after a gap in the live link), takes the trades the
// lists themselves saw arrive, counts the new ones as unread in their
// strategies' entries and hands them on for an alert, each trade once.
//
// While the list shows every strategy, its own first pages are the top of the
// combined feed, and this asks for none of its own.
//
// It works only while the user follows every strategy (setEnabled), and asks
// for nothing before the strategies were read: until then it cannot tell
// whose trades it would count.
//
// Across runs it keeps, per user, the newest trade seen in each strategy (a
// digest of its identity, nothing of the trade itself, under
// "newestSeenTrades/" + user id + "/" + strategy id): the first top read after
// a start counts what is newer as unread.
class CombinedFeed : public QObject
{
    Q_OBJECT

public:
    // Trades remembered as seen; the oldest are forgotten past this.
    static constexpr size_t rememberedTrades = SeenTrades::capacity;
    // Strategies not listed that one reading of the strategies is asked for;
    // trades of any further one are counted nowhere.
    static constexpr size_t strategiesAskedForAtMost = 1000;
    static inline const QString newestSeenGroup = QStringLiteral("newestSeenTrades");

    explicit CombinedFeed(QObject *parent = nullptr);

    void setApiService(ApiService *api);
    // Where the counts go and where the trades' strategies are looked up.
    void setStrategies(StrategyListModel *strategies);
    // Announcements and the feed's reopening, for the screen's life.
    void follow(LiveFeed *feed);
    // Whose newest trades are kept; they are read at once.
    void setUserId(std::optional<qint64> userId);

    // Following every strategy, switched by the user. Off, it makes no request
    // and counts nothing, and what it counted is forgotten; on again, it reads
    // the top as it stands, where news starts anew.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // What the user has open: a strategy (its "id"), every strategy, or
    // nothing. Its count goes to 0, and trades arriving there are not unread.
    void setOpen(const Json &strategyId);
    void setAllOpen();

    // Reads the combined feed's top as it stands: nothing there is news, but
    // what is newer than the newest trades kept from the last run. Waits for
    // the strategies, when they have not been read yet.
    void start();
    // The top of the combined feed again, coalesced with reloads under way.
    void reload() { reloadTask(); }

    // The combined list's first page (with what bridged it to its rows).
    void takePage(const TradeList &page);
    // Trades a list saw arrive; listStrategyId names the strategy of those
    // that name none.
    void takeArrivals(const Json &listStrategyId, const TradeList &trades);
    // The strategies were read again (read: with success, or not): held
    // trades of strategies that are listed now are counted, the others nowhere.
    void strategiesSettled(bool read);

    const SeenTrades &seen() const { return m_seen; }

signals:
    // New trades, in their order, for the alerts.
    void tradesArrived(const TradeArrivals &arrivals);
    // A trade names a strategy that is not listed: read the strategies again.
    void strategiesWanted();

private:
    using Arrivals = std::vector<std::pair<Json, TradeRecord>>;

    QCoro::Task<> reloadTask();
    QCoro::Task<> loadMarksTask();
    QCoro::Task<> storeMarksTask();
    void handleLiveMessage(const LiveMessage &message);
    // A reading of the top is over: its news counted, its trades remembered.
    void takeReading(const TopReading &reading);
    TopReading newReading() const;
    // The newest trade of each strategy among these (newest first) is kept.
    void noteNewest(const TradeList &trades, const Json &listStrategyId = Json());
    void arrived(const Arrivals &trades, bool held = false);
    void count(const Arrivals &ready, bool alert);

    QPointer<ApiService> m_apiService;
    QPointer<StrategyListModel> m_strategies;
    QPointer<LiveFeed> m_feed;

    SeenTrades m_seen;
    // A first combined page was read: from then on, what is not known is new.
    bool m_hasTop = false;

    Json m_openStrategy;
    bool m_allOpen = false;

    bool m_enabled = false;
    bool m_started = false;
    bool m_strategiesRead = false;

    bool m_loading = false;
    bool m_wanted = false;

    // Trades of strategies not listed, held until the strategies are read
    // again; each such strategy makes one reading at most.
    Arrivals m_held;
    std::unordered_set<std::string> m_strategiesAskedFor;

    // The newest trade seen in each strategy, by strategy key, as kept for
    // the user; the ones changed since they were last stored.
    std::optional<qint64> m_userId;
    TopReading::Marks m_marks;
    bool m_marksLoaded = false;
    std::set<std::string> m_marksChanged;
    bool m_storingMarks = false;
    // A first page of the combined list that came before the marks were read.
    std::optional<TradeList> m_pageBeforeMarks;
    bool m_startWanted = false;
};

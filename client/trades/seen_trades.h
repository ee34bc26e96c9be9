#pragma once

#include "backend/records.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The trades of every strategy that the client has seen, by their identity
// (records::identityOf), and how each was seen: in a page of the combined
// feed, or arriving in a list. Only a trade seen in a page marks where news
// ends when the top is read again: one a list saw arrive may sit above trades
// of other strategies that are new all the same. Bounded: the oldest are
// forgotten past capacity, and an identity is never longer than
// records::maxIdentityLength.
class SeenTrades
{
public:
    static constexpr size_t capacity = 20000;

    bool knows(const std::string &identity) const { return m_seen.contains(identity); }
    bool wasInPage(const std::string &identity) const;
    // Returns whether it was not known before.
    bool rememberArrived(const std::string &identity);
    void rememberInPage(const std::string &identity);
    size_t size() const { return m_seen.size(); }

private:
    void add(const std::string &identity, bool inPage);

    std::unordered_map<std::string, bool> m_seen;
    std::deque<std::string> m_order;
};

// One reading of the combined feed's top: its first page and, when all of it
// is news, the pages after it, down to a trade seen in a page before, at most
// maxPages in all. Each trade counts once however many pages bring it (a trade
// in the first page moves into the second as trades arrive between the two
// requests; a backend that ignores the offset sends the same page again), and
// of a page longer than pageLimit only the first pageLimit trades count.
//
// Without a top read before, nothing is news, unless the strategies' newest
// trades of an earlier run are given (setMarks): then a trade above its
// strategy's mark is news, and the reading goes on until every mark is passed.
class TopReading
{
public:
    // Strategy key (records::strategyKey) to the mark of its newest trade seen.
    using Marks = std::map<std::string, qint64>;
    // A trade's mark: a digest of its identity, all that is kept of it across runs.
    static qint64 markOf(const std::string &identity);

    TopReading(const SeenTrades &seen, bool hasTop, int pageLimit, int maxPages);
    void setMarks(Marks marks);

    // Takes the next page; true while the page after it should be read too.
    bool take(const TradeList &page);
    // The news, newest first, each once.
    const TradeList &fresh() const { return m_fresh; }
    // Every trade read, each once, newest first.
    const std::vector<std::string> &identities() const { return m_order; }
    const TradeList &trades() const { return m_trades; }
    // The reading stopped at its bound before it reached what was seen.
    bool pastBound() const { return m_pastBound; }
    int pagesRead() const { return m_pages; }

private:
    bool wantsMore(qsizetype pageSize, int added);

    const SeenTrades &m_seen;
    const bool m_hasTop;
    const int m_pageLimit;
    const int m_maxPages;
    Marks m_marks;
    std::unordered_set<std::string> m_passed; // strategies whose mark was read
    std::unordered_set<std::string> m_read;
    std::vector<std::string> m_order;
    TradeList m_trades;
    TradeList m_fresh;
    bool m_reached = false;
    bool m_pastBound = false;
    int m_pages = 0;
};

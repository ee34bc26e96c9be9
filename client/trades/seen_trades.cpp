#include "trades/seen_trades.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

bool SeenTrades::wasInPage(const std::string &identity) const
{
    const auto found = m_seen.find(identity);
    return found != m_seen.end() && found->second;
}

bool SeenTrades::rememberArrived(const std::string &identity)
{
    if (knows(identity))
        return false;
    add(identity, false);
    return true;
}

void SeenTrades::rememberInPage(const std::string &identity)
{
    const auto found = m_seen.find(identity);
    if (found != m_seen.end()) {
        found->second = true;
        return;
    }
    add(identity, true);
}

void SeenTrades::add(const std::string &identity, bool inPage)
{
    m_seen.emplace(identity, inPage);
    m_order.push_back(identity);
    while (m_order.size() > capacity) {
        m_seen.erase(m_order.front());
        m_order.pop_front();
    }
}

TopReading::TopReading(const SeenTrades &seen, bool hasTop, int pageLimit, int maxPages)
    : m_seen(seen)
    , m_hasTop(hasTop)
    , m_pageLimit(std::max(1, pageLimit))
    , m_maxPages(std::max(1, maxPages))
{}

qint64 TopReading::markOf(const std::string &identity)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(identity.data(), qsizetype(identity.size())),
                                                       QCryptographicHash::Sha256);
    qint64 mark = 0;
    std::memcpy(&mark, digest.constData(), sizeof mark);
    return mark;
}

void TopReading::setMarks(Marks marks)
{
    m_marks = std::move(marks);
}

bool TopReading::take(const TradeList &page)
{
    ++m_pages;
    // A page is never longer than the limit asked for; what a backend sends
    // beyond it is not read.
    const auto end = page.begin() + std::min<qsizetype>(qsizetype(page.size()), m_pageLimit);
    int added = 0;
    for (auto it = page.begin(); it != end; ++it) {
        const TradeRecord &trade = *it;
        std::string identity = records::identityOf(trade);
        if (!m_read.insert(identity).second)
            continue; // counted once per reading
        ++added;
        bool isNew = false;
        if (m_hasTop) {
            if (m_reached) {
                // Below a trade seen before: older, though it may be unknown (it
                // moved up as a trade above it was deleted).
            } else if (m_seen.wasInPage(identity)) {
                m_reached = true;
            } else {
                isNew = !m_seen.knows(identity);
            }
        } else if (!m_marks.empty()) {
            const std::optional<std::string> key = records::strategyKey(records::strategyId(trade));
            const auto mark = key ? m_marks.find(*key) : m_marks.end();
            if (mark != m_marks.end() && !m_passed.contains(mark->first)) {
                if (mark->second == markOf(identity))
                    m_passed.insert(mark->first);
                else
                    isNew = !m_seen.knows(identity);
            }
        }
        if (isNew)
            m_fresh.push_back(trade);
        m_order.push_back(std::move(identity));
        m_trades.push_back(trade);
    }
    return wantsMore(qsizetype(page.size()), added);
}

bool TopReading::wantsMore(qsizetype pageSize, int added)
{
    if (pageSize < m_pageLimit || added == 0)
        return false; // the end of the feed, or a page that brings nothing more
    bool searching = false;
    if (m_hasTop)
        searching = !m_reached;
    else if (!m_marks.empty())
        searching = m_passed.size() < m_marks.size();
    if (!searching)
        return false;
    if (m_pages >= m_maxPages) {
        m_pastBound = true;
        return false;
    }
    return true;
}

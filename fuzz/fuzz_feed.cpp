// libFuzzer target over what decides which trades of every strategy are news:
// pages of the combined feed read as the client reads them (answer bodies
// through the wire format), the readings they make up, and live trades that
// a list saw arrive, in any order. Whatever the backend sends, every trade is
// news at most once, no reading goes past its bound, and what is remembered
// stays bounded in size.
//
// Input layout: parts separated by a newline, each led by one byte:
//   'p': the body of a page (a GET /trades answer); consecutive pages make one
//        reading, which takes them as long as it asks for the next one
//   'a': a live message (text) that a list appended, if it is a trade
//   'm': marks for the next first reading: a JSON object, strategy id to trade id
//   anything else ends the reading under way

#include "backend/records.h"
#include "backend/wire_format.h"
#include "base/failure.h"
#include "trades/seen_trades.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_set>

namespace {

constexpr int pageLimit = 10;
constexpr int maxPages = 6;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Feed
{
    SeenTrades seen;
    bool hasTop = false;
    TopReading::Marks marks;
    std::optional<TopReading> reading;
    bool readingWantsMore = true;
    // Every trade ever reported as news: none twice.
    std::unordered_set<std::string> reported;

    void report(const TradeRecord &trade)
    {
        const std::string identity = records::identityOf(trade);
        check(identity.size() <= records::maxIdentityLength);
        check(reported.insert(identity).second);
    }

    void endReading()
    {
        if (!reading)
            return;
        check(reading->pagesRead() <= maxPages);
        check(reading->fresh().size() <= size_t(pageLimit * maxPages));
        check(reading->trades().size() == reading->identities().size());
        std::unordered_set<std::string> read(reading->identities().begin(), reading->identities().end());
        check(read.size() == reading->identities().size()); // each trade once
        for (const TradeRecord &trade : reading->fresh()) {
            check(read.contains(records::identityOf(trade)));
            // As the combined feed does: one a list brought meanwhile is no news.
            if (!seen.knows(records::identityOf(trade)))
                report(trade);
        }
        for (const std::string &identity : reading->identities())
            seen.rememberInPage(identity);
        hasTop = true;
        reading.reset();
    }

    void page(const QByteArray &body)
    {
        if (reading && !readingWantsMore)
            endReading();
        if (!reading) {
            reading.emplace(seen, hasTop, pageLimit, maxPages);
            if (!hasTop)
                reading->setMarks(marks);
            readingWantsMore = true;
        }
        TradeList trades;
        try {
            trades = wire::parseRecordList(body, "application/json", records::tradesList);
        } catch (const varn::Failure &) {
            return; // a failed request: the reading waits for the next page
        }
        readingWantsMore = reading->take(trades);
        check(!readingWantsMore || qsizetype(trades.size()) >= pageLimit);
    }

    void arrival(const QByteArray &text)
    {
        const wire::LiveItem item = wire::classifyLiveMessage(LiveMessage(QString::fromUtf8(text)));
        if (item.kind != wire::LiveKind::Trade)
            return;
        if (seen.rememberArrived(records::identityOf(item.value)))
            report(item.value);
        check(seen.size() <= SeenTrades::capacity);
    }

    void setMarks(const QByteArray &text)
    {
        try {
            const Json object = records::parse(text);
            if (!object.is_object())
                return;
            marks.clear();
            for (const auto &[strategy, trade] : object.items()) {
                Json tradeRecord;
                tradeRecord["id"] = trade;
                marks.emplace(strategy, TopReading::markOf(records::identityOf(tradeRecord)));
            }
        } catch (const varn::Failure &) {
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Feed feed;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &part : input.split('\n')) {
        if (part.isEmpty()) {
            feed.endReading();
            continue;
        }
        const QByteArray rest = part.mid(1);
        switch (part.at(0)) {
        case 'p':
            feed.page(rest);
            break;
        case 'a':
            feed.arrival(rest);
            break;
        case 'm':
            feed.setMarks(rest);
            break;
        default:
            feed.endReading();
            break;
        }
    }
    feed.endReading();
    return 0;
}

// libFuzzer target over everything the client reads from the backend before
// any screen sees it: answer bodies in any charset, the record lists in them,
// and the messages of the live feed; then every record written out as a card
// writes it, which is where deep nesting would overflow the stack.
//
// Input layout: the first byte picks what is read, the rest is the data.
//   0: an answer: the Content-Type up to the first newline, then the body
//   1: a live text message (the bytes as UTF-8)
//   2: a live binary message

#include "backend/records.h"
#include "backend/wire_format.h"
#include "base/failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The texts a card shows for a trade.
void showOnCard(const Json &record)
{
    records::position(record);
    records::timestamp(record);
    records::screenshot(record);
}

void readAnswer(const QByteArray &data, bool trades)
{
    const qsizetype newline = data.indexOf('\n');
    const QByteArray contentType = newline < 0 ? QByteArray() : data.left(newline);
    const QByteArray body = newline < 0 ? data : data.mid(newline + 1);
    wire::charsetOf(contentType);
    try {
        const std::vector<Json> list =
            wire::parseRecordList(body, contentType, trades ? records::tradesList : records::strategiesList);
        for (const Json &record : list) {
            check(record.is_object());
            showOnCard(record);
        }
    } catch (const varn::ClientException &e) {
        check(e.message() == QStringLiteral("Unerwartetes Datenformat erhalten"));
    } catch (const varn::Failure &e) {
        check(!e.text().isEmpty());
    }
}

void readLiveMessage(const LiveMessage &message)
{
    const wire::LiveItem item = wire::classifyLiveMessage(message);
    switch (item.kind) {
    case wire::LiveKind::Announcement:
    case wire::LiveKind::Trade:
        check(item.value.is_object() && item.error.isEmpty());
        check(std::holds_alternative<QString>(message));
        showOnCard(item.value);
        break;
    case wire::LiveKind::Unusable:
        check(!item.error.isEmpty());
        break;
    }
    wire::liveMessageText(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        readAnswer(rest, data[0] & 0x80);
        break;
    case 1:
        readLiveMessage(LiveMessage(QString::fromUtf8(rest)));
        break;
    case 2:
        readLiveMessage(LiveMessage(rest));
        break;
    }
    return 0;
}

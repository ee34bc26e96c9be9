// libFuzzer target over what the demo backend reads from a client before any
// route sees it: the framing of requests on a connection (heads, bodies,
// upgrades, refusals) and the JSON bodies.
//
// Input layout: the first byte picks what is read, the rest is the data.
//   0: the bytes of a connection; the second byte sets how they are split
//      into arrivals, which must not change what the framing finds
//   1: a request body

#include "json.h"
#include "request_framer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Small limits, so that inputs of a few KB reach the refusals too.
constexpr qsizetype kMaxHead = 512;
constexpr qsizetype kMaxBody = 1024;

struct Outcome
{
    std::vector<demo::RequestFramer::Step> steps;
    bool midRequest = false;
    bool finished = false;
};

Outcome frame(const QByteArray &stream, qsizetype chunk)
{
    demo::RequestFramer framer(kMaxHead, kMaxBody);
    Outcome outcome;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        for (auto &step : framer.feed(stream.mid(at, chunk)))
            outcome.steps.push_back(std::move(step));
    }
    outcome.midRequest = framer.midRequest();
    outcome.finished = framer.finished();
    return outcome;
}

void readConnection(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    const qsizetype chunk = 1 + quint8(data[0]) % 16;
    const QByteArray stream = data.mid(1);
    const Outcome whole = frame(stream, qMax<qsizetype>(1, stream.size()));
    const Outcome pieces = frame(stream, chunk);
    check(whole.steps.size() == pieces.steps.size());
    check(whole.finished == pieces.finished);
    check(whole.midRequest == pieces.midRequest);
    for (std::size_t i = 0; i < whole.steps.size(); ++i) {
        const auto &a = whole.steps[i];
        const auto &b = pieces.steps[i];
        check(a.kind == b.kind && a.status == b.status && a.head.method == b.head.method &&
              a.head.target == b.head.target && a.head.headers == b.head.headers);
        // Only the last step may end the framing.
        check(a.kind == demo::RequestFramer::Step::Kind::Request || i + 1 == whole.steps.size());
        if (a.kind == demo::RequestFramer::Step::Kind::Refuse)
            check(a.status >= 400 && a.status < 500 && !a.message.isEmpty());
        else
            check(a.head.target.startsWith('/') && !a.head.method.isEmpty());
        a.head.path();
    }
}

void readBody(const QByteArray &data)
{
    const std::optional<demo::Json> body = demo::parseBody(data);
    if (!body)
        return;
    // What the routes read of a body, and the answer that may echo it.
    if (body->is_object()) {
        for (const char *key : {"username", "password", "name", "description", "is_public"}) {
            const demo::Json value = body->value(key, demo::Json());
            if (value.is_string())
                demo::toQString(value);
            if (value.is_number_integer())
                value.get<qint64>();
        }
    }
    const QByteArray again = demo::toBytes(*body);
    check(demo::parseBody(again).has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray data(reinterpret_cast<const char *>(bytes) + 1, qsizetype(size - 1));
    switch (bytes[0] % 2) {
    case 0:
        readConnection(data);
        break;
    case 1:
        readBody(data);
        break;
    }
    return 0;
}

/*
 * Cuts a connection's byte stream into request heads and skipped bodies. feed() buffers bytes
 * until an empty line ends a head, parseRequestHead() splits it up, and admit() decides from the
 * headers whether a body follows, the connection leaves HTTP, or it is refused. What follows a
 * head goes round feed()'s loop again, so one call can return several steps.
 */
#include "request_framer.h"

namespace demo {

namespace {

bool isDigits(const QByteArray &text)
{
    // Eighteen digits fit in a qint64, so the later toLongLong() cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

RequestFramer::Step refusal(const RequestHead &head, int status, const char *message)
{
    return {RequestFramer::Step::Kind::Refuse, head, status, message};
}

} // namespace

QByteArray RequestHead::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int RequestHead::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

QByteArray RequestHead::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

std::optional<RequestHead> parseRequestHead(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    RequestHead head;
    head.method = requestLine[0];
    head.target = requestLine[1];
    if (head.method.isEmpty() || !head.target.startsWith('/'))
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // Rejects a line without a colon and one with an empty name. Only the first colon splits,
        // so "Host: a:80" keeps "a:80" as its value.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

std::vector<RequestFramer::Step> RequestFramer::feed(QByteArray data)
{
    std::vector<Step> steps;
    while (!data.isEmpty() && m_state != State::Finished) {
        if (m_state == State::Body) {
            // With 10 body bytes left and 25 arrived, 10 are dropped here and the other 15 begin
            // the next head.
            const qsizetype taken = qsizetype(qMin<qint64>(m_bodyLeft, data.size()));
            m_bodyLeft -= taken;
            data.remove(0, taken);
            if (m_bodyLeft == 0)
                m_state = State::Head;
            continue;
        }
        // A new head starts, so a refusal before it is parsed must not carry the previous
        // request's head.
        if (m_head.isEmpty())
            m_current = {};
        // Up to three bytes of the terminator may have come with earlier data. With 100 bytes
        // buffered, the search resumes at 97 rather than rescanning everything.
        qsizetype searchFrom = qMax<qsizetype>(0, m_head.size() - 3);
        m_head += data;
        data.clear();
        // Empty lines between requests are allowed and mean nothing, even
        // when one arrives split between its CR and its LF.
        if (m_head.startsWith("\r\n")) {
            qsizetype blank = 0;
            while (m_head.mid(blank, 2) == "\r\n")
                blank += 2;
            m_head.remove(0, blank);
            searchFrom = 0;
        }
        if (m_head.isEmpty() || m_head == "\r")
            break;
        const qsizetype end = m_head.indexOf("\r\n\r\n", searchFrom);
        // The limit includes the four terminator bytes, and it also applies to a head that arrived
        // complete: with a limit of 100, an end at 97 is refused. A shorter unfinished head stays
        // buffered for the next call.
        if (end < 0 || end + 4 > m_maxHeadBytes) {
            if (m_head.size() > m_maxHeadBytes) {
                m_state = State::Finished;
                m_head.clear();
                steps.push_back(refusal(m_current, 431, "request head too large"));
            }
            break;
        }
        data = m_head.mid(end + 4);
        const QByteArray headBytes = m_head.left(end);
        m_head.clear();
        const std::optional<RequestHead> head = parseRequestHead(headBytes);
        if (!head) {
            m_state = State::Finished;
            steps.push_back(refusal(m_current, 400, "malformed request"));
            break;
        }
        m_current = *head;
        if (std::optional<Step> step = admit())
            steps.push_back(std::move(*step));
    }
    return steps;
}

std::optional<RequestFramer::Step> RequestFramer::admit()
{
    if (m_current.header("upgrade").toLower().contains("websocket")) {
        m_state = State::Finished;
        return Step{Step::Kind::Upgrade, m_current, 0, {}};
    }
    // Body bytes are counted only by Content-Length, so with another framing the start of the next
    // head would be unknown.
    if (!m_current.header("transfer-encoding").isEmpty()) {
        m_state = State::Finished;
        return refusal(m_current, 411, "a body needs a Content-Length");
    }
    const int lengths = m_current.headerCount("content-length");
    if (lengths == 0) {
        m_state = State::Head;
        return Step{Step::Kind::Request, m_current, 0, {}};
    }
    const QByteArray length = m_current.header("content-length");
    // Repeated lengths are refused even when they agree.
    if (lengths > 1 || !isDigits(length)) {
        m_state = State::Finished;
        return refusal(m_current, 400, "invalid Content-Length");
    }
    m_bodyLeft = length.toLongLong();
    if (m_bodyLeft > m_maxBodyBytes) {
        m_state = State::Finished;
        return refusal(m_current, 413, "request body too large");
    }
    // A length of 0 goes straight back to Head, so midRequest() does not report a body that will
    // never arrive.
    m_state = m_bodyLeft > 0 ? State::Body : State::Head;
    return Step{Step::Kind::Request, m_current, 0, {}};
}

} // namespace demo

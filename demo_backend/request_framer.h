#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>
#include <vector>

namespace demo {

// The start of one HTTP request, as the client sent it.
struct RequestHead
{
    QByteArray method;
    QByteArray target; // path and query, still percent-encoded
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first value of the header (case-insensitive name), empty when absent.
    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    // The target without its query, still encoded: safe to log, never holds a token.
    QByteArray path() const;
};

// A head's bytes up to, not including, the empty line; none when malformed.
std::optional<RequestHead> parseRequestHead(const QByteArray &bytes);

// Follows the requests on one connection through the bytes as they arrive:
// where each head ends, how long its body is, and whether the connection
// must be refused or taken over as a WebSocket. It only looks; the bytes
// themselves stay where they are for QHttpServer to read.
class RequestFramer
{
public:
    struct Step
    {
        enum class Kind
        {
            Request, // an ordinary request's head is in; its body (if any) follows
            Upgrade, // a WebSocket handshake: the connection leaves HTTP
            Refuse,  // the connection must be answered with status and closed
        };
        Kind kind = Kind::Request;
        RequestHead head;
        int status = 0;
        QByteArray message;
    };

    RequestFramer(qsizetype maxHeadBytes, qsizetype maxBodyBytes)
        : m_maxHeadBytes(maxHeadBytes)
        , m_maxBodyBytes(maxBodyBytes)
    {}

    // Takes the newly arrived bytes and returns the steps they complete, in
    // order. An Upgrade or Refuse step is the last one ever: later bytes are
    // no longer looked at.
    std::vector<Step> feed(QByteArray data);

    // Part of a request is in, but not all of it.
    bool midRequest() const { return m_state == State::Body || !m_head.isEmpty(); }
    bool finished() const { return m_state == State::Finished; }
    // The head of the request now in progress (or last refused), possibly empty.
    const RequestHead &current() const { return m_current; }

private:
    enum class State
    {
        Head,
        Body,
        Finished,
    };

    std::optional<Step> admit();

    qsizetype m_maxHeadBytes;
    qsizetype m_maxBodyBytes;
    State m_state = State::Head;
    QByteArray m_head;
    RequestHead m_current;
    qint64 m_bodyLeft = 0;
};

} // namespace demo

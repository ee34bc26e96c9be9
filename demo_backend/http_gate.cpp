#include "http_gate.h"

#include "json.h"
#include "log.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace demo {

namespace {

// How long a refused connection keeps swallowing what the client still sends,
// so that the client reads the refusal instead of a reset connection.
constexpr int kDrainMilliseconds = 2000;
constexpr qint64 kMaxDrainBytes = 64 * 1024 * 1024;

bool isDigits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<RequestHead> parseHead(const QByteArray &bytes)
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
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

// Watches one connection's requests as they arrive. It is connected to
// readyRead before QHttpServer is, so it sees each piece of data first, and
// QHttpServer reads everything available each time, so what is available when
// this runs is exactly the new data.
class ConnectionWatch : public QObject
{
public:
    ConnectionWatch(QTcpSocket *socket, QAbstractHttpServer *http, const HttpGate::UpgradeHandler &onUpgrade,
                    HttpLimits limits)
        : QObject(socket)
        , m_socket(socket)
        , m_http(http)
        , m_onUpgrade(onUpgrade)
        , m_limits(limits)
    {
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::inspect);
    }

private:
    enum class State
    {
        Head,
        Body,
        Draining,
        HandedOver,
    };

    void inspect()
    {
        switch (m_state) {
        case State::HandedOver:
            return;
        case State::Draining:
            drain();
            return;
        case State::Head:
        case State::Body:
            feed(m_socket->peek(m_socket->bytesAvailable()));
            return;
        }
    }

    void feed(QByteArray data)
    {
        while (!data.isEmpty() && (m_state == State::Head || m_state == State::Body)) {
            if (m_state == State::Body) {
                const qsizetype taken = qsizetype(qMin<qint64>(m_bodyLeft, data.size()));
                m_bodyLeft -= taken;
                data.remove(0, taken);
                if (m_bodyLeft == 0)
                    m_state = State::Head;
                continue;
            }
            if (m_head.isEmpty()) {
                // Empty lines between requests are allowed and mean nothing.
                while (data.startsWith("\r\n"))
                    data.remove(0, 2);
                if (data.isEmpty())
                    return;
                m_current = {};
            }
            const qsizetype searchFrom = qMax<qsizetype>(0, m_head.size() - 3);
            m_head += data;
            data.clear();
            const qsizetype end = m_head.indexOf("\r\n\r\n", searchFrom);
            if (end < 0 || end + 4 > m_limits.maxHeadBytes) {
                if (m_head.size() > m_limits.maxHeadBytes)
                    refuse(431, "request head too large");
                return;
            }
            data = m_head.mid(end + 4);
            const QByteArray headBytes = m_head.left(end);
            m_head.clear();
            const std::optional<RequestHead> head = parseHead(headBytes);
            if (!head) {
                refuse(400, "malformed request");
                return;
            }
            m_current = *head;
            admit();
        }
    }

    void admit()
    {
        if (m_current.header("upgrade").toLower().contains("websocket")) {
            detach();
            // Hand over the socket with the handshake still unread: undo what
            // QHttpServer may have read of a head that came in several pieces.
            if (m_socket->isTransactionStarted())
                m_socket->rollbackTransaction();
            m_state = State::HandedOver;
            m_onUpgrade(m_socket, m_current);
            return;
        }
        if (!m_current.header("transfer-encoding").isEmpty()) {
            refuse(411, "a body needs a Content-Length");
            return;
        }
        const int lengths = m_current.headerCount("content-length");
        if (lengths == 0) {
            m_state = State::Head;
            return;
        }
        const QByteArray length = m_current.header("content-length");
        if (lengths > 1 || !isDigits(length)) {
            refuse(400, "invalid Content-Length");
            return;
        }
        m_bodyLeft = length.toLongLong();
        if (m_bodyLeft > m_limits.maxBodyBytes) {
            refuse(413, "request body too large");
            return;
        }
        m_state = m_bodyLeft > 0 ? State::Body : State::Head;
    }

    // QHttpServer stops reading this connection.
    void detach() { QObject::disconnect(m_socket, &QTcpSocket::readyRead, m_http, nullptr); }

    void refuse(int status, const QByteArray &message)
    {
        detach();
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        logLine(QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(m_current.method.isEmpty() ? QByteArray("-") : m_current.method),
                         QString::fromLatin1(m_current.target.isEmpty() ? QByteArray("-") : m_current.path()))
                    .arg(status));
        m_state = State::Draining;
        const QByteArray body = errorBody(message);
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                        "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        drain();
        QPointer<QTcpSocket> socket = m_socket;
        QTimer::singleShot(kDrainMilliseconds, this, [socket] {
            if (socket)
                socket->disconnectFromHost();
        });
    }

    void drain()
    {
        m_drained += m_socket->readAll().size();
        if (m_drained > kMaxDrainBytes)
            m_socket->abort();
    }

    QTcpSocket *m_socket;
    QAbstractHttpServer *m_http;
    HttpGate::UpgradeHandler m_onUpgrade;
    HttpLimits m_limits;
    State m_state = State::Head;
    QByteArray m_head;
    RequestHead m_current;
    qint64 m_bodyLeft = 0;
    qint64 m_drained = 0;
};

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

HttpGate::HttpGate(QAbstractHttpServer *http, UpgradeHandler onUpgrade, HttpLimits limits, QObject *parent)
    : QTcpServer(parent)
    , m_http(http)
    , m_onUpgrade(std::move(onUpgrade))
    , m_limits(limits)
{}

void HttpGate::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // The watch connects to readyRead before QHttpServer does (QHttpServer
    // takes the socket from the pending queue only below).
    new ConnectionWatch(socket, m_http, m_onUpgrade, m_limits);
    addPendingConnection(socket);
}

void HttpGate::respondAndClose(QTcpSocket *socket, int status, const QByteArray &message)
{
    const QByteArray body = errorBody(message);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                  "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

QByteArray errorBody(const QByteArray &message)
{
    return toBytes(Json{{"error", message.toStdString()}});
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

} // namespace demo

#include "http_gate.h"

#include "json.h"
#include "log.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace demo {

namespace {

// How long a refused connection keeps swallowing what the client still sends,
// so that the client reads the refusal instead of a reset connection.
constexpr int kDrainMilliseconds = 2000;
constexpr qint64 kMaxDrainBytes = 64 * 1024 * 1024;

QString addressOf(const QTcpSocket *socket)
{
    bool isV4 = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : socket->peerAddress().toString();
}

QByteArray errorAnswer(int status, const QByteArray &message)
{
    const QByteArray body = errorBody(message);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Sends the answer and ends a connection whose request is never read. Closing
// it with the request unread would reset the connection, and the reset can
// overtake the answer: Windows then drops what the client had received. So
// the sending side alone is shut once the answer is out (the client reads it
// to its end at once), and what the client sends is read and dropped until it
// closes too, for a moment at most.
void answerUnread(QTcpSocket *socket, const QByteArray &answer)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drained = qint64(0)]() mutable {
        drained += socket->readAll().size();
        if (drained > kMaxDrainBytes)
            socket->abort();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() > 0)
            return;
#ifdef Q_OS_WIN
        ::shutdown(SOCKET(socket->socketDescriptor()), SD_SEND);
#else
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
    });
    socket->write(answer);
    QTimer::singleShot(kDrainMilliseconds, socket, [socket] { socket->abort(); });
}

void logRefusal(const RequestHead &head, int status)
{
    logLine(QStringLiteral("%1 %2 %3")
                .arg(QString::fromLatin1(head.method.isEmpty() ? QByteArray("-") : head.method),
                     QString::fromLatin1(head.target.isEmpty() ? QByteArray("-") : head.path()))
                .arg(status));
}

} // namespace

// Watches one connection's requests as they arrive. It is connected to
// readyRead before QHttpServer is, so it sees each piece of data first, and
// QHttpServer reads everything available each time, so what is available when
// this runs is exactly the new data.
class HttpGate::ConnectionWatch : public QObject
{
public:
    ConnectionWatch(QTcpSocket *socket, HttpGate *gate)
        : QObject(socket)
        , m_socket(socket)
        , m_gate(gate)
        , m_framer(gate->m_limits.maxHeadBytes, gate->m_limits.maxBodyBytes)
        , m_address(addressOf(socket))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &ConnectionWatch::expire);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::inspect);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionWatch::written);
        connect(socket, &QTcpSocket::disconnected, this, [this] { leave(false); });
        // Its first request must come as soon as any other would; a connection
        // that sends nothing in that time is closed as an idle one.
        wait(Waiting::Request, m_gate->m_limits.requestTimeoutMs);
    }
    ~ConnectionWatch() override { leave(true); }

    const QString &address() const { return m_address; }
    QTcpSocket *socket() const { return m_socket; }
    // Only waiting for a request (or draining a refused one): closing it
    // loses no answer.
    bool evictable() const { return !m_handedOver && m_waiting != Waiting::Answer; }

    void evict()
    {
        logLine(QStringLiteral("- - 503 (connection closed for a newer one)"));
        m_socket->abort();
    }

private:
    enum class Waiting
    {
        Request, // for (the rest of) a request
        Answer,  // for QHttpServer to answer the last one
        Idle,    // for the next request on a kept-alive connection
    };

    void wait(Waiting what, int milliseconds)
    {
        m_waiting = what;
        if (milliseconds >= 0)
            m_deadline.start(milliseconds);
        else
            m_deadline.stop();
    }

    void inspect()
    {
        if (m_handedOver)
            return;
        if (m_draining) {
            drain();
            return;
        }
        bool answered = false;
        for (RequestFramer::Step &step : m_framer.feed(m_socket->peek(m_socket->bytesAvailable()))) {
            switch (step.kind) {
            case RequestFramer::Step::Kind::Request:
                answered = true;
                break;
            case RequestFramer::Step::Kind::Upgrade:
                handOver(step.head);
                return;
            case RequestFramer::Step::Kind::Refuse:
                refuse(step.head, step.status, step.message);
                return;
            }
        }
        if (m_framer.midRequest()) {
            // The time runs from the request's first byte, however it trickles in.
            if (m_waiting != Waiting::Request)
                wait(Waiting::Request, m_gate->m_limits.requestTimeoutMs);
        } else if (answered) {
            wait(Waiting::Answer, -1);
        }
    }

    void written()
    {
        if (m_handedOver || m_draining || m_framer.midRequest() || m_socket->bytesToWrite() > 0)
            return;
        wait(Waiting::Idle, m_gate->m_limits.idleTimeoutMs);
    }

    void expire()
    {
        if (m_handedOver || m_draining)
            return;
        // Nothing of a request has come: the connection is idle, fresh or kept
        // alive, and closes without a word. A 408 sent now would wait in the
        // client's buffer and read as the answer to the next request it sends.
        if (m_waiting == Waiting::Idle || !m_framer.midRequest()) {
            m_socket->disconnectFromHost();
            return;
        }
        if (m_waiting == Waiting::Request)
            refuse(m_framer.current(), 408, "the request took too long", false);
    }

    void handOver(const RequestHead &head)
    {
        m_deadline.stop();
        detach();
        // Hand over the socket with the handshake still unread: undo what
        // QHttpServer may have read of a head that came in several pieces.
        if (m_socket->isTransactionStarted())
            m_socket->rollbackTransaction();
        m_handedOver = true;
        m_gate->m_onUpgrade(m_socket, head);
    }

    // QHttpServer stops reading this connection.
    void detach() { QObject::disconnect(m_socket, &QTcpSocket::readyRead, m_gate->m_http, nullptr); }

    // Answers with the status and closes. A client still sending gets a
    // moment to read the answer, unless it was too slow to send at all.
    void refuse(const RequestHead &head, int status, const QByteArray &message, bool drainFirst = true)
    {
        m_deadline.stop();
        detach();
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        logRefusal(head, status);
        m_draining = true;
        m_waiting = Waiting::Request;
        m_socket->write(errorAnswer(status, message));
        drain();
        if (!drainFirst) {
            m_socket->disconnectFromHost();
            return;
        }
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

    void leave(bool socketGoing)
    {
        if (m_left)
            return;
        m_left = true;
        m_deadline.stop();
        if (m_gate)
            m_gate->closed(this);
        // Nobody else deletes a connection refused before QHttpServer saw it;
        // a live client's socket belongs to its WebSocket.
        if (!socketGoing && !m_handedOver)
            m_socket->deleteLater();
    }

    QTcpSocket *m_socket;
    QPointer<HttpGate> m_gate;
    RequestFramer m_framer;
    QString m_address;
    QTimer m_deadline;
    Waiting m_waiting = Waiting::Request;
    bool m_handedOver = false;
    bool m_draining = false;
    bool m_left = false;
    qint64 m_drained = 0;
};

HttpGate::HttpGate(QAbstractHttpServer *http, UpgradeHandler onUpgrade, HttpLimits limits, QObject *parent)
    : QTcpServer(parent)
    , m_http(http)
    , m_onUpgrade(std::move(onUpgrade))
    , m_limits(limits)
{
    // Out of descriptors after all (the caps count only this listener's
    // connections): QTcpServer stops listening for good on such an error, so
    // take it up again once some may have been freed.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        logLine(QStringLiteral("accept failed: %1").arg(errorString()));
        QTimer::singleShot(100, this, [this] { resumeAccepting(); });
    });
}

void HttpGate::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    const QString address = addressOf(socket);
    const bool addressFull = m_perAddress.value(address) >= m_limits.maxConnectionsPerAddress;
    if (addressFull || (int(m_open.size()) >= m_limits.maxConnections && !evictOne())) {
        logLine(QStringLiteral("- - 503 (too many connections)"));
        answerUnread(socket, errorAnswer(503, "too many connections"));
        return;
    }
    // The watch connects to readyRead before QHttpServer does (QHttpServer
    // takes the socket from the pending queue only below).
    opened(new ConnectionWatch(socket, this));
    addPendingConnection(socket);
}

void HttpGate::opened(ConnectionWatch *watch)
{
    m_open.push_back(watch);
    ++m_perAddress[watch->address()];
}

void HttpGate::closed(ConnectionWatch *watch)
{
    const auto it = std::find(m_open.begin(), m_open.end(), watch);
    if (it == m_open.end())
        return;
    m_open.erase(it);
    if (--m_perAddress[watch->address()] <= 0)
        m_perAddress.remove(watch->address());
}

bool HttpGate::evictOne()
{
    const auto it = std::find_if(m_open.begin(), m_open.end(), [](ConnectionWatch *w) { return w->evictable(); });
    if (it == m_open.end())
        return false;
    ConnectionWatch *watch = *it;
    // Counted out now: the socket reports its end only later.
    closed(watch);
    watch->evict();
    return true;
}

void HttpGate::respondAndClose(QTcpSocket *socket, int status, const QByteArray &message)
{
    socket->write(errorAnswer(status, message));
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
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

} // namespace demo

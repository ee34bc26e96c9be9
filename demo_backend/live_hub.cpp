#include "live_hub.h"

#include "json.h"
#include "log.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace demo {

namespace {

QString tokenOf(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
}

void logUpgrade(const RequestHead &head, int status)
{
    // The path alone: the query holds the token.
    logLine(
        QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(head.method), QString::fromLatin1(head.path())).arg(status));
}

} // namespace

LiveHub::LiveHub(Database &database, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_server(QStringLiteral("varn-demo-backend"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &LiveHub::adoptPending);
    setLimits(HttpLimits());
}

void LiveHub::setLimits(const HttpLimits &limits)
{
    m_maxMessageBytes = limits.maxWebSocketMessageBytes;
    m_maxBacklogBytes = limits.maxWebSocketBacklogBytes;
}

LiveHub::~LiveHub()
{
    for (const Client &client : m_clients) {
        client.socket->disconnect(this);
        client.socket->abort();
        delete client.socket;
    }
}

void LiveHub::offerUpgrade(QTcpSocket *socket, const RequestHead &head)
{
    if (head.path() != "/ws") {
        logUpgrade(head, 404);
        HttpGate::respondAndClose(socket, 404, "not found");
        return;
    }
    const QUrl url = QUrl::fromEncoded("http://localhost" + head.target);
    if (head.method != "GET" || !url.isValid()) {
        logUpgrade(head, 400);
        HttpGate::respondAndClose(socket, 400, "malformed request");
        return;
    }
    if (!m_database.userForToken(tokenOf(url))) {
        logUpgrade(head, 401);
        HttpGate::respondAndClose(socket, 401, "a valid token is required");
        return;
    }
    logUpgrade(head, 101);
    std::erase_if(m_upgrading, [](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    m_upgrading.emplace_back(socket);
    m_server.handleConnection(socket);
}

void LiveHub::adoptPending()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        // The token was checked before the upgrade; look it up again to learn
        // whose connection this is (and in case it expired in between).
        const std::optional<qint64> userId = m_database.userForToken(tokenOf(socket->requestUrl()));
        if (!userId) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        // The connection it writes to: the one of the same peer.
        QPointer<QTcpSocket> connection;
        const auto it = std::find_if(m_upgrading.begin(), m_upgrading.end(), [socket](const QPointer<QTcpSocket> &s) {
            return s && s->peerPort() == socket->peerPort() && s->peerAddress() == socket->peerAddress();
        });
        if (it != m_upgrading.end()) {
            connection = *it;
            m_upgrading.erase(it);
        }
        // The feed only sends: anything big from a client is abuse, and
        // without a cap the WebSocket would buffer a message of any size.
        // Set before it reads any frame: that happens only once this returns.
        socket->setMaxAllowedIncomingMessageSize(quint64(m_maxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(m_maxMessageBytes));
        m_clients.push_back({socket, *userId, connection});
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
        emit clientCountChanged(clientCount());
    }
}

void LiveHub::forget(QWebSocket *socket)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const Client &client) { return client.socket == socket; });
    if (it == m_clients.end())
        return;
    m_clients.erase(it);
    socket->deleteLater();
    emit clientCountChanged(clientCount());
}

void LiveHub::announce(const char *message, qint64 tradeId, qint64 strategyId, const Audience &audience)
{
    Json payload{{"message", message}};
    if (tradeId != 0)
        payload["trade_id"] = tradeId;
    payload["strategy_id"] = strategyId;
    const QString text = QString::fromUtf8(toBytes(payload));
    std::vector<QWebSocket *> slow;
    for (const Client &client : m_clients) {
        if (!audience.includes(client.userId))
            continue;
        client.socket->sendTextMessage(text);
        if (client.connection && client.connection->bytesToWrite() > m_maxBacklogBytes)
            slow.push_back(client.socket);
    }
    for (QWebSocket *socket : slow)
        dropSlowReader(socket);
}

void LiveHub::dropSlowReader(QWebSocket *socket)
{
    // A client that does not read would make the server keep every
    // announcement for it. It hears nothing more; the close goes behind what
    // is queued, and if even that is not taken, the connection is cut.
    logLine(QStringLiteral("live client dropped: %1 bytes unsent").arg(m_maxBacklogBytes));
    socket->disconnect(this);
    std::erase_if(m_clients, [socket](const Client &client) { return client.socket == socket; });
    emit clientCountChanged(clientCount());
    socket->setParent(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too slow"));
    QTimer::singleShot(5000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace demo

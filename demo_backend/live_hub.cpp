#include "live_hub.h"

#include "json.h"
#include "log.h"

#include <QTcpSocket>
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
        m_clients.push_back({socket, *userId});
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
    for (const Client &client : m_clients) {
        if (audience.includes(client.userId))
            client.socket->sendTextMessage(text);
    }
}

} // namespace demo

#pragma once

#include "database.h"
#include "http_gate.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocketServer>

#include <vector>

class QWebSocket;

namespace demo {

// The live feed: WebSocket clients on "/ws", each bound to the user whose
// token opened it, and the announcements of trade changes to those who may
// see the trade's strategy.
class LiveHub : public QObject
{
    Q_OBJECT

public:
    explicit LiveHub(Database &database, QObject *parent = nullptr);
    ~LiveHub() override;

    // What a client may send, and how much may wait unsent for one.
    void setLimits(const HttpLimits &limits);

    // A WebSocket handshake taken over by the gate: refused with 401 unless
    // its "token" query names a valid session, then upgraded.
    void offerUpgrade(QTcpSocket *socket, const RequestHead &head);

    // Sends {"message": message, "trade_id", "strategy_id"} to every client
    // that the audience includes; a trade id of 0 is left out.
    void announce(const char *message, qint64 tradeId, qint64 strategyId, const Audience &audience);

    int clientCount() const { return int(m_clients.size()); }

signals:
    void clientCountChanged(int count);

private:
    void adoptPending();
    void forget(QWebSocket *socket);
    void dropSlowReader(QWebSocket *socket);

    struct Client
    {
        QWebSocket *socket;
        qint64 userId;
        QPointer<QTcpSocket> connection; // what the WebSocket writes to
    };

    Database &m_database;
    qint64 m_maxMessageBytes = HttpLimits().maxWebSocketMessageBytes;
    qint64 m_maxBacklogBytes = HttpLimits().maxWebSocketBacklogBytes;
    // Connections handed to the WebSocket server, until it hands them back
    // upgraded, so that each client's unsent bytes can be seen.
    std::vector<QPointer<QTcpSocket>> m_upgrading;
    QWebSocketServer m_server;
    std::vector<Client> m_clients;
};

} // namespace demo

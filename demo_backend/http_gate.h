#pragma once

#include "login_throttle.h"
#include "request_framer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <vector>

class QAbstractHttpServer;
class QTcpSocket;

namespace demo {

// Limits every connection must keep. The bodies of this API are small JSON
// objects; a head larger than this is no browser's or client's.
struct HttpLimits
{
    qsizetype maxHeadBytes = 16 * 1024;
    qsizetype maxBodyBytes = 64 * 1024;
    // A request must be in whole (head and body) this long after its first
    // byte, and a new connection must start its first request within it.
    int requestTimeoutMs = 10 * 1000;
    // A kept-alive connection with no request for this long is closed.
    int idleTimeoutMs = 60 * 1000;
    // Open connections (the live feed's included) per client address and in
    // all; the total stays well below the usual 1,024 descriptors.
    int maxConnectionsPerAddress = 64;
    int maxConnections = 512;
    // The live feed only sends; what a client sends is at most a close or a ping.
    qint64 maxWebSocketMessageBytes = 4 * 1024;
    // A live client that lets this much pile up unsent is dropped.
    qint64 maxWebSocketBacklogBytes = 4 * 1024 * 1024;
    LoginLimits login;
};

// The TCP listener in front of a QHttpServer. It watches the start of every
// request on every connection before QHttpServer reads it, so that it can
//  - refuse an oversized body with 413 as soon as its Content-Length is known,
//    before QHttpServer has buffered any of it (QHttpServer itself keeps any
//    size in memory), and refuse oversized heads and chunked bodies;
//  - take WebSocket upgrades away from QHttpServer and hand them to the given
//    handler, which can still answer the handshake with 401: QHttpServer 6.4
//    upgrades without letting anyone look at the request first;
//  - close connections that take too long to send a request or sit idle, and
//    keep the number of open connections per client address and in all
//    within bounds, so that half-open connections cannot use up the
//    process's descriptors and lock everyone else out.
class HttpGate : public QTcpServer
{
    Q_OBJECT

public:
    using UpgradeHandler = std::function<void(QTcpSocket *socket, const RequestHead &head)>;

    HttpGate(QAbstractHttpServer *http, UpgradeHandler onUpgrade, HttpLimits limits = {}, QObject *parent = nullptr);

    // Answers with a small JSON error and closes the connection once it is sent.
    static void respondAndClose(QTcpSocket *socket, int status, const QByteArray &message);

    int openConnections() const { return int(m_open.size()); }

protected:
    void incomingConnection(qintptr handle) override;

private:
    class ConnectionWatch;

    void opened(ConnectionWatch *watch);
    void closed(ConnectionWatch *watch);
    // Makes room for one more connection by closing the oldest one that is
    // only waiting for a request; false when there is none.
    bool evictOne();

    QAbstractHttpServer *m_http;
    UpgradeHandler m_onUpgrade;
    HttpLimits m_limits;
    std::vector<ConnectionWatch *> m_open; // oldest first
    QHash<QString, int> m_perAddress;
};

// The JSON body of every error answer: {"error": message}.
QByteArray errorBody(const QByteArray &message);
QByteArray reasonPhrase(int status);

} // namespace demo

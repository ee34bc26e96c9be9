#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>

#include <functional>

class QAbstractHttpServer;
class QTcpSocket;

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

// Limits every connection must keep. The bodies of this API are small JSON
// objects; a head larger than this is no browser's or client's.
struct HttpLimits
{
    qsizetype maxHeadBytes = 16 * 1024;
    qsizetype maxBodyBytes = 64 * 1024;
};

// The TCP listener in front of a QHttpServer. It watches the start of every
// request on every connection before QHttpServer reads it, so that it can
//  - refuse an oversized body with 413 as soon as its Content-Length is known,
//    before QHttpServer has buffered any of it (QHttpServer itself keeps any
//    size in memory), and refuse oversized heads and chunked bodies;
//  - take WebSocket upgrades away from QHttpServer and hand them to the given
//    handler, which can still answer the handshake with 401: QHttpServer 6.4
//    upgrades without letting anyone look at the request first.
class HttpGate : public QTcpServer
{
    Q_OBJECT

public:
    using UpgradeHandler = std::function<void(QTcpSocket *socket, const RequestHead &head)>;

    HttpGate(QAbstractHttpServer *http, UpgradeHandler onUpgrade, HttpLimits limits = {}, QObject *parent = nullptr);

    // Answers with a small JSON error and closes the connection once it is sent.
    static void respondAndClose(QTcpSocket *socket, int status, const QByteArray &message);

protected:
    void incomingConnection(qintptr handle) override;

private:
    QAbstractHttpServer *m_http;
    UpgradeHandler m_onUpgrade;
    HttpLimits m_limits;
};

// The JSON body of every error answer: {"error": message}.
QByteArray errorBody(const QByteArray &message);
QByteArray reasonPhrase(int status);

} // namespace demo

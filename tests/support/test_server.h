#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWebSocketProtocol>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A scripted backend for tests: HTTP and WebSocket on one ephemeral port of
// 127.0.0.1, inside the test process, on its event loop.
//
// HTTP: every request is recorded exactly as it arrived (method, target, headers
// in order, body bytes, and which TCP connection carried it) and answered with
// the answer its case scripted. Connections are kept alive, so a client that
// reused one would show it in Request::connection.
//
// WebSocket: a GET with "Upgrade: websocket" on the same port is recorded in
// handshakes() and then accepted or refused, as set. Accepted connections can be
// sent text and binary messages, closed or broken; how each one ended, close
// code included, is kept in webSocketEnds().
class TestServer : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Answer
    {
        int status = 200;
        QByteArray reason = "OK";
        // Sent as the Content-Type header; empty sends no Content-Type at all.
        QByteArray contentType = "application/json; charset=utf-8";
        QByteArray body;
        Headers headers{};    // further headers, e.g. Location
        bool held = false;    // kept back until releaseHeld()
        bool dropped = false; // the connection breaks in the middle of the answer

        static Answer json(QByteArray body, int status = 200, QByteArray reason = "OK");
        static Answer empty(int status, QByteArray reason);
    };

    struct Request
    {
        int connection = 0; // TCP connections are numbered from 1 in order of arrival
        QByteArray method;
        QByteArray target; // as sent: path and query
        Headers headers;   // in the order sent, names as sent
        QByteArray body;

        QByteArray path() const;                         // target without the query
        bool hasHeader(const QByteArray &name) const;    // name compared without case
        QByteArray header(const QByteArray &name) const; // first value, empty when absent
        QList<QByteArray> headerNames() const;
    };

    struct WebSocketEnd
    {
        QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal;
        QString closeReason;
        bool handshake = false;  // ended with a closing handshake, not a broken link
        bool closedHere = false; // closed or broken by closeWebSockets()/abortWebSockets()
    };

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    quint16 port() const;
    QString url() const;                                                     // "http://127.0.0.1:<port>"
    QString webSocketUrl(const QString &path = QStringLiteral("/ws")) const; // "ws://127.0.0.1:<port>/ws"
    // An http URL of a port on 127.0.0.1 where nothing listens.
    static QString unreachableUrl();

    // A backend that goes away and comes back on the same port: connections
    // are refused in between; the ones already made are closed.
    void stopListening();
    bool listenAgain();

    // --- HTTP answers --------------------------------------------------------
    // A request takes, in this order: the first answer queued for its whole
    // target (path and query), the standing answer for it, the first answer
    // queued for its path (the target without the query), the standing answer
    // for its path, the first answer queued for any path, the standing answer
    // for any path. Without any of these it gets 404 Not Found with an empty body.
    void enqueue(const Answer &answer, const QByteArray &path = {});
    void setStanding(const Answer &answer, const QByteArray &path = {});
    // Sends the held answers, oldest first, and says how many went out.
    int releaseHeld();
    int heldCount() const;

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &path) const;
    bool waitForRequests(int count, int timeoutMs = 5000);
    void clearRequests();

    // --- WebSocket -------------------------------------------------------------
    // Handshakes are accepted unless refused; a refusal answers with this status
    // and closes the TCP connection.
    void refuseWebSockets(int status = 403, const QByteArray &reason = "Forbidden");
    void acceptWebSockets();

    const QList<Request> &handshakes() const { return m_handshakes; }
    int acceptedWebSocketCount() const { return m_accepted; }
    int openWebSocketCount() const;
    bool waitForWebSockets(int acceptedCount, int timeoutMs = 5000);

    // Sent to every open connection.
    void sendText(const QString &text);
    void sendBinary(const QByteArray &bytes);
    void closeWebSockets(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                         const QString &reason = {});
    void abortWebSockets(); // drops the links without a closing handshake

    const QList<WebSocketEnd> &webSocketEnds() const { return m_ends; }
    bool waitForWebSocketEnds(int count, int timeoutMs = 5000);

signals:
    void requestReceived();
    void webSocketAccepted();

private:
    struct Connection;
    struct Pending
    {
        QPointer<QTcpSocket> socket;
        Answer answer;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onWebSocket();
    Answer answerFor(const QByteArray &target, const QByteArray &path);
    static void write(QTcpSocket *socket, const Answer &answer, bool close);
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);

    QTcpServer *m_tcp;
    quint16 m_port = 0; // kept while not listening
    QWebSocketServer *m_ws;
    std::map<QTcpSocket *, int> m_connectionIds;
    int m_connectionCount = 0;

    std::map<QByteArray, std::deque<Answer>> m_queued;
    std::map<QByteArray, Answer> m_standing;
    std::deque<Pending> m_held;
    QList<Request> m_requests;

    bool m_refuse = false;
    int m_refusalStatus = 403;
    QByteArray m_refusalReason = "Forbidden";
    QList<Request> m_handshakes;
    QList<QPointer<QWebSocket>> m_sockets;
    int m_accepted = 0;
    QList<WebSocketEnd> m_ends;
};

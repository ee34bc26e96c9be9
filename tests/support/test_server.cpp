/*
 * Serves scripted HTTP answers and WebSockets on one loopback port. Each connection gets a number,
 * whole requests are cut from its bytes and recorded, and an answer is picked by target and either
 * written, held back or broken off. WebSocket handshakes are handed to a QWebSocketServer that
 * does not listen itself, and return as accepted sockets whose ends are recorded. Everything runs
 * on the event loop of the test's thread, so the wait methods spin that loop instead of blocking.
 */
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

const QByteArray headerEnd = "\r\n\r\n";

struct Head
{
    QByteArray method;
    QByteArray target;
    TestServer::Headers headers;
    qsizetype length = 0; // of the head, blank line included
};

Head parseHead(const QByteArray &bytes, qsizetype end)
{
    Head head;
    // For "GET /a HTTP/1.1", "Host: x" and a blank line, end is 24 and the length 28, which is
    // where the body starts.
    head.length = end + headerEnd.size();
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    // value() gives an empty array for a missing part, so a malformed request line leaves the
    // method or target empty instead of failing an assertion.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    head.method = requestLine.value(0);
    head.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        // The first colon splits the line, so a port inside a Host value survives. Lines without a
        // colon or without a name are skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        head.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return head;
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray headerOf(const TestServer::Headers &headers, const QByteArray &name)
{
    // The first match wins. A missing header and an empty one both give an empty value;
    // hasHeader() tells them apart.
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

} // namespace

TestServer::Answer TestServer::Answer::json(QByteArray body, int status, QByteArray reason)
{
    Answer answer;
    answer.status = status;
    answer.reason = std::move(reason);
    answer.body = std::move(body);
    return answer;
}

TestServer::Answer TestServer::Answer::empty(int status, QByteArray reason)
{
    Answer answer;
    answer.status = status;
    answer.reason = std::move(reason);
    // With no content type set, write() leaves that header out.
    answer.contentType.clear();
    return answer;
}

QByteArray TestServer::Request::path() const
{
    const qsizetype query = target.indexOf('?');
    // "/trades?page=2" becomes "/trades".
    return query < 0 ? target : target.left(query);
}

bool TestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

QByteArray TestServer::Request::header(const QByteArray &name) const
{
    return headerOf(headers, name);
}

QList<QByteArray> TestServer::Request::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first);
    return names;
}

TestServer::TestServer(QObject *parent)
    : QObject(parent)
    , m_tcp(new QTcpServer(this))
    , m_ws(new QWebSocketServer(QStringLiteral("varn-test"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcp, &QTcpServer::newConnection, this, &TestServer::onNewConnection);
    connect(m_ws, &QWebSocketServer::newConnection, this, &TestServer::onWebSocket);
    // Port 0 lets the system choose a free port, so several test programs can run side by side.
    if (!m_tcp->listen(QHostAddress::LocalHost, 0))
        qFatal("TestServer cannot listen: %s", qPrintable(m_tcp->errorString()));
}

TestServer::~TestServer()
{
    // Cuts the sockets' signals off first, so that closing them during teardown records no further
    // ends.
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->disconnect(this);
    }
}

quint16 TestServer::port() const
{
    // While the server is stopped this is the remembered port, so url() keeps its value across an
    // outage.
    return m_tcp->isListening() ? m_tcp->serverPort() : m_port;
}

QString TestServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString TestServer::webSocketUrl(const QString &path) const
{
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path);
}

QString TestServer::unreachableUrl()
{
    // A port that was free a moment ago: nothing else in the test binds it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void TestServer::stopListening()
{
    m_port = m_tcp->serverPort();
    m_tcp->close();
    std::vector<QPointer<QTcpSocket>> open;
    // Aborting a socket can change the map, so the loop below runs over a copy. Upgraded sockets
    // have already left the map, so open WebSockets survive this call.
    for (const auto &[socket, id] : m_connectionIds)
        open.emplace_back(socket);
    for (const QPointer<QTcpSocket> &socket : open) {
        if (socket)
            socket->abort();
    }
    // The sockets these answers were meant for have just been aborted.
    m_held.clear();
}

bool TestServer::listenAgain()
{
    // Takes the port saved by stopListening(), so clients reconnect under the URL they already
    // have.
    return m_tcp->listen(QHostAddress::LocalHost, m_port);
}

void TestServer::enqueue(const Answer &answer, const QByteArray &path)
{
    // Queued answers are used once each, in order; a standing answer is given again and again.
    m_queued[path].push_back(answer);
}

void TestServer::setStanding(const Answer &answer, const QByteArray &path)
{
    m_standing[path] = answer;
}

int TestServer::releaseHeld()
{
    int count = 0;
    while (!m_held.empty()) {
        Pending pending = std::move(m_held.front());
        m_held.pop_front();
        if (pending.socket)
            write(pending.socket, pending.answer, false);
        // Counts answers whose client has gone as well: three held with one client lost still
        // returns 3.
        ++count;
    }
    return count;
}

int TestServer::heldCount() const
{
    return int(m_held.size());
}

QList<TestServer::Request> TestServer::requests(const QByteArray &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path() == path)
            matching.append(request);
    }
    return matching;
}

bool TestServer::waitForRequests(int count, int timeoutMs)
{
    return waitUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

void TestServer::clearRequests()
{
    m_requests.clear();
    // The accepted count and the recorded ends are kept, so waits on those go on counting from the
    // server's construction.
    m_handshakes.clear();
}

void TestServer::refuseWebSockets(int status, const QByteArray &reason)
{
    m_refuse = true;
    m_refusalStatus = status;
    m_refusalReason = reason;
}

void TestServer::acceptWebSockets()
{
    m_refuse = false;
}

int TestServer::openWebSocketCount() const
{
    int count = 0;
    for (const QPointer<QWebSocket> &socket : m_sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

bool TestServer::waitForWebSockets(int acceptedCount, int timeoutMs)
{
    // Counts every socket accepted so far, not those still open: to see one reconnect after a
    // first connection, wait for 2.
    return waitUntil([&] { return m_accepted >= acceptedCount; }, timeoutMs);
}

void TestServer::sendText(const QString &text)
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->sendTextMessage(text);
            socket->flush();
        }
    }
}

void TestServer::sendBinary(const QByteArray &bytes)
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->sendBinaryMessage(bytes);
            socket->flush();
        }
    }
}

void TestServer::closeWebSockets(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->setProperty("varnClosedHere", true);
            socket->close(code, reason);
        }
    }
}

void TestServer::abortWebSockets()
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            // Set before the abort, because the disconnected handler reads the mark and may run
            // within the call.
            socket->setProperty("varnClosedHere", true);
            socket->abort();
        }
    }
}

bool TestServer::waitForWebSocketEnds(int count, int timeoutMs)
{
    return waitUntil([&] { return m_ends.size() >= count; }, timeoutMs);
}

void TestServer::onNewConnection()
{
    // One signal can stand for several pending connections, so the queue is drained.
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        m_connectionIds[socket] = ++m_connectionCount;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The map is keyed by raw pointers, so an entry must go with its socket or stopListening()
        // would reach a deleted one.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connectionIds.erase(socket); });
    }
}

void TestServer::onReadyRead(QTcpSocket *socket)
{
    // Requests are only peeked at until they are whole, so that a WebSocket
    // handshake reaches the WebSocket server untouched.
    for (;;) {
        const QByteArray available = socket->peek(socket->bytesAvailable());
        const qsizetype end = available.indexOf(headerEnd);
        // Nothing has been consumed yet; the next readyRead looks at the same bytes again with the
        // new ones behind them.
        if (end < 0)
            return;
        const Head head = parseHead(available, end);

        Request request;
        request.connection = m_connectionIds[socket];
        request.method = head.method;
        request.target = head.target;
        request.headers = head.headers;

        if (headerOf(head.headers, "Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            m_handshakes.append(request);
            if (m_refuse) {
                socket->read(head.length);
                write(socket, Answer::empty(m_refusalStatus, m_refusalReason), true);
                return;
            }
            // Without this, the HTTP reader would go on consuming what are now WebSocket frames.
            // It also cuts the destroyed handler, so the map entry has to be erased by hand.
            socket->disconnect(this);
            m_connectionIds.erase(socket);
            m_ws->handleConnection(socket);
            return;
        }

        // No Content-Length converts to 0, a request without a body. With a head of 120 bytes and
        // a length of 30, the request waits until 150 bytes are there.
        const qsizetype bodyLength = headerOf(head.headers, "Content-Length").toLongLong();
        if (available.size() < head.length + bodyLength)
            return;
        socket->read(head.length);
        request.body = socket->read(bodyLength);
        // Recorded before the answer is chosen, so tests see held and dropped requests too.
        m_requests.append(request);

        const Answer answer = answerFor(request.target, request.path());
        if (answer.dropped) {
            // Cut off in the middle of the answer: a connection closed before
            // any answer would be tried again by the client on its own.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"tok");
            // abort() discards unsent data, so the partial answer has to be pushed out first.
            socket->flush();
            socket->abort();
            emit requestReceived();
            return;
        }
        if (answer.held)
            m_held.push_back({socket, answer});
        else
            write(socket, answer, false);
        emit requestReceived();
    }
}

void TestServer::onWebSocket()
{
    while (QWebSocket *socket = m_ws->nextPendingConnection()) {
        socket->setParent(this);
        m_sockets.append(socket);
        ++m_accepted;
        connect(socket, &QWebSocket::aboutToClose, this, [socket] { socket->setProperty("varnHandshake", true); });
        // Copies the marks left on the socket into a record that outlives it.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            WebSocketEnd end;
            end.closeCode = socket->closeCode();
            end.closeReason = socket->closeReason();
            end.handshake = socket->property("varnHandshake").toBool();
            end.closedHere = socket->property("varnClosedHere").toBool();
            m_ends.append(end);
            // Deferred, since the socket is still emitting this signal. Its entry in m_sockets
            // then turns null and stays, which is why each loop over that list tests the pointer.
            socket->deleteLater();
        });
        emit webSocketAccepted();
    }
}

TestServer::Answer TestServer::answerFor(const QByteArray &target, const QByteArray &path)
{
    // Goes from the most to the least specific key, and within a key queued before standing. For
    // "/trades?page=2" the full target is tried, then "/trades", then the empty key. A standing
    // answer for the full target therefore beats one queued for "/trades".
    for (const QByteArray &key : {target, path, QByteArray()}) {
        auto queued = m_queued.find(key);
        if (queued != m_queued.end() && !queued->second.empty()) {
            Answer answer = std::move(queued->second.front());
            queued->second.pop_front();
            return answer;
        }
        if (!key.isEmpty()) {
            const auto standing = m_standing.find(key);
            if (standing != m_standing.end())
                return standing->second;
        }
    }
    const auto standing = m_standing.find(QByteArray());
    if (standing != m_standing.end())
        return standing->second;
    // An unscripted request gets a 404, so the client sees a definite failure and does not hang.
    return Answer::empty(404, "Not Found");
}

void TestServer::write(QTcpSocket *socket, const Answer &answer, bool close)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status);
    if (!answer.reason.isEmpty())
        bytes += ' ' + answer.reason;
    bytes += "\r\n";
    if (!answer.contentType.isEmpty())
        bytes += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto &[name, value] : answer.headers)
        bytes += name + ": " + value + "\r\n";
    // 204 and 304 answers carry no body and no length.
    if (answer.status != 204 && answer.status != 304)
        bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (answer.status != 204 && answer.status != 304)
        bytes += answer.body;
    socket->write(bytes);
    socket->flush();
    // Closes only after the pending bytes are written. Otherwise the connection stays open for
    // further requests, and Content-Length tells the client where a body ends.
    if (close)
        socket->disconnectFromHost();
}

bool TestServer::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Runs the event loop between checks; the server's own sockets could make no progress
        // without it.
        QTest::qWait(5);
    }
    return true;
}

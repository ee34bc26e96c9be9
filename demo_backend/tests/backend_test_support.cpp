/*
 * Drives the backend from tests over loopback: complete HTTP requests, raw bytes on a plain
 * socket, and WebSocket messages gathered in a list. httpRequest(), rawExchange() and openTarget()
 * each wait in a nested event loop, so objects living in the calling thread keep working
 * meanwhile. TestServer captures the log for as long as its backend lives.
 */
#include "backend_test_support.h"

#include "log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

demo::Json HttpResult::json() const
{
    // A body that does not parse becomes a default Json instead of a failure here.
    return demo::parseBody(body).value_or(demo::Json());
}

HttpResult httpRequest(quint16 port, const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                       const QByteArray &authorization)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // On timeout the reply is aborted and still emits finished, which ends the loop below without
    // a separate timer.
    request.setTransferTimeout(20000);
    // Declared after the manager so that it is destroyed first; the manager would otherwise delete
    // its child reply before this pointer does.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If finished had already been emitted, nothing would quit the loop.
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    // Stays 0 when no HTTP answer came. An answer such as 404 sets both the status and the error
    // text.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (reply->error() != QNetworkReply::NoError)
        result.error = reply->errorString();
    return result;
}

QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs, const QHostAddress &source)
{
    QTcpSocket socket;
    if (!source.isNull() && !socket.bind(source))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The operating system completes the connection for a listening socket, so this blocking wait
    // needs no event loop on the server's side.
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // Done once one whole answer is in: its head, and as much body as it announces.
    auto complete = [&] {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                        QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(received.left(end + 2)));
        // With the empty line at 40 and a length of 5, 49 bytes are needed: 44 up to the body,
        // then 5. Without the header, the head alone is enough.
        return received.size() - (end + 4) >= (match.hasMatch() ? match.captured(1).toLongLong() : 0);
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        if (complete())
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (socket.state() == QAbstractSocket::ConnectedState)
        loop.exec();
    // After a timeout or disconnect this returns whatever came, possibly only part of an answer.
    received += socket.readAll();
    return received;
}

int rawStatus(const QByteArray &response)
{
    // "HTTP/1.1 404 Not Found"
    const QList<QByteArray> words = response.left(response.indexOf("\r\n")).split(' ');
    return words.size() >= 2 ? words[1].toInt() : 0;
}

QByteArray rawBody(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

LiveClient::LiveClient(QObject *parent)
    : QObject(parent)
{
    // Connected before any socket is opened, so messages sent right after the handshake are not
    // missed.
    connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { messages << text; });
}

bool LiveClient::openTarget(quint16 port, const QByteArray &pathAndQuery)
{
    QEventLoop loop;
    bool connected = false;
    connect(&socket, &QWebSocket::connected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    socket.open(QUrl::fromEncoded("ws://127.0.0.1:" + QByteArray::number(port) + pathAndQuery));
    loop.exec();
    // The connected handler refers to local variables, so it must not outlive this call.
    disconnect(&socket, nullptr, &loop, nullptr);
    return connected;
}

TestServer::TestServer(demo::HttpLimits limits)
{
    // Installed before the backend exists, so its start-up lines are captured too.
    demo::setLogSink([this](const QString &line) { m_log << line; });
    m_backend = std::make_unique<demo::Backend>(m_dir.path());
    m_backend->start(QHostAddress::LocalHost, 0, limits);
}

TestServer::~TestServer()
{
    // The backend goes first because its last lines may still reach the sink, which holds this
    // object's pointer and must be removed before the object is gone.
    m_backend.reset();
    demo::setLogSink({});
}

qint64 TestServer::addUser(const QString &name)
{
    // login() uses the same passwordOf(name), so a test needs only the name.
    return db().addUser(name, passwordOf(name), 10);
}

QByteArray TestServer::login(const QString &name)
{
    const HttpResult result = httpRequest(
        port(), "POST", QStringLiteral("/auth/login"),
        demo::toBytes(demo::Json{{"username", name.toStdString()}, {"password", passwordOf(name).toStdString()}}));
    return QByteArray::fromStdString(result.json().value("token", std::string()));
}

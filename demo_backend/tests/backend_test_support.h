#pragma once

#include "backend.h"
#include "json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>

#include <cstring>
#include <memory>

// QCOMPARE shows a Json as its text. Found by argument-dependent lookup, it
// also spares QtTest its search for a QDebug operator, which tries Json's
// implicit conversions against every type QDebug prints: on Windows one of
// those (MSG) is incomplete, and the test does not compile.
namespace nlohmann {
inline char *toString(const demo::Json &json)
{
    const std::string text = json.dump();
    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
} // namespace nlohmann

// One answer of the server, as a client sees it.
struct HttpResult
{
    int status = 0; // 0: no HTTP answer at all
    QByteArray body;
    QByteArray contentType;
    QString error;

    demo::Json json() const;
};

// Sends one request through QNetworkAccessManager and waits for the answer.
// A non-empty authorization goes into the "Authorization" header as it is.
HttpResult httpRequest(quint16 port, const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                       const QByteArray &authorization = {});
inline QByteArray bearer(const QByteArray &token)
{
    return "Bearer " + token;
}

// Writes the bytes as they are (no client normalises the path on the way) and
// returns everything the server sends until it closes or the time runs out.
// A source address (any of 127.0.0.0/8) makes the server see another client.
QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs = 5000, const QHostAddress &source = {});
int rawStatus(const QByteArray &response);
QByteArray rawBody(const QByteArray &response);

// A WebSocket client of the live feed that keeps every text message it gets.
class LiveClient : public QObject
{
    Q_OBJECT

public:
    explicit LiveClient(QObject *parent = nullptr);
    // Opens ws://127.0.0.1:port/ws?token=...; true once connected, false when refused.
    bool open(quint16 port, const QByteArray &token) { return openTarget(port, "/ws?token=" + token); }
    bool openTarget(quint16 port, const QByteArray &pathAndQuery);

    QStringList messages;
    QWebSocket socket;
};

// A backend on a fresh data folder, listening on 127.0.0.1 at a free port,
// with its log lines kept instead of printed.
class TestServer
{
public:
    explicit TestServer(demo::HttpLimits limits = {});
    ~TestServer();

    demo::Backend &backend() { return *m_backend; }
    demo::Database &db() { return m_backend->database(); }
    quint16 port() const { return m_backend->port(); }
    const QStringList &log() const { return m_log; }

    // Users get the password "secret-<name>"; hashing is cheap here, the cost
    // of the real one is not what these tests are about.
    qint64 addUser(const QString &name);
    static QString passwordOf(const QString &name) { return QStringLiteral("secret-") + name; }
    // Logs in over HTTP and returns the token.
    QByteArray login(const QString &name);

private:
    QTemporaryDir m_dir;
    QStringList m_log;
    std::unique_ptr<demo::Backend> m_backend;
};

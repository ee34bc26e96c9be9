#pragma once

#include "http_gate.h"
#include "json.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class QHttpServer;

namespace demo {

class Backend;

// The admin endpoint: how the command line, a separate process, makes the
// running server add, change or delete a trade, so that the server announces
// it live. It listens on loopback only, on a port of its own (never on the
// public --host), and every request must carry the random secret that the
// server writes, with the port, to the admin file in the data folder
// (readable by its owner only). The server keeps only the secret's digest.
class AdminServer : public QObject
{
    Q_OBJECT

public:
    AdminServer(Backend &backend, QString adminFile, HttpLimits limits, QObject *parent = nullptr);
    ~AdminServer() override;

    // Listens and writes the admin file; throws std::runtime_error on failure.
    void start();
    quint16 port() const { return m_port; }

private:
    void installRoutes();

    Backend &m_backend;
    QString m_adminFile;
    HttpLimits m_limits;
    QHttpServer *m_http;
    QByteArray m_secretDigest;
    quint16 m_port = 0;
};

// What the command line reads from the admin file.
struct AdminEndpoint
{
    quint16 port = 0;
    QString secret;
};

// None when there is no admin file (no server running for that folder) or it
// cannot be read.
std::optional<AdminEndpoint> readAdminFile(const QString &adminFile);

struct AdminReply
{
    bool reached = false; // false: no server answered (a stale admin file)
    int status = 0;
    Json body;
};

// One request to the admin endpoint of the running server.
QCoro::Task<AdminReply> adminRequest(AdminEndpoint endpoint, QByteArray method, QString path, std::optional<Json> body);

} // namespace demo

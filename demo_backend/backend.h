#pragma once

#include "database.h"
#include "http_gate.h"
#include "login_throttle.h"
#include "passwords.h"

#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QHttpServer;
class QLockFile;

namespace demo {

class LiveHub;
class AdminServer;

// Where one backend keeps its state, all inside the data folder.
struct DataPaths
{
    explicit DataPaths(const QString &dataDir);

    QString dir;
    QString database;
    QString uploads;
    QString adminFile; // how the command line reaches the running server
    QString lockFile;  // one server per data folder
};

// Creates the data folder (owner-only) and its uploads folder.
void prepareDataDir(const DataPaths &paths);

// One running backend: the public API with its live feed, and the admin
// endpoint on loopback through which the command line posts trades.
class Backend : public QObject
{
    Q_OBJECT

public:
    explicit Backend(const QString &dataDir, QObject *parent = nullptr);
    ~Backend() override;

    // Listens on host:port (port 0 picks a free one) and on a loopback port
    // for the admin endpoint, whose address and secret go to the admin file.
    // Throws std::runtime_error with a readable message when it cannot.
    void start(const QHostAddress &host, quint16 port, HttpLimits limits = {});

    quint16 port() const { return m_port; }
    // Connections open on the public port, the live feed's included.
    int openConnections() const { return m_gate ? m_gate->openConnections() : 0; }
    quint16 adminPort() const;
    const DataPaths &paths() const { return m_paths; }
    Database &database() { return *m_database; }
    LiveHub &hub() { return *m_hub; }
    // Checks a password on the hashing threads, away from the event loop.
    // Once the backend is going, checks not yet started fail at once.
    QFuture<bool> verifyPasswordAside(const QString &password, const PasswordHash &stored);
    LoginThrottle &loginThrottle() { return m_loginThrottle; }

    // Changes of trades and strategies that the live feed announces to every
    // connected client that may see the strategy. They return false (and
    // announce nothing) when the trade or strategy does not exist.
    std::optional<qint64> addTrade(const Trade &trade);
    bool updateTrade(const Trade &trade);
    bool deleteTrade(qint64 tradeId);
    bool deleteStrategy(qint64 strategyId);

private:
    DataPaths m_paths;
    // Declared first, so that it is destroyed last: its threads finish their
    // work before anything they might report to goes away.
    QThreadPool m_hashing;
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    LoginThrottle m_loginThrottle;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<QLockFile> m_lock;
    LiveHub *m_hub = nullptr;
    QHttpServer *m_http = nullptr;
    QPointer<HttpGate> m_gate;
    AdminServer *m_admin = nullptr;
    quint16 m_port = 0;
};

} // namespace demo

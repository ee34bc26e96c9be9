/*
 * Ties together the parts of one running demo server and fixes the order in which they start and
 * stop. Construction prepares the data folder, the database and the hub; start() then locks the
 * folder, opens the public listener and last the admin endpoint. Changes to trades and strategies
 * pass through here so that the hub can announce them once the database call has returned.
 * Password checks run on a separate small thread pool.
 */
#include "backend.h"

#include "admin.h"
#include "api.h"
#include "live_hub.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QLockFile>
#include <QtConcurrent>

#include <stdexcept>

namespace demo {

// The other paths are built from dir, so dir must stay the first member declared in DataPaths:
// members are initialised in declaration order.
DataPaths::DataPaths(const QString &dataDir)
    : dir(QDir(dataDir).absolutePath())
    , database(dir + QStringLiteral("/varn-demo.sqlite"))
    , uploads(dir + QStringLiteral("/uploads"))
    , adminFile(dir + QStringLiteral("/admin.json"))
    , lockFile(dir + QStringLiteral("/server.lock"))
{}

void prepareDataDir(const DataPaths &paths)
{
    // mkpath() also creates missing parents, so this makes the data folder itself, and it succeeds
    // when the folders already exist.
    if (!QDir().mkpath(paths.uploads))
        throw std::runtime_error("cannot create " + paths.uploads.toStdString());
    // The database holds password hashes and session digests, the admin file a secret.
    QFile::setPermissions(paths.dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Backend::Backend(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_paths(dataDir)
{
    prepareDataDir(m_paths);
    // A couple of threads: enough to keep logins moving, few enough that
    // guessing cannot take every core from the requests that serve data.
    m_hashing.setMaxThreadCount(2);
    m_database = std::make_unique<Database>(m_paths.database);
    m_hub = new LiveHub(*m_database, this);
}

Backend::~Backend()
{
    *m_stopping = true;
    // With the flag set, queued checks return false without hashing, so this waits only for the
    // checks already running, two at most.
    m_hashing.waitForDone();
    // The servers go before the database they read; the live clients before
    // the listener whose connections they took over.
    delete m_admin;
    delete m_hub;
    delete m_http;
}

void Backend::start(const QHostAddress &host, quint16 port, HttpLimits limits)
{
    m_lock = std::make_unique<QLockFile>(m_paths.lockFile);
    // Zero means that age alone never makes a lock stale, so a server that runs for days keeps its
    // folder.
    m_lock->setStaleLockTime(0);
    m_loginThrottle.setLimits(limits.login);
    m_hub->setLimits(limits);
    if (!m_lock->tryLock(0))
        throw std::runtime_error("another server already uses " + m_paths.dir.toStdString());

    m_http = new QHttpServer(this);
    installRequestLog(*m_http);
    installApiRoutes(*m_http, *this);
    auto *gate = new HttpGate(
        m_http, [this](QTcpSocket *socket, const RequestHead &head) { m_hub->offerUpgrade(socket, head); }, limits);
    if (!gate->listen(host, port)) {
        // The reason is copied out first because the gate that holds it is deleted before the
        // throw.
        const QString reason = gate->errorString();
        delete gate;
        throw std::runtime_error("cannot listen on " + host.toString().toStdString() + ":" + std::to_string(port) +
                                 ": " + reason.toStdString());
    }
    m_http->bind(gate);
    m_gate = gate;
    // Read back from the gate, since a requested port of 0 is replaced by the one the system
    // picked.
    m_port = gate->serverPort();

    m_admin = new AdminServer(*this, m_paths.adminFile, limits, this);
    m_admin->start();
}

QFuture<bool> Backend::verifyPasswordAside(const QString &password, const PasswordHash &stored)
{
    // The task captures copies and a shared flag, not this, so it never touches the Backend from a
    // pool thread.
    return QtConcurrent::run(&m_hashing, [stopping = m_stopping, password, stored] {
        return !*stopping && verifyPassword(password, stored);
    });
}

quint16 Backend::adminPort() const
{
    return m_admin ? m_admin->port() : 0;
}

std::optional<qint64> Backend::addTrade(const Trade &trade)
{
    const std::optional<Audience> audience = m_database->audience(trade.strategyId);
    if (!audience)
        return std::nullopt;
    const qint64 id = m_database->addTrade(trade);
    m_hub->announce("new_trade", id, trade.strategyId, *audience);
    return id;
}

bool Backend::updateTrade(const Trade &trade)
{
    // The stored row decides who is told: if trade 7 is stored under strategy 2 and arrives with
    // strategy 5, strategy 2's audience gets the announcement.
    const std::optional<Trade> before = m_database->trade(trade.id);
    if (!before || !m_database->updateTrade(trade))
        return false;
    if (const std::optional<Audience> audience = m_database->audience(before->strategyId))
        m_hub->announce("update_trade", trade.id, before->strategyId, *audience);
    return true;
}

bool Backend::deleteTrade(qint64 tradeId)
{
    const std::optional<Trade> before = m_database->trade(tradeId);
    if (!before)
        return false;
    const std::optional<Audience> audience = m_database->audience(before->strategyId);
    if (!m_database->deleteTrade(tradeId))
        return false;
    if (audience)
        m_hub->announce("delete_trade", tradeId, before->strategyId, *audience);
    return true;
}

bool Backend::deleteStrategy(qint64 strategyId)
{
    // Who could see its trades must be known before they are gone.
    const std::optional<Audience> audience = m_database->audience(strategyId);
    if (!audience)
        return false;
    // Counted before the delete for the same reason. One announcement with trade id 0 stands for
    // all the trades that went, and a strategy without trades goes silently.
    const bool hadTrades = m_database->tradeCount(strategyId) > 0;
    m_database->deleteStrategy(strategyId);
    if (hadTrades)
        m_hub->announce("delete_trade", 0, strategyId, *audience);
    return true;
}

} // namespace demo

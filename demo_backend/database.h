#pragma once

#include "passwords.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <vector>

namespace demo {

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Strategy
{
    qint64 id = 0;
    QString name;
    std::optional<QString> description;
    qint64 userId = 0;
    QString ownerUsername;
    bool isPublic = false;
};

struct Trade
{
    qint64 id = 0;
    qint64 strategyId = 0;
    std::optional<QString> screenshot;
    std::optional<QString> positionInfo;
    std::optional<QString> timestamp;
};

// What a user may do with a strategy.
enum class Access
{
    None, // does not exist, or is neither own, shared nor public: indistinguishable on purpose
    Viewer,
    Owner,
};

// Who may see a strategy, and so hear about its trades.
struct Audience
{
    qint64 ownerId = 0;
    bool isPublic = false;
    QSet<qint64> sharedWith;

    bool includes(qint64 userId) const { return isPublic || userId == ownerId || sharedWith.contains(userId); }
};

// The backend's SQLite store. Every statement binds its values; nothing from a
// request is ever spliced into SQL text. Several processes may open the same
// file (the server and the command line): SQLite's locking with a busy timeout
// serialises their writes, and every write is a single atomic statement or an
// immediate transaction.
class Database
{
public:
    // Opens (creating if needed) the database file and its schema.
    explicit Database(const QString &filePath);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool hasUsers();

    // Users and sessions.
    qint64 addUser(const QString &username, const QString &password, int iterations);
    bool setPassword(const QString &username, const QString &password, int iterations);
    std::optional<qint64> userIdByName(const QString &username);
    std::optional<QString> usernameById(qint64 userId);
    // The user's id when the password matches; the same work is done for an
    // unknown name, so timing does not reveal which names exist.
    std::optional<qint64> checkPassword(const QString &username, const QString &password);
    // What a login checks the password against: the user's id and stored hash.
    // An unknown name gets the id 0 and a decoy hash that matches nothing, so
    // that checking it costs the same.
    struct StoredPassword
    {
        qint64 userId = 0;
        PasswordHash hash;
    };
    StoredPassword storedPassword(const QString &username);
    // A new token for the user; only its digest is stored.
    QString issueToken(qint64 userId);
    std::optional<qint64> userForToken(const QString &token);

    // Strategies.
    qint64 addStrategy(qint64 ownerId, const QString &name, const std::optional<QString> &description, bool isPublic);
    std::vector<Strategy> visibleStrategies(qint64 userId);
    std::vector<Strategy> allStrategies();
    Access access(qint64 userId, qint64 strategyId);
    std::optional<Audience> audience(qint64 strategyId);
    void deleteStrategy(qint64 strategyId);
    void share(qint64 strategyId, qint64 userId);
    void updateStrategy(qint64 strategyId, const QString &name, const std::optional<QString> &description,
                        bool isPublic);

    // Trades, newest first.
    std::vector<Trade> visibleTrades(qint64 userId, std::optional<qint64> strategyId, int limit, qint64 offset);
    qint64 tradeCount(qint64 strategyId);
    std::optional<Trade> trade(qint64 tradeId);
    qint64 addTrade(const Trade &trade);
    bool updateTrade(const Trade &trade);
    bool deleteTrade(qint64 tradeId);

    // Runs the given work in one immediate transaction (all or nothing).
    template <typename Work>
    void inTransaction(Work &&work)
    {
        begin();
        try {
            work();
        } catch (...) {
            rollback();
            throw;
        }
        commit();
    }

private:
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    void createSchema();
    void begin();
    void commit();
    void rollback();

    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace demo

#include "database.h"

#include "passwords.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace demo {

namespace {

// A session token is good for this long after login.
constexpr qint64 kTokenLifetimeSeconds = 30 * 24 * 3600;

// A missing value becomes a null QVariant that still has the string type, and it is bound as SQL
// NULL. optionalText is the way back.
QVariant nullable(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

std::optional<QString> optionalText(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// Reads the columns in the order of kStrategyColumns. The query must already stand on a row, that
// is, next() has returned true.
Strategy strategyFrom(const QSqlQuery &query)
{
    Strategy s;
    s.id = query.value(0).toLongLong();
    s.name = query.value(1).toString();
    s.description = optionalText(query.value(2));
    s.userId = query.value(3).toLongLong();
    s.ownerUsername = query.value(4).toString();
    s.isPublic = query.value(5).toInt() == 1;
    return s;
}

// Expects id, strategy_id, screenshot, position_info and timestamp in this order. Both
// visibleTrades and trade select them so.
Trade tradeFrom(const QSqlQuery &query)
{
    Trade t;
    t.id = query.value(0).toLongLong();
    t.strategyId = query.value(1).toLongLong();
    t.screenshot = optionalText(query.value(2));
    t.positionInfo = optionalText(query.value(3));
    t.timestamp = optionalText(query.value(4));
    return t;
}

// Ends with a space so that a WHERE or ORDER BY can be appended directly. The inner join loses no
// strategy, because user_id is NOT NULL and refers to an existing user.
const char *const kStrategyColumns = "SELECT s.id, s.name, s.description, s.user_id, u.username, s.is_public "
                                     "FROM strategies s JOIN users u ON u.id = s.user_id ";

// The one rule of visibility: own, shared with the user, or public.
const char *const kVisibleTo = "(s.user_id = ? OR s.is_public = 1 OR EXISTS "
                               "(SELECT 1 FROM shares sh WHERE sh.strategy_id = s.id AND sh.user_id = ?))";

} // namespace

Database::Database(const QString &filePath)
{
    // Qt keeps connections in a global list by name, and adding a name again replaces the earlier
    // connection. The counter gives each Database object its own name, starting with
    // varn-demo-backend-1.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("varn-demo-backend-%1").arg(++counter);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(filePath);
    // Another process (the command line) may hold the write lock for a moment.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open())
        throw DatabaseError("cannot open " + filePath.toStdString() + ": " + m_db.lastError().text().toStdString());
    // SQLite does not enforce foreign keys by default and the setting belongs to the connection,
    // so it is made on each open. The ON DELETE CASCADE rules in the schema depend on it.
    run(QStringLiteral("PRAGMA foreign_keys = ON"));
    // In WAL mode readers and a writer do not block each other, so a command can read while the
    // server writes.
    run(QStringLiteral("PRAGMA journal_mode = WAL"));
    // With WAL this still never corrupts the file; a power cut may only lose
    // the last moments' writes, and every commit no longer waits for the disk.
    run(QStringLiteral("PRAGMA synchronous = NORMAL"));
    createSchema();
}

Database::~Database()
{
    m_db.close();
    // Drops the last handle held here before the name is removed. Qt warns about a connection
    // still in use if removeDatabase comes first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Values are bound in the order of the question marks in sql. The returned query stands before its
// first row, so callers have to call next() before reading.
QSqlQuery Database::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        throw DatabaseError(query.lastError().text().toStdString());
    // Bound values are not parsed as SQL, so quotes in a name or a description need no escaping.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DatabaseError(query.lastError().text().toStdString());
    return query;
}

void Database::createSchema()
{
    // AUTOINCREMENT: an id is never handed out twice, so a client that still
    // remembers a deleted strategy's id can never land on someone else's.
    const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS users ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " password_salt BLOB NOT NULL,"
        " password_hash BLOB NOT NULL,"
        " password_iterations INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS tokens ("
        " digest BLOB PRIMARY KEY,"
        " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " created_at INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS strategies ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL,"
        " description TEXT,"
        " is_public INTEGER NOT NULL DEFAULT 0 CHECK (is_public IN (0, 1)))",
        "CREATE TABLE IF NOT EXISTS shares ("
        " strategy_id INTEGER NOT NULL REFERENCES strategies(id) ON DELETE CASCADE,"
        " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " PRIMARY KEY (strategy_id, user_id))",
        "CREATE TABLE IF NOT EXISTS trades ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " strategy_id INTEGER NOT NULL REFERENCES strategies(id) ON DELETE CASCADE,"
        " screenshot TEXT,"
        " position_info TEXT,"
        " timestamp TEXT)",
        "CREATE INDEX IF NOT EXISTS trades_by_strategy ON trades(strategy_id, id)",
        "CREATE INDEX IF NOT EXISTS shares_by_user ON shares(user_id)",
    };
    // One statement per call, because Qt's SQLite driver refuses several in one query. IF NOT
    // EXISTS makes this harmless on a file already in use, but it also means that a column added
    // to the text above does not reach an existing table.
    for (const char *statement : statements)
        run(QString::fromLatin1(statement));
}

void Database::begin()
{
    // Takes the write lock right away. Waiting for another process then happens here, under the
    // busy timeout, and not halfway through when a read turns into a write. Transactions do not
    // nest: a second begin() before the commit throws.
    run(QStringLiteral("BEGIN IMMEDIATE"));
}

void Database::commit()
{
    run(QStringLiteral("COMMIT"));
}

void Database::rollback()
{
    // Bypasses run() so that a failure is ignored, for instance when no transaction is open. An
    // exception here would hide the error that led to the rollback.
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
}

bool Database::hasUsers()
{
    auto query = run(QStringLiteral("SELECT EXISTS (SELECT 1 FROM users)"));
    return query.next() && query.value(0).toBool();
}

// The iteration count is stored with each user, so hashes made with an earlier count can still be
// checked after the count changes. A name that is already taken violates UNIQUE and throws.
qint64 Database::addUser(const QString &username, const QString &password, int iterations)
{
    const PasswordHash hash = hashPassword(password, iterations);
    auto query = run(QStringLiteral("INSERT INTO users (username, password_salt, password_hash, password_iterations) "
                                    "VALUES (?, ?, ?, ?)"),
                     {username, hash.salt, hash.hash, hash.iterations});
    return query.lastInsertId().toLongLong();
}

bool Database::setPassword(const QString &username, const QString &password, int iterations)
{
    const PasswordHash hash = hashPassword(password, iterations);
    auto query = run(QStringLiteral("UPDATE users SET password_salt = ?, password_hash = ?, password_iterations = ? "
                                    "WHERE username = ?"),
                     {hash.salt, hash.hash, hash.iterations, username});
    // No row matched, so there is no such user. The caller gets false instead of an exception.
    if (query.numRowsAffected() == 0)
        return false;
    // Sessions opened with the old password end with it.
    run(QStringLiteral("DELETE FROM tokens WHERE user_id = (SELECT id FROM users WHERE username = ?)"), {username});
    return true;
}

// The column's NOCASE collation also governs this comparison: "Anna" finds "anna". SQLite folds
// ASCII letters only, so "Ł" and "ł" remain different.
std::optional<qint64> Database::userIdByName(const QString &username)
{
    auto query = run(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

std::optional<QString> Database::usernameById(qint64 userId)
{
    auto query = run(QStringLiteral("SELECT username FROM users WHERE id = ?"), {userId});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

std::optional<qint64> Database::checkPassword(const QString &username, const QString &password)
{
    const StoredPassword stored = storedPassword(username);
    if (!verifyPassword(password, stored.hash) || stored.userId == 0)
        return std::nullopt;
    return stored.userId;
}

Database::StoredPassword Database::storedPassword(const QString &username)
{
    auto query = run(QStringLiteral("SELECT id, password_salt, password_hash, password_iterations FROM users "
                                    "WHERE username = ?"),
                     {username});
    if (!query.next()) {
        // Spend the same effort on a throwaway hash.
        static const PasswordHash decoy = hashPassword(QStringLiteral("decoy"), kPasswordIterations);
        // User id 0 marks the unknown name. Real ids start at 1, so checkPassword can tell the two
        // apart.
        return {0, decoy};
    }
    StoredPassword stored;
    stored.userId = query.value(0).toLongLong();
    stored.hash.salt = query.value(1).toByteArray();
    stored.hash.hash = query.value(2).toByteArray();
    stored.hash.iterations = query.value(3).toInt();
    return stored;
}

QString Database::issueToken(qint64 userId)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Each login also clears out expired tokens, so they need no cleanup job. The lifetime is 30 *
    // 24 * 3600 = 2592000 seconds.
    run(QStringLiteral("DELETE FROM tokens WHERE created_at < ?"), {now - kTokenLifetimeSeconds});
    QString token = newToken();
    // The table receives only the digest. The token itself goes to the caller, and later lookups
    // compare digests.
    run(QStringLiteral("INSERT INTO tokens (digest, user_id, created_at) VALUES (?, ?, ?)"),
        {secretDigest(token), userId, now});
    return token;
}

std::optional<qint64> Database::userForToken(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The age is checked here as well, because expired rows stay until somebody's next login. The
    // limits fit together: issueToken deletes what is older than the limit, and this accepts what
    // is exactly at it or younger. Using a token does not extend its life.
    auto query = run(QStringLiteral("SELECT user_id FROM tokens WHERE digest = ? AND created_at >= ?"),
                     {secretDigest(token), now - kTokenLifetimeSeconds});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// An ownerId without a user violates the foreign key and throws.
qint64 Database::addStrategy(qint64 ownerId, const QString &name, const std::optional<QString> &description,
                             bool isPublic)
{
    auto query =
        run(QStringLiteral("INSERT INTO strategies (user_id, name, description, is_public) VALUES (?, ?, ?, ?)"),
            {ownerId, name, nullable(description), isPublic ? 1 : 0});
    return query.lastInsertId().toLongLong();
}

std::vector<Strategy> Database::visibleStrategies(qint64 userId)
{
    // The user id is bound twice, once for the ownership test and once for the lookup in shares.
    auto query = run(QString::fromLatin1(kStrategyColumns) + QStringLiteral("WHERE ") +
                         QString::fromLatin1(kVisibleTo) + QStringLiteral(" ORDER BY s.id"),
                     {userId, userId});
    std::vector<Strategy> result;
    while (query.next())
        result.push_back(strategyFrom(query));
    return result;
}

std::vector<Strategy> Database::allStrategies()
{
    auto query = run(QString::fromLatin1(kStrategyColumns) + QStringLiteral("ORDER BY s.id"));
    std::vector<Strategy> result;
    while (query.next())
        result.push_back(strategyFrom(query));
    return result;
}

// Applies the rule of kVisibleTo to a single strategy, but also tells the owner from a viewer. A
// change to one of them has to be made in the other.
Access Database::access(qint64 userId, qint64 strategyId)
{
    // The question mark inside EXISTS comes first in the text, so the user id is bound before the
    // strategy id.
    auto query = run(QStringLiteral("SELECT s.user_id, s.is_public, EXISTS (SELECT 1 FROM shares sh "
                                    "WHERE sh.strategy_id = s.id AND sh.user_id = ?) FROM strategies s WHERE s.id = ?"),
                     {userId, strategyId});
    // A strategy that does not exist gives the same answer as one the user may not see.
    if (!query.next())
        return Access::None;
    // Ownership is tested first, so the owner of a public strategy is not reduced to a viewer.
    if (query.value(0).toLongLong() == userId)
        return Access::Owner;
    if (query.value(1).toInt() == 1 || query.value(2).toBool())
        return Access::Viewer;
    return Access::None;
}

// An empty result means that there is no such strategy. One that is shared with nobody still gives
// an Audience, with an empty sharedWith.
std::optional<Audience> Database::audience(qint64 strategyId)
{
    auto query = run(QStringLiteral("SELECT user_id, is_public FROM strategies WHERE id = ?"), {strategyId});
    if (!query.next())
        return std::nullopt;
    Audience audience;
    audience.ownerId = query.value(0).toLongLong();
    audience.isPublic = query.value(1).toInt() == 1;
    auto shares = run(QStringLiteral("SELECT user_id FROM shares WHERE strategy_id = ?"), {strategyId});
    while (shares.next())
        audience.sharedWith.insert(shares.value(0).toLongLong());
    return audience;
}

void Database::deleteStrategy(qint64 strategyId)
{
    // Its shares and trades go with it (ON DELETE CASCADE), in the same statement.
    run(QStringLiteral("DELETE FROM strategies WHERE id = ?"), {strategyId});
}

void Database::share(qint64 strategyId, qint64 userId)
{
    // Sharing twice with the same user does nothing the second time. OR IGNORE does not cover
    // foreign keys, so an unknown strategy or user still throws.
    run(QStringLiteral("INSERT OR IGNORE INTO shares (strategy_id, user_id) VALUES (?, ?)"), {strategyId, userId});
}

void Database::updateStrategy(qint64 strategyId, const QString &name, const std::optional<QString> &description,
                              bool isPublic)
{
    // Replaces all three fields, so a missing description erases the old one. An unknown id
    // changes nothing and is not reported.
    run(QStringLiteral("UPDATE strategies SET name = ?, description = ?, is_public = ? WHERE id = ?"),
        {name, nullable(description), isPublic ? 1 : 0, strategyId});
}

std::vector<Trade> Database::visibleTrades(qint64 userId, std::optional<qint64> strategyId, int limit, qint64 offset)
{
    QString sql = QStringLiteral("SELECT t.id, t.strategy_id, t.screenshot, t.position_info, t.timestamp "
                                 "FROM trades t JOIN strategies s ON s.id = t.strategy_id WHERE ") +
                  QString::fromLatin1(kVisibleTo);
    // Must follow the order of the question marks: two for the visibility rule, then the optional
    // strategy, then limit and offset.
    QVariantList values{userId, userId};
    if (strategyId) {
        // Narrows the visibility rule and does not replace it, so asking for a hidden strategy
        // gives an empty list.
        sql += QStringLiteral(" AND t.strategy_id = ?");
        values << *strategyId;
    }
    // Newest first by id, because the timestamp is free text and cannot be relied on for sorting.
    // A limit of 20 with an offset of 40 gives the 41st to the 60th newest trade.
    sql += QStringLiteral(" ORDER BY t.id DESC LIMIT ? OFFSET ?");
    values << limit << offset;
    auto query = run(sql, values);
    std::vector<Trade> result;
    while (query.next())
        result.push_back(tradeFrom(query));
    return result;
}

qint64 Database::tradeCount(qint64 strategyId)
{
    auto query = run(QStringLiteral("SELECT COUNT(*) FROM trades WHERE strategy_id = ?"), {strategyId});
    return query.next() ? query.value(0).toLongLong() : 0;
}

// Looks at the id alone. Whether a user may see the trade is not checked here.
std::optional<Trade> Database::trade(qint64 tradeId)
{
    auto query = run(QStringLiteral("SELECT id, strategy_id, screenshot, position_info, timestamp FROM trades "
                                    "WHERE id = ?"),
                     {tradeId});
    if (!query.next())
        return std::nullopt;
    return tradeFrom(query);
}

// The id field of the argument is ignored, and the database's new id is returned instead. An
// unknown strategy violates the foreign key and throws.
qint64 Database::addTrade(const Trade &trade)
{
    auto query =
        run(QStringLiteral("INSERT INTO trades (strategy_id, screenshot, position_info, timestamp) "
                           "VALUES (?, ?, ?, ?)"),
            {trade.strategyId, nullable(trade.screenshot), nullable(trade.positionInfo), nullable(trade.timestamp)});
    return query.lastInsertId().toLongLong();
}

// Writes all three texts, and an empty optional clears its column, so callers should start from
// the stored trade. The strategy is not written, which means a trade cannot move to another one.
bool Database::updateTrade(const Trade &trade)
{
    auto query = run(QStringLiteral("UPDATE trades SET screenshot = ?, position_info = ?, timestamp = ? WHERE id = ?"),
                     {nullable(trade.screenshot), nullable(trade.positionInfo), nullable(trade.timestamp), trade.id});
    // SQLite counts a matched row even if its values stay the same, so false means that the id
    // does not exist.
    return query.numRowsAffected() > 0;
}

// Removes only the row; the image file its screenshot names is not touched here.
bool Database::deleteTrade(qint64 tradeId)
{
    auto query = run(QStringLiteral("DELETE FROM trades WHERE id = ?"), {tradeId});
    return query.numRowsAffected() > 0;
}

} // namespace demo

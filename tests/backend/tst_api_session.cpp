// Login, automatic login and logout against a scripted backend on 127.0.0.1,
// the real keyring of the test session and the real preferences file.

#include "backend/api_service.h"
#include "backend/live_stream.h"
#include "base/failure.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "stores/preferences_store.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <memory>

namespace {

// Expected log text, compared literally. loginError is the start of the line that a failed login
// logs, with the reason behind it; the other two have to match a whole line.
const QString loginError = u"Fehler beim Login: "_qs;
const QString closedLine = u"WebSocket-Verbindung geschlossen."_qs;
const QString loggedOutLine = u"Benutzer erfolgreich abgemeldet."_qs;

// storedKeys() reports in this order, so an expected list has to name its keys in the same order:
// username before password, for instance, in logoutStopsAtAFailingStore().
const QStringList credentialKeys{CredentialStore::authToken, CredentialStore::savedUsername,
                                 CredentialStore::savedPassword};

// The keys that the keyring holds for the client.
QStringList storedKeys()
{
    QStringList keys;
    for (const QString &key : credentialKeys) {
        // What counts is whether the read yields a value at all, not what that value is.
        if (awaitTask(CredentialStore().read(key)))
            keys << key;
    }
    return keys;
}

// Yields nullopt for an absent entry; autoLogin() relies on that to tell whether a credential
// survived.
std::optional<QString> stored(const QString &key)
{
    return awaitTask(CredentialStore().read(key));
}

// The preference as the file holds it, read afresh.
std::optional<qint64> storedPreference(const QString &key)
{
    // Without the reset, obtain() could answer from a store loaded earlier, and the test would
    // compare memory with itself instead of the file.
    PreferencesStore::resetForTesting();
    return awaitTask(PreferencesStore::obtain())->getInt(key);
}

// Watches the Secret Service of the test session and notes, in order, every
// write and delete of the client's entries as the keyring itself reports them.
class KeyringWatcher : public QObject
{
    Q_OBJECT

public:
    // Subscribes first and searches afterwards, so an entry created in between is not lost. The
    // signals arrive through the event loop, which is why tests compare events with QTRY_COMPARE.
    // Create the watcher before the operation under test: what happened earlier is not reported.
    KeyringWatcher()
    {
        // The slots' argument type must be known by name before connecting.
        qRegisterMetaType<QDBusObjectPath>();
        // Item attributes travel as a string-to-string map. Qt can marshal that type into the
        // SearchItems call below only once it is registered.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString collection = u"org.freedesktop.Secret.Collection"_qs;
        // The empty service and path match any sender and any collection, so the entries are seen
        // wherever the keyring keeps them. The chain stops at the first failed connect, whose
        // error is then the one reported.
        const bool connected =
            bus.connect({}, {}, collection, u"ItemCreated"_qs, this, SLOT(written(QDBusObjectPath))) &&
            bus.connect({}, {}, collection, u"ItemChanged"_qs, this, SLOT(written(QDBusObjectPath))) &&
            bus.connect({}, {}, collection, u"ItemDeleted"_qs, this, SLOT(deleted(QDBusObjectPath)));
        // A failed subscription does not end the test here. events stays empty or incomplete, and
        // the later comparison fails with this warning in the output to explain it.
        if (!connected)
            qWarning("Cannot watch the keyring: %s", qPrintable(bus.lastError().message()));
        // Entries that exist already are known by path, for their deletion.
        QDBusMessage search =
            QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_qs, u"/org/freedesktop/secrets"_qs,
                                           u"org.freedesktop.Secret.Service"_qs, u"SearchItems"_qs);
        // Searching by the server attribute alone finds the client's entries whatever their user
        // attribute, which holds the key.
        search << QVariant::fromValue(QMap<QString, QString>{{u"server"_qs, CredentialStore::serviceName()}});
        const QDBusMessage reply = bus.call(search);
        // SearchItems answers with two lists, the unlocked and the locked items; the loop takes in
        // both.
        for (const QVariant &list : reply.arguments()) {
            const QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(list);
            // Called for its side effect of filling m_keys; the returned key is not needed, and no
            // event is noted for an entry that was already there.
            for (const QDBusObjectPath &path : paths)
                keyOf(path);
        }
    }

    // One line per signal, such as "write authToken" or "delete authToken". Creation and change
    // both read as "write", so a test need not know whether the entry existed before.
    QStringList events;

private slots:
    // Serves both ItemCreated and ItemChanged. An empty key means that the item belongs to another
    // application or could not be read, and it is passed over.
    void written(const QDBusObjectPath &path)
    {
        const QString key = keyOf(path);
        if (!key.isEmpty())
            events << u"write "_qs + key;
    }
    // A deleted item can no longer be asked for its attributes, so the key comes from what keyOf()
    // remembered. A path that was not remembered gives an empty string and no event.
    void deleted(const QDBusObjectPath &path)
    {
        const QString key = m_keys.value(path.path());
        if (!key.isEmpty())
            events << u"delete "_qs + key;
    }

private:
    // Asks the item for its attributes and yields the "user" attribute as the key, remembering it
    // under the item's path. The result is empty if the reply has no arguments or the item carries
    // another server name.
    QString keyOf(const QDBusObjectPath &path)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_qs, path.path(),
                                                          u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
        get << u"org.freedesktop.Secret.Item"_qs << u"Attributes"_qs;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
        if (reply.arguments().isEmpty())
            return {};
        // Properties.Get wraps its result in a D-Bus variant, so the map has to be unpacked in
        // steps: QDBusVariant, then the QDBusArgument inside it, then the cast.
        const auto attributes = qdbus_cast<QMap<QString, QString>>(
            reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>());
        // Returning before the insert keeps foreign items out of m_keys, so their deletion
        // produces no event either.
        if (attributes.value(u"server"_qs) != CredentialStore::serviceName())
            return {};
        const QString key = attributes.value(u"user"_qs);
        m_keys.insert(path.path(), key);
        return key;
    }

    // Object path to key, filled by keyOf() and read by deleted().
    QHash<QString, QString> m_keys;
};

// --- Child processes: the same suite run again in a changed environment ----

int childMain(const QStringList &args)
{
    // The arguments are the mode, the REST address and the feed address. The first line printed is
    // the outcome and the log lines follow, which is the layout that runChild()'s callers index.
    // The capture starts before ApiService is built, so lines logged during construction would be
    // printed too.
    LogCapture log;
    const QString mode = args.at(0);
    Config::apiUrl = args.value(1);
    Config::webSocketUrl = args.value(2);
    ApiService api;
    QString outcome;
    // login() and autoLogin() report the failures tested here as false, while logout() lets them
    // through as varn::Failure. Catching that turns it into a "failed: " line that the parent can
    // compare.
    try {
        if (mode == u"--login")
            outcome = awaitTask(api.login(u"anna"_qs, u"pw"_qs)) ? u"true"_qs : u"false"_qs;
        else if (mode == u"--auto-login")
            outcome = awaitTask(api.autoLogin()) ? u"true"_qs : u"false"_qs;
        else if (mode == u"--logout") {
            // A value the file could not take: its removal has to be written, and fails too.
            PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
            // This write is expected to fail. If the failure reached the outer catch, it would
            // print a similar "failed: " line although logout() had not run at all.
            try {
                awaitTask(preferences->setInt(PreferencesStore::lastSelectedStrategyId, 12));
            } catch (const varn::Failure &) {
            }
            awaitTask(api.logout());
            outcome = u"done"_qs;
        }
    } catch (const varn::Failure &f) {
        outcome = u"failed: "_qs + f.text();
    }
    std::printf("%s\n", qPrintable(outcome));
    for (const QString &line : log.lines())
        std::printf("%s\n", qPrintable(line));
    // The exit code is 0 even after a failed operation; the parent judges by the printed lines.
    return 0;
}

// Runs the suite as a child with the given environment changes, keeping the
// event loop (and the test server) going meanwhile. Yields its output lines.
QStringList runChild(const QStringList &args, const QMap<QString, QString> &env)
{
    // The changes are laid over the inherited environment: a given name replaces its old value and
    // the rest stays. With just XDG_CONFIG_HOME changed, the child therefore still uses the
    // keyring that the parent inspects.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), args);
    // The child's requests are answered by the server in this process. wait() runs the event loop
    // meanwhile; a blocking QProcess::waitForFinished() would leave the child without an answer.
    QSignalSpy finished(&child, &QProcess::finished);
    // After 30 seconds the single line "timeout" stands in for the output, so the caller's check
    // of the first line fails and shows why. Destroying the QProcess then kills the child.
    if (!finished.wait(30000))
        return {u"timeout"_qs};
    // Only standard output is read, so warnings on standard error do not count as lines. Skipping
    // empty parts drops the piece behind the last newline: "false\n" gives one entry, not two.
    return QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A configuration folder that is a plain file: the preferences file cannot be written.
struct BlockedPreferences
{
    // Deletes the folder along with this object, which therefore has to live until runChild() has
    // returned.
    QTemporaryDir dir;
    QString folder;
    BlockedPreferences()
    {
        folder = dir.filePath(u"not-a-folder"_qs);
        QFile file(folder);
        // Opening for writing creates the empty file. Nothing can be created beneath a plain file,
        // not even by root, whereas a read-only folder would not stop root.
        file.open(QIODevice::WriteOnly);
    }
};

} // namespace

// Qt Test runs the private slots in order of declaration, with init() and cleanup() around each
// test and each data row. Every run thus has its own server and ApiService, emptied keyring
// entries and fresh addresses in Config, so a test may overwrite Config without restoring it.
class ApiSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginStoresInOrderAndOpensTheFeed();
    void loginStopsAtAFailingPreferencesWrite();
    void loginFailures_data();
    void loginFailures();
    void loginWithUnusableUrls_data();
    void loginWithUnusableUrls();
    void secondLoginKeepsTheConnection();

    void autoLogin_data();
    void autoLogin();
    void autoLoginWithoutKeyringYieldsFalse();
    void storedLoginReadAheadServesOneAutoLogin();

    void logoutClearsInOrderAndClosesTheFeed();
    void logoutWithoutConnection();
    void logoutStopsAtAFailingStore();

private:
    void answerLogin(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");

    // Declared before api so that on destruction api goes first, the same order that cleanup()
    // keeps.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ApiService> api;
};

void ApiSessionTest::init()
{
    // The keyring and the preferences file are real and outlast a test, so leftovers of the
    // previous one have to be removed before the next can claim that something was or was not
    // stored.
    for (const QString &key : credentialKeys)
        awaitTask(CredentialStore().remove(key));
    PreferencesStore::resetForTesting();
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    awaitTask(preferences->remove(PreferencesStore::currentUserId));
    awaitTask(preferences->remove(PreferencesStore::lastSelectedStrategyId));

    server = std::make_unique<TestServer>();
    api = std::make_unique<ApiService>();
    // Set afresh every time because some tests point these at unusable addresses and each new
    // server has its own.
    Config::apiUrl = server->url();
    Config::webSocketUrl = server->webSocketUrl();
}

void ApiSessionTest::cleanup()
{
    // The timeout is a static setting and outlives the ApiService object. Without this, the 150 ms
    // of the "never answered" row would also apply to the tests after it.
    ApiService::setTransferTimeout(ApiService::defaultTransferTimeout);
    // The client goes while its server still exists, so its connections are not cut from the other
    // side first.
    api.reset();
    server.reset();
}

void ApiSessionTest::answerLogin(const QByteArray &body, int status, const QByteArray &reason)
{
    // Answers queue up: secondLoginKeepsTheConnection() calls this twice and gets tok-1 for the
    // first login and tok-2 for the second.
    server->enqueue(TestServer::Answer::json(body, status, reason), "/auth/login");
}

void ApiSessionTest::loginStoresInOrderAndOpensTheFeed()
{
    // user_id stands before token and an unrelated field follows, so login() has to pick its
    // values by name.
    answerLogin(R"({"user_id":42,"token":"tok-A","role":"x"})");
    KeyringWatcher keyring;
    LogCapture log;

    // The space and the non-ASCII letters have to survive both the JSON request and the keyring,
    // as the comparisons below check.
    QVERIFY(awaitTask(api->login(u"anna kowalska"_qs, u"pąss wörd"_qs)));

    QCOMPARE(api->token, std::optional<QString>(u"tok-A"_qs));
    QCOMPARE(api->userId, std::optional<qint64>(42));
    // The whole list is compared, so a missing, repeated or reordered write fails. The user id
    // does not show up here because it goes to the preferences.
    QTRY_COMPARE(keyring.events,
                 (QStringList{u"write authToken"_qs, u"write savedUsername"_qs, u"write savedPassword"_qs}));
    QCOMPARE(stored(CredentialStore::authToken), std::optional<QString>(u"tok-A"_qs));
    QCOMPARE(stored(CredentialStore::savedUsername), std::optional<QString>(u"anna kowalska"_qs));
    QCOMPARE(stored(CredentialStore::savedPassword), std::optional<QString>(u"pąss wörd"_qs));
    QCOMPARE(storedPreference(PreferencesStore::currentUserId), std::optional<qint64>(42));

    // The credentials go out exactly as given; the feed opens once, with the new token.
    const TestServer::Request request = server->requests("/auth/login").value(0);
    QCOMPARE(request.body, QByteArray("{\"username\":\"anna kowalska\",\"password\":\"pąss wörd\"}"));
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QVERIFY(api->channel && api->liveStream);
    // login() may return before the handshake has reached the server, so wait for it before
    // counting.
    QVERIFY(server->waitForWebSockets(1));
    QCOMPARE(server->handshakes().size(), 1);
    QCOMPARE(server->handshakes().first().target, QByteArray("/ws?token=tok-A"));
    QCOMPARE(log.lines(), (QStringList{u"Initialisiere WebSocket-Verbindung zu: "_qs + Config::webSocketUrl,
                                       u"WebSocket-Verbindung erfolgreich initialisiert."_qs}));
}

void ApiSessionTest::loginStopsAtAFailingPreferencesWrite()
{
    // The token is written before the user id, the credentials only after it.
    answerLogin(R"({"token":"tok-B","user_id":5})");
    BlockedPreferences blocked;
    const QStringList out =
        runChild({u"--login"_qs, Config::apiUrl, Config::webSocketUrl}, {{u"XDG_CONFIG_HOME"_qs, blocked.folder}});
    // Exactly two lines are expected, the outcome and one error, so nothing about the WebSocket
    // may have been logged.
    QCOMPARE(out.value(0), u"false"_qs);
    QCOMPARE(out.size(), 2);
    QVERIFY2(out.at(1).startsWith(loginError + u"Cannot write the preferences file "_qs), qPrintable(out.at(1)));
    // The token written before the failure stays in the keyring; login() does not take it back.
    QCOMPARE(storedKeys(), QStringList{CredentialStore::authToken});
    QCOMPARE(server->handshakes().size(), 0);
}

void ApiSessionTest::loginFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");    // empty: no line; ending in "…": the line's start
    QTest::addColumn<QVariant>("token");  // the field afterwards; it held "old" before
    QTest::addColumn<QVariant>("userId"); // the field afterwards; it held 1 before
    QTest::addColumn<QStringList>("stored");

    const QByteArray json = "application/json; charset=utf-8";
    // An invalid QVariant means that the field ends up as nullopt, as opposed to keeping its old
    // value.
    const QVariant oldToken(u"old"_qs), oldId(qint64(1)), none;
    // A fully valid answer, so in the status rows the status alone decides: the fields must stay
    // "old" and 1 although a usable token was sent.
    const QByteArray good = R"({"token":"tok-new","user_id":9})";

    // Every refusal is silent, whatever Qt calls the status (400, 407 and 418
    // are protocol or proxy errors to it).
    for (const int status : {201, 204, 400, 401, 402, 405, 407, 409, 410, 418, 422, 429, 451, 500, 502, 503, 504})
        QTest::addRow("status %d", status) << status << json << good << QString() << oldToken << oldId << QStringList();

    QTest::newRow("not JSON") << 200 << json << QByteArray("<html>") << loginError + u"[json.exception.parse_error…"_qs
                              << oldToken << oldId << QStringList();
    // The word "secret" in the token is deliberate: loginFailures() rejects a log line containing
    // it, so an error text that quotes the answer would be noticed.
    QTest::newRow("broken JSON after the token")
        << 200 << json << QByteArray(R"({"token":"tok-secret","user_id":)")
        << loginError + u"[json.exception.parse_error…"_qs << oldToken << oldId << QStringList();
    // The byte 0xFF cannot occur in UTF-8.
    QTest::newRow("not decodable") << 200 << json << QByteArray("{\"token\":\"\xff\"}")
                                   << loginError + u"The answer is not valid UTF-8 text"_qs << oldToken << oldId
                                   << QStringList();
    // Valid JSON whose top level is no object. The row's name doubles as the type word that ends
    // the expected line, such as "but the answer is array".
    for (const auto &[name, body] : {std::pair{"array", "[]"}, std::pair{"string", "\"tok\""}, std::pair{"number", "7"},
                                     std::pair{"null", "null"}})
        QTest::addRow("an answer that is %s", name)
            << 200 << json << QByteArray(body)
            << loginError + u"A JSON object was expected, but the answer is "_qs + QString::fromLatin1(name) << oldToken
            << oldId << QStringList();
    QTest::newRow("token a number") << 200 << json << QByteArray(R"({"token":12345,"user_id":9})")
                                    << loginError + u"type 'string' expected for \"token\", but got number"_qs
                                    << oldToken << oldId << QStringList();
    // For the token the message names just the type found, since the value may be confidential;
    // the user_id rows below expect the value as well, as in "number: 7.0".
    QTest::newRow("token an object") << 200 << json << QByteArray(R"({"token":{"t":"tok-secret"},"user_id":9})")
                                     << loginError + u"type 'string' expected for \"token\", but got object"_qs
                                     << oldToken << oldId << QStringList();
    // The user id is 9 afterwards although the login failed: both fields are taken over before the
    // missing token is noticed. Nothing has been stored by then.
    QTest::newRow("token missing") << 200 << json << QByteArray(R"({"user_id":9})")
                                   << loginError + u"Exception: Die Antwort enthält kein Token."_qs << none
                                   << QVariant(qint64(9)) << QStringList();
    QTest::newRow("token null") << 200 << json << QByteArray(R"({"token":null,"user_id":9})")
                                << loginError + u"Exception: Die Antwort enthält kein Token."_qs << none
                                << QVariant(qint64(9)) << QStringList();
    // 7.0 is a JSON number but not an integer. The token field has already been set when user_id
    // is rejected, hence "tok-new" beside the old id, and the keyring is still empty.
    QTest::newRow("user_id 7.0") << 200 << json << QByteArray(R"({"token":"tok-new","user_id":7.0})")
                                 << loginError + u"type 'int' expected for \"user_id\", but got number: 7.0"_qs
                                 << QVariant(u"tok-new"_qs) << oldId << QStringList();
    QTest::newRow("user_id a string") << 200 << json << QByteArray(R"({"token":"tok-new","user_id":"9"})")
                                      << loginError + u"type 'int' expected for \"user_id\", but got string: 9"_qs
                                      << QVariant(u"tok-new"_qs) << oldId << QStringList();
    QTest::newRow("user_id true") << 200 << json << QByteArray(R"({"token":"tok-new","user_id":true})")
                                  << loginError + u"type 'int' expected for \"user_id\", but got boolean: true"_qs
                                  << QVariant(u"tok-new"_qs) << oldId << QStringList();
    // Differs from a wrongly typed id: a missing one is noticed after the token has gone to the
    // keyring, so authToken remains stored.
    QTest::newRow("user_id missing") << 200 << json << QByteArray(R"({"token":"tok-new"})")
                                     << loginError + u"Exception: Die Antwort enthält keine Benutzer-ID."_qs
                                     << QVariant(u"tok-new"_qs) << none << QStringList{CredentialStore::authToken};
    QTest::newRow("user_id null") << 200 << json << QByteArray(R"({"token":"tok-new","user_id":null})")
                                  << loginError + u"Exception: Die Antwort enthält keine Benutzer-ID."_qs
                                  << QVariant(u"tok-new"_qs) << none << QStringList{CredentialStore::authToken};
    // 300 arrays inside the object make 301 levels, above the limit of 256. The brackets are
    // balanced, so depth is the sole reason for the refusal.
    QTest::newRow("nested too deep") << 200 << json
                                     << QByteArray(R"({"token":"tok-secret","user_id":9,"x":)") + QByteArray(300, '[') +
                                            QByteArray(300, ']') + '}'
                                     << loginError + u"The JSON text is nested deeper than 256 levels"_qs << oldToken
                                     << oldId << QStringList();
    // -2: the backend takes the request and never answers.
    QTest::newRow("never answered") << -2 << json << good << loginError + u"Operation canceled"_qs << oldToken << oldId
                                    << QStringList();
    // -1 makes loginFailures() point the client at an address where nothing listens; the queued
    // answer goes unused.
    QTest::newRow("unreachable") << -1 << json << good << loginError + u"Connection refused"_qs << oldToken << oldId
                                 << QStringList();
}

void ApiSessionTest::loginFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    QFETCH(QVariant, token);
    QFETCH(QVariant, userId);
    QFETCH(QStringList, stored);

    if (status == -1)
        Config::apiUrl = TestServer::unreachableUrl();
    // The markers -1 and -2 become 200, while a real status such as 401 passes unchanged. The odd
    // reason phrase shows that the outcome does not hang on its wording.
    TestServer::Answer answer = TestServer::Answer::json(body, qMax(status, 200), "Whatever");
    answer.contentType = contentType;
    if (status == -2) {
        ApiService::setTransferTimeout(std::chrono::milliseconds(150));
        // The answer is kept back until releaseHeld(). The timer below has the server as its
        // context, so it lapses when cleanup() destroys the server before the ten seconds are up.
        answer.held = true;
        // Should the login wait for ever, the answer comes after all and the test fails instead of hanging.
        QTimer::singleShot(10000, server.get(), [this] { server->releaseHeld(); });
    }
    server->enqueue(answer);
    // Known old values reveal which fields the failed login touched.
    api->token = u"old"_qs;
    api->userId = 1;

    LogCapture log;
    QCOMPARE(awaitTask(api->login(u"anna"_qs, u"pw-secret"_qs)), false);

    if (line.isEmpty()) {
        QCOMPARE(log.lines(), QStringList());
    } else {
        QCOMPARE(log.lines().size(), 1);
        const QString written = log.lines().first();
        // Drops the "…" marker and compares the start, for messages whose remainder comes from the
        // JSON parser.
        if (line.endsWith(u'…'))
            QVERIFY2(written.startsWith(line.chopped(1)), qPrintable(written));
        else
            QCOMPARE(written, line);
        // Covers the password "pw-secret" as well as the "tok-secret" of some answers.
        QVERIFY2(!written.contains(u"secret"_qs), qPrintable(written));
    }
    QCOMPARE(api->token, token.isNull() ? std::nullopt : std::optional<QString>(token.toString()));
    QCOMPARE(api->userId, userId.isNull() ? std::nullopt : std::optional<qint64>(userId.toLongLong()));
    QCOMPARE(storedKeys(), stored);
    // Holds even in the rows where the userId field has become 9: the field is set earlier than
    // the preference is written.
    QCOMPARE(storedPreference(PreferencesStore::currentUserId), std::nullopt);
    QVERIFY(!api->channel && !api->liveStream);
    // Watches for another 20 ms, since a handshake started by mistake could arrive after login()
    // has returned.
    QVERIFY(holdsFor([&] { return server->handshakes().isEmpty(); }, 20));
    QCOMPARE(server->handshakes().size(), 0);
}

void ApiSessionTest::loginWithUnusableUrls_data()
{
    QTest::addColumn<QString>("apiUrl");
    QTest::addColumn<QString>("webSocketUrl");
    QTest::addColumn<QStringList>("stored");

    // The REST address fails before any request; the feed's only after everything is stored.
    QTest::newRow("api URL") << u"http://exa mple.com"_qs << QString() << QStringList();
    // An https address is no WebSocket address. login() yields false here although all three
    // credentials are already in the keyring. An empty column keeps the address set by init().
    QTest::newRow("WebSocket scheme") << QString() << u"https://127.0.0.1/ws"_qs << credentialKeys;
}

void ApiSessionTest::loginWithUnusableUrls()
{
    QFETCH(QString, apiUrl);
    QFETCH(QString, webSocketUrl);
    QFETCH(QStringList, stored);
    if (!apiUrl.isEmpty())
        Config::apiUrl = apiUrl;
    if (!webSocketUrl.isEmpty())
        Config::webSocketUrl = webSocketUrl;
    answerLogin(R"({"token":"tok-C","user_id":3})");

    LogCapture log;
    QCOMPARE(awaitTask(api->login(u"anna"_qs, u"pw"_qs)), false);
    // last() must not be called on an empty list, so this check has to come first.
    QVERIFY(!log.lines().isEmpty());
    QVERIFY2(log.lines().last().startsWith(loginError) && log.lines().last().size() > loginError.size(),
             qPrintable(log.lines().last()));
    // The feed address carries the token in its query, so an error text quoting that address would
    // put the token in the log.
    QVERIFY2(!log.lines().join(u'\n').contains(u"tok-C"_qs), qPrintable(log.lines().join(u'\n')));
    QCOMPARE(storedKeys(), stored);
    QCOMPARE(server->requests().size(), apiUrl.isEmpty() ? 1 : 0);
    QVERIFY(!api->channel && !api->liveStream);
}

void ApiSessionTest::secondLoginKeepsTheConnection()
{
    answerLogin(R"({"token":"tok-1","user_id":1})");
    answerLogin(R"({"token":"tok-2","user_id":2})");
    QVERIFY(awaitTask(api->login(u"a"_qs, u"b"_qs)));
    // Kept to show below that the second login leaves the very same socket in place while the
    // token changes.
    QWebSocket *const channel = api->channel;
    LogCapture log;
    QVERIFY(awaitTask(api->login(u"c"_qs, u"d"_qs)));
    QCOMPARE(log.lines(), QStringList{u"WebSocket-Verbindung besteht bereits."_qs});
    QCOMPARE(api->channel, channel);
    QCOMPARE(api->token, std::optional<QString>(u"tok-2"_qs));
    // Waits for the first handshake before watching 50 ms for a second; checking the count at once
    // could run ahead of the first.
    QTRY_VERIFY(!server->handshakes().isEmpty());
    QVERIFY(holdsFor([&] { return server->handshakes().size() == 1; }, 50));
    QCOMPARE(server->handshakes().size(), 1);
}

void ApiSessionTest::autoLogin_data()
{
    QTest::addColumn<QVariant>("username");
    QTest::addColumn<QVariant>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("requested");

    const QVariant none;
    QTest::newRow("nothing stored") << none << none << 200 << false << false;
    QTest::newRow("user name only") << QVariant(u"anna"_qs) << none << 200 << false << false;
    QTest::newRow("password only") << none << QVariant(u"pw"_qs) << 200 << false << false;
    QTest::newRow("both, refused") << QVariant(u"anna"_qs) << QVariant(u"pw"_qs) << 401 << false << true;
    QTest::newRow("both, accepted") << QVariant(u"anna"_qs) << QVariant(u"pw"_qs) << 200 << true << true;
}

void ApiSessionTest::autoLogin()
{
    QFETCH(QVariant, username);
    QFETCH(QVariant, password);
    QFETCH(int, status);
    QFETCH(bool, result);
    QFETCH(bool, requested);

    if (!username.isNull())
        awaitTask(CredentialStore().write(CredentialStore::savedUsername, username.toString()));
    if (!password.isNull())
        awaitTask(CredentialStore().write(CredentialStore::savedPassword, password.toString()));
    // Queued even for rows that should send nothing: a request sent by mistake then gets a proper
    // answer and shows up in the count.
    answerLogin(R"({"token":"tok-D","user_id":4})", status, status == 200 ? "OK" : "Unauthorized");

    LogCapture log;
    // Whatever is stored, the keyring's answer is announced once, before any login request.
    QSignalSpy checked(api.get(), &ApiService::storedLoginChecked);
    // Stays -1 if the signal does not come, so the later comparison with 0 proves both that it
    // came and that no login request preceded it.
    int requestsWhenChecked = -1;
    QObject::connect(api.get(), &ApiService::storedLoginChecked, api.get(),
                     [&] { requestsWhenChecked = int(server->requests("/auth/login").size()); });
    QCOMPARE(awaitTask(api->autoLogin()), result);
    QCOMPARE(checked.count(), 1);
    QCOMPARE(requestsWhenChecked, 0);
    // Neither missing credentials nor a 401 leaves a line in the log.
    if (!result)
        QCOMPARE(log.lines(), QStringList());
    QVERIFY(holdsFor([&] { return server->requests().size() == (requested ? 1 : 0); }, 20));
    QCOMPARE(server->requests().size(), requested ? 1 : 0);
    if (requested)
        QCOMPARE(server->requests().first().body, QByteArray(R"({"username":"anna","password":"pw"})"));
    // A refusal leaves the credentials for the next start.
    QCOMPARE(stored(CredentialStore::savedUsername).has_value(), !username.isNull());
    QCOMPARE(stored(CredentialStore::savedPassword).has_value(), !password.isNull());
}

void ApiSessionTest::storedLoginReadAheadServesOneAutoLogin()
{
    answerLogin(R"({"token":"tok-D","user_id":4})");
    awaitTask(CredentialStore().write(CredentialStore::savedUsername, u"anna"_qs));
    awaitTask(CredentialStore().write(CredentialStore::savedPassword, u"pw"_qs));
    api->readStoredLoginAhead();
    // Attached after the read-ahead has begun and still sees one signal, so a listener that
    // connects this late does not miss the announcement.
    QSignalSpy checked(api.get(), &ApiService::storedLoginChecked);
    QVERIFY(awaitTask(api->autoLogin()));
    QCOMPARE(checked.count(), 1);
    QCOMPARE(server->requests("/auth/login").size(), 1);
    QCOMPARE(server->requests().first().body, QByteArray(R"({"username":"anna","password":"pw"})"));

    // Its answer is taken once: a later attempt asks the keyring again.
    awaitTask(CredentialStore().remove(CredentialStore::savedPassword));
    // Fails if the credentials read ahead were used again, as those still included the password.
    // The second signal shows that the keyring was asked anew, and the request count stays at 1.
    QCOMPARE(awaitTask(api->autoLogin()), false);
    QCOMPARE(checked.count(), 2);
    QCOMPARE(server->requests("/auth/login").size(), 1);
}

void ApiSessionTest::autoLoginWithoutKeyringYieldsFalse()
{
    // With a bus address that leads nowhere the keyring is out of reach. Unlike the silent
    // "nothing stored" row of autoLogin(), this is logged as an error, though the result is false
    // as well.
    const QStringList out = runChild({u"--auto-login"_qs, Config::apiUrl, Config::webSocketUrl},
                                     {{u"DBUS_SESSION_BUS_ADDRESS"_qs, u"unix:path=/nonexistent/varn-bus"_qs}});
    QCOMPARE(out.value(0), u"false"_qs);
    QCOMPARE(out.size(), 2);
    QVERIFY2(out.at(1).startsWith(loginError) && out.at(1).size() > loginError.size(), qPrintable(out.at(1)));
    QCOMPARE(server->requests().size(), 0);
}

void ApiSessionTest::logoutClearsInOrderAndClosesTheFeed()
{
    answerLogin(R"({"token":"tok-E","user_id":77})");
    QVERIFY(awaitTask(api->login(u"anna"_qs, u"pw"_qs)));
    // The feed has to be open before logout() for the closing handshake checked below to take
    // place.
    QVERIFY(server->waitForWebSockets(1));
    awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, 12));
    // A share of its own keeps the stream alive after logout() has cleared api->liveStream, so
    // that its ended signal can still be received.
    std::shared_ptr<LiveStream> stream = api->liveStream;
    QStringList streamEvents;
    connect(stream.get(), &LiveStream::ended, this, [&] { streamEvents << u"done"_qs; });

    // Created after the login, so the login's writes are not in events; the constructor learns the
    // existing paths, without which the deletions could not be named.
    KeyringWatcher keyring;
    LogCapture log;
    awaitTask(api->logout());

    QCOMPARE(log.lines(), (QStringList{closedLine, loggedOutLine}));
    QCOMPARE(api->token, std::nullopt);
    QVERIFY(!api->channel && !api->liveStream);
    // Logout forgets the token but keeps the user id, both in the field and, as checked further
    // down, in the preferences.
    QCOMPARE(api->userId, std::optional<qint64>(77));
    QTRY_COMPARE(keyring.events,
                 (QStringList{u"delete authToken"_qs, u"delete savedUsername"_qs, u"delete savedPassword"_qs}));
    QCOMPARE(storedKeys(), QStringList());
    QCOMPARE(storedPreference(PreferencesStore::lastSelectedStrategyId), std::nullopt);
    QCOMPARE(storedPreference(PreferencesStore::currentUserId), std::optional<qint64>(77));

    // The backend sees a closing handshake from the client. Qt always sends a
    // close code, so it reads 1000 rather than none.
    QVERIFY(server->waitForWebSocketEnds(1));
    const TestServer::WebSocketEnd end = server->webSocketEnds().first();
    // A completed handshake that the server did not begin means that the client closed properly
    // instead of dropping the connection.
    QVERIFY(end.handshake);
    QVERIFY(!end.closedHere);
    QCOMPARE(end.closeCode, QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(end.closeReason, QString());
    QTRY_COMPARE(streamEvents, QStringList{u"done"_qs});

    // Nothing is left for an automatic login.
    log.clear();
    QCOMPARE(awaitTask(api->autoLogin()), false);
    QCOMPARE(log.lines(), QStringList());
    // Still the one request of the first login.
    QCOMPARE(server->requests().size(), 1);
}

void ApiSessionTest::logoutWithoutConnection()
{
    // Set directly, so there is a session to end but no feed; closedLine must therefore be missing
    // from the log.
    api->token = u"tok-F"_qs;
    api->userId = 5;
    LogCapture log;
    awaitTask(api->logout());
    QCOMPARE(log.lines(), QStringList{loggedOutLine});
    QCOMPARE(api->token, std::nullopt);
    QCOMPARE(api->userId, std::optional<qint64>(5));
}

void ApiSessionTest::logoutStopsAtAFailingStore()
{
    // The token goes first; the preference stops the rest, credentials included.
    for (const QString &key : credentialKeys)
        awaitTask(CredentialStore().write(key, u"v"_qs));
    BlockedPreferences blocked;
    const QStringList out =
        runChild({u"--logout"_qs, Config::apiUrl, Config::webSocketUrl}, {{u"XDG_CONFIG_HOME"_qs, blocked.folder}});
    // The failure comes from removing lastSelectedStrategyId, which childMain() set beforehand. On
    // a mismatch the child's whole output is shown.
    QVERIFY2(out.value(0).startsWith(u"failed: Cannot write the preferences file "_qs), qPrintable(out.join(u'\n')));
    QCOMPARE(out.size(), 1); // no line: logout catches nothing
    // authToken is gone and the other two remain, which places the preference between them in
    // logout()'s order.
    QCOMPARE(storedKeys(), (QStringList{CredentialStore::savedUsername, CredentialStore::savedPassword}));
}

// One executable plays both parts: started with a mode it is the child of runChild(), otherwise
// the test suite. The application object comes first because the event loop, D-Bus and QProcess
// rely on it.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Decided before Qt Test sees the arguments, as it would reject these modes as unknown
    // options. Anything else goes on to qExec(), so its usual options and test names keep working.
    if (!args.isEmpty() && QStringList{u"--login"_qs, u"--auto-login"_qs, u"--logout"_qs}.contains(args.first()))
        return childMain(args);
    ApiSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_api_session.moc"

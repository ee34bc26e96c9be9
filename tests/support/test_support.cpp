/*
 * Brings the process-wide state that the client reads, namely its endpoints, stored login and
 * preferences, into a known condition, and builds and sorts the trade traffic of a TestServer. The
 * store helpers look synchronous but run each store task through awaitTask, whose nested event
 * loop may handle other events meanwhile. clearStoredSession() goes through clearStoredLogin()
 * first and then removes the remembered choices, so it has to run before the client reads them.
 */
#include "support/test_support.h"

#include "backend/records.h"
#include "base/log.h"
#include "screens/stream_screen.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "stores/preferences_store.h"
#include "support/test_server.h"

void pointConfigAt(const TestServer &server)
{
    Config::apiUrl = server.url();
    Config::webSocketUrl = server.webSocketUrl();
    Config::imageBaseUrl = server.url() + QStringLiteral("/uploads/");
}

void storeCredentials(const QString &username, const QString &password)
{
    const CredentialStore store;
    awaitTask(store.write(CredentialStore::savedUsername, username));
    awaitTask(store.write(CredentialStore::savedPassword, password));
}

void clearStoredLogin()
{
    const CredentialStore store;
    for (const QString &key :
         {CredentialStore::authToken, CredentialStore::savedUsername, CredentialStore::savedPassword})
        awaitTask(store.remove(key));
}

void clearStoredSession()
{
    clearStoredLogin();
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    for (const QString &key : {PreferencesStore::lastSelectedStrategyId, PreferencesStore::allStrategiesSelected,
                               QStringLiteral("compactCards"), PreferencesStore::theme})
        awaitTask(preferences->remove(key));
    const QString follow = StreamScreenState::followAllStrategiesGroup;
    // childKeys() gives names relative to the group, so the group is put in front again for
    // remove().
    for (const QString &user : preferences->childKeys(follow))
        awaitTask(preferences->remove(follow + u'/' + user));
    // A muted strategy would turn following every strategy on by itself; the
    // newest trades kept of a run before would count as news.
    for (int user = 0; user < 10; ++user) {
        // Both groups hold one more level, group/user/strategy, and the loop reaches the users 0
        // to 9.
        for (const QString &group : {StrategyListModel::mutedGroup, CombinedFeed::newestSeenGroup}) {
            const QString perUser = group + u'/' + QString::number(user);
            for (const QString &strategy : preferences->childKeys(perUser))
                awaitTask(preferences->remove(perUser + u'/' + strategy));
        }
    }
}

void followAllStrategies(qint64 userId)
{
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    awaitTask(preferences->setInt(StreamScreenState::followAllStrategiesGroup + u'/' + QString::number(userId), 1));
}

QByteArray tradesPage(int count, int first)
{
    // Starts as an array, so that a count of 0 gives an empty list and not null.
    Json trades = Json::array();
    for (int i = 0; i < count; ++i) {
        Json trade;
        // With count 3 and first 100 the ids are 100, 99 and 98.
        trade["id"] = first - i;
        trade["strategy_id"] = 1;
        trade["screenshot"] = nullptr;
        trade["position_info"] = "KUPNO EURUSD #" + std::to_string(first - i);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

QList<TestServer::Request> listRequests(const TestServer &server)
{
    QList<TestServer::Request> requests = server.requests("/trades");
    requests.removeIf([](const TestServer::Request &request) { return !request.target.contains("strategy_id="); });
    return requests;
}

QList<TestServer::Request> combinedRequests(const TestServer &server)
{
    QList<TestServer::Request> requests = server.requests("/trades");
    // A copy is cut down here; the server's own record stays whole. Together with listRequests()
    // this splits the /trades requests without overlap.
    requests.removeIf([](const TestServer::Request &request) { return request.target.contains("strategy_id="); });
    return requests;
}

LogCapture::LogCapture()
{
    varn::setLogSink([this](const QString &line) { m_lines.append(line); });
}

LogCapture::~LogCapture()
{
    // The sink captured this, so it has to be gone before m_lines is.
    varn::setLogSink({});
}

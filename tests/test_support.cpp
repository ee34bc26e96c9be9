/*
 * Points the client's endpoints at a TestServer, empties the stored login and remembered strategy,
 * and collects log lines while a LogCapture lives.
 */
#include "test_support.h"

#include "config.h"
#include "credential_store.h"
#include "log.h"
#include "preferences_store.h"
#include "test_server.h"

void pointConfigAt(const TestServer &server)
{
    Config::apiUrl = server.url();
    Config::webSocketUrl = server.webSocketUrl();
    Config::imageBaseUrl = server.url() + QStringLiteral("/uploads/");
}

void clearStoredSession()
{
    const CredentialStore store;
    for (const QString &key :
         {CredentialStore::authToken, CredentialStore::savedUsername, CredentialStore::savedPassword})
        awaitTask(store.remove(key));
    // The inner awaitTask yields the store; the outer one waits until the key is removed.
    awaitTask(awaitTask(PreferencesStore::obtain())->remove(PreferencesStore::lastSelectedStrategyId));
}

LogCapture::LogCapture()
{
    varn::setLogSink([this](const QString &line) { m_lines.append(line); });
}

LogCapture::~LogCapture()
{
    varn::setLogSink({});
}

/*
 * Replaces a refused token by logging in with the stored name and password. The first caller does
 * the work while later ones wait for finished(). Each attempt remembers m_generation and compares
 * it after its waits, so a cancel() in between makes it void, and a QPointer tells whether the
 * object outlived the wait. A failed attempt that was not cancelled goes through endSession()
 * before the waiting callers get false.
 */
#include "session_renewal.h"

#include "api_service.h"
#include "backend_request.h"
#include "credential_store.h"
#include "failure.h"
#include "log.h"

#include <QCoroSignal>
#include <QPointer>

SessionRenewal::SessionRenewal(ApiService &api)
    : QObject(&api)
    , m_api(api)
{}

QCoro::Task<bool> SessionRenewal::renew(std::optional<QString> rejectedToken)
{
    QPointer<SessionRenewal> self(this);
    if (!rejectedToken)
        co_return false; // not logged in: there is nothing to renew
    // Two requests go out with token A and the first refusal renews it to B; the second refusal,
    // arriving late, finds B here and yields true without another login.
    if (m_api.token != rejectedToken) {
        // Renewed meanwhile, or logged out.
        if (m_api.token)
            emit renewed();
        co_return m_api.token.has_value();
    }
    if (m_renewing) {
        const bool renewedMeanwhile = co_await qCoro(this, &SessionRenewal::finished);
        co_return self &&renewedMeanwhile;
    }

    // No co_await lies between the check above and this line, so two callers on one thread cannot
    // both start a login.
    m_renewing = true;
    const quint64 generation = m_generation;
    std::optional<QString> username;
    bool loggedIn = false;
    try {
        const CredentialStore credentialStore;
        username = co_await credentialStore.read(CredentialStore::savedUsername);
        if (!self)
            co_return false;
        const std::optional<QString> password = co_await credentialStore.read(CredentialStore::savedPassword);
        if (!self)
            co_return false;
        if (username && password && generation == m_generation) {
            varn::logLine(QStringLiteral("Sitzung abgelaufen. Erneute Anmeldung mit den gespeicherten Zugangsdaten."));
            loggedIn = co_await silentLogin(*username, *password, generation);
            if (!self)
                co_return false;
        }
    } catch (const std::exception &error) {
        // loggedIn is still false after a throw, so an error ends the session just as a missing
        // password does.
        varn::logLine(QStringLiteral("Fehler beim Login: ") + varn::failureText(error));
    }

    if (loggedIn && generation == m_generation) {
        // Cleared before the signals, so that a slot calling renew() does not wait for a
        // finished() that has already gone out.
        m_renewing = false;
        varn::logLine(QStringLiteral("Sitzung erfolgreich erneuert."));
        emit finished(true);
        if (self)
            emit renewed();
        co_return true;
    }
    // After a cancel() the numbers differ: the stored password stays and the callers just get
    // false.
    if (generation == m_generation)
        co_await endSession(username, generation);
    if (!self)
        co_return false;
    m_renewing = false;
    emit finished(false);
    co_return false;
}

// The login request alone: the credentials are stored already, and nothing
// but the token (and the user id, which stays the same) changes.
QCoro::Task<bool> SessionRenewal::silentLogin(QString username, QString password, quint64 generation)
{
    QPointer<SessionRenewal> self(this);
    const std::optional<Json> document = co_await backend::requestLogin(username, password);
    if (!self || generation != m_generation || !document)
        co_return false;

    const std::optional<QString> newToken = records::token(*document);
    if (!newToken)
        throw varn::ClientException(QStringLiteral("Die Antwort enthält kein Token."));
    const std::optional<qint64> newUserId = records::checkedUserId(*document);
    if (!newUserId)
        throw varn::ClientException(QStringLiteral("Die Antwort enthält keine Benutzer-ID."));

    m_api.token = newToken;
    m_api.userId = newUserId;
    const CredentialStore credentialStore;
    co_await credentialStore.write(CredentialStore::authToken, *newToken);
    co_return self &&generation == m_generation;
}

QCoro::Task<> SessionRenewal::endSession(std::optional<QString> username, quint64 generation)
{
    QPointer<SessionRenewal> self(this);
    // Without the password, the login screen's automatic attempt cannot try
    // the same credentials again and again.
    try {
        const CredentialStore credentialStore;
        co_await credentialStore.remove(CredentialStore::savedPassword);
    } catch (const std::exception &error) {
        // A failed removal is only logged; the session still ends.
        varn::logLine(QStringLiteral("Fehler beim Login: ") + varn::failureText(error));
    }
    if (!self || generation != m_generation)
        co_return;
    ++m_generation;
    emit sessionEnded(username.value_or(QString()));
}

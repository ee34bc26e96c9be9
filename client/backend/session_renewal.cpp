#include "backend/session_renewal.h"

#include "backend/api_service.h"
#include "backend/backend_request.h"
#include "backend/live_feed.h"
#include "base/failure.h"
#include "base/log.h"
#include "stores/credential_store.h"

#include <QCoroSignal>
#include <QLocale>
#include <QPointer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Whole seconds as a person reads them; below one second, tenths.
QString secondsText(std::chrono::milliseconds delay)
{
    if (delay >= 1s)
        return QString::number(qRound64(double(delay.count()) / 1000.0));
    return QLocale(QLocale::German).toString(double(delay.count()) / 1000.0, 'f', 1);
}

} // namespace

SessionRenewal::SessionRenewal(ApiService &api)
    : QObject(&api)
    , m_api(api)
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, &SessionRenewal::retryDue);
    m_probeTimer.setSingleShot(true);
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { probe(m_generation); });
}

void SessionRenewal::cancel()
{
    ++m_generation;
    m_retryTimer.stop();
    m_probeTimer.stop();
    setWaiting(false);
    if (!m_renewing)
        return;
    // The running renewal sees the new generation whenever it wakes and stops
    // there without a trace; its callers need not wait for that.
    m_renewing = false;
    emit finished(false);
    emit retryDue();
}

void SessionRenewal::retryNow()
{
    if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        m_probeTimer.stop();
        emit retryDue();
    }
}

void SessionRenewal::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged(waiting);
}

QCoro::Task<bool> SessionRenewal::renew(std::optional<QString> rejectedToken)
{
    QPointer<SessionRenewal> self(this);
    if (!rejectedToken || m_api.isClosing())
        co_return false; // not logged in, or logging out: there is nothing to renew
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

    m_renewing = true;
    m_failures = 0;
    m_announced = false;
    m_probeMayCut = true; // the attempt that fails first has seen the backend down
    const quint64 generation = m_generation;
    for (;;) {
        const Attempt attempt = co_await this->attempt(generation);
        if (!self || generation != m_generation)
            co_return false; // logged out meanwhile: cancel() has answered the callers

        if (attempt.outcome == Outcome::Renewed) {
            m_renewing = false;
            setWaiting(false);
            varn::logLine(QStringLiteral("Sitzung erfolgreich erneuert."));
            emit finished(true);
            if (self)
                emit renewed();
            co_return true;
        }
        if (attempt.outcome == Outcome::Refused) {
            co_await endSession(attempt.username, generation);
            if (!self)
                co_return false;
            m_renewing = false;
            setWaiting(false);
            emit finished(false);
            co_return false;
        }

        const std::chrono::milliseconds delay = nextDelay(attempt);
        varn::logLine(QStringLiteral("Sitzung konnte nicht erneuert werden (%1). Neuer Versuch in %2 s.")
                          .arg(attempt.reason, secondsText(delay)));
        setWaiting(true);
        m_retryTimer.start(delay);
        // The backend said when to come back: asking it sooner helps no one.
        if (!attempt.retryAfter)
            scheduleProbe();
        co_await qCoro(this, &SessionRenewal::retryDue);
        if (!self || generation != m_generation)
            co_return false;
        m_probeTimer.stop();
    }
}

void SessionRenewal::scheduleProbe()
{
    // One probe a base delay of the feed at most, and none where the attempt
    // itself comes about as soon.
    const std::chrono::milliseconds interval = m_api.liveFeed()->baseDelay();
    if (m_probeTimer.isActive() || !m_retryTimer.isActive() ||
        std::chrono::milliseconds(m_retryTimer.remainingTime()) <= interval * 3 / 2)
        return;
    m_probeTimer.start(interval);
}

QCoro::Task<> SessionRenewal::probe(quint64 generation)
{
    QPointer<SessionRenewal> self(this);
    if (m_probing || !m_retryTimer.isActive() || generation != m_generation || m_api.isClosing())
        co_return;
    m_probing = true;
    const bool answers = co_await ApiService::backendAnswers();
    if (!self)
        co_return;
    m_probing = false;
    if (generation != m_generation || !m_retryTimer.isActive())
        co_return; // the wait is over, or the session went
    if (!answers) {
        m_probeMayCut = true;
        scheduleProbe();
        co_return;
    }
    if (std::exchange(m_probeMayCut, false)) {
        varn::logLine(QStringLiteral("Server antwortet wieder. Neuer Versuch sofort."));
        retryNow();
        co_return;
    }
    scheduleProbe();
}

std::chrono::milliseconds SessionRenewal::nextDelay(const Attempt &attempt)
{
    ++m_failures;
    return LiveFeed::retryDelay(m_api.liveFeed()->baseDelay(), m_failures, attempt.retryAfter);
}

QCoro::Task<SessionRenewal::Attempt> SessionRenewal::attempt(quint64 generation)
{
    QPointer<SessionRenewal> self(this);
    Attempt attempt;
    try {
        // Read for every attempt: a logout or a login elsewhere may have changed them.
        const CredentialStore credentialStore;
        attempt.username = co_await credentialStore.read(CredentialStore::savedUsername);
        if (!self || generation != m_generation)
            co_return attempt;
        const std::optional<QString> password = co_await credentialStore.read(CredentialStore::savedPassword);
        if (!self || generation != m_generation)
            co_return attempt;
        if (!attempt.username || !password) {
            attempt.outcome = Outcome::Refused;
            co_return attempt;
        }
        if (!std::exchange(m_announced, true))
            varn::logLine(QStringLiteral("Sitzung abgelaufen. Erneute Anmeldung mit den gespeicherten Zugangsdaten."));
        attempt.outcome = co_await silentLogin(*attempt.username, *password, generation, attempt);
    } catch (const std::exception &error) {
        attempt.outcome = Outcome::Unavailable;
        attempt.reason = varn::failureText(error);
    }
    co_return attempt;
}

// The login request alone: the credentials are stored already, and nothing
// but the token (and the user id, which stays the same) changes.
QCoro::Task<SessionRenewal::Outcome> SessionRenewal::silentLogin(QString username, QString password, quint64 generation,
                                                                 Attempt &attempt)
{
    QPointer<SessionRenewal> self(this);
    const backend::LoginAnswer answer = co_await backend::requestLogin(username, password);
    if (!self || generation != m_generation)
        co_return Outcome::Unavailable;
    if (backend::refusesCredentials(answer.status))
        co_return Outcome::Refused;
    if (!answer.document) {
        attempt.reason = QString::number(answer.status);
        attempt.retryAfter = answer.retryAfter;
        co_return Outcome::Unavailable;
    }

    const std::optional<QString> newToken = records::token(*answer.document);
    if (!newToken)
        throw varn::ClientException(QStringLiteral("Die Antwort enthält kein Token."));
    const std::optional<qint64> newUserId = records::checkedUserId(*answer.document);
    if (!newUserId)
        throw varn::ClientException(QStringLiteral("Die Antwort enthält keine Benutzer-ID."));

    const CredentialStore credentialStore;
    co_await credentialStore.write(CredentialStore::authToken, *newToken);
    if (!self)
        co_return Outcome::Unavailable;
    if (generation != m_generation) {
        // Logout began while the token was written, and its own removal may
        // have come first: the token must not outlive the session.
        co_await credentialStore.remove(CredentialStore::authToken);
        co_return Outcome::Unavailable;
    }
    m_api.token = newToken;
    m_api.userId = newUserId;
    co_return Outcome::Renewed;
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
        varn::logLine(QStringLiteral("Fehler beim Login: ") + varn::failureText(error));
    }
    if (!self || generation != m_generation)
        co_return;
    ++m_generation;
    emit sessionEnded(username.value_or(QString()));
}

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class ApiService;

// Renews the session of an ApiService when the backend refuses its token: one
// silent login with the stored credentials at a time, which every other caller
// refused meanwhile waits for.
//
// Only a refusal of the credentials themselves (400, 401 or 403 from the
// login), or credentials no longer stored, ends the session; then the stored
// password goes. A busy or unreachable backend, a broken answer or a keyring
// that cannot answer keeps everything and tries again on the live feed's
// schedule (honouring Retry-After), for as long as it takes; the callers wait.
//
// It reads and sets the session's token and user id; what becomes of the live
// feed after a renewal, and of the session after its end, is the ApiService's
// part, told through the signals.
//
// The back-off holds for a backend that is still busy, but a sign that it is
// back cuts the wait short (retryNow()): the network coming back, a live link
// that opens again, or a cheap probe of the backend, without the password, that
// answers 200. The probe runs only while a renewal waits on its own back-off
// (never during a Retry-After the backend asked for), at most once a base delay
// of the feed (a second), and cuts one wait only until a probe sees the backend
// down again: a backend whose probe answers while its login is still busy keeps
// the back-off.
class SessionRenewal : public QObject
{
    Q_OBJECT

public:
    // A child of api, which it serves.
    explicit SessionRenewal(ApiService &api);

    // A request sent with rejectedToken was answered with 401. Yields true once
    // the session holds a token that may work (renewed now, or meanwhile by
    // another request), false when the session is over.
    QCoro::Task<bool> renew(std::optional<QString> rejectedToken);

    // Logout wins: a renewal in progress changes nothing afterwards, does not
    // end the session, and its callers are answered false at once.
    void cancel();

    // The next attempt of a renewal that waits, now.
    void retryNow();

    // A renewal has failed for a reason other than the credentials and waits
    // for its next attempt.
    bool isWaiting() const { return m_waiting; }

signals:
    // The session holds a token that may work, renewed now or meanwhile.
    void renewed();
    // The stored credentials no longer log in; the stored password is gone.
    void sessionEnded(const QString &username);
    // The renewal in progress has ended, for the callers waiting on it.
    void finished(bool renewed);
    void waitingChanged(bool waiting);
    // The wait before the next attempt is over (or cut short).
    void retryDue();

private:
    enum class Outcome
    {
        Renewed,
        Refused,     // the credentials were refused, or are not stored
        Unavailable, // anything else: try again later
    };
    struct Attempt
    {
        Outcome outcome = Outcome::Unavailable;
        std::optional<QString> username;
        QString reason; // the status or the error, for the log
        std::optional<std::chrono::seconds> retryAfter;
    };

    QCoro::Task<Attempt> attempt(quint64 generation);
    void scheduleProbe();
    QCoro::Task<> probe(quint64 generation);
    QCoro::Task<Outcome> silentLogin(QString username, QString password, quint64 generation, Attempt &attempt);
    QCoro::Task<> endSession(std::optional<QString> username, quint64 generation);
    std::chrono::milliseconds nextDelay(const Attempt &attempt);
    void setWaiting(bool waiting);

    ApiService &m_api;
    bool m_renewing = false;
    bool m_waiting = false;
    bool m_announced = false; // the renewal in progress has said that it logs in
    int m_failures = 0;       // failed attempts of the renewal in progress
    quint64 m_generation = 0; // raised by cancel() and by an ended session
    QTimer m_retryTimer;
    QTimer m_probeTimer;
    bool m_probing = false;     // a probe is on its way
    bool m_probeMayCut = false; // a probe that answers 200 may cut the wait short
};

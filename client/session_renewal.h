#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class ApiService;

// Renews the session of an ApiService when the backend refuses its token: one
// silent login with the stored credentials at a time, which every other caller
// refused meanwhile waits for. When that login fails, the stored password goes
// and the session ends.
//
// It reads and sets the session's token and user id; what becomes of the live
// feed after a renewal, and of the session after its end, is the ApiService's
// part, told through the signals.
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

    // Logout wins: a renewal in progress changes nothing afterwards, and does
    // not end the session.
    void cancel() { ++m_generation; }

signals:
    // The session holds a token that may work, renewed now or meanwhile.
    void renewed();
    // The stored credentials no longer log in; the stored password is gone.
    void sessionEnded(const QString &username);
    // The renewal in progress has ended, for the callers waiting on it.
    void finished(bool renewed);

private:
    QCoro::Task<bool> silentLogin(QString username, QString password, quint64 generation);
    QCoro::Task<> endSession(std::optional<QString> username, quint64 generation);

    ApiService &m_api;
    bool m_renewing = false;
    quint64 m_generation = 0; // raised by cancel() and by an ended session
};

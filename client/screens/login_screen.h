#pragma once

#include "screens/text_controller.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

class ApiService;

// The state of the login screen: the automatic attempt at start, then the form.
class LoginScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ApiService *apiService READ apiService WRITE setApiService NOTIFY apiServiceChanged)
    Q_PROPERTY(TextController *usernameController READ usernameController CONSTANT)
    Q_PROPERTY(TextController *passwordController READ passwordController CONSTANT)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool autoLoginInProgress READ isAutoLoginInProgress NOTIFY autoLoginInProgressChanged)
    // The screen knows what it shows: the form, or the spinner of a stored
    // login that is being tried, once the keyring has said there is one. A
    // window that opens on this screen waits for it, or it would draw the
    // spinner that the form replaces a moment later.
    Q_PROPERTY(bool settled READ isSettled NOTIFY settledChanged)
    // Set when the screen comes back because the session expired, with the
    // user whose session it was, whose name the form keeps.
    Q_PROPERTY(bool sessionExpired READ sessionExpired WRITE setSessionExpired NOTIFY sessionExpiredChanged)
    Q_PROPERTY(
        QString expiredSessionUser READ expiredSessionUser WRITE setExpiredSessionUser NOTIFY expiredSessionUserChanged)
    // The stored login could not be tried because the backend did not answer
    // (or answered that it is busy): the spinner stays, says so, and the
    // attempt is repeated until the backend answers.
    Q_PROPERTY(bool serverUnreachable READ isServerUnreachable NOTIFY serverUnreachableChanged)

public:
    explicit LoginScreenState(QObject *parent = nullptr);
    ~LoginScreenState() override;

    ApiService *apiService() const { return m_apiService; }
    void setApiService(ApiService *api);

    TextController *usernameController() const { return m_usernameController; }
    TextController *passwordController() const { return m_passwordController; }
    QString errorMessage() const { return m_errorMessage; }
    bool isLoading() const { return m_loading; }
    bool isAutoLoginInProgress() const { return m_autoLoginInProgress; }
    bool isSettled() const { return m_storedLoginChecked || !m_autoLoginInProgress; }
    bool isServerUnreachable() const { return m_serverUnreachable; }

    bool sessionExpired() const { return m_sessionExpired; }
    void setSessionExpired(bool expired);
    QString expiredSessionUser() const { return m_expiredSessionUser; }
    void setExpiredSessionUser(const QString &username);

    void classBegin() override {}
    // The screen has been put into the window: the automatic attempt starts.
    void componentComplete() override;

    // The "Zaloguj się" button; it runs as loginTask(), started and left to run.
    Q_INVOKABLE void login() { loginTask(); }
    // "Spróbuj teraz": the next automatic attempt without waiting.
    Q_INVOKABLE void retryNow();
    // "Zaloguj się na inne konto": no more automatic attempts; the form, with
    // the stored user name filled in.
    Q_INVOKABLE void useAnotherAccount() { useAnotherAccountTask(); }

    // White space as the form trims it: more than QString::trimmed() knows.
    static QString trimmedInput(const QString &text);
    // The form's message for a login refused as one attempt too many, with
    // when to try again (the answer's Retry-After), if it said.
    static QString tooManyAttemptsText(std::optional<std::chrono::seconds> retryAfter);
    // The same message once the wait it asked for is over.
    static QString tooManyAttemptsOverText();

signals:
    void apiServiceChanged();
    void errorMessageChanged();
    void loadingChanged();
    void autoLoginInProgressChanged();
    void settledChanged();
    void sessionExpiredChanged();
    void expiredSessionUserChanged();
    void serverUnreachableChanged();
    // The wait before the next automatic attempt is over, or cut short.
    void retryDue();
    // The automatic attempt in flight has its answer.
    void autoAttemptEnded();
    // A login went through, the automatic one or the form's; the screen has
    // done its part and stays as it is from here.
    void loggedIn();

private:
    QCoro::Task<> attemptAutoLoginTask();
    QCoro::Task<> loginTask();
    QCoro::Task<> useAnotherAccountTask();
    void finish();
    // Once the screen has finished, these change nothing: it stays as it was until it goes.
    // A message of its own ends the countdown of a refused attempt.
    void setErrorMessage(const QString &message);
    void showErrorMessage(const QString &message);
    // The wait a refused attempt was told to keep, counted down on the form.
    void startCountdown(std::optional<std::chrono::seconds> retryAfter);
    void showCountdown();
    void setLoading(bool loading);
    void setAutoLoginInProgress(bool inProgress);
    void setStoredLoginChecked();
    void setServerUnreachable(bool unreachable);

    QPointer<ApiService> m_apiService;
    QMetaObject::Connection m_storedLoginCheckedConnection;
    TextController *m_usernameController;
    TextController *m_passwordController;
    QString m_errorMessage;
    bool m_loading = false;
    bool m_autoLoginInProgress = true;
    bool m_storedLoginChecked = false;
    bool m_finished = false;
    bool m_sessionExpired = false;
    QString m_expiredSessionUser;
    bool m_serverUnreachable = false;
    bool m_autoAttemptRunning = false;
    bool m_anotherAccount = false; // the user gave up the stored login for the form
    QTimer m_retryTimer;
    QTimer m_countdownTimer;
    QDeadlineTimer m_tryAgainAt;
};

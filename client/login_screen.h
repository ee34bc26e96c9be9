#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ApiService;

// Holds what is typed into one text field; the state that makes it owns it.
class TextController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a screen's state")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void setText(const QString &text);

signals:
    void textChanged();

private:
    QString m_text;
};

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
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isAutoLoginInProgress READ isAutoLoginInProgress NOTIFY isAutoLoginInProgressChanged)
    // Set when the screen comes back because the session expired, with the
    // user whose session it was, whose name the form keeps.
    Q_PROPERTY(bool sessionExpired READ sessionExpired WRITE setSessionExpired NOTIFY expiredSessionUserChanged)
    Q_PROPERTY(
        QString expiredSessionUser READ expiredSessionUser WRITE setExpiredSessionUser NOTIFY expiredSessionUserChanged)

public:
    explicit LoginScreenState(QObject *parent = nullptr);
    ~LoginScreenState() override;

    ApiService *apiService() const { return m_apiService; }
    void setApiService(ApiService *api);

    TextController *usernameController() const { return m_usernameController; }
    TextController *passwordController() const { return m_passwordController; }
    QString errorMessage() const { return m_errorMessage; }
    bool isLoading() const { return m_isLoading; }
    bool isAutoLoginInProgress() const { return m_isAutoLoginInProgress; }

    bool sessionExpired() const { return m_sessionExpired; }
    void setSessionExpired(bool expired);
    QString expiredSessionUser() const { return m_expiredSessionUser; }
    void setExpiredSessionUser(const QString &username);

    void classBegin() override {}
    // The screen has been put into the window: the automatic attempt starts.
    void componentComplete() override;

    // The "Zaloguj się" button; it runs as loginTask(), started and left to run.
    Q_INVOKABLE void login() { loginTask(); }

    // White space as the form trims it: more than QString::trimmed() knows.
    static QString trimmedInput(const QString &text);

signals:
    void apiServiceChanged();
    void errorMessageChanged();
    void isLoadingChanged();
    void isAutoLoginInProgressChanged();
    void expiredSessionUserChanged();
    // The view replaces the login screen with the trade stream screen.
    void replaceWithStreamScreen();

private:
    QCoro::Task<> attemptAutoLoginTask();
    QCoro::Task<> loginTask();
    void replaceScreen();
    // Once the screen is being replaced, these change nothing: it stays as it was until it goes.
    void setErrorMessage(const QString &message);
    void setIsLoading(bool loading);
    void setIsAutoLoginInProgress(bool inProgress);

    QPointer<ApiService> m_apiService;
    TextController *m_usernameController;
    TextController *m_passwordController;
    QString m_errorMessage;
    bool m_isLoading = false;
    bool m_isAutoLoginInProgress = true;
    bool m_replaced = false;
    bool m_sessionExpired = false;
    QString m_expiredSessionUser;
};

// True when the machine has no network connection at all.
QCoro::Task<bool> hasNoNetworkConnection();

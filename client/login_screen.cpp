#include "login_screen.h"

#include "api_service.h"
#include "network_check.h"

LoginScreenState::LoginScreenState(QObject *parent)
    : QObject(parent)
    , m_usernameController(new TextController(this))
    , m_passwordController(new TextController(this))
{}

LoginScreenState::~LoginScreenState() = default;

void LoginScreenState::setApiService(ApiService *api)
{
    if (api == m_apiService)
        return;
    QObject::disconnect(m_storedLoginCheckedConnection);
    m_apiService = api;
    // Queued, so that the screen has taken the answer's consequence (the form
    // or the login that follows) by the time it calls itself settled.
    if (api)
        m_storedLoginCheckedConnection = connect(api, &ApiService::storedLoginChecked, this,
                                                 &LoginScreenState::setStoredLoginChecked, Qt::QueuedConnection);
    emit apiServiceChanged();
}

void LoginScreenState::componentComplete()
{
    if (m_sessionExpired) {
        // The stored password is gone, so the automatic attempt ends at once
        // and the form shows why the user is here, with the name filled in.
        m_usernameController->setText(m_expiredSessionUser);
        setErrorMessage(QStringLiteral("Sesja wygasła. Zaloguj się ponownie."));
    }
    attemptAutoLoginTask();
}

void LoginScreenState::setSessionExpired(bool expired)
{
    if (expired == m_sessionExpired)
        return;
    m_sessionExpired = expired;
    emit sessionExpiredChanged();
}

void LoginScreenState::setExpiredSessionUser(const QString &username)
{
    if (username == m_expiredSessionUser)
        return;
    m_expiredSessionUser = username;
    emit expiredSessionUserChanged();
}

void LoginScreenState::setErrorMessage(const QString &message)
{
    if (m_finished || message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void LoginScreenState::setLoading(bool loading)
{
    if (m_finished || loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void LoginScreenState::setAutoLoginInProgress(bool inProgress)
{
    if (m_finished || inProgress == m_autoLoginInProgress)
        return;
    const bool wasSettled = isSettled();
    m_autoLoginInProgress = inProgress;
    emit autoLoginInProgressChanged();
    if (isSettled() != wasSettled)
        emit settledChanged();
}

void LoginScreenState::setStoredLoginChecked()
{
    if (m_storedLoginChecked)
        return;
    const bool wasSettled = isSettled();
    m_storedLoginChecked = true;
    if (isSettled() != wasSettled)
        emit settledChanged();
}

void LoginScreenState::finish()
{
    // Only one run may lead on; the screen is frozen from here until it goes.
    if (m_finished)
        return;
    m_finished = true;
    emit loggedIn();
}

QCoro::Task<> LoginScreenState::attemptAutoLoginTask()
{
    QPointer self(this);
    if (!m_apiService)
        co_return;
    bool loggedIn = false;
    try {
        loggedIn = co_await m_apiService->autoLogin();
    } catch (...) {
        // Never stay on the spinner for good: an attempt that breaks shows the form.
    }
    if (!self)
        co_return;
    if (loggedIn)
        finish(); // the spinner stays until the new page covers it
    else
        setAutoLoginInProgress(false);
}

QCoro::Task<> LoginScreenState::loginTask()
{
    QPointer self(this);
    if (m_finished || !m_apiService)
        co_return;

    const QString username = trimmedInput(m_usernameController->text());
    const QString password = trimmedInput(m_passwordController->text());
    if (username.isEmpty() || password.isEmpty()) {
        setErrorMessage(QStringLiteral("Nazwa użytkownika i hasło nie mogą być puste."));
        co_return;
    }

    bool offline = false;
    try {
        offline = co_await hasNoNetworkConnection();
    } catch (...) {
        co_return; // a check that cannot answer ends the press quietly
    }
    if (!self)
        co_return;
    if (offline) {
        setErrorMessage(QStringLiteral("Brak połączenia z internetem. Sprawdź swoje połączenie."));
        co_return;
    }

    // The button gives way to the spinner from here, so no second request can start.
    if (m_loading || m_finished)
        co_return;
    setErrorMessage(QString());
    setLoading(true);

    QPointer<ApiService> api = m_apiService;
    bool loggedIn = false;
    try {
        loggedIn = co_await api->login(username, password);
    } catch (...) {
    }
    if (!self)
        co_return;
    setLoading(false);
    if (loggedIn)
        finish();
    else
        setErrorMessage(QStringLiteral("Błąd logowania. Sprawdź swoje dane logowania."));
}

QString LoginScreenState::trimmedInput(const QString &text)
{
    const auto isSpace = [](char16_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
               c == 0x3000 || c == 0xFEFF;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

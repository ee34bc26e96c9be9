#include "login_screen.h"

#include "api_service.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

void TextController::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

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
    m_apiService = api;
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
    emit expiredSessionUserChanged();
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
    if (m_replaced || message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void LoginScreenState::setIsLoading(bool loading)
{
    if (m_replaced || loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void LoginScreenState::setIsAutoLoginInProgress(bool inProgress)
{
    if (m_replaced || inProgress == m_isAutoLoginInProgress)
        return;
    m_isAutoLoginInProgress = inProgress;
    emit isAutoLoginInProgressChanged();
}

void LoginScreenState::replaceScreen()
{
    // Only one run may lead on; the screen is frozen from here until it goes.
    if (m_replaced)
        return;
    m_replaced = true;
    emit replaceWithStreamScreen();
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
        replaceScreen(); // the spinner stays until the new page covers it
    else
        setIsAutoLoginInProgress(false);
}

QCoro::Task<> LoginScreenState::loginTask()
{
    QPointer self(this);
    if (m_replaced || !m_apiService)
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
    if (m_isLoading || m_replaced)
        co_return;
    setErrorMessage(QString());
    setIsLoading(true);

    QPointer<ApiService> api = m_apiService;
    bool loggedIn = false;
    try {
        loggedIn = co_await api->login(username, password);
    } catch (...) {
    }
    if (!self)
        co_return;
    setIsLoading(false);
    if (loggedIn)
        replaceScreen();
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

QCoro::Task<bool> hasNoNetworkConnection()
{
    // The platform's own view of reachability wins where it has one; without
    // a backend, any interface that is up, running and not loopback counts.
    if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend()) {
        const auto reachability = QNetworkInformation::instance()->reachability();
        if (reachability != QNetworkInformation::Reachability::Unknown)
            co_return reachability == QNetworkInformation::Reachability::Disconnected;
    }
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack))
            co_return false;
    }
    co_return true;
}

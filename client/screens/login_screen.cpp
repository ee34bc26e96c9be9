#include "screens/login_screen.h"

#include "backend/api_service.h"
#include "backend/live_feed.h"
#include "backend/network_check.h"
#include "stores/credential_store.h"

#include <QCoroSignal>

LoginScreenState::LoginScreenState(QObject *parent)
    : QObject(parent)
    , m_usernameController(new TextController(this))
    , m_passwordController(new TextController(this))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &LoginScreenState::retryDue);
    connect(&m_countdownTimer, &QTimer::timeout, this, &LoginScreenState::showCountdown);
}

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
    m_countdownTimer.stop();
    showErrorMessage(message);
}

void LoginScreenState::showErrorMessage(const QString &message)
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
    m_countdownTimer.stop();
    emit loggedIn();
}

void LoginScreenState::setServerUnreachable(bool unreachable)
{
    if (m_finished || unreachable == m_serverUnreachable)
        return;
    m_serverUnreachable = unreachable;
    emit serverUnreachableChanged();
}

QCoro::Task<> LoginScreenState::attemptAutoLoginTask()
{
    QPointer self(this);
    int failures = 0;
    for (;;) {
        QPointer<ApiService> api = m_apiService;
        if (!api)
            co_return;
        bool loggedIn = false;
        bool broke = false;
        m_autoAttemptRunning = true;
        try {
            loggedIn = co_await api->autoLogin();
        } catch (...) {
            broke = true; // never stay on the spinner for good: an attempt that breaks shows the form
        }
        if (!self)
            co_return;
        m_autoAttemptRunning = false;
        emit autoAttemptEnded();
        if (!self || m_finished)
            co_return;
        if (loggedIn) {
            finish(); // the spinner stays until the new page covers it
            co_return;
        }
        if (m_anotherAccount)
            co_return;
        const ApiService::LoginFailure failure = api ? api->lastLoginFailure() : ApiService::LoginFailure::NotStored;
        if (broke || failure == ApiService::LoginFailure::NotStored || failure == ApiService::LoginFailure::Refused) {
            setServerUnreachable(false);
            setAutoLoginInProgress(false);
            co_return;
        }

        // The stored login may well be right: the backend could not say. Keep it,
        // keep trying on the live feed's schedule, and let the user choose.
        setServerUnreachable(true);
        const std::chrono::milliseconds delay =
            LiveFeed::retryDelay(api->liveFeed()->baseDelay(), ++failures, api->lastRetryAfter());
        m_retryTimer.start(delay);
        co_await qCoro(this, &LoginScreenState::retryDue);
        if (!self || m_finished || m_anotherAccount)
            co_return;
    }
}

void LoginScreenState::retryNow()
{
    if (!m_retryTimer.isActive())
        return; // an attempt is on its way
    m_retryTimer.stop();
    emit retryDue();
}

QCoro::Task<> LoginScreenState::useAnotherAccountTask()
{
    QPointer self(this);
    if (m_finished || m_anotherAccount || !m_autoLoginInProgress)
        co_return;
    m_anotherAccount = true;
    m_retryTimer.stop();
    emit retryDue(); // the waiting loop ends
    std::optional<QString> username;
    try {
        username = co_await CredentialStore().read(CredentialStore::savedUsername);
    } catch (...) {
        // The form comes without the name.
    }
    if (!self)
        co_return;
    if (username && m_usernameController->text().isEmpty())
        m_usernameController->setText(*username);
    setServerUnreachable(false);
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

    // An automatic attempt still on its way (the user chose another account
    // while it ran) answers first: two logins at once would leave the session
    // to whichever ended last. Should it succeed, that is where the user goes.
    while (m_autoAttemptRunning) {
        co_await qCoro(this, &LoginScreenState::autoAttemptEnded);
        if (!self)
            co_return;
    }
    QPointer<ApiService> api = m_apiService;
    if (m_finished || !api)
        co_return;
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
    else if (api && api->lastLoginStatus() == 429)
        startCountdown(api->lastRetryAfter());
    else if (api && api->lastLoginFailure() == ApiService::LoginFailure::Unreachable)
        setErrorMessage(QStringLiteral("Nie można połączyć się z serwerem. Spróbuj ponownie później."));
    else
        setErrorMessage(QStringLiteral("Błąd logowania. Sprawdź swoje dane logowania."));
}

namespace {

// "1 sekundę", "3 sekundy", "5 sekund": the accusative after "za".
QString polishCount(qint64 n, const char *one, const char *few, const char *many)
{
    const qint64 tens = n % 100;
    const qint64 units = n % 10;
    const char *word = n == 1 ? one : units >= 2 && units <= 4 && !(tens >= 12 && tens <= 14) ? few : many;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(word);
}

} // namespace

QString LoginScreenState::tooManyAttemptsText(std::optional<std::chrono::seconds> retryAfter)
{
    const QString start = QStringLiteral("Zbyt wiele prób logowania. Spróbuj ponownie ");
    if (!retryAfter || retryAfter->count() <= 0)
        return start + QStringLiteral("za chwilę.");
    const qint64 seconds = retryAfter->count();
    // Rounded up: trying at the time said must not be refused again.
    QString when;
    if (seconds < 60)
        when = polishCount(seconds, "sekundę", "sekundy", "sekund");
    else if (seconds < 3600)
        when = polishCount((seconds + 59) / 60, "minutę", "minuty", "minut");
    else
        when = polishCount((seconds + 3599) / 3600, "godzinę", "godziny", "godzin");
    return start + QStringLiteral("za ") + when + QLatin1Char('.');
}

QString LoginScreenState::tooManyAttemptsOverText()
{
    return QStringLiteral("Zbyt wiele prób logowania. Możesz już spróbować ponownie.");
}

void LoginScreenState::startCountdown(std::optional<std::chrono::seconds> retryAfter)
{
    setErrorMessage(tooManyAttemptsText(retryAfter));
    if (!retryAfter || retryAfter->count() <= 0)
        return; // no time was said: nothing to count
    m_tryAgainAt = QDeadlineTimer(*retryAfter);
    // Often enough that no whole second is skipped, as the timer may fire late.
    m_countdownTimer.start(std::chrono::milliseconds(250));
}

void LoginScreenState::showCountdown()
{
    const qint64 left = m_tryAgainAt.remainingTime();
    if (left <= 0) {
        m_countdownTimer.stop();
        showErrorMessage(tooManyAttemptsOverText());
        return;
    }
    // Rounded up, as the first message was: "za 1 sekundę" until the wait is over.
    showErrorMessage(tooManyAttemptsText(std::chrono::seconds((left + 999) / 1000)));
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

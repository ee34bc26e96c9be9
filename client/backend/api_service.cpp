#include "backend/api_service.h"

#include "backend/live_feed.h"
#include "backend/live_stream.h"
#include "backend/session_renewal.h"
#include "backend/wire_format.h"
#include "base/failure.h"
#include "base/log.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "stores/preferences_store.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

using backend::Answer;
using backend::Method;
using backend::requestUrl;
using backend::send;
using varn::failureText;

ApiService::ApiService(QObject *parent)
    : QObject(parent)
    , m_feed(new LiveFeed(this))
    , m_renewal(new SessionRenewal(*this))
{
    m_feed->setOpener([this] { return reopenWebSocket(); });
    // The renewal reconnects the feed itself once it has a new token.
    connect(m_feed, &LiveFeed::unauthorized, this, [this] { renewSession(token); });
    connect(m_renewal, &SessionRenewal::renewed, this, &ApiService::resumeFeed);
    connect(m_renewal, &SessionRenewal::sessionEnded, this, &ApiService::endSession);
    // While the session waits for a token the list cannot reload: the strip
    // says so, and its "try now" brings the renewal's next attempt forward.
    connect(m_renewal, &SessionRenewal::waitingChanged, m_feed, &LiveFeed::setAwaitingSession);
    connect(m_feed, &LiveFeed::sessionRetryRequested, m_renewal, &SessionRenewal::retryNow);
    // A live link that opens again is the backend serving again: a renewal
    // waiting on its back-off tries at once.
    connect(m_feed, &LiveFeed::reopened, m_renewal, &SessionRenewal::retryNow);
}

ApiService::~ApiService()
{
    m_feed->stop();
}

std::chrono::milliseconds ApiService::transferTimeout()
{
    return backend::transferTimeout();
}

void ApiService::setTransferTimeout(std::chrono::milliseconds timeout)
{
    backend::setTransferTimeout(timeout);
}

QNetworkRequest ApiService::requestFor(const QUrl &url)
{
    return backend::requestFor(url);
}

// ---------------------------------------------------------------------------
// Session

QCoro::Task<bool> ApiService::login(QString username, QString password)
{
    QPointer<ApiService> self(this);
    m_closing = false;
    m_lastLoginFailure = LoginFailure::Failed;
    m_lastRetryAfter.reset();
    m_lastLoginStatus = 0;
    try {
        backend::LoginAnswer answer;
        try {
            answer = co_await backend::requestLogin(username, password);
        } catch (const backend::UnusableAnswer &) {
            throw;
        } catch (const varn::Failure &) {
            if (self)
                m_lastLoginFailure = LoginFailure::Unreachable; // no answer at all
            throw;
        }
        if (!self)
            co_return false;
        m_lastLoginStatus = answer.status;
        if (!answer.document) {
            m_lastRetryAfter = answer.retryAfter;
            if (backend::refusesCredentials(answer.status))
                m_lastLoginFailure = LoginFailure::Refused;
            else if (backend::meansUnavailable(answer.status))
                m_lastLoginFailure = LoginFailure::Unreachable;
            co_return false;
        }
        const Json &document = *answer.document;

        token = records::checkedToken(document);
        userId = records::checkedUserId(document);

        if (!token)
            throw varn::ClientException(QStringLiteral("Die Antwort enthält kein Token."));
        const CredentialStore credentialStore;
        co_await credentialStore.write(CredentialStore::authToken, *token);
        if (!self)
            co_return false;

        if (!userId)
            throw varn::ClientException(QStringLiteral("Die Antwort enthält keine Benutzer-ID."));
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return false;
        co_await preferences->setInt(PreferencesStore::currentUserId, *userId);
        if (!self)
            co_return false;

        co_await credentialStore.write(CredentialStore::savedUsername, username);
        if (!self)
            co_return false;
        co_await credentialStore.write(CredentialStore::savedPassword, password);
        if (!self)
            co_return false;

        m_lastLoginFailure = LoginFailure::None;
        initializeWebSocket();
        co_return true;
    } catch (const std::exception &error) {
        varn::logLine(QStringLiteral("Fehler beim Login: ") + failureText(error));
        co_return false;
    }
}

QCoro::Task<ApiService::StoredLogin> ApiService::readStoredLogin()
{
    const CredentialStore credentialStore;
    StoredLogin stored;
    stored.username = co_await credentialStore.read(CredentialStore::savedUsername);
    stored.password = co_await credentialStore.read(CredentialStore::savedPassword);
    co_return stored;
}

void ApiService::readStoredLoginAhead()
{
    m_storedLoginAhead = readStoredLogin();
}

QCoro::Task<bool> ApiService::autoLogin()
{
    QPointer<ApiService> self(this);
    StoredLogin stored;
    try {
        if (m_storedLoginAhead) {
            QCoro::Task<StoredLogin> ahead = std::move(*m_storedLoginAhead);
            m_storedLoginAhead.reset();
            stored = co_await std::move(ahead);
        } else {
            stored = co_await readStoredLogin();
        }
        if (!self)
            co_return false;
    } catch (const std::exception &error) {
        varn::logLine(QStringLiteral("Fehler beim Login: ") + failureText(error));
        if (self) {
            m_lastLoginFailure = LoginFailure::NotStored;
            emit storedLoginChecked();
        }
        co_return false;
    }
    emit storedLoginChecked();
    if (!stored.username || !stored.password) {
        m_lastLoginFailure = LoginFailure::NotStored;
        co_return false;
    }
    co_return co_await login(*stored.username, *stored.password);
}

QCoro::Task<> ApiService::logout()
{
    QPointer<ApiService> self(this);
    // Logout wins: no new request, connection or renewal may start from here,
    // even while the stores below are still being cleared, and a renewal in
    // progress drops the token it gets.
    m_closing = true;
    m_renewal->cancel();
    m_feed->stop();
    dropNextChannel();
    try {
        const CredentialStore credentialStore;
        co_await credentialStore.remove(CredentialStore::authToken);
        if (!self)
            co_return;
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        co_await preferences->remove(PreferencesStore::lastSelectedStrategyId);
        if (!self)
            co_return;
        co_await preferences->remove(PreferencesStore::allStrategiesSelected);
        if (!self)
            co_return;
        co_await credentialStore.remove(CredentialStore::savedUsername);
        if (!self)
            co_return;
        co_await credentialStore.remove(CredentialStore::savedPassword);
        if (!self)
            co_return;
    } catch (...) {
        // The user stays logged in on the screen, so its requests may go on,
        // and the connection, still open, delivers again.
        if (self) {
            m_closing = false;
            if (channel)
                m_feed->attach(channel, liveStream, false);
        }
        throw;
    }

    if (channel) {
        closeChannel();
        varn::logLine(QStringLiteral("WebSocket-Verbindung geschlossen."));
    }
    token.reset();
    varn::logLine(QStringLiteral("Benutzer erfolgreich abgemeldet."));
}

QCoro::Task<bool> ApiService::renewSession(std::optional<QString> rejectedToken)
{
    return m_renewal->renew(std::move(rejectedToken));
}

// The renewal has given up: nothing of the session may go on.
void ApiService::endSession(const QString &username)
{
    m_feed->stop();
    dropNextChannel();
    closeChannel();
    token.reset();
    varn::logLine(QStringLiteral("Sitzung abgelaufen. Erneute Anmeldung erforderlich."));
    emit sessionEnded(username);
}

// ---------------------------------------------------------------------------
// Strategies and trades

namespace {

struct Operation
{
    const char *prefix;
    const char *message;
    const char *success; // null for the reading operations
};

const Operation strategiesOperation{"Fehler beim Abrufen der Strategien: ", "Fehler beim Abrufen der Strategien.",
                                    nullptr};
const Operation tradesOperation{"Fehler beim Abrufen der Trades: ", "Fehler beim Abrufen der Trades.", nullptr};
const Operation deleteOperation{"Fehler beim Löschen der Strategie: ", "Fehler beim Löschen der Strategie.",
                                "Strategie erfolgreich gelöscht."};
const Operation shareOperation{"Fehler beim Teilen der Strategie: ", "Fehler beim Teilen der Strategie.",
                               "Strategie erfolgreich geteilt."};
const Operation updateOperation{"Fehler beim Aktualisieren der Strategie: ", "Fehler beim Aktualisieren der Strategie.",
                                "Strategie erfolgreich aktualisiert."};

// The token was refused: the failure reads as any other status's, and the
// session may renew the token and repeat the request.
class Unauthorized : public RefusedRequest
{
public:
    explicit Unauthorized(QString message)
        : RefusedRequest(std::move(message), 401)
    {}
};

// One request of the logged-in session: sent with the token as it is now,
// only the status 200 succeeds, and every failure is written once and passed on.
// Yields the answer of a successful request.
QCoro::Task<Answer> call(const Operation &operation, Method method, QUrl url, std::optional<QString> token,
                         QByteArray body = {})
{
    const QString prefix = QString::fromUtf8(operation.prefix);
    try {
        // "Bearer null" when no token is held: the backend tells that case apart itself.
        Answer answer = co_await send(method, std::move(url), token.value_or(QStringLiteral("null")), std::move(body));
        if (answer.status != 200) {
            varn::logLine(prefix + QString::number(answer.status) + QStringLiteral(" - ") + answer.reason);
            if (answer.status == 401)
                throw Unauthorized(QString::fromUtf8(operation.message));
            throw RefusedRequest(QString::fromUtf8(operation.message), answer.status);
        }
        if (operation.success)
            varn::logLine(QString::fromUtf8(operation.success));
        co_return answer;
    } catch (const varn::Failure &failure) {
        varn::logLine(prefix + failure.text());
        throw;
    } catch (const std::exception &error) {
        varn::Failure failure(QString::fromUtf8(error.what()));
        varn::logLine(prefix + failure.text());
        throw failure;
    }
}

// A request of the logged-in session that survives an expired token: a 401
// renews the session once and repeats the request with the new token.
QCoro::Task<Answer> authorizedCall(ApiService &api, const Operation &operation, Method method, QUrl url,
                                   QByteArray body = {})
{
    QPointer<ApiService> self(&api);
    if (api.isClosing())
        throw varn::Failure(QString::fromUtf8(operation.message)); // logging out: nothing goes out any more
    const std::optional<QString> sent = api.token;
    std::exception_ptr refused;
    try {
        co_return co_await call(operation, method, url, sent, body);
    } catch (const Unauthorized &) {
        refused = std::current_exception();
    }
    const bool renewed = co_await api.renewSession(sent);
    if (!self || !renewed || api.isClosing())
        std::rethrow_exception(refused);
    co_return co_await call(operation, method, std::move(url), api.token, std::move(body));
}

// The record list of a successful reading request; a failure is written with
// the operation's prefix and passed on.
std::vector<Json> recordsOf(const Operation &operation, const Answer &answer, const char *listName)
{
    // The backend did answer: the failure says so, with the reader's text.
    try {
        return wire::parseRecordList(answer.body, answer.contentType, listName);
    } catch (const varn::Failure &failure) {
        varn::logLine(QString::fromUtf8(operation.prefix) + failure.text());
        throw backend::UnusableAnswer(failure.text());
    } catch (const std::exception &error) {
        backend::UnusableAnswer failure(QString::fromUtf8(error.what()));
        varn::logLine(QString::fromUtf8(operation.prefix) + failure.text());
        throw failure;
    }
}

} // namespace

QCoro::Task<bool> ApiService::backendAnswers()
{
    try {
        const Answer answer = co_await send(Method::Get, requestUrl(QStringLiteral("/health")), std::nullopt, {});
        co_return answer.status == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<StrategyList> ApiService::fetchStrategies()
{
    QUrl url = requestUrl(QStringLiteral("/strategies"));
    const Answer answer = co_await authorizedCall(*this, strategiesOperation, Method::Get, std::move(url));
    co_return recordsOf(strategiesOperation, answer, records::strategiesList);
}

QCoro::Task<TradeList> ApiService::fetchTrades(qint64 offset, std::optional<qint64> strategyId)
{
    QString path = QStringLiteral("/trades?limit=%1&offset=%2").arg(pageLimit).arg(offset);
    if (strategyId)
        path += QStringLiteral("&strategy_id=") + QString::number(*strategyId);
    QUrl url = requestUrl(path);
    const Answer answer = co_await authorizedCall(*this, tradesOperation, Method::Get, std::move(url));
    co_return recordsOf(tradesOperation, answer, records::tradesList);
}

QCoro::Task<TradeList> ApiService::fetchTradesWithPagination(qint64 offset, std::optional<qint64> strategyId)
{
    co_return co_await fetchTrades(offset, strategyId);
}

QCoro::Task<> ApiService::deleteStrategy(qint64 strategyId)
{
    QUrl url = requestUrl(QStringLiteral("/strategies/") + QString::number(strategyId));
    co_await authorizedCall(*this, deleteOperation, Method::Delete, std::move(url));
}

QCoro::Task<> ApiService::shareStrategy(qint64 strategyId, QString username)
{
    QUrl url = requestUrl(QStringLiteral("/strategies/") + QString::number(strategyId) + QStringLiteral("/share"));
    Json body = Json::object();
    body["username"] = username.toStdString();
    co_await authorizedCall(*this, shareOperation, Method::Post, std::move(url), wire::compactJson(body));
}

QCoro::Task<> ApiService::updateStrategy(qint64 strategyId, std::optional<QString> description, QString name)
{
    QUrl url = requestUrl(QStringLiteral("/strategies/") + QString::number(strategyId));
    Json body = Json::object();
    body["name"] = name.toStdString();
    body["description"] = description ? Json(description->toStdString()) : Json(nullptr);
    body["is_public"] = 1;
    co_await authorizedCall(*this, updateOperation, Method::Put, std::move(url), wire::compactJson(body));
}

// ---------------------------------------------------------------------------
// Live feed

void ApiService::initializeWebSocket()
{
    if (m_closing)
        return;
    if (token && !channel) {
        varn::logLine(QStringLiteral("Initialisiere WebSocket-Verbindung zu: ") + Config::webSocketUrl);
        openChannel(liveUrl(), true);
        varn::logLine(QStringLiteral("WebSocket-Verbindung erfolgreich initialisiert."));
    } else if (channel) {
        varn::logLine(QStringLiteral("WebSocket-Verbindung besteht bereits."));
    } else {
        varn::logLine(QStringLiteral(
            "Fehler: Authentifizierungstoken ist leer. WebSocket-Verbindung kann nicht hergestellt werden."));
    }
}

QUrl ApiService::liveUrl() const
{
    const QString text = Config::webSocketUrl + QStringLiteral("?token=") + token.value_or(QString());
    // The messages name the base URL only: the full text carries the token.
    const QUrl base(Config::webSocketUrl, QUrl::StrictMode);
    if (!base.isValid())
        throw varn::Failure(
            QStringLiteral("Invalid WebSocket URL \"%1\": %2").arg(Config::webSocketUrl, base.errorString()));
    const QString scheme = base.scheme().toLower();
    if (scheme != u"ws" && scheme != u"wss")
        throw varn::Failure(QStringLiteral("Unsupported WebSocket URL scheme \"%1\" in \"%2\"")
                                .arg(base.scheme(), Config::webSocketUrl));
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        throw varn::Failure(
            QStringLiteral("Invalid WebSocket URL \"%1\" with the token appended").arg(Config::webSocketUrl));
    return url;
}

QWebSocket *ApiService::newChannel()
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A trade is a few hundred bytes; a huge message would hold the event
    // loop and memory. Qt closes the connection with 1009 when one arrives.
    socket->setMaxAllowedIncomingMessageSize(quint64(maxLiveMessageSize));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxLiveMessageSize));
    return socket;
}

void ApiService::openChannel(const QUrl &url, bool fresh)
{
    channel = newChannel();
    m_channelToken = token;
    liveStream = std::make_shared<LiveStream>(channel);
    m_feed->attach(channel, liveStream, fresh);
    channel->open(QNetworkRequest(url));
}

// A new connection in place of one that ended, with the token held now.
bool ApiService::reopenWebSocket()
{
    if (m_closing)
        return false;
    dropNextChannel();
    if (!token) {
        varn::logLine(QStringLiteral(
            "Fehler: Authentifizierungstoken ist leer. WebSocket-Verbindung kann nicht hergestellt werden."));
        return false;
    }
    const QUrl url = liveUrl();
    closeChannel();
    openChannel(url, false);
    return true;
}

void ApiService::closeChannel()
{
    if (!channel)
        return;
    QWebSocket *closing = std::exchange(channel, nullptr);
    liveStream.reset();
    closeSocket(closing);
}

void ApiService::closeSocket(QWebSocket *closing)
{
    // The socket stays alive until its closing handshake is over, so the
    // backend gets the closing frame; it goes with this object at the latest.
    connect(closing, &QWebSocket::disconnected, closing, &QObject::deleteLater);
    if (closing->state() == QAbstractSocket::UnconnectedState)
        closing->deleteLater();
    else
        closing->close();
}

// A feed that went down, for the old token or meanwhile, comes back at once;
// one that is still up moves to the new token.
void ApiService::resumeFeed()
{
    m_feed->setAwaitingSession(false);
    if (m_closing || !m_feed->isArmed())
        return;
    if (m_feed->state() == LiveFeed::State::Down)
        m_feed->connectNow();
    else if (channel && m_channelToken != token && m_nextToken != token)
        replaceChannel();
}

// Make before break: a backend that revokes old tokens may go silent on the
// old connection, and closing it first could lose what is sent meanwhile. The
// old one carries on until the new one is open; should the new one fail, the
// old one stays, and its end brings the ordinary reconnection.
void ApiService::replaceChannel()
{
    dropNextChannel();
    QUrl url;
    try {
        url = liveUrl();
    } catch (const std::exception &) {
        return; // the connection that is up was made with the same URL: it cannot be otherwise
    }
    QWebSocket *next = newChannel();
    m_nextChannel = next;
    m_nextStream = std::make_shared<LiveStream>(next);
    m_nextToken = token;
    connect(next, &QWebSocket::connected, this, [this, next] {
        if (next != m_nextChannel)
            return;
        next->disconnect(this);
        std::shared_ptr<LiveStream> stream = std::exchange(m_nextStream, {});
        const std::optional<QString> nextToken = std::exchange(m_nextToken, std::nullopt);
        m_nextChannel = nullptr;
        QWebSocket *old = std::exchange(channel, next);
        liveStream = stream;
        m_channelToken = nextToken;
        // The feed leaves the old connection before it closes, so that its end
        // is no loss of the feed.
        m_feed->replace(next, std::move(stream));
        if (old)
            closeSocket(old);
    });
    connect(next, &QWebSocket::disconnected, this, [this, next] {
        if (next == m_nextChannel)
            dropNextChannel();
    });
    next->open(QNetworkRequest(url));
}

void ApiService::dropNextChannel()
{
    QWebSocket *next = std::exchange(m_nextChannel, nullptr);
    m_nextStream.reset();
    m_nextToken.reset();
    if (!next)
        return;
    next->disconnect(this);
    next->abort();
    next->deleteLater();
}

std::shared_ptr<LiveStream> ApiService::getStream()
{
    if (!liveStream) {
        varn::logLine(QStringLiteral("Initialisiere WebSocket-Stream."));
        initializeWebSocket();
    }
    return liveStream;
}

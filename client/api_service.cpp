#include "api_service.h"

#include "config.h"
#include "credential_store.h"
#include "failure.h"
#include "live_feed.h"
#include "live_stream.h"
#include "log.h"
#include "preferences_store.h"
#include "wire_format.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

QString failureText(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const varn::Failure *>(&error))
        return failure->text();
    return QString::fromUtf8(error.what());
}

// The request URL as the backend knows it: apiUrl and the path, untouched.
QUrl requestUrl(const QString &path)
{
    const QString text = Config::apiUrl + path;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw varn::Failure(url.errorString());
    return url;
}

// The parts of an answer that the client reads.
struct Answer
{
    int status = 0;
    QString reason;
    QByteArray contentType;
    QByteArray body;
};

enum class Method
{
    Get,
    Post,
    Put,
    Delete,
};

// Whether a reply that carries a status is nonetheless a failure of the link:
// the answer was cut short after its head (closed, aborted, timed out, broken
// framing). Everything else Qt reports beside a status, a 4xx or 5xx or a
// redirect it declined, is derived from the status, and the answer is whole.
bool cutShort(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        return false;
    return (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError) ||
           error == QNetworkReply::ProtocolFailure;
}

std::chrono::milliseconds currentTransferTimeout = ApiService::defaultTransferTimeout;

// Sends one request over an HTTP client of its own and waits for the whole
// answer. A transport failure throws varn::Failure with the client's text.
QCoro::Task<Answer> send(Method method, QUrl url, std::optional<QString> token, QByteArray body)
{
    QNetworkRequest request = ApiService::requestFor(url);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    switch (method) {
    case Method::Get:
        break;
    case Method::Delete:
        request.setRawHeader("Content-Type", "application/json");
        break;
    case Method::Post:
    case Method::Put:
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        break;
    }

    // Both go with deleteLater: the coroutine resumes inside the reply's finished
    // signal, and deleting a reply while it is still emitting crashes Qt.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    switch (method) {
    case Method::Get:
        reply.reset(manager->get(request));
        break;
    case Method::Post:
        reply.reset(manager->post(request, body));
        break;
    case Method::Put:
        reply.reset(manager->put(request, body));
        break;
    case Method::Delete:
        reply.reset(manager->deleteResource(request));
        break;
    }
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || cutShort(reply->error()))
        throw varn::Failure(reply->errorString());

    Answer answer;
    answer.status = status.toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.body = reply->readAll();
    co_return answer;
}

// The login request: the answer's JSON object, or none when the backend
// answered with a status other than 200.
QCoro::Task<std::optional<Json>> requestLogin(QString username, QString password)
{
    const QUrl url = requestUrl(QStringLiteral("/auth/login"));
    Json credentials = Json::object();
    credentials["username"] = username.toStdString();
    credentials["password"] = password.toStdString();
    const Answer answer = co_await send(Method::Post, url, std::nullopt, wire::compactJson(credentials));
    if (answer.status != 200)
        co_return std::nullopt;

    Json document;
    try {
        document = wire::parseBody(answer.body, answer.contentType);
    } catch (const varn::Failure &failure) {
        // The parser quotes the text it read, and this text holds the token.
        throw varn::Failure(wire::withoutInputExcerpt(failure.text()));
    }
    if (!document.is_object())
        throw varn::Failure(QStringLiteral("A JSON object was expected, but the answer is %1")
                                .arg(QLatin1String(document.type_name())));
    co_return document;
}

} // namespace

ApiService::ApiService(QObject *parent)
    : QObject(parent)
    , m_feed(new LiveFeed(this))
{
    m_feed->setOpener([this] { return reopenWebSocket(); });
    // The renewal reconnects the feed itself once it has a new token.
    connect(m_feed, &LiveFeed::unauthorized, this, [this] { renewSession(token); });
}

ApiService::~ApiService()
{
    m_feed->stop();
}

std::chrono::milliseconds ApiService::transferTimeout()
{
    return currentTransferTimeout;
}

void ApiService::setTransferTimeout(std::chrono::milliseconds timeout)
{
    currentTransferTimeout = timeout;
}

QNetworkRequest ApiService::requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    // The bearer token must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // HTTP/2 has no reason phrase, and the failure lines carry it.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A backend that takes the request and never answers must not leave it
    // waiting for ever; the clock restarts with every byte received.
    request.setTransferTimeout(int(currentTransferTimeout.count()));
    return request;
}

// ---------------------------------------------------------------------------
// Session

QCoro::Task<bool> ApiService::login(QString username, QString password)
{
    QPointer<ApiService> self(this);
    try {
        const std::optional<Json> document = co_await requestLogin(username, password);
        if (!self || !document)
            co_return false;

        const Json &newToken = records::member(*document, "token");
        if (!newToken.is_null() && !newToken.is_string())
            throw varn::Failure(QStringLiteral("type 'string' expected for \"token\", but got %1")
                                    .arg(QLatin1String(newToken.type_name())));
        token = newToken.is_null() ? std::nullopt : std::optional<QString>(records::text(newToken));

        userId = records::memberInt(*document, "user_id");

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
        if (self)
            emit storedLoginChecked();
        co_return false;
    }
    emit storedLoginChecked();
    if (!stored.username || !stored.password)
        co_return false;
    co_return co_await login(*stored.username, *stored.password);
}

QCoro::Task<> ApiService::logout()
{
    QPointer<ApiService> self(this);
    // Logout wins: no new connection and no renewal may outlive it, even
    // while the stores below are still being cleared.
    ++m_generation;
    m_feed->stop();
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
    co_await credentialStore.remove(CredentialStore::savedUsername);
    if (!self)
        co_return;
    co_await credentialStore.remove(CredentialStore::savedPassword);
    if (!self)
        co_return;

    if (channel) {
        closeChannel();
        varn::logLine(QStringLiteral("WebSocket-Verbindung geschlossen."));
    }
    token.reset();
    varn::logLine(QStringLiteral("Benutzer erfolgreich abgemeldet."));
}

void ApiService::closeChannel()
{
    if (!channel)
        return;
    // The socket stays alive until its closing handshake is over, so the
    // backend gets the closing frame; it goes with this object at the latest.
    QWebSocket *closing = channel;
    channel = nullptr;
    liveStream.reset();
    connect(closing, &QWebSocket::disconnected, closing, &QObject::deleteLater);
    if (closing->state() == QAbstractSocket::UnconnectedState)
        closing->deleteLater();
    else
        closing->close();
}

// ---------------------------------------------------------------------------
// Session renewal

QCoro::Task<bool> ApiService::renewSession(std::optional<QString> rejectedToken)
{
    QPointer<ApiService> self(this);
    if (!rejectedToken)
        co_return false; // not logged in: there is nothing to renew
    if (token != rejectedToken) {
        // Renewed meanwhile, or logged out.
        if (token)
            resumeFeed();
        co_return token.has_value();
    }
    if (m_renewing) {
        const bool renewed = co_await qCoro(this, &ApiService::renewalFinished);
        co_return self &&renewed;
    }

    m_renewing = true;
    const quint64 generation = m_generation;
    std::optional<QString> username;
    bool renewed = false;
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
            renewed = co_await silentLogin(*username, *password, generation);
            if (!self)
                co_return false;
        }
    } catch (const std::exception &error) {
        varn::logLine(QStringLiteral("Fehler beim Login: ") + failureText(error));
    }

    if (renewed && generation == m_generation) {
        m_renewing = false;
        varn::logLine(QStringLiteral("Sitzung erfolgreich erneuert."));
        emit renewalFinished(true);
        if (self)
            resumeFeed();
        co_return true;
    }
    if (generation == m_generation)
        co_await endSession(username, generation);
    if (!self)
        co_return false;
    m_renewing = false;
    emit renewalFinished(false);
    co_return false;
}

// A feed that went down, for the old token or meanwhile, comes back at once.
void ApiService::resumeFeed()
{
    if (!m_feed->isStopped() && m_feed->state() == LiveFeed::State::Down)
        m_feed->connectNow();
}

// The login request alone: the credentials are stored already, and nothing
// but the token (and the user id, which stays the same) changes.
QCoro::Task<bool> ApiService::silentLogin(QString username, QString password, quint64 generation)
{
    QPointer<ApiService> self(this);
    const std::optional<Json> document = co_await requestLogin(username, password);
    if (!self || generation != m_generation || !document)
        co_return false;

    const Json &newToken = records::member(*document, "token");
    if (!newToken.is_string())
        throw varn::ClientException(QStringLiteral("Die Antwort enthält kein Token."));
    const std::optional<qint64> newUserId = records::memberInt(*document, "user_id");
    if (!newUserId)
        throw varn::ClientException(QStringLiteral("Die Antwort enthält keine Benutzer-ID."));

    token = records::text(newToken);
    userId = newUserId;
    const CredentialStore credentialStore;
    co_await credentialStore.write(CredentialStore::authToken, *token);
    co_return self &&generation == m_generation;
}

QCoro::Task<> ApiService::endSession(std::optional<QString> username, quint64 generation)
{
    QPointer<ApiService> self(this);
    // Without the password, the login screen's automatic attempt cannot try
    // the same credentials again and again.
    try {
        const CredentialStore credentialStore;
        co_await credentialStore.remove(CredentialStore::savedPassword);
    } catch (const std::exception &error) {
        varn::logLine(QStringLiteral("Fehler beim Login: ") + failureText(error));
    }
    if (!self || generation != m_generation)
        co_return;
    ++m_generation;
    m_feed->stop();
    closeChannel();
    token.reset();
    varn::logLine(QStringLiteral("Sitzung abgelaufen. Erneute Anmeldung erforderlich."));
    emit sessionEnded(username.value_or(QString()));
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
class Unauthorized : public varn::ClientException
{
public:
    using ClientException::ClientException;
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
            throw varn::ClientException(QString::fromUtf8(operation.message));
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
    const std::optional<QString> sent = api.token;
    std::exception_ptr refused;
    try {
        co_return co_await call(operation, method, url, sent, body);
    } catch (const Unauthorized &) {
        refused = std::current_exception();
    }
    const bool renewed = co_await api.renewSession(sent);
    if (!self || !renewed)
        std::rethrow_exception(refused);
    co_return co_await call(operation, method, std::move(url), api.token, std::move(body));
}

// The record list of a successful reading request; a failure is written with
// the operation's prefix and passed on.
std::vector<Json> recordsOf(const Operation &operation, const Answer &answer, const char *listName)
{
    try {
        return wire::parseRecordList(answer.body, answer.contentType, listName);
    } catch (const varn::Failure &failure) {
        varn::logLine(QString::fromUtf8(operation.prefix) + failure.text());
        throw;
    } catch (const std::exception &error) {
        varn::Failure failure(QString::fromUtf8(error.what()));
        varn::logLine(QString::fromUtf8(operation.prefix) + failure.text());
        throw failure;
    }
}

} // namespace

QCoro::Task<StrategyList> ApiService::fetchStrategies()
{
    QUrl url = requestUrl(QStringLiteral("/strategies"));
    const Answer answer = co_await authorizedCall(*this, strategiesOperation, Method::Get, std::move(url));
    co_return recordsOf(strategiesOperation, answer, "strategies");
}

QCoro::Task<TradeList> ApiService::fetchTrades(qint64 offset, std::optional<qint64> strategyId)
{
    QString path = QStringLiteral("/trades?limit=10&offset=") + QString::number(offset);
    if (strategyId)
        path += QStringLiteral("&strategy_id=") + QString::number(*strategyId);
    QUrl url = requestUrl(path);
    const Answer answer = co_await authorizedCall(*this, tradesOperation, Method::Get, std::move(url));
    co_return recordsOf(tradesOperation, answer, "trades");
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
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        throw varn::Failure(
            QStringLiteral("Invalid WebSocket URL \"%1\" with the token appended").arg(Config::webSocketUrl));
    return url;
}

void ApiService::openChannel(const QUrl &url, bool fresh)
{
    channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A trade is a few hundred bytes; a huge message would hold the event
    // loop and memory. Qt closes the connection with 1009 when one arrives.
    channel->setMaxAllowedIncomingMessageSize(quint64(maxLiveMessageSize));
    channel->setMaxAllowedIncomingFrameSize(quint64(maxLiveMessageSize));
    liveStream = std::make_shared<LiveStream>(channel);
    m_feed->attach(channel, liveStream, fresh);
    channel->open(QNetworkRequest(url));
}

// A new connection in place of one that ended, with the token held now.
bool ApiService::reopenWebSocket()
{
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

std::shared_ptr<LiveStream> ApiService::getStream()
{
    if (!liveStream) {
        varn::logLine(QStringLiteral("Initialisiere WebSocket-Stream."));
        initializeWebSocket();
    }
    return liveStream;
}

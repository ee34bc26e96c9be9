/*
 * Answers the backend's HTTP routes: login, strategies and their sharing, trades, uploaded images
 * and a health check, and supplies the JSON, error and id helpers that the admin endpoint uses
 * too. The strategy and trade handlers run inside guarded and find the caller from the bearer
 * token before they touch any data. Login goes its own way: it keeps the responder, continues as a
 * coroutine through the login throttle and a password check on other threads, and answers later.
 * Returned answers are logged and given their extra header by the hook in installRequestLog;
 * login's go through respond, which does the same by hand.
 */
#include "api.h"

#include "backend.h"
#include "log.h"
#include "login_throttle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>

namespace demo {

namespace {

using Method = QHttpServerRequest::Method;

// Bounds on what a request may ask for or send. The text lengths are compared with QString sizes,
// so they count UTF-16 units and not bytes.
constexpr int kMaxPageSize = 100;
constexpr qint64 kMaxOffset = 1'000'000'000;
constexpr qsizetype kMaxUsernameLength = 64;
constexpr qsizetype kMaxNameLength = 200;
constexpr qsizetype kMaxDescriptionLength = 2000;

QString methodName(Method method)
{
    switch (method) {
    case Method::Get:
        return QStringLiteral("GET");
    case Method::Put:
        return QStringLiteral("PUT");
    case Method::Delete:
        return QStringLiteral("DELETE");
    case Method::Post:
        return QStringLiteral("POST");
    case Method::Head:
        return QStringLiteral("HEAD");
    case Method::Options:
        return QStringLiteral("OPTIONS");
    case Method::Patch:
        return QStringLiteral("PATCH");
    case Method::Connect:
        return QStringLiteral("CONNECT");
    case Method::Trace:
        return QStringLiteral("TRACE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

// Method and path of a request, as the log shows them: encoded, so a %0a in
// the path cannot forge a second line, and without the query, so no token
// ever reaches the log.
QString requestLine(const QHttpServerRequest &request)
{
    return methodName(request.method()) + u' ' + request.url().path(QUrl::FullyEncoded);
}

// Takes the line as text because login answers when its request object is already gone.
void logRequest(const QString &line, int status)
{
    logLine(QStringLiteral("%1 %2").arg(line).arg(status));
}

void logRequest(const QHttpServerRequest &request, int status)
{
    logRequest(requestLine(request), status);
}

// For routes that answer later through their responder, which QHttpServer's
// after-request handlers never see.
void respond(QHttpServerResponder &&responder, const QString &line, QHttpServerResponse &&response)
{
    // The status is read before write consumes the response.
    logRequest(line, int(response.statusCode()));
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.write(std::move(responder));
}

// One client address in one spelling, whether it came over IPv4 or IPv6.
QString clientAddress(const QHttpServerRequest &request)
{
    const QHostAddress address = request.remoteAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// None without a header of this scheme, which is matched with its exact case and its space; the
// rest of the header is looked up as the token.
std::optional<qint64> caller(Backend &backend, const QHttpServerRequest &request)
{
    const QByteArray header = request.value("Authorization");
    static const QByteArray scheme = "Bearer ";
    if (!header.startsWith(scheme))
        return std::nullopt;
    return backend.database().userForToken(QString::fromLatin1(header.mid(scheme.size()).trimmed()));
}

QHttpServerResponse unauthorised()
{
    return errorResponse(StatusCode::Unauthorized, "a valid token is required");
}

// A JSON object body, or none (the caller answers 400).
std::optional<Json> objectBody(const QHttpServerRequest &request)
{
    std::optional<Json> body = parseBody(request.body());
    if (!body || !body->is_object())
        return std::nullopt;
    return body;
}

bool isShortText(const Json &value, qsizetype maxLength)
{
    // Measured after the conversion from UTF-8, so an accented letter of two bytes counts as one.
    return value.is_string() && !value.get<std::string>().empty() &&
           QString::fromStdString(value.get<std::string>()).size() <= maxLength;
}

// is_public goes out as the integer 1 or 0, the same form that updateStrategy accepts back.
Json strategyJson(const Strategy &s)
{
    return Json{{"id", s.id},
                {"name", text(s.name)},
                {"description", textOrNull(s.description)},
                {"user_id", s.userId},
                {"owner_username", text(s.ownerUsername)},
                {"is_public", s.isPublic ? 1 : 0}};
}

Json tradeJson(const Trade &t)
{
    return Json{{"id", t.id},
                {"strategy_id", t.strategyId},
                {"screenshot", textOrNull(t.screenshot)},
                {"position_info", textOrNull(t.positionInfo)},
                {"timestamp", textOrNull(t.timestamp)}};
}

// A query parameter given at most once, as a whole number in [min, max].
// Absent: the default. Anything else: none.
std::optional<qint64> numberParameter(const QUrlQuery &query, const QString &name, qint64 min, qint64 max,
                                      std::optional<qint64> fallback)
{
    // All values are fetched so that a repeated parameter shows: limit=5&limit=6 is refused
    // instead of one of them being picked.
    const QStringList values = query.allQueryItemValues(name, QUrl::FullyDecoded);
    if (values.isEmpty())
        return fallback;
    // Twelve digits always fit in a qint64, so the conversion below cannot overflow. A sign, a
    // space or an empty value does not match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    if (values.size() != 1 || !digits.match(values.first()).hasMatch())
        return std::nullopt;
    const qint64 value = values.first().toLongLong();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// A login that passed the cheap checks, waiting for its password check.
struct LoginAttempt
{
    // Copied out of the request before login returns, for use while the coroutine is suspended.
    QString line;
    QString username;
    QString address;
    QString password;
    // Filled in only once the throttle has admitted the attempt.
    Database::StoredPassword stored;
};

// Retry-After carries whole seconds, as the throttle's decision gives them.
QHttpServerResponse tooManyFailedLogins(int retryAfterSeconds)
{
    QHttpServerResponse refusal = errorResponse(StatusCode::TooManyRequests, "too many failed logins, try later");
    refusal.setHeader("Retry-After", QByteArray::number(retryAfterSeconds));
    return refusal;
}

// The password check runs on the backend's hashing threads: at 100,000
// rounds of PBKDF2 it takes long enough that a burst of logins on the event
// loop would hold every other request up.
QCoro::Task<> checkLogin(QPointer<Backend> backend, QPointer<QTcpSocket> socket, QHttpServerResponder responder,
                         LoginAttempt attempt)
{
    // An attempt that would only overfill a budget with attempts still being
    // checked waits for their outcome: refusing it would turn away a correct
    // password for failures that may never happen, and letting it through
    // would let a burst of guesses be checked before the first has failed.
    for (;;) {
        // Asked again on every pass, since another waiting attempt may have taken the freed room.
        // An admitted attempt is closed with finish, whether the lookup fails or the password has
        // been checked; that is how the throttle learns the outcome.
        const LoginThrottle::Decision decision = backend->loginThrottle().begin(attempt.username, attempt.address);
        if (decision.kind == LoginThrottle::Decision::Admitted)
            break;
        if (decision.kind == LoginThrottle::Decision::Refused) {
            respond(std::move(responder), attempt.line, tooManyFailedLogins(decision.retryAfterSeconds));
            co_return;
        }
        // The backend and the socket can both disappear while this is suspended, which is why they
        // are held as QPointer and tested after the wait.
        co_await qCoro(&backend->loginThrottle(), &LoginThrottle::released);
        // A client that went away while waiting had nothing checked, so
        // nothing is counted for it.
        if (!backend || !socket)
            co_return;
    }
    // The Ok response is never sent. It only marks that the lookup did not throw; any other status
    // is the error answer to send.
    QHttpServerResponse failure = guarded([&] {
        attempt.stored = backend->database().storedPassword(attempt.username);
        return QHttpServerResponse(StatusCode::Ok);
    });
    if (failure.statusCode() != StatusCode::Ok) {
        // The server's fault, not a wrong password.
        backend->loginThrottle().finish(attempt.username, attempt.address, true);
        respond(std::move(responder), attempt.line, std::move(failure));
        co_return;
    }

    // Runs before the user id is looked at, so a name without a user is not answered early.
    const bool matches = co_await backend->verifyPasswordAside(attempt.password, attempt.stored.hash);
    if (!backend)
        co_return;
    // A match counts only together with a nonzero user id.
    const bool succeeded = matches && attempt.stored.userId != 0;
    backend->loginThrottle().finish(attempt.username, attempt.address, succeeded);
    // A client that went away still spent its attempt.
    if (!socket)
        co_return;
    // An exception while the token is issued gives a 500, although the throttle has already
    // counted the attempt as a success.
    QHttpServerResponse response = guarded([&] {
        if (!succeeded)
            return errorResponse(StatusCode::Unauthorized, "wrong username or password");
        const QString token = backend->database().issueToken(attempt.stored.userId);
        return jsonResponse(Json{{"token", text(token)}, {"user_id", attempt.stored.userId}});
    });
    respond(std::move(responder), attempt.line, std::move(response));
}

void login(Backend &backend, const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    // Taken now for the log, because the request does not outlive this call.
    const QString line = requestLine(request);
    const std::optional<Json> body = objectBody(request);
    if (!body)
        return respond(std::move(responder), line,
                       errorResponse(StatusCode::BadRequest, "the body must be a JSON object"));
    const Json username = body->value("username", Json());
    const Json password = body->value("password", Json());
    if (!username.is_string() || !password.is_string())
        return respond(std::move(responder), line,
                       errorResponse(StatusCode::BadRequest, "username and password must be strings"));
    const QString name = toQString(username);
    // Answered like a wrong password, but before the throttle, so it uses up no budget.
    if (name.isEmpty() || name.size() > kMaxUsernameLength)
        return respond(std::move(responder), line,
                       errorResponse(StatusCode::Unauthorized, "wrong username or password"));
    // Read in a statement of its own: inside the call below it could be evaluated after the
    // responder was moved away.
    QPointer<QTcpSocket> socket = responder.socket();
    // The task is not awaited. A QCoro coroutine starts at once and its frame lives on without the
    // returned object, which is why everything it needs is passed by value.
    checkLogin(&backend, socket, std::move(responder),
               LoginAttempt{line, name, clientAddress(request), toQString(password), {}});
}

QHttpServerResponse strategies(Backend &backend, const QHttpServerRequest &request)
{
    const std::optional<qint64> userId = caller(backend, request);
    if (!userId)
        return unauthorised();
    Json list = Json::array();
    // The query is given the caller's id, so the database decides which strategies are listed.
    for (const Strategy &s : backend.database().visibleStrategies(*userId))
        list.push_back(strategyJson(s));
    return jsonResponse(Json{{"strategies", std::move(list)}});
}

QHttpServerResponse trades(Backend &backend, const QHttpServerRequest &request)
{
    const std::optional<qint64> userId = caller(backend, request);
    if (!userId)
        return unauthorised();
    const QUrlQuery query = request.query();
    // An absent limit becomes 10 and an absent offset 0. limit=0 and limit=101 both give none and
    // end in the 400 below.
    const std::optional<qint64> limit = numberParameter(query, QStringLiteral("limit"), 1, kMaxPageSize, 10);
    const std::optional<qint64> offset = numberParameter(query, QStringLiteral("offset"), 0, kMaxOffset, 0);
    if (!limit || !offset)
        return errorResponse(StatusCode::BadRequest, "limit must be 1 to 100 and offset 0 or more");
    std::optional<qint64> strategyId;
    // numberParameter returns none for an absent value and for a bad one alike when its default is
    // none, so presence is tested first. Otherwise strategy_id=abc would list the trades of every
    // visible strategy.
    if (query.hasQueryItem(QStringLiteral("strategy_id"))) {
        strategyId =
            numberParameter(query, QStringLiteral("strategy_id"), 1, std::numeric_limits<qint64>::max(), std::nullopt);
        if (!strategyId)
            return errorResponse(StatusCode::BadRequest, "strategy_id must be a strategy's id");
        // Answered 404 and not 403, so the caller is not told that the strategy exists.
        if (backend.database().access(*userId, *strategyId) == Access::None)
            return errorResponse(StatusCode::NotFound, "no such strategy");
    }
    Json list = Json::array();
    // The cast cannot lose anything, since limit is at most 100 here.
    for (const Trade &t : backend.database().visibleTrades(*userId, strategyId, int(*limit), *offset))
        list.push_back(tradeJson(t));
    return jsonResponse(Json{{"trades", std::move(list)}});
}

// The checks every write on a strategy shares: a caller, a strategy the
// caller can see, and the caller owning it. Empty when all hold.
std::optional<QHttpServerResponse> ownerCheck(Backend &backend, const QHttpServerRequest &request,
                                              const QString &segment, qint64 &strategyId)
{
    // The order decides the answer: 401 without a caller, 404 for a strategy the caller cannot
    // see, and 403 only for one that is visible but not owned.
    const std::optional<qint64> userId = caller(backend, request);
    if (!userId)
        return unauthorised();
    const std::optional<qint64> id = parseId(segment);
    // A malformed id is treated as a strategy without access, so it ends in the same 404.
    const Access access = id ? backend.database().access(*userId, *id) : Access::None;
    if (access == Access::None)
        return errorResponse(StatusCode::NotFound, "no such strategy");
    if (access != Access::Owner)
        return errorResponse(StatusCode::Forbidden, "only the owner may change a strategy");
    // Written only when every check has passed; after a refusal the caller's variable keeps its
    // old value.
    strategyId = *id;
    return std::nullopt;
}

QHttpServerResponse deleteStrategy(Backend &backend, const QString &segment, const QHttpServerRequest &request)
{
    qint64 strategyId = 0;
    // QHttpServerResponse can only be moved, so the refusal is moved out of its optional.
    if (auto refusal = ownerCheck(backend, request, segment, strategyId))
        return std::move(*refusal);
    backend.deleteStrategy(strategyId);
    return jsonResponse(Json{{"status", "ok"}});
}

QHttpServerResponse shareStrategy(Backend &backend, const QString &segment, const QHttpServerRequest &request)
{
    qint64 strategyId = 0;
    if (auto refusal = ownerCheck(backend, request, segment, strategyId))
        return std::move(*refusal);
    const std::optional<Json> body = objectBody(request);
    if (!body)
        return errorResponse(StatusCode::BadRequest, "the body must be a JSON object");
    const Json username = body->value("username", Json());
    // A name of the wrong shape is a 400, while a well-formed one that nobody has is the 404
    // below.
    if (!isShortText(username, kMaxUsernameLength))
        return errorResponse(StatusCode::BadRequest, "username must be a user name");
    const std::optional<qint64> userId = backend.database().userIdByName(toQString(username));
    if (!userId)
        return errorResponse(StatusCode::NotFound, "no such user");
    backend.database().share(strategyId, *userId);
    return jsonResponse(Json{{"status", "ok"}});
}

QHttpServerResponse updateStrategy(Backend &backend, const QString &segment, const QHttpServerRequest &request)
{
    qint64 strategyId = 0;
    if (auto refusal = ownerCheck(backend, request, segment, strategyId))
        return std::move(*refusal);
    const std::optional<Json> body = objectBody(request);
    if (!body)
        return errorResponse(StatusCode::BadRequest, "the body must be a JSON object");
    // Missing members read as null. That fails the checks on name and is_public but passes for
    // description, so a body without a description stores none; the client has to send the whole
    // strategy each time.
    const Json name = body->value("name", Json());
    const Json description = body->value("description", Json());
    const Json isPublic = body->value("is_public", Json());
    if (!isShortText(name, kMaxNameLength))
        return errorResponse(StatusCode::BadRequest, "name must be a non-empty string");
    // Unlike the name, the description may be an empty string.
    if (!description.is_null() && !(description.is_string() && toQString(description).size() <= kMaxDescriptionLength))
        return errorResponse(StatusCode::BadRequest, "description must be a string or null");
    // The integer 1 or 0, as the client sends it; true and "1" are refused.
    if (!isPublic.is_number_integer() || (isPublic.get<qint64>() != 0 && isPublic.get<qint64>() != 1))
        return errorResponse(StatusCode::BadRequest, "is_public must be the integer 0 or 1");
    backend.database().updateStrategy(strategyId, toQString(name),
                                      description.is_null() ? std::nullopt
                                                            : std::optional<QString>(toQString(description)),
                                      isPublic.get<qint64>() == 1);
    return jsonResponse(Json{{"status", "ok"}});
}

// Goes by the suffix in any case, so chart.PNG is image/png. An empty result means a type that is
// not served, and upload turns it into a 404.
QByteArray imageType(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    return {};
}

QHttpServerResponse upload(Backend &backend, const QString &fileName)
{
    // A plain file name of the uploads folder, nothing else: no separators,
    // no dot segments, no hidden files, only image types. The route only
    // matches one decoded path segment, so an encoded "/" never gets here.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
    const QByteArray type = imageType(fileName);
    if (!plainName.match(fileName).hasMatch() || fileName.contains(QLatin1String("..")) || type.isEmpty())
        return errorResponse(StatusCode::NotFound, "no such file");
    // The canonical path is empty when the folder does not exist, which the test below catches. It
    // is resolved first so that it can be compared with the file's own canonical folder.
    const QString folder = QFileInfo(backend.paths().uploads).canonicalFilePath();
    const QFileInfo file(QDir(folder).filePath(fileName));
    // A symbolic link is refused even when it points back into the folder, and the file's real
    // folder must be this very one.
    if (folder.isEmpty() || !file.isFile() || file.isSymLink() || file.canonicalPath() != folder)
        return errorResponse(StatusCode::NotFound, "no such file");
    QFile content(file.filePath());
    if (!content.open(QIODevice::ReadOnly))
        return errorResponse(StatusCode::NotFound, "no such file");
    QHttpServerResponse response(type, content.readAll());
    // Names are random and never reused for other content.
    response.setHeader("Cache-Control", "public, max-age=86400");
    return response;
}

} // namespace

QHttpServerResponse jsonResponse(const Json &body, StatusCode status)
{
    return QHttpServerResponse("application/json; charset=utf-8", toBytes(body), status);
}

// Gives every error the same shape, an object with one "error" text.
QHttpServerResponse errorResponse(StatusCode status, const char *message)
{
    return jsonResponse(Json{{"error", message}}, status);
}

// The exception's text goes to the log only; the client gets a 500 with a fixed message. Handlers
// can therefore let database errors rise instead of catching them one by one.
QHttpServerResponse guarded(const std::function<QHttpServerResponse()> &handler)
{
    try {
        return handler();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("internal error: %1").arg(QString::fromUtf8(error.what())));
        return errorResponse(StatusCode::InternalServerError, "internal error");
    }
}

std::optional<qint64> parseId(const QString &segment)
{
    // One to 18 digits without a leading zero, so 0, 007 and -1 give none, and the largest match
    // still fits in a qint64.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,17}$"));
    if (!digits.match(segment).hasMatch())
        return std::nullopt;
    return segment.toLongLong();
}

void installRequestLog(QHttpServer &http)
{
    // Runs for responses that handlers return, so those handlers neither log nor set this header
    // themselves.
    http.afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        logRequest(request, int(response.statusCode()));
        response.setHeader("X-Content-Type-Options", "nosniff");
        return std::move(response);
    });
    // Writes through the responder, which the hook above does not see, so the log line and the
    // header are repeated here.
    http.setMissingHandler([](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        logRequest(request, 404);
        responder.write(toBytes(Json{{"error", "not found"}}),
                        {{"Content-Type", "application/json; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                        QHttpServerResponder::StatusCode::NotFound);
    });
}

void installApiRoutes(QHttpServer &http, Backend &backend)
{
    // The handlers keep this pointer, so the backend has to outlive the HTTP server.
    Backend *b = &backend;
    // Taking the responder lets this handler return before the answer is ready.
    http.route("/auth/login", Method::Post, [b](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        login(*b, request, std::move(responder));
    });
    http.route("/strategies", Method::Get,
               [b](const QHttpServerRequest &request) { return guarded([&] { return strategies(*b, request); }); });
    http.route("/strategies/<arg>", Method::Delete, [b](const QString &id, const QHttpServerRequest &request) {
        return guarded([&] { return deleteStrategy(*b, id, request); });
    });
    http.route("/strategies/<arg>", Method::Put, [b](const QString &id, const QHttpServerRequest &request) {
        return guarded([&] { return updateStrategy(*b, id, request); });
    });
    http.route("/strategies/<arg>/share", Method::Post, [b](const QString &id, const QHttpServerRequest &request) {
        return guarded([&] { return shareStrategy(*b, id, request); });
    });
    http.route("/trades", Method::Get,
               [b](const QHttpServerRequest &request) { return guarded([&] { return trades(*b, request); }); });
    // Whether the server serves, for a client that waits out an outage: no
    // credentials, no database, nothing but the answer.
    http.route("/health", Method::Get, [] { return jsonResponse(Json{{"status", "ok"}}); });
    http.route("/uploads/<arg>", Method::Get,
               [b](const QString &fileName) { return guarded([&] { return upload(*b, fileName); }); });
}

} // namespace demo

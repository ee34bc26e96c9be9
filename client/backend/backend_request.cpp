#include "backend/backend_request.h"

#include "backend/wire_format.h"
#include "base/failure.h"
#include "stores/config.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>

#include <memory>

namespace backend {

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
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

std::chrono::milliseconds currentTransferTimeout = defaultTransferTimeout;

} // namespace

std::chrono::milliseconds transferTimeout()
{
    return currentTransferTimeout;
}

void setTransferTimeout(std::chrono::milliseconds timeout)
{
    currentTransferTimeout = timeout;
}

QNetworkRequest requestFor(const QUrl &url)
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

QUrl requestUrl(const QString &path)
{
    const QString text = Config::apiUrl + path;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw varn::Failure(url.errorString());
    return url;
}

QCoro::Task<Answer> send(Method method, QUrl url, std::optional<QString> token, QByteArray body)
{
    QNetworkRequest request = requestFor(url);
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
        throw LinkFailure(reply->errorString(), reply->error());

    Answer answer;
    answer.status = status.toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.body = reply->readAll();
    co_return answer;
}

std::optional<std::chrono::seconds> retryAfterOf(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qlonglong seconds = text.toLongLong(&isNumber);
    if (isNumber)
        return seconds >= 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
    // The preferred HTTP date form, always in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
    QDateTime when =
        QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    when.setTimeZone(QTimeZone::utc());
    const qint64 left = QDateTime::currentDateTimeUtc().secsTo(when);
    return left > 0 ? std::optional(std::chrono::seconds(left)) : std::nullopt;
}

QCoro::Task<LoginAnswer> requestLogin(QString username, QString password)
{
    const QUrl url = requestUrl(QStringLiteral("/auth/login"));
    Json credentials = Json::object();
    credentials["username"] = username.toStdString();
    credentials["password"] = password.toStdString();
    const Answer answer = co_await send(Method::Post, url, std::nullopt, wire::compactJson(credentials));
    LoginAnswer login;
    login.status = answer.status;
    login.retryAfter = retryAfterOf(answer.retryAfter);
    if (answer.status != 200)
        co_return login;

    Json document;
    try {
        document = wire::parseBody(answer.body, answer.contentType);
    } catch (const varn::Failure &failure) {
        // The parser quotes the text it read, and this text holds the token.
        throw UnusableAnswer(wire::withoutInputExcerpt(failure.text()));
    }
    if (!document.is_object())
        throw UnusableAnswer(QStringLiteral("A JSON object was expected, but the answer is %1")
                                 .arg(QLatin1String(document.type_name())));
    login.document = std::move(document);
    co_return login;
}

} // namespace backend

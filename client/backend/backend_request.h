#pragma once

#include "backend/records.h"
#include "base/failure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// One HTTP request to the backend and its whole answer, below the session:
// the session (ApiService), its renewal (SessionRenewal) and the strategy and
// trade requests all send through here.
namespace backend {

// The parts of an answer that the client reads.
struct Answer
{
    int status = 0;
    QString reason;
    QByteArray contentType;
    QByteArray retryAfter; // the Retry-After header as sent, empty when absent
    QByteArray body;
};

// How long a Retry-After value asks the client to wait: delta-seconds or an
// HTTP date. None for an absent or unreadable value, and for a date already past.
std::optional<std::chrono::seconds> retryAfterOf(const QByteArray &value);

// What the backend said to a login: a 200 carries the answer's JSON object.
struct LoginAnswer
{
    int status = 0;
    std::optional<Json> document;
    std::optional<std::chrono::seconds> retryAfter;
};

// A login answer that refuses the credentials themselves. Every other failure
// (a busy or broken backend, a network that does not carry) says nothing about
// them.
constexpr bool refusesCredentials(int status)
{
    return status == 400 || status == 401 || status == 403;
}

// A login answer from a backend that cannot serve now: try again later.
constexpr bool meansUnavailable(int status)
{
    return status == 429 || (status >= 500 && status <= 599);
}

enum class Method
{
    Get,
    Post,
    Put,
    Delete,
};

// How long a request may go without receiving a byte before it fails.
inline constexpr std::chrono::milliseconds defaultTransferTimeout{30000};
std::chrono::milliseconds transferTimeout();
void setTransferTimeout(std::chrono::milliseconds timeout);

// The request for url with everything every request carries but its headers.
QNetworkRequest requestFor(const QUrl &url);

// The request URL as the backend knows it: apiUrl and the path, untouched. A
// text that is no URL throws varn::Failure.
QUrl requestUrl(const QString &path);

// Sends one request over an HTTP client of its own and waits for the whole
// answer. A transport failure throws varn::Failure with the client's text.
QCoro::Task<Answer> send(Method method, QUrl url, std::optional<QString> token, QByteArray body);

// No answer came: the connection could not be made, broke, or timed out.
// Its text is the HTTP client's; the error says which of them it was.
class LinkFailure : public varn::Failure
{
public:
    LinkFailure(QString text, QNetworkReply::NetworkError error)
        : Failure(std::move(text))
        , m_error(error)
    {}
    QNetworkReply::NetworkError error() const noexcept { return m_error; }

private:
    QNetworkReply::NetworkError m_error;
};

// An answer came, but its body cannot be used: unlike a varn::Failure of the
// link, the backend did answer.
class UnusableAnswer : public varn::Failure
{
public:
    using Failure::Failure;
};

// The login request. A transport failure throws varn::Failure; a 200 whose
// body is no JSON object throws UnusableAnswer.
QCoro::Task<LoginAnswer> requestLogin(QString username, QString password);

} // namespace backend

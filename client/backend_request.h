#pragma once

#include "records.h"

#include <QByteArray>
#include <QCoroTask>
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
    QByteArray body;
};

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

// The login request: the answer's JSON object, or none when the backend
// answered with a status other than 200.
QCoro::Task<std::optional<Json>> requestLogin(QString username, QString password);

} // namespace backend

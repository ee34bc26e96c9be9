#pragma once

#include "json.h"

#include <QHttpServerResponse>

#include <functional>

class QHttpServer;
class QHttpServerRequest;

namespace demo {

class Backend;

using StatusCode = QHttpServerResponse::StatusCode;

// Every answer is JSON in UTF-8 and says so: the client reads a body without
// a charset as Latin-1.
QHttpServerResponse jsonResponse(const Json &body, StatusCode status = StatusCode::Ok);
QHttpServerResponse errorResponse(StatusCode status, const char *message);

// Runs a handler and turns an escaping exception into a 500 answer, logging
// its text (which never holds request data such as a password).
QHttpServerResponse guarded(const std::function<QHttpServerResponse()> &handler);

// One log line per answered request: method, path without the query, status.
// Also answers unknown routes with a JSON 404.
void installRequestLog(QHttpServer &http);

// The routes the client uses: login, strategies, trades, uploads.
void installApiRoutes(QHttpServer &http, Backend &backend);

// A positive id from a path segment; none for anything else.
std::optional<qint64> parseId(const QString &segment);

} // namespace demo

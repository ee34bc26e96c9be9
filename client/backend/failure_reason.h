#pragma once

#include <QString>

#include <exception>

// What went wrong with a request, told to the user: a failure's own text
// (the HTTP client's English, the backend client's German) is for the log.
namespace backend {

// A short Polish clause that follows a message's colon, ending with a full
// stop: "serwer jest nieosiągalny.", "serwer jest zajęty. …".
QString failureReason(const std::exception &failure);

} // namespace backend

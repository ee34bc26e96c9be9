/*
 * Picks the Polish clause for a caught exception in two steps: its dynamic type selects the kind
 * of failure, then the network error or HTTP status it carries selects the wording. The
 * exception's what() and text are not consulted.
 */
#include "backend/failure_reason.h"

#include "backend/api_service.h"
#include "backend/backend_request.h"

namespace backend {

namespace {

QString linkReason(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // how a transfer that stalled too long ends
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("serwer nie odpowiedział na czas.");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("serwer nie przyjmuje połączeń.");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("serwer przerwał połączenie.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("nie udało się nawiązać bezpiecznego połączenia z serwerem.");
    // Other errors end here, for example HostNotFoundError.
    default:
        return QStringLiteral("serwer jest nieosiągalny.");
    }
}

QString statusReason(int status)
{
    // Takes 429 and 500 to 599 out first; without it a 503 would read as a rejected request with
    // its code.
    if (meansUnavailable(status))
        return QStringLiteral("serwer jest zajęty. Spróbuj ponownie później.");
    if (status == 401 || status == 403)
        return QStringLiteral("serwer odmówił dostępu.");
    // A 404 gives "(kod 404)"; 400 lands here too, although refusesCredentials() groups it with
    // 401 and 403.
    return QStringLiteral("serwer odrzucił żądanie (kod %1).").arg(status);
}

} // namespace

QString failureReason(const std::exception &failure)
{
    if (const auto *link = dynamic_cast<const LinkFailure *>(&failure))
        return linkReason(link->error());
    if (const auto *refused = dynamic_cast<const RefusedRequest *>(&failure))
        return statusReason(refused->status());
    if (dynamic_cast<const UnusableAnswer *>(&failure))
        return QStringLiteral("odpowiedź serwera jest nieczytelna.");
    // A plain varn::Failure also gets this clause, such as the one requestUrl() throws for an
    // invalid URL.
    return QStringLiteral("wystąpił nieoczekiwany błąd.");
}

} // namespace backend

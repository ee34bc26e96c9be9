/*
 * Lets a separate process on the same machine add, change or delete trades in the running server,
 * and holds both ends of that exchange. start opens a loopback port, makes a random secret and
 * writes the two to the admin file; readAdminFile reads them back in the other process and
 * adminRequest sends one request with them. Each route checks the peer and the secret before it
 * reads anything else, then validates its input and hands the work to Backend. A nonzero m_port
 * marks a server that got to listen, and only such a server removes the admin file when it ends.
 */
#include "admin.h"

#include "api.h"
#include "backend.h"
#include "passwords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <QCoroNetworkReply>

#include <memory>
#include <stdexcept>
#include <utility>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: aclapi.h needs its types.
#include <aclapi.h>

#include <string>
#include <vector>
#endif

namespace demo {

namespace {

using Method = QHttpServerRequest::Method;

#ifdef Q_OS_WIN
// Windows keeps no Unix modes: the file gets an access list of one entry, for
// the user who runs the backend, and none of the folder's inherited entries.
bool keepToTheUser(const QString &path)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // The first call fails on purpose and only reports how many bytes the user entry needs; a size
    // still 0 means that even this did not work.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool known = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!known)
        return false;
    EXPLICIT_ACCESS_W access = {};
    // DELETE covers the later rename and removal of the file.
    access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // With TRUSTEE_IS_SID this field carries a pointer to the SID, not a name. The SID lies inside
    // buffer, which must therefore live until the access list is built.
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
    PACL acl = nullptr;
    if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    // The call below takes a non-const pointer, hence a string of its own. The PROTECTED flag is
    // what keeps the folder's inherited entries out.
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD result = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                 nullptr, nullptr, acl, nullptr);
    ::LocalFree(acl);
    return result == ERROR_SUCCESS;
}
#endif

// The admin file is written whole under a temporary name that only the owner
// can read, then renamed over the old one.
void writePrivateFile(const QString &path, const QByteArray &content)
{
    const QString temporary = path + QStringLiteral(".new");
    // A temporary file left by an interrupted run would make the NewOnly open fail.
    QFile::remove(temporary);
    QFile file(temporary);
    // NewOnly never opens an existing file, so the owner-only permissions apply from the moment
    // the file is created.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("cannot write " + temporary.toStdString());
#ifdef Q_OS_WIN
    // Before the secret goes in.
    if (!keepToTheUser(temporary))
        throw std::runtime_error("cannot keep " + temporary.toStdString() + " to its user");
#endif
    // A short write or a failed flush throws while the old admin file is still untouched.
    if (file.write(content) != content.size() || !file.flush())
        throw std::runtime_error("cannot write " + temporary.toStdString());
    file.close();
    // QFile::rename does not replace an existing file, so the old one goes first; a reader in
    // between finds none.
    QFile::remove(path);
    if (!QFile::rename(temporary, path))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A missing member and a null both give none and leave valid alone. Only a wrong type clears
// valid, and nothing here sets it back, so one flag can gather the result of several calls.
std::optional<QString> optionalMember(const Json &body, const char *key, bool &valid)
{
    const Json value = body.value(key, Json());
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string()) {
        valid = false;
        return std::nullopt;
    }
    return toQString(value);
}

// A screenshot named by the command line must already sit in the uploads
// folder under a plain name.
bool isUploadName(const Backend &backend, const std::optional<QString> &name)
{
    if (!name)
        return true;
    // The first character must be a letter or digit, so hidden names and paths do not match. A
    // name like chart_1.png passes only if that file is already in the folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
    return plainName.match(*name).hasMatch() && !name->contains(QLatin1String("..")) &&
           QFileInfo(QDir(backend.paths().uploads).filePath(*name)).isFile();
}

// Reads the trade members of an admin body; false when one has a wrong type.
bool readTradeMembers(const Backend &backend, const Json &body, Trade &trade)
{
    bool valid = true;
    trade.screenshot = optionalMember(body, "screenshot", valid);
    trade.positionInfo = optionalMember(body, "position_info", valid);
    trade.timestamp = optionalMember(body, "timestamp", valid);
    return valid && isUploadName(backend, trade.screenshot);
}

} // namespace

AdminServer::AdminServer(Backend &backend, QString adminFile, HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_adminFile(std::move(adminFile))
    , m_limits(limits)
    , m_http(new QHttpServer(this))
{
    installRequestLog(*m_http);
    installRoutes();
}

AdminServer::~AdminServer()
{
    // A server that never got to listen leaves the file alone, since it may belong to another one
    // that is running.
    if (m_port != 0)
        QFile::remove(m_adminFile);
}

void AdminServer::start()
{
    auto *gate = new HttpGate(
        m_http, [](QTcpSocket *socket, const RequestHead &) { HttpGate::respondAndClose(socket, 404, "not found"); },
        m_limits);
    // Port 0 lets the system pick a free port, which is read back below and passed on through the
    // admin file.
    if (!gate->listen(QHostAddress::LocalHost, 0)) {
        // Copied before the gate that holds it is deleted.
        const QString reason = gate->errorString();
        delete gate;
        throw std::runtime_error("cannot open the admin endpoint: " + reason.toStdString());
    }
    m_http->bind(gate);
    m_port = gate->serverPort();
    const QString secret = QString::fromLatin1(randomBytes(32).toHex());
    m_secretDigest = secretDigest(secret);
    // Written last, so whoever finds the file finds a port already listening and a digest already
    // set.
    writePrivateFile(m_adminFile, toBytes(Json{{"port", m_port}, {"secret", text(secret)}}));
}

void AdminServer::installRoutes()
{
    // Each handler first checks the peer and the secret.
    auto allowed = [this](const QHttpServerRequest &request) {
        // The digest is read when a request comes in, so the routes can be installed before start
        // has made the secret.
        const QByteArray header = request.value("Authorization");
        // Both sides are digested and compared in constant time, so the time taken does not tell
        // how much of a guess was right.
        return request.remoteAddress().isLoopback() && header.startsWith("Bearer ") &&
               constantTimeEquals(secretDigest(QString::fromLatin1(header.mid(7).trimmed())), m_secretDigest);
    };

    m_http->route("/admin/trades", Method::Post, [this, allowed](const QHttpServerRequest &request) {
        return guarded([&] {
            if (!allowed(request))
                return errorResponse(StatusCode::Unauthorized, "admin secret required");
            const std::optional<Json> body = parseBody(request.body());
            if (!body || !body->is_object())
                return errorResponse(StatusCode::BadRequest, "the body must be a JSON object");
            // A missing member reads as null, which is no integer, so it is refused like a wrong
            // type.
            const Json strategyId = body->value("strategy_id", Json());
            Trade trade;
            if (!strategyId.is_number_integer() || !readTradeMembers(m_backend, *body, trade))
                return errorResponse(StatusCode::BadRequest, "invalid trade");
            trade.strategyId = strategyId.get<qint64>();
            const std::optional<qint64> id = m_backend.addTrade(trade);
            if (!id)
                return errorResponse(StatusCode::NotFound, "no such strategy");
            return jsonResponse(Json{{"id", *id}});
        });
    });
    m_http->route("/admin/trades/<arg>", Method::Put,
                  [this, allowed](const QString &segment, const QHttpServerRequest &request) {
                      return guarded([&] {
                          if (!allowed(request))
                              return errorResponse(StatusCode::Unauthorized, "admin secret required");
                          const std::optional<qint64> id = parseId(segment);
                          const std::optional<Json> body = parseBody(request.body());
                          if (!body || !body->is_object())
                              return errorResponse(StatusCode::BadRequest, "the body must be a JSON object");
                          Trade trade;
                          if (!readTradeMembers(m_backend, *body, trade))
                              return errorResponse(StatusCode::BadRequest, "invalid trade");
                          // The 0 never reaches the backend: without an id the test below stops
                          // before updateTrade. A bad body is thus answered 400 before a bad id
                          // gets its 404.
                          trade.id = id.value_or(0);
                          if (!id || !m_backend.updateTrade(trade))
                              return errorResponse(StatusCode::NotFound, "no such trade");
                          return jsonResponse(Json{{"id", *id}});
                      });
                  });
    m_http->route("/admin/trades/<arg>", Method::Delete,
                  [this, allowed](const QString &segment, const QHttpServerRequest &request) {
                      return guarded([&] {
                          if (!allowed(request))
                              return errorResponse(StatusCode::Unauthorized, "admin secret required");
                          const std::optional<qint64> id = parseId(segment);
                          // A malformed id and an unknown one get the same 404.
                          if (!id || !m_backend.deleteTrade(*id))
                              return errorResponse(StatusCode::NotFound, "no such trade");
                          return jsonResponse(Json{{"id", *id}});
                      });
                  });
}

std::optional<AdminEndpoint> readAdminFile(const QString &adminFile)
{
    QFile file(adminFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Json> content = parseBody(file.read(4096));
    if (!content || !content->is_object())
        return std::nullopt;
    const Json port = content->value("port", Json());
    const Json secret = content->value("secret", Json());
    // The range is checked on the wide type, because 65536 narrowed to quint16 would turn into 0.
    // The type test comes first, so get only runs on a number.
    if (!port.is_number_unsigned() || port.get<quint64>() == 0 || port.get<quint64>() > 65535 || !secret.is_string())
        return std::nullopt;
    return AdminEndpoint{quint16(port.get<quint64>()), toQString(secret)};
}

// The parameters are taken by value: the coroutine goes on after its caller's arguments may be
// gone.
QCoro::Task<AdminReply> adminRequest(AdminEndpoint endpoint, QByteArray method, QString path, std::optional<Json> body)
{
    // The manager and the reply live in this frame until the answer is in.
    auto manager = std::make_unique<QNetworkAccessManager>();
    // The path goes in last, so a percent sign in it is not taken for a placeholder.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(endpoint.port).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + endpoint.secret.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // In milliseconds: a transfer that stands still for 15 seconds is aborted, which ends the wait
    // below.
    request.setTransferTimeout(15000);
    // Declared after the manager and so destroyed before it; the manager, as the reply's parent,
    // would otherwise delete it a first time.
    std::unique_ptr<QNetworkReply> reply(
        manager->sendCustomRequest(request, method, body ? toBytes(*body) : QByteArray()));
    co_await qCoro(reply.get()).waitForFinished();

    AdminReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error such as 404 also carries a status and counts as reached; a refused connection
    // has none.
    if (!status.isValid())
        co_return result;
    result.reached = true;
    result.status = status.toInt();
    // An answer that is not JSON leaves a null body beside its status.
    result.body = parseBody(reply->readAll()).value_or(Json());
    co_return result;
}

} // namespace demo

#pragma once

#include "backend/backend_request.h"
#include "backend/live_feed.h"
#include "backend/records.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

class QUrl;
class QWebSocket;
class LiveStream;
class SessionRenewal;

// A request the backend answered with another status than 200. Its text is
// the operation's failure message, as for every other failure of the request;
// the status tells the screen what went wrong.
class RefusedRequest : public varn::ClientException
{
public:
    RefusedRequest(QString message, int status)
        : ClientException(std::move(message))
        , m_status(status)
    {}
    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// The one backend client and the holder of the login session. main creates it
// empty; it lives as long as the process and every screen shares it.
//
// Failures: the request operations write their German lines and rethrow a
// varn::Failure (varn::ClientException for the ones the client raises itself).
// login and autoLogin never throw: every failure ends in false.
//
// An expired token is renewed in one place, its SessionRenewal: a request
// answered with 401, or a live handshake refused with 401, leads to one silent
// login with the stored credentials (one at a time; the others wait for it),
// then the request is repeated once and the live feed comes back on a new
// connection. When the backend refuses the stored credentials, the stored
// password goes and sessionEnded() tells the application; any other failure
// waits and tries again.
class ApiService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("main creates the one ApiService")
    Q_PROPERTY(LiveFeed *liveFeed READ liveFeed CONSTANT)

public:
    explicit ApiService(QObject *parent = nullptr);
    ~ApiService() override;

    // Limits of the live feed: a longer message or frame ends the connection.
    static constexpr qint64 maxLiveMessageSize = 1024 * 1024;
    // Trades in one page, the limit every trades request asks for.
    static constexpr int pageLimit = 10;

    // How long a request may go without receiving a byte before it fails.
    // Tests shorten it; the live feed has no such limit.
    static constexpr std::chrono::milliseconds defaultTransferTimeout = backend::defaultTransferTimeout;
    static std::chrono::milliseconds transferTimeout();
    static void setTransferTimeout(std::chrono::milliseconds timeout);

    // The request for url with everything every request of the service carries
    // but its headers.
    static QNetworkRequest requestFor(const QUrl &url);

    std::optional<QString> token;
    QWebSocket *channel = nullptr; // owned; set and cleared together with liveStream
    std::shared_ptr<LiveStream> liveStream;
    std::optional<qint64> userId;

    // Why the last login or autoLogin yielded false, for the screen that must
    // tell a refusal from a backend it cannot reach.
    enum class LoginFailure
    {
        None,        // it succeeded
        NotStored,   // autoLogin: no stored login, or the keyring could not say
        Refused,     // the backend refused the credentials (400, 401, 403)
        Unreachable, // no answer, a network error, a time-out, 429 or 5xx
        Failed,      // any other status or an unusable answer, or the keyring failed
    };

    // Session. logout passes a failing store step on; the steps after it do not run.
    QCoro::Task<bool> login(QString username, QString password);
    QCoro::Task<bool> autoLogin();
    QCoro::Task<> logout();
    // Starts the keyring reads that the next autoLogin() makes, and that
    // autoLogin() takes their answer. The window's loader calls it before it
    // builds the window, so the keyring answers while the window is built.
    void readStoredLoginAhead();
    LoginFailure lastLoginFailure() const { return m_lastLoginFailure; }
    // The Retry-After of the last login's answer, if it had one.
    std::optional<std::chrono::seconds> lastRetryAfter() const { return m_lastRetryAfter; }
    // The status of the last login's answer, 0 when none came.
    int lastLoginStatus() const { return m_lastLoginStatus; }
    // From the start of a logout until the next login: nothing new may start,
    // no request, renewal or connection.
    bool isClosing() const { return m_closing; }

    // Whether the backend serves again, asked without credentials: a cheap GET
    // that yields true on 200 alone, false on any other answer or failure. It
    // writes no line: the renewal probes with it while it waits, and a line a
    // second would bury the ones that tell what happened.
    static QCoro::Task<bool> backendAnswers();

    // Strategies and trades.
    QCoro::Task<StrategyList> fetchStrategies();
    QCoro::Task<TradeList> fetchTrades(qint64 offset, std::optional<qint64> strategyId);
    QCoro::Task<TradeList> fetchTradesWithPagination(qint64 offset, std::optional<qint64> strategyId);
    QCoro::Task<> deleteStrategy(qint64 strategyId);
    QCoro::Task<> shareStrategy(qint64 strategyId, QString username);
    QCoro::Task<> updateStrategy(qint64 strategyId, std::optional<QString> description, QString name);

    // Live feed. A webSocketUrl that is not a ws or wss URL throws varn::Failure
    // at once, before anything is stored; every later failure reaches the
    // stream's listeners instead. getStream passes that failure on.
    void initializeWebSocket();
    std::shared_ptr<LiveStream> getStream();

    // The feed across connections: its state, the reconnection schedule, and
    // the subscription that outlives each socket.
    LiveFeed *liveFeed() const { return m_feed; }

    // A request sent with rejectedToken was answered with 401. Yields true once
    // the session holds a token that may work (renewed now, or meanwhile by
    // another request), false when the session is over.
    QCoro::Task<bool> renewSession(std::optional<QString> rejectedToken);

signals:
    // The stored credentials no longer log in: the user must log in again.
    void sessionEnded(const QString &username);
    // autoLogin has its answer from the keyring, whether a login is stored;
    // when one is, the login itself follows.
    void storedLoginChecked();

private:
    struct StoredLogin
    {
        std::optional<QString> username;
        std::optional<QString> password;
    };
    static QCoro::Task<StoredLogin> readStoredLogin();

    QUrl liveUrl() const;
    QWebSocket *newChannel();
    void openChannel(const QUrl &url, bool fresh);
    bool reopenWebSocket();
    void closeChannel();
    void closeSocket(QWebSocket *closing);
    void replaceChannel();
    void dropNextChannel();
    void resumeFeed();
    void endSession(const QString &username);

    LiveFeed *m_feed;
    SessionRenewal *m_renewal;
    std::optional<QCoro::Task<StoredLogin>> m_storedLoginAhead;
    LoginFailure m_lastLoginFailure = LoginFailure::None;
    std::optional<std::chrono::seconds> m_lastRetryAfter;
    int m_lastLoginStatus = 0;
    bool m_closing = false;
    // The token the open connection was made with; after a renewal a new
    // connection (nextChannel) opens with the new one before the old one closes.
    std::optional<QString> m_channelToken;
    QWebSocket *m_nextChannel = nullptr;
    std::shared_ptr<LiveStream> m_nextStream;
    std::optional<QString> m_nextToken;
};

#pragma once

#include "backend/live_stream.h"

#include <QNetworkInformation>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

// Keeps the live feed alive across connections: which state it is in, when the
// next attempt comes, and one subscription that outlives every socket.
//
// - After a connection ends or fails, a new one is opened after 1 s, 2 s, 4 s ...
//   at most 30 s (plus a little jitter, so that many clients do not come back
//   in step), or at once through connectNow() or when the network comes back.
// - Each connection keeps the rules of one LiveStream (held messages, one error
//   then the end); the feed re-emits every connection's messages and errors as
//   its own signals, so a listener connects once for the session, and tells
//   when a connection opened again (reopened()), so listeners can catch up.
// - A handshake refused with 401 is handed to the owner once (unauthorized())
//   instead of being retried with the same token.
// - stop() ends everything at once: no timer, no attempt, until the next start.
class LiveFeed : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ApiService owns the live feed")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Open, and the session behind it is sound: while the session waits for a
    // new token, the list cannot reload, so the feed does not count as live.
    Q_PROPERTY(bool open READ isOpen NOTIFY stateChanged)
    // Logged out, or the session has ended: nothing is missing, nothing to offer.
    Q_PROPERTY(bool stopped READ isStopped NOTIFY stateChanged)

public:
    enum class State
    {
        Down,       // no connection, and none on its way
        Connecting, // a handshake is on its way
        Open,
    };
    Q_ENUM(State)

    // Opens a new connection with the session's current token and hands it to
    // attach(); false when no connection could be started.
    using Opener = std::function<bool()>;

    static constexpr std::chrono::milliseconds defaultBaseDelay{1000};
    static constexpr int maxDelayFactor = 30; // the cap, in base delays

    // The wait after failures failed attempts in a row (at least one): 1, 2,
    // 4 ... at most 30 base delays, plus up to a tenth more, so that many
    // clients do not come back in step. The session's renewal waits the same.
    static std::chrono::milliseconds retryDelay(std::chrono::milliseconds base, int failures);
    // The same, but never shorter than the backend's Retry-After (waited as at
    // most an hour: "try now" is always there, and a timer cannot wait for weeks).
    static std::chrono::milliseconds retryDelay(std::chrono::milliseconds base, int failures,
                                                std::optional<std::chrono::seconds> retryAfter);

    explicit LiveFeed(QObject *parent = nullptr);
    ~LiveFeed() override;

    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Tests shorten the whole schedule with it.
    void setBaseDelay(std::chrono::milliseconds delay) { m_baseDelay = delay; }
    std::chrono::milliseconds baseDelay() const { return m_baseDelay; }

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open && !m_awaitingSession; }
    // How many attempts have failed in a row since the last open connection.
    int failedAttempts() const { return m_failures; }
    bool isWaiting() const { return m_timer.isActive(); }

    // A new connection of the session. fresh: the first of a login, which is
    // no reconnection; the ones after it announce themselves as reopened.
    void attach(QWebSocket *socket, std::shared_ptr<LiveStream> stream, bool fresh);

    // A connection with the session's new token that is already open, in
    // place of the current one, which the caller closes: nothing was missed
    // while both were open, and listeners catch up as after any reconnection.
    void replace(QWebSocket *socket, std::shared_ptr<LiveStream> stream);

    // Logout, an ended session, the end of the process: no attempt, no message
    // and no error after this until the next attach().
    void stop();

    // The session waits for a new token that the backend cannot give yet; "try
    // now" then asks for the session's next attempt (sessionRetryRequested())
    // rather than for a connection.
    void setAwaitingSession(bool awaiting);
    bool isAwaitingSession() const { return m_awaitingSession; }
    bool isStopped() const { return m_stopped; }
    // A session's feed: a connection that ends is followed by another.
    bool isArmed() const { return m_armed; }

    // The user's "try now", and the owner's after a renewed session.
    Q_INVOKABLE void connectNow();

public slots:
    // The operating system's view of the network; coming back tries at once.
    void networkReachabilityChanged(QNetworkInformation::Reachability reachability);

signals:
    void stateChanged();
    // Every message of every connection, in order. Like one stream's, the
    // first listener also gets what the current connection received before it came.
    void messageReceived(const LiveMessage &message);
    void errorOccurred(const QString &error);
    // A connection opened again after one had ended.
    void reopened();
    // The handshake was refused with 401: the token is no longer valid.
    void unauthorized();
    // "Try now" while the session waits for a new token.
    void sessionRetryRequested();

protected:
    // The first listener of the messages starts the reading of every connection.
    void connectNotify(const QMetaMethod &signal) override;

private:
    void setState(State state);
    void onConnected(QWebSocket *socket);
    void onEnded(QWebSocket *socket, bool opened);
    void decideAfterEnd(QWebSocket *socket, bool opened);
    void scheduleNext();
    void attempt();
    void readCurrentStream();
    void watchNetwork();

    Opener m_opener;
    std::chrono::milliseconds m_baseDelay = defaultBaseDelay;
    QTimer m_timer;
    State m_state = State::Down;
    bool m_armed = false;      // a session's feed: ends lead to new attempts
    bool m_stopped = false;    // stop() came after the last attach(): nothing may open
    bool m_endHandled = false; // the current socket's end has been seen
    bool m_renewAsked = false; // unauthorized() went out since the last open connection
    bool m_hadOpen = false;    // a connection of this session opened before
    bool m_networkWatched = false;
    bool m_awaitingSession = false;
    int m_failures = 0;
    int m_attempts = 0;

    QPointer<QWebSocket> m_socket;
    std::shared_ptr<LiveStream> m_stream;
    QMetaObject::Connection m_streamMessages;
    QMetaObject::Connection m_streamErrors;
    bool m_reading = false; // a listener has come: every stream is read from its start
};

#include "backend/live_feed.h"

#include "base/log.h"
#include "stores/config.h"

#include <QMetaMethod>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace {

// Qt reports a refused handshake only in words: "... Unhandled http status code: 401 (Unauthorized)."
bool refusedWith401(const QString &error)
{
    static const QRegularExpression status(QStringLiteral("status code:\\s*401\\b"));
    return status.match(error).hasMatch();
}

} // namespace

LiveFeed::LiveFeed(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the gaps are meant as given.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LiveFeed::attempt);
}

LiveFeed::~LiveFeed()
{
    stop();
}

void LiveFeed::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void LiveFeed::attach(QWebSocket *socket, std::shared_ptr<LiveStream> stream, bool fresh)
{
    if (m_socket)
        m_socket->disconnect(this);
    disconnect(std::exchange(m_streamMessages, {}));
    disconnect(std::exchange(m_streamErrors, {}));

    m_timer.stop();
    m_armed = true;
    const bool wasStopped = std::exchange(m_stopped, false);
    m_endHandled = false;
    if (fresh) {
        m_failures = 0;
        m_attempts = 0;
        m_hadOpen = false;
        m_renewAsked = false;
    }
    m_socket = socket;
    m_stream = std::move(stream);
    watchNetwork();

    if (wasStopped)
        emit stateChanged(); // stopped changed
    if (!socket) {
        setState(State::Down);
        return;
    }
    connect(socket, &QWebSocket::connected, this, [this, socket] { onConnected(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onEnded(socket, m_state == State::Open); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        // Once open, a failing link also says disconnected; that is the end we act on.
        if (m_state != State::Open)
            onEnded(socket, false);
    });
    setState(socket->state() == QAbstractSocket::ConnectedState ? State::Open : State::Connecting);
    if (m_reading)
        readCurrentStream();
}

void LiveFeed::replace(QWebSocket *socket, std::shared_ptr<LiveStream> stream)
{
    attach(socket, std::move(stream), false);
    m_hadOpen = true;
    m_failures = 0;
    m_renewAsked = false;
    if (m_state == State::Open)
        emit reopened();
}

void LiveFeed::stop()
{
    m_armed = false;
    const bool wasStopped = std::exchange(m_stopped, true);
    m_timer.stop();
    if (m_socket)
        m_socket->disconnect(this);
    // A connection that the owner closes later must not deliver meanwhile.
    disconnect(std::exchange(m_streamMessages, {}));
    disconnect(std::exchange(m_streamErrors, {}));
    m_stream.reset();
    m_awaitingSession = false;
    if (m_state != State::Down)
        setState(State::Down);
    else if (!wasStopped)
        emit stateChanged(); // stopped changed
}

void LiveFeed::setAwaitingSession(bool awaiting)
{
    if (awaiting == m_awaitingSession || (awaiting && m_stopped))
        return;
    m_awaitingSession = awaiting;
    emit stateChanged();
}

void LiveFeed::onConnected(QWebSocket *socket)
{
    if (!m_armed || socket != m_socket)
        return;
    const bool again = m_hadOpen || m_attempts > 0;
    m_hadOpen = true;
    m_failures = 0;
    m_renewAsked = false;
    setState(State::Open);
    if (again)
        emit reopened();
}

void LiveFeed::onEnded(QWebSocket *socket, bool opened)
{
    if (!m_armed || socket != m_socket || m_endHandled)
        return;
    m_endHandled = true;
    setState(State::Down);
    // A refused handshake may give its reason only after saying it is gone.
    QPointer<QWebSocket> ended(socket);
    QTimer::singleShot(0, this, [this, ended, opened] {
        if (ended)
            decideAfterEnd(ended, opened);
    });
}

void LiveFeed::decideAfterEnd(QWebSocket *socket, bool opened)
{
    if (!m_armed || socket != m_socket)
        return;
    if (!opened && !m_renewAsked && refusedWith401(socket->errorString())) {
        // One renewal per refusal streak: should the renewed token be refused
        // too, the ordinary schedule takes over instead of a loop of logins.
        m_renewAsked = true;
        emit unauthorized();
        return;
    }
    scheduleNext();
}

std::chrono::milliseconds LiveFeed::retryDelay(std::chrono::milliseconds base, int failures)
{
    const int doublings = std::clamp(failures - 1, 0, 5); // 32 base delays already exceed the cap
    const auto plain = std::min(base * (1 << doublings), base * maxDelayFactor);
    // Up to a tenth longer, never shorter.
    const auto jitter = std::chrono::milliseconds(QRandomGenerator::global()->bounded(qint64(plain.count()) / 10 + 1));
    return plain + jitter;
}

std::chrono::milliseconds LiveFeed::retryDelay(std::chrono::milliseconds base, int failures,
                                               std::optional<std::chrono::seconds> retryAfter)
{
    using namespace std::chrono_literals;
    const std::chrono::milliseconds delay = retryDelay(base, failures);
    if (!retryAfter)
        return delay;
    return std::max(delay, std::min<std::chrono::milliseconds>(*retryAfter, 1h));
}

void LiveFeed::scheduleNext()
{
    if (!m_armed)
        return;
    ++m_failures;
    m_timer.start(retryDelay(m_baseDelay, m_failures));
}

void LiveFeed::connectNow()
{
    // After logout nothing may open a connection, whatever the strip still shows.
    if (m_stopped)
        return;
    if (m_awaitingSession) {
        emit sessionRetryRequested();
        return;
    }
    if (m_state != State::Down)
        return;
    m_timer.stop();
    attempt();
}

void LiveFeed::attempt()
{
    m_timer.stop();
    if (!m_opener)
        return;
    ++m_attempts;
    varn::logLine(QStringLiteral("Neuer WebSocket-Verbindungsversuch (%1) zu: ").arg(m_attempts) +
                  Config::webSocketUrl);
    bool started = false;
    try {
        started = m_opener();
    } catch (const std::exception &) {
        started = false; // an unusable URL: trying again changes nothing
    }
    if (!started)
        setState(State::Down);
}

void LiveFeed::networkReachabilityChanged(QNetworkInformation::Reachability reachability)
{
    if (!m_armed || reachability == QNetworkInformation::Reachability::Unknown)
        return;
    if (reachability == QNetworkInformation::Reachability::Disconnected) {
        // No network: a connection that still looks open cannot carry anything
        // (a laptop put to sleep, a Wi-Fi that went away), and without a ping of
        // our own it would look open for a long time. It ends now, so the strip
        // shows and the schedule runs.
        if (m_socket && m_state != State::Down)
            m_socket->abort();
        return;
    }
    // Back: a session waiting for its new token tries at once, whatever the
    // connection of the old token looks like; a feed that is down, too.
    if (m_awaitingSession)
        emit sessionRetryRequested();
    else if (m_state == State::Down)
        connectNow();
}

void LiveFeed::watchNetwork()
{
    if (m_networkWatched)
        return;
    m_networkWatched = true;
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return; // no backend on this system: the schedule alone brings the feed back
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &LiveFeed::networkReachabilityChanged);
}

void LiveFeed::connectNotify(const QMetaMethod &signal)
{
    if (m_reading || (signal != QMetaMethod::fromSignal(&LiveFeed::messageReceived) &&
                      signal != QMetaMethod::fromSignal(&LiveFeed::errorOccurred)))
        return;
    m_reading = true;
    // The stream hands what it held over from the event loop, never inside connect().
    readCurrentStream();
}

void LiveFeed::readCurrentStream()
{
    if (!m_stream || m_streamMessages)
        return;
    m_streamMessages = connect(m_stream.get(), &LiveStream::messageReceived, this, &LiveFeed::messageReceived);
    m_streamErrors = connect(m_stream.get(), &LiveStream::errorOccurred, this, &LiveFeed::errorOccurred);
}

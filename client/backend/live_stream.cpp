/*
 * Socket signals become events that go through push(), which keeps them in m_held until a listener
 * has connected and the queued flush has run, and otherwise emits them at once through deliver().
 * connectNotify() opens that gate and queues either the flush or, for a latecomer, one more end.
 * m_ended marks the end as accepted and m_endDelivered marks it as emitted; the two differ while a
 * Done still waits in m_held.
 */
#include "backend/live_stream.h"

#include <QMetaMethod>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

LiveStream::LiveStream(QWebSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    // Without a socket the stream starts out ended, and its held Done reaches the first listener
    // by the same flush as real events.
    if (!socket) {
        m_ended = true;
        m_held.push_back({Event::Done, {}, {}});
        return;
    }
    connect(socket, &QWebSocket::connected, this, [this] { m_opened = true; });
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        push({Event::Message, LiveMessage(text), {}});
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        push({Event::Message, LiveMessage(bytes), {}});
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // Once open, a failing link shows itself as the end alone.
        if (!m_opened)
            failOpening();
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        if (m_opened) {
            push({Event::Done, {}, {}});
            return;
        }
        // A refused connection may say why only after it says it is gone.
        QTimer::singleShot(0, this, &LiveStream::failOpening);
    });
    // The socket may go away without a word (its owner deleted); the end then
    // comes from the event loop, never from inside that destructor.
    connect(socket, &QObject::destroyed, this, [this] {
        // When disconnected has already pushed a Done, m_ended makes this second one a no-op.
        QTimer::singleShot(0, this, [this] { push({Event::Done, {}, {}}); });
    });
}

LiveStream::~LiveStream() = default;

void LiveStream::connectNotify(const QMetaMethod &signal)
{
    // Connecting to another signal, such as destroyed(), must not start the reading, or held
    // events would be emitted with nobody listening.
    if (signal != QMetaMethod::fromSignal(&LiveStream::messageReceived) &&
        signal != QMetaMethod::fromSignal(&LiveStream::errorOccurred) &&
        signal != QMetaMethod::fromSignal(&LiveStream::ended))
        return;
    if (m_endDelivered) {
        // Connections made before the event loop turns share one queued call, so connecting to all
        // three signals brings one ended(), not three.
        if (!m_lateEndScheduled) {
            m_lateEndScheduled = true;
            QMetaObject::invokeMethod(this, &LiveStream::deliverLateEnd, Qt::QueuedConnection);
        }
    } else if (!m_reading) {
        m_reading = true;
        if (!m_held.empty()) {
            m_flushScheduled = true;
            QMetaObject::invokeMethod(this, &LiveStream::flushHeld, Qt::QueuedConnection);
        }
    }
}

bool LiveStream::isDone() const
{
    return m_ended;
}

void LiveStream::push(Event event)
{
    if (m_ended)
        return;
    if (event.type == Event::Done)
        m_ended = true;
    // While a flush is pending, new events queue behind the held ones: with two held and a third
    // arriving, the third goes out last.
    if (!m_reading || m_flushScheduled) {
        m_held.push_back(std::move(event));
        return;
    }
    deliver(event);
}

// The event leaves the queue before its slots run, so whatever they trigger finds m_held
// consistent. The flag falls only once the queue is empty; until then push() appends and this loop
// picks the event up. If a slot deletes the stream, no member may be touched again.
void LiveStream::flushHeld()
{
    QPointer<LiveStream> self(this);
    while (!m_held.empty()) {
        const Event event = std::move(m_held.front());
        m_held.pop_front();
        deliver(event);
        if (!self)
            return;
    }
    m_flushScheduled = false;
}

// Both error and disconnected can lead here; the first call pushes Done and the next returns at
// m_ended. The error has to go in before Done, because push() drops whatever follows it.
void LiveStream::failOpening()
{
    if (m_ended)
        return;
    QString reason = m_socket ? m_socket->errorString() : QString();
    if (reason.isEmpty())
        reason = QStringLiteral("The connection could not be opened");
    push({Event::Error, {}, withoutSecrets(reason)});
    push({Event::Done, {}, {}});
}

void LiveStream::deliver(const Event &event)
{
    switch (event.type) {
    case Event::Message:
        emit messageReceived(event.message);
        break;
    case Event::Error:
        emit errorOccurred(event.error);
        break;
    case Event::Done: {
        m_endDelivered = true;
        // A listener may drop the last reference to this stream.
        QPointer<LiveStream> self(this);
        emit ended();
        if (self)
            releaseListeners();
        break;
    }
    }
}

void LiveStream::deliverLateEnd()
{
    m_lateEndScheduled = false;
    QPointer<LiveStream> self(this);
    emit ended();
    if (self)
        releaseListeners();
}

// Works signal by signal, so connections to the object's other signals, such as destroyed(), stay
// in place.
void LiveStream::releaseListeners()
{
    // Nothing comes after the end; a listener that connects later is told of it alone.
    disconnect(this, &LiveStream::messageReceived, nullptr, nullptr);
    disconnect(this, &LiveStream::errorOccurred, nullptr, nullptr);
    disconnect(this, &LiveStream::ended, nullptr, nullptr);
}

// Replaces the longest match first: the whole URL, then a query standing alone, then the bare
// token. The other way round, the URL would no longer match. The formats matter because a message
// may quote "a%20b" or "a b" for the same token.
QString LiveStream::withoutSecrets(QString text) const
{
    if (!m_socket)
        return text;
    const QUrl url = m_socket->requestUrl();
    QUrl bare = url;
    // A null string removes the "?" as well; an empty one would leave it.
    bare.setQuery(QString());
    for (const QUrl::ComponentFormattingOptions format :
         {QUrl::ComponentFormattingOptions(QUrl::FullyEncoded), QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)}) {
        // QUrl allows FullyDecoded for single components only, not for a whole URL in toString().
        if (format != QUrl::FullyDecoded)
            text.replace(url.toString(format), bare.toString(format));
        const QString query = url.query(format);
        // Replacing an empty string would insert the stars between all characters of the text.
        if (!query.isEmpty())
            text.replace(query, QStringLiteral("***"));
        const QString token = query.startsWith(QLatin1String("token=")) ? query.mid(6) : QString();
        if (!token.isEmpty())
            text.replace(token, QStringLiteral("***"));
    }
    return text;
}

/*
 * Turns the signals of one WebSocket into message, error and end events and hands them to a
 * changing set of listeners. Socket signals go through push(), which either delivers at once or
 * queues in m_held until the first subscription has scheduled flushHeld(). Two flags keep the end
 * apart: m_ended stops further input, while m_endDelivered says the end has gone out, so later
 * subscribers take the deliverLateEnd() route. Callbacks may change the subscriptions or delete
 * the stream, so delivery holds no pointer or iterator across them.
 */
#include "live_stream.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>

LiveStream::LiveStream(QWebSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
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
        QTimer::singleShot(0, this, [this] { push({Event::Done, {}, {}}); });
    });
}

LiveStream::~LiveStream() = default;

int LiveStream::subscribe(QObject *context, Listener listener)
{
    const int id = m_nextId++;
    // The separate bound flag is needed because a QPointer reads null both for a listener that
    // never had a context and for one whose context has died.
    m_subscriptions.push_back({id, context != nullptr, context, std::move(listener)});
    if (context)
        connect(context, &QObject::destroyed, this, [this, id] { unsubscribe(id); });

    // Tests m_endDelivered, not m_ended: when the end is still waiting in m_held, the pending
    // flush brings it to this listener too.
    if (m_endDelivered) {
        QTimer::singleShot(0, this, [this, id] { deliverLateEnd(id); });
    } else if (!m_reading) {
        m_reading = true;
        if (!m_held.empty()) {
            m_flushScheduled = true;
            QMetaObject::invokeMethod(this, &LiveStream::flushHeld, Qt::QueuedConnection);
        }
    }
    return id;
}

void LiveStream::unsubscribe(int id)
{
    // An id that is already gone matches nothing, so a context destroyed after unsubscribe() does
    // no harm.
    std::erase_if(m_subscriptions, [id](const Subscription &s) { return s.id == id; });
}

// Can turn true before listeners hear of the end, since held messages and the end itself may still
// be queued.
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
    // While a flush is pending or running, new events join the back of the queue. With A and B
    // held, a C arriving during A's callback still comes out after B.
    if (!m_reading || m_flushScheduled) {
        m_held.push_back(std::move(event));
        return;
    }
    deliver(event);
}

void LiveStream::flushHeld()
{
    QPointer<LiveStream> self(this);
    while (!m_held.empty()) {
        // Taken off the queue before delivery, because a callback can lead to another push() into
        // m_held.
        const Event event = std::move(m_held.front());
        m_held.pop_front();
        deliver(event);
        if (!self)
            return;
    }
    m_flushScheduled = false;
}

void LiveStream::failOpening()
{
    // Both the error and the disconnected signal can lead here; the first call ends the stream, so
    // the second adds no further error.
    if (m_ended)
        return;
    QString reason = m_socket ? m_socket->errorString() : QString();
    if (reason.isEmpty())
        reason = QStringLiteral("The connection could not be opened");
    push({Event::Error, {}, withoutSecrets(reason)});
    push({Event::Done, {}, {}});
}

LiveStream::Subscription *LiveStream::find(int id)
{
    for (Subscription &s : m_subscriptions) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

void LiveStream::deliver(const Event &event)
{
    if (event.type == Event::Done)
        m_endDelivered = true;

    // A callback may subscribe, unsubscribe, or drop the last reference to this
    // stream, so every step looks its listener up afresh and copies it.
    QPointer<LiveStream> self(this);
    // The snapshot of ids means a listener added by a callback does not get the event now being
    // delivered.
    std::vector<int> ids;
    ids.reserve(m_subscriptions.size());
    for (const Subscription &s : m_subscriptions)
        ids.push_back(s.id);

    for (const int id : ids) {
        Subscription *s = find(id);
        if (!s || (s->bound && !s->context))
            continue;
        const Listener listener = s->listener;
        switch (event.type) {
        case Event::Message:
            if (listener.onMessage)
                listener.onMessage(event.message);
            break;
        case Event::Error:
            if (listener.onError)
                listener.onError(event.error);
            break;
        case Event::Done:
            // Removed before its callback runs, so a listener hears the end once; s is invalid
            // from here and only the copy is used.
            unsubscribe(id);
            if (listener.onDone)
                listener.onDone();
            break;
        }
        if (!self)
            return;
    }
}

void LiveStream::deliverLateEnd(int id)
{
    // Looked up again because the listener may have left between subscribing and this turn of the
    // event loop.
    Subscription *s = find(id);
    if (!s || (s->bound && !s->context))
        return;
    const Listener listener = s->listener;
    unsubscribe(id);
    if (listener.onDone)
        listener.onDone();
}

QString LiveStream::withoutSecrets(QString text) const
{
    if (!m_socket)
        return text;
    const QUrl url = m_socket->requestUrl();
    QUrl bare = url;
    bare.setQuery(QString());
    for (const QUrl::ComponentFormattingOptions format :
         {QUrl::ComponentFormattingOptions(QUrl::FullyEncoded), QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)}) {
        // QUrl::toString() does not take FullyDecoded, so that form serves only for the query. The
        // whole URL goes first: once its query was masked, it would no longer match. For
        // "token=abc", a lone "token=abc" and then a lone "abc" each become "***".
        if (format != QUrl::FullyDecoded)
            text.replace(url.toString(format), bare.toString(format));
        const QString query = url.query(format);
        if (!query.isEmpty())
            text.replace(query, QStringLiteral("***"));
        const QString token = query.startsWith(QLatin1String("token=")) ? query.mid(6) : QString();
        if (!token.isEmpty())
            text.replace(token, QStringLiteral("***"));
    }
    return text;
}

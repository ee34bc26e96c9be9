#pragma once

#include "wire_format.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <variant>
#include <vector>

class QWebSocket;

// A broadcast stream over one WebSocket connection.
// - Any number of listeners, each getting every message that arrives while it is subscribed.
// - Messages that arrive before the first subscription are held for that first listener
//   (with the error and the end, when the connection has already failed or ended by then).
// - A connection that cannot be opened delivers one error, then the end.
// - The end comes when the backend closes the connection or it breaks; a listener that
//   subscribes after the end gets the end only.
// Every callback runs on the UI thread, from the event loop, never inside subscribe().
class LiveStream : public QObject
{
    Q_OBJECT

public:
    struct Listener
    {
        std::function<void(const LiveMessage &)> onMessage;
        std::function<void(const QString &)> onError;
        std::function<void()> onDone;
    };

    // The stream reads from the socket but does not own it.
    explicit LiveStream(QWebSocket *socket, QObject *parent = nullptr);
    ~LiveStream() override;

    // The listener lives until unsubscribe() or until context is destroyed,
    // whichever comes first; nothing is delivered to it after that. A null
    // context ties the listener to unsubscribe() alone. Any callback may be empty.
    int subscribe(QObject *context, Listener listener);
    void unsubscribe(int id);

    // True once the connection has ended: no message will come any more.
    bool isDone() const;

private:
    struct Event
    {
        enum Type
        {
            Message,
            Error,
            Done,
        } type;
        LiveMessage message;
        QString error;
    };
    struct Subscription
    {
        int id;
        bool bound;
        QPointer<QObject> context;
        Listener listener;
    };

    void push(Event event);
    void deliver(const Event &event);
    void flushHeld();
    void failOpening();
    void deliverLateEnd(int id);
    Subscription *find(int id);
    QString withoutSecrets(QString text) const;

    QPointer<QWebSocket> m_socket;
    std::vector<Subscription> m_subscriptions;
    std::deque<Event> m_held;
    int m_nextId = 1;
    bool m_reading = false;        // the first listener has come
    bool m_flushScheduled = false; // held events are on their way
    bool m_opened = false;         // the handshake succeeded
    bool m_ended = false;          // the connection ended: no more events from it
    bool m_endDelivered = false;   // the listeners have seen the end
};

#pragma once

#include "backend/wire_format.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <variant>

class QWebSocket;

// A broadcast stream over one WebSocket connection; listeners connect to its signals.
// - Every listener gets every message that arrives while it is connected, in order.
// - Messages that arrive before the first listener connects are held for it
//   (with the error and the end, when the connection has already failed or ended by then).
// - A connection that cannot be opened delivers one error, then the end.
// - The end comes when the backend closes the connection or it breaks; after it the
//   listeners are let go, and one that connects later gets the end only.
// Every signal is emitted on the UI thread, from the event loop, never inside connect().
class LiveStream : public QObject
{
    Q_OBJECT

public:
    // The stream reads from the socket but does not own it.
    explicit LiveStream(QWebSocket *socket, QObject *parent = nullptr);
    ~LiveStream() override;

    // True once the connection has ended: no message will come any more.
    bool isDone() const;

signals:
    void messageReceived(const LiveMessage &message);
    void errorOccurred(const QString &error);
    void ended();

protected:
    // The first listener starts the reading; a late one is owed the end.
    void connectNotify(const QMetaMethod &signal) override;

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

    void push(Event event);
    void deliver(const Event &event);
    void flushHeld();
    void failOpening();
    void deliverLateEnd();
    void releaseListeners();
    QString withoutSecrets(QString text) const;

    QPointer<QWebSocket> m_socket;
    std::deque<Event> m_held;
    bool m_reading = false;          // the first listener has come
    bool m_flushScheduled = false;   // held events are on their way
    bool m_opened = false;           // the handshake succeeded
    bool m_ended = false;            // the connection ended: no more events from it
    bool m_endDelivered = false;     // the listeners have seen the end
    bool m_lateEndScheduled = false; // a listener that came after the end gets it
};

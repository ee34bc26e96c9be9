#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <variant>
#include <vector>

class QWebSocket;

// One message of the live feed: the text of a text frame, or the bytes of a binary one.
using LiveMessage = std::variant<QString, QByteArray>;

// A broadcast stream over one WebSocket connection.
// - Any number of listeners, each getting every message that arrives while it is subscribed.
// - Messages that arrive before the first subscription are held for that first listener.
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
    // whichever comes first; nothing is delivered to it after that.
    int subscribe(QObject *context, Listener listener);
    void unsubscribe(int id);

    bool isDone() const;
};

#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification daemon, as much of it as the client uses, on the
// test's private session bus. It answers every Notify and records it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        uint id;
    };

    FakeNotifications();
    ~FakeNotifications() override;
    // False when the bus or the service name could not be had.
    bool isRegistered() const { return m_registered; }

    QList<Call> calls;
    // What GetCapabilities answers, and how often it was asked.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    int capabilityQueries = 0;

    // The user clicks the notification with that id.
    void click(uint id);
    // The user dismisses the notification with that id.
    void close(uint id);

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout);
    QStringList GetCapabilities();

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_nextId = 40;
};

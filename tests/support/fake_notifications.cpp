/*
 * Plays the notification service inside the test process: Notify calls arrive over the bus, are
 * recorded and get an id, and click() and close() send the matching signals back. The event loop
 * must run for calls to be delivered.
 */
#include "support/fake_notifications.h"

namespace {
const QString connectionName = QStringLiteral("fake-notification-daemon");
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

// A connection of its own, like a real daemon's: the client's calls go through the bus.
FakeNotifications::FakeNotifications()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    // The object is exported before the service name is claimed, so whoever sees the name finds
    // the object. The first failing step skips the rest.
    m_registered =
        m_bus.isConnected() &&
        m_bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        m_bus.registerService(service);
}

FakeNotifications::~FakeNotifications()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(connectionName);
}

void FakeNotifications::click(uint id)
{
    emit ActionInvoked(id, QStringLiteral("default"));
}

void FakeNotifications::close(uint id)
{
    emit NotificationClosed(id, 2); // 2: dismissed by the user
}

uint FakeNotifications::Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                               const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
{
    Q_UNUSED(icon);
    Q_UNUSED(hints);
    Q_UNUSED(timeout);
    // A non-zero replaces keeps its id: new notifications get 40, then 41, and replacing 40
    // returns 40 without advancing the counter.
    const uint id = replaces ? replaces : m_nextId++;
    calls.append({app, replaces, summary, body, actions, id});
    return id;
}

QStringList FakeNotifications::GetCapabilities()
{
    ++capabilityQueries;
    return capabilities;
}

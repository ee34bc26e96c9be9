#include "desktop/desktop_notifier.h"

#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include <utility>

#if defined(Q_OS_WIN)
#include "desktop/tray_icon.h"

#include <QSystemTrayIcon>
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define VARN_FREEDESKTOP_NOTIFICATIONS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#endif

namespace {
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
#ifdef VARN_FREEDESKTOP_NOTIFICATIONS
    QDBusConnection::sessionBus().connect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                                          SLOT(onActionInvoked(uint, QString)));
    QDBusConnection::sessionBus().connect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                                          SLOT(onNotificationClosed(uint, uint)));
    auto *watcher =
        new QDBusServiceWatcher(service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifier::onServiceOwnerChanged);
#endif
}

// Empty only where there is no tray icon of its own to let go.
DesktopNotifier::~DesktopNotifier() // NOLINT(modernize-use-equals-default)
{
#ifdef Q_OS_WIN
    varn::holdTrayIcon(this, false);
#endif
}

QString DesktopNotifier::escapedForMarkup(const QString &text)
{
    // The three that markup reads; quotes mean nothing outside a tag.
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

void DesktopNotifier::show(const QString &title, const QString &body, bool replaceLast)
{
    m_used = true;
#if defined(VARN_FREEDESKTOP_NOTIFICATIONS)
    if (m_capabilities != Capabilities::Known) {
        m_pending.append({title, body, replaceLast});
        askCapabilities();
        return;
    }
#endif
    notify({title, body, replaceLast});
}

#if defined(VARN_FREEDESKTOP_NOTIFICATIONS)
void DesktopNotifier::askCapabilities()
{
    if (m_capabilities != Capabilities::Unknown)
        return;
    m_capabilities = Capabilities::Asking;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    const int generation = m_serviceGeneration;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<QStringList> reply = *finished;
        finished->deleteLater();
        // The service changed meanwhile: its successor is being asked.
        if (generation != m_serviceGeneration)
            return;
        // A service that does not answer gets plain text, which every service can show.
        m_bodyMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        m_capabilities = Capabilities::Known;
        for (const Pending &notification : std::exchange(m_pending, {}))
            notify(notification);
    });
}

void DesktopNotifier::notify(const Pending &notification)
{
    const QString body = m_bodyMarkup ? escapedForMarkup(notification.body) : notification.body;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
    // The "default" action is the click on the notification itself. The icon
    // and the desktop entry are the installed application's.
    call << QStringLiteral("Aplikacja VARN") << uint(notification.replaceLast ? m_lastId : 0)
         << QStringLiteral("varn-client") << notification.title << body
         << QStringList{defaultAction, QStringLiteral("Pokaż")}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.varn.client")}} << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    const int generation = m_serviceGeneration;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        // An id of a service that has left names nothing of ours at its successor's.
        if (!reply.isError() && generation == m_serviceGeneration) {
            m_lastId = reply.value();
            m_ids.insert(m_lastId);
        }
        finished->deleteLater();
    });
}
#elif defined(Q_OS_WIN)
void DesktopNotifier::askCapabilities() {}

void DesktopNotifier::notify(const Pending &notification)
{
    if (!m_tray) {
        m_tray = varn::trayIcon();
        if (!m_tray)
            return;
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            letGoOfTheIcon();
            emit clicked();
        });
        // While an alert waits, a click on the icon itself is a click on the alert.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (varn::isTrayIconHeld(this) &&
                (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)) {
                letGoOfTheIcon();
                emit clicked();
            }
        });
        // The user is back in the client: the alerts have done their work, and
        // the icon stays only if someone else needs it.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                letGoOfTheIcon();
        });
    }
    if (notification.replaceLast && m_messageShown && m_tray->isVisible()) {
        // A new message does not take the place of the one before: both would
        // stay in the notification centre. Taking the icon away withdraws
        // what it has shown, so the summary stands alone.
        m_tray->hide();
        m_tray->show();
    }
    varn::holdTrayIcon(this, true);
    m_tray->showMessage(notification.title, notification.body, QSystemTrayIcon::Information);
    m_messageShown = true;
}

void DesktopNotifier::letGoOfTheIcon()
{
    m_messageShown = false;
    varn::holdTrayIcon(this, false);
}
#else
void DesktopNotifier::askCapabilities() {}

void DesktopNotifier::notify(const Pending &notification)
{
    Q_UNUSED(notification);
}
#endif

void DesktopNotifier::onServiceOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    Q_UNUSED(name);
    Q_UNUSED(oldOwner);
#ifdef VARN_FREEDESKTOP_NOTIFICATIONS
    // Another program serves the notifications now, or none does: what the
    // last one could do and the ids it gave out say nothing of the next one.
    // A summary must not take the place of one of another application's
    // notifications, and a body must be escaped if the new one reads markup.
    ++m_serviceGeneration;
    m_lastId = 0;
    m_ids.clear();
    m_bodyMarkup = false;
    m_capabilities = Capabilities::Unknown;
    // Asked ahead once this notifier has had something to show.
    if (m_used && !newOwner.isEmpty())
        askCapabilities();
#else
    Q_UNUSED(newOwner);
#endif
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action == defaultAction && m_ids.contains(id))
        emit clicked();
}

void DesktopNotifier::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Gone from the screen: a summary must not take its place, and its id may
    // be handed to another application's notification.
    m_ids.remove(id);
    if (id == m_lastId)
        m_lastId = 0;
}

#include "desktop_notifier.h"

#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#if defined(Q_OS_WIN)
#include "app_icon.h"

#include <QSystemTrayIcon>
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define VARN_FREEDESKTOP_NOTIFICATIONS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
#endif
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const QString &title, const QString &body, bool replaceLast)
{
#if defined(VARN_FREEDESKTOP_NOTIFICATIONS)
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
    // The "default" action is the click on the notification itself. The icon
    // and the desktop entry are the installed application's.
    call << QStringLiteral("Aplikacja VARN") << uint(replaceLast ? m_lastId : 0) << QStringLiteral("varn-client")
         << title << body << QStringList{defaultAction, QStringLiteral("Pokaż")}
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.varn.client")}} << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (!reply.isError()) {
            m_lastId = reply.value();
            m_ids.insert(m_lastId);
        }
        finished->deleteLater();
    });
#elif defined(Q_OS_WIN)
    if (!m_tray) {
        // The icon is the application's own, read here: the window's icon is
        // set only after the first frame, and a tray entry without an icon
        // shows nothing at all.
        m_tray = new QSystemTrayIcon(appIcon(), this);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked);
        m_tray->show();
    } else if (replaceLast) {
        // A new message does not take the place of the one before: both would
        // stay in the notification centre. Taking the icon away withdraws
        // what it has shown, so the summary stands alone.
        m_tray->hide();
        m_tray->show();
    }
    m_tray->showMessage(title, body, QSystemTrayIcon::Information);
#else
    Q_UNUSED(title);
    Q_UNUSED(body);
    Q_UNUSED(replaceLast);
#endif
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action == defaultAction && m_ids.contains(id))
        emit clicked();
}

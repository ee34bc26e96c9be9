#include "desktop/tray_presence.h"

#include <QApplication>
#include <QSystemTrayIcon>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define VARN_STATUS_NOTIFIER
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Nothing tells of a task bar or an XEmbed tray coming and going: asked again
// this often while the client runs.
constexpr int pollMs = 3000;

std::optional<bool> &forTesting()
{
    static std::optional<bool> available;
    return available;
}

bool qtSeesATray()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

TrayPresence *TrayPresence::instance()
{
    static auto *presence = new TrayPresence(QCoreApplication::instance());
    return presence;
}

TrayPresence::TrayPresence(QObject *parent)
    : QObject(parent)
{
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayPresence::check);
    m_available = forTesting().value_or(qtSeesATray());
    if (!forTesting())
        m_poll.start();
    followWatcher();
    check();
}

void TrayPresence::setForTesting(std::optional<bool> available)
{
    forTesting() = available;
    TrayPresence *presence = instance();
    if (available)
        presence->m_poll.stop();
    else
        presence->m_poll.start();
    presence->check();
}

void TrayPresence::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged(available);
}

void TrayPresence::check()
{
    if (forTesting()) {
        setAvailable(*forTesting());
        return;
    }
#ifdef Q_OS_WIN
    // The task bar's window holds the notification area; Qt itself takes one
    // to be there always.
    setAvailable(qtSeesATray() && FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr);
#else
    // Where a StatusNotifierWatcher is there, it is the one that knows.
    if (!m_watcherKnown)
        setAvailable(qtSeesATray());
#endif
}

void TrayPresence::followWatcher()
{
#ifdef VARN_STATUS_NOTIFIER
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *services = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(services, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                if (owner.isEmpty()) {
                    // The watcher went, and with it every host that showed icons.
                    m_watcherKnown = false;
                    if (!forTesting())
                        setAvailable(false);
                    return;
                }
                askWatcher();
            });
    for (const char *change : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(change), this, SLOT(askWatcher()));
    askWatcher();
#endif
}

void TrayPresence::askWatcher()
{
#ifdef VARN_STATUS_NOTIFIER
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asked of a watcher that runs; none is started for the question.
    get.setAutoStartService(false);
    auto *call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isError()) {
            // No watcher: Qt's own answer (an XEmbed tray, say) stands.
            m_watcherKnown = false;
            check();
            return;
        }
        m_watcherKnown = true;
        if (!forTesting())
            setAvailable(reply.value().variant().toBool());
    });
#endif
}

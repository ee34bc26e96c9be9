#include "desktop/tray_icon.h"

#include "desktop/app_icon.h"

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>

namespace varn {

namespace {
QSet<const void *> &holders()
{
    static QSet<const void *> all;
    return all;
}
} // namespace

QSystemTrayIcon *trayIcon()
{
    static QPointer<QSystemTrayIcon> icon;
    if (!icon && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The icon is the application's own, read here: the window's icon is
        // set only after the first frame, and an entry without an icon shows
        // nothing at all.
        icon = new QSystemTrayIcon(appIcon(), QCoreApplication::instance());
        icon->setToolTip(QStringLiteral("Aplikacja VARN"));
    }
    return icon;
}

void holdTrayIcon(const void *holder, bool held)
{
    if (held)
        holders().insert(holder);
    else
        holders().remove(holder);
    QSystemTrayIcon *icon = trayIcon();
    if (icon && icon->isVisible() != !holders().isEmpty())
        icon->setVisible(!holders().isEmpty());
}

bool isTrayIconHeld(const void *holder)
{
    return holders().contains(holder);
}

} // namespace varn

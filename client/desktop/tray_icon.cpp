#include "desktop/tray_icon.h"

#include "desktop/app_icon.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>

namespace varn {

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

} // namespace varn

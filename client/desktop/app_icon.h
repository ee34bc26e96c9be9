#pragma once

#include <QIcon>
#include <QString>

// The name under which the desktop knows the client: its .desktop file and
// AppStream component carry it, and Wayland matches windows to it.
inline const QString desktopAppId = QStringLiteral("org.varn.client");

// The application icon in every size it ships in, for the window and task bar.
QIcon appIcon();

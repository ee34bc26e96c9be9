#pragma once

class QSystemTrayIcon;

namespace varn {

// The client's one icon in the notification area, made hidden on first use
// and kept for the process's life, so the alerts' messages and the icon that
// keeps the client in the background are the same entry. None without the
// widgets' application, which the icon and its menu need.
QSystemTrayIcon *trayIcon();

} // namespace varn

#pragma once

class QSystemTrayIcon;

namespace varn {

// The client's one icon in the notification area, made hidden on first use
// and kept for the process's life, so the alerts' messages and the icon that
// keeps the client in the background are the same entry. None without the
// widgets' application, which the icon and its menu need.
QSystemTrayIcon *trayIcon();

// The icon shows only while it is of use to someone: the background mode
// while it is on, an alert until the user has seen it. Each user holds it by
// its own address; the icon is shown while anyone holds it, and its
// visibility changes only when that answer does, so it never jumps.
void holdTrayIcon(const void *holder, bool held);
bool isTrayIconHeld(const void *holder);

} // namespace varn

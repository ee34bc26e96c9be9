#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QSystemTrayIcon;

// The operating system's desktop notifications, and nothing else of the
// platform: org.freedesktop.Notifications over D-Bus on Linux, the system
// tray's message on Windows. Everything is asynchronous; a desktop without a
// notification service shows nothing and reports nothing.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // replaceLast: the notification takes the place of the last one shown
    // (a growing summary), where the platform can do that.
    void show(const QString &title, const QString &body, bool replaceLast);

signals:
    // The user clicked one of this notifier's notifications.
    void clicked();

private slots:
    void onActionInvoked(uint id, const QString &action);

private:
    uint m_lastId = 0;
    QSet<uint> m_ids; // ours, among every application's notifications
    QSystemTrayIcon *m_tray = nullptr;
};

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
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
    // (a growing summary), where the platform can do that. The body is plain
    // text: it is escaped for a service that reads markup in it.
    void show(const QString &title, const QString &body, bool replaceLast);

    // The body as a service that announces "body-markup" must be given it.
    static QString escapedForMarkup(const QString &text);

signals:
    // The user clicked one of this notifier's notifications.
    void clicked();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);
    void onServiceOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    struct Pending
    {
        QString title;
        QString body;
        bool replaceLast;
    };
    void askCapabilities();
    void notify(const Pending &notification);
#ifdef Q_OS_WIN
    // The alerts no longer need the icon (seen, or clicked).
    void letGoOfTheIcon();
    bool m_messageShown = false;
#endif

    uint m_lastId = 0;
    QSet<uint> m_ids; // ours, among every application's notifications, while they are shown
    // What the service can do is asked once per service: another program that
    // takes the name over may read markup where the last one did not, and
    // hands out ids of its own. Notifications wait for the answer.
    enum class Capabilities
    {
        Unknown,
        Asking,
        Known
    } m_capabilities = Capabilities::Unknown;
    bool m_bodyMarkup = false;
    // Counts the services that held the name, so that the answer of one that
    // left is not taken for its successor's.
    int m_serviceGeneration = 0;
    bool m_used = false; // something was shown, or is waiting to be
    QList<Pending> m_pending;
    QPointer<QSystemTrayIcon> m_tray; // the application's one icon, shared
};

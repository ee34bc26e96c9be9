#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

// Whether the desktop has a notification area right now. A tray host may come
// and go while the client runs (a panel restarted, Explorer crashed, the
// session's tray applet removed), so it is followed, not decided once: on Linux
// by the StatusNotifierWatcher on the session bus and its hosts (the tray Qt
// uses there), on Windows by the task bar's window. Where neither tells, Qt's
// own answer is asked again from time to time.
class TrayPresence : public QObject
{
    Q_OBJECT

public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

    // The one for the process, made on first use.
    static TrayPresence *instance();

    bool isAvailable() const { return m_available; }

    // A test decides whether a tray is there, and may change its mind while
    // the client runs; none gives the desktop's answer back.
    static void setForTesting(std::optional<bool> available);

signals:
    void availableChanged(bool available);

private slots:
    void askWatcher();

private:
    explicit TrayPresence(QObject *parent = nullptr);
    void check();
    void setAvailable(bool available);
    void followWatcher();

    bool m_available = false;
    bool m_watcherKnown = false; // a StatusNotifierWatcher answered on the session bus
    QTimer m_poll;
};

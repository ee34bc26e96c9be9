#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

class QWindow;

// The window comes back where the user left it: its size and position (the
// ones it has when not maximised) and whether it was maximised, kept in the
// preferences under "windowGeometry". They are Qt's device-independent units,
// the same at 96 and 144 DPI. Each time the window shows it is fitted to the
// available area of its screen; a size that was only cut down to fit is never
// kept, so the window has its own size again on a larger screen.
class WindowGeometry : public QObject
{
    Q_OBJECT

public:
    static inline const QString preferenceKey = QStringLiteral("windowGeometry");

    struct Saved
    {
        QRect normal;
        bool maximized = false;
        friend bool operator==(const Saved &, const Saved &) = default;
    };

    // None when nothing usable is stored.
    static std::optional<Saved> read();
    static void write(const Saved &saved);

    // A window whose title bar no screen shows any more (say, it was left on a
    // screen that is gone) moves onto the screen that shows most of it, else
    // the primary one, shrunk to fit. A window that can still be grabbed and
    // moved stays where it is, only shrunk to fit when it is larger than the
    // screen it lands on. rect is the content; frame, the window manager's
    // frame around it, whose top is the title bar (none: the content's top
    // rows count as the title bar).
    static QRect fitOntoScreens(const QRect &rect, const QList<QRect> &screens, const QRect &primary,
                                const QMargins &frame = {});

    explicit WindowGeometry(QObject *parent = nullptr);

    // The stored geometry, brought onto today's screens, as the properties to
    // create the root window with; empty when nothing is stored, so the window
    // takes its own default size.
    QVariantMap initialProperties();

    // Maximises the shown window if it was maximised. From now on the window's
    // geometry goes to the preferences shortly after it changes, and once more
    // when the application quits.
    void keep(QWindow *window);
    void saveNow();

private:
    void record();
    void fitShownWindow();
    void onStateChanged(Qt::WindowState state);

    QPointer<QWindow> m_window;
    std::optional<Saved> m_state;
    QTimer m_settle;
    // The size the user gave the window, and the one it was cut down to
    // (none while it is the user's own).
    QSize m_wantedSize;
    QSize m_clampedSize;
    bool m_firstShow = true;
    // Maximised as it first showed: the first restore goes to the normal place,
    // which the window manager never saw.
    bool m_restoreToNormal = false;
};

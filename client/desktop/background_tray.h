#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

// The client going on in the notification area while its window is closed:
// with it on, closing the window only hides it, and the application's icon
// there brings it back ("Pokaż", or a click on the icon) or ends the client
// ("Zakończ"). Its tooltip tells how many trades wait unread. Where the desktop
// has no notification area, it is not available and a close ends the client
// as always. The area is followed while the client runs: a close hides the
// window only while the icon is really shown, and the window comes back when
// the area goes away while it is hidden.
class BackgroundTray : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trade stream screen")
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
    // The window was closed into the notification area and is hidden there.
    Q_PROPERTY(bool inBackground READ isInBackground NOTIFY inBackgroundChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY toolTipChanged)
    // The icon's menu follows the window's dark theme where the platform draws
    // that menu with the client's own widgets.
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY darkChanged)

public:
    explicit BackgroundTray(QObject *parent = nullptr);
    ~BackgroundTray() override;

    // Whether this desktop has a notification area the client can keep its icon in.
    static bool trayAreaAvailable();
    // A test decides whether the area is there, also while the objects run;
    // none gives the desktop's answer back.
    static void setAvailableForTesting(std::optional<bool> available);

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    bool isAvailable() const { return m_available; }
    bool isEnabled() const { return m_enabled; }
    // Asked for by the user; it only takes effect where the area is available.
    void setEnabled(bool enabled);
    bool isInBackground() const { return m_inBackground; }
    QString toolTip() const;
    void setUnreadCount(int count);
    // The icon the tray shows, while enabled; none elsewhere.
    QSystemTrayIcon *icon() const { return m_icon; }
    // Whether a close now keeps the client in the notification area.
    bool closeHides() const;
    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    // The icon's menu, once made.
    QMenu *menu() const { return m_menu.get(); }
    // Whether the client pops up and draws the icon's menu itself (Windows, in
    // the dark theme) rather than handing it to the platform.
    bool menuIsOwnDrawn() const;
    void popUpMenu(const QPoint &at);

    // The tray menu's entries.
    Q_INVOKABLE void showWindow();
    Q_INVOKABLE void quit();

signals:
    void windowChanged();
    void enabledChanged();
    void inBackgroundChanged();
    void toolTipChanged();
    void availableChanged();
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateIcon();
    void setInBackground(bool inBackground);
    void onAvailableChanged(bool available);
    void styleMenu();
    void makeMenu();

    QPointer<QWindow> m_window;
    bool m_available;
    bool m_enabled = false;
    bool m_inBackground = false;
    int m_unreadCount = 0;
    bool m_dark = false;
    bool m_menuOwnDrawn = false;
    QSystemTrayIcon *m_icon = nullptr;
    std::unique_ptr<QMenu> m_menu;
};

#include "desktop/background_tray.h"

#include "desktop/single_instance.h"
#include "desktop/tray_icon.h"
#include "desktop/tray_presence.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>

BackgroundTray::BackgroundTray(QObject *parent)
    : QObject(parent)
    , m_available(trayAreaAvailable())
{
    connect(TrayPresence::instance(), &TrayPresence::availableChanged, this, &BackgroundTray::onAvailableChanged);
}

BackgroundTray::~BackgroundTray()
{
    // The screen goes (the session ended, the user logged out) while the
    // window waits hidden: nothing would bring it back.
    if (m_inBackground && m_window)
        m_window->show();
    if (m_icon) {
        m_icon->setContextMenu(nullptr);
        varn::holdTrayIcon(this, false);
    }
}

bool BackgroundTray::trayAreaAvailable()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && TrayPresence::instance()->isAvailable();
}

void BackgroundTray::setAvailableForTesting(std::optional<bool> available)
{
    TrayPresence::setForTesting(available);
}

bool BackgroundTray::closeHides() const
{
    // Only an icon that is really there can bring the window back.
    return m_enabled && m_available && m_icon && m_icon->isVisible() && TrayPresence::instance()->isAvailable();
}

void BackgroundTray::onAvailableChanged(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    // Gone while the window waits hidden: nothing would bring it back.
    if (!available && m_inBackground)
        showWindow();
    updateIcon();
    emit availableChanged();
}

void BackgroundTray::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    styleMenu();
    emit darkChanged();
}

void BackgroundTray::popUpMenu(const QPoint &at)
{
    if (!m_menu)
        return;
    m_menu->popup(at);
    // Taken to the front, or a click elsewhere would not close it.
    m_menu->activateWindow();
}

bool BackgroundTray::menuIsOwnDrawn() const
{
#ifdef Q_OS_WIN
    // Windows shows the icon's menu as a native menu, always in the system's
    // light colours; in the dark theme the client pops up its own instead.
    return m_dark;
#else
    // An XEmbed tray shows the client's own menu; a StatusNotifier host draws
    // the menu itself, in the desktop's theme.
    return false;
#endif
}

void BackgroundTray::makeMenu()
{
    if (m_icon)
        m_icon->setContextMenu(nullptr);
    // A menu once handed to the platform keeps the platform's native menu: the
    // one the client draws itself is a new one.
    m_menu = std::make_unique<QMenu>();
    connect(m_menu->addAction(QStringLiteral("Pokaż")), &QAction::triggered, this, &BackgroundTray::showWindow);
    connect(m_menu->addAction(QStringLiteral("Zakończ")), &QAction::triggered, this, &BackgroundTray::quit);
    m_menuOwnDrawn = menuIsOwnDrawn();
}

void BackgroundTray::styleMenu()
{
    if (!m_menu)
        return;
    if (m_menuOwnDrawn != menuIsOwnDrawn())
        makeMenu();
    if (m_icon)
        m_icon->setContextMenu(menuIsOwnDrawn() ? nullptr : m_menu.get());
    if (!m_dark) {
        // The platform's own look, as every other menu of the desktop.
        m_menu->setStyle(nullptr);
        m_menu->setPalette(QPalette());
        return;
    }
    // The native styles draw menus in the system's light colours whatever the
    // palette says; Fusion draws them in the palette given.
    static QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (fusion) {
        fusion->setParent(QCoreApplication::instance());
        m_menu->setStyle(fusion);
    }
    QPalette palette;
    const QColor window(0x30, 0x30, 0x30);
    const QColor text(0xee, 0xee, 0xee);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x42, 0x7a, 0xc4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x88, 0x88, 0x88));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x88, 0x88, 0x88));
    m_menu->setPalette(palette);
}

void BackgroundTray::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    emit windowChanged();
}

void BackgroundTray::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    updateIcon();
    emit enabledChanged();
}

QString BackgroundTray::toolTip() const
{
    if (m_unreadCount <= 0)
        return QStringLiteral("Aplikacja VARN");
    return QStringLiteral("Aplikacja VARN, nowe: %1").arg(m_unreadCount);
}

void BackgroundTray::setUnreadCount(int count)
{
    if (count == m_unreadCount)
        return;
    m_unreadCount = count;
    if (m_icon)
        m_icon->setToolTip(toolTip());
    emit toolTipChanged();
}

void BackgroundTray::updateIcon()
{
    const bool wanted = m_enabled && m_available;
    if (wanted && !m_icon) {
        m_icon = varn::trayIcon();
        if (!m_icon)
            return;
        if (!m_menu)
            makeMenu();
        styleMenu();
        m_icon->setToolTip(toolTip());
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The menu has its own button; a click or a double click on the icon itself brings the window.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showWindow();
            else if (reason == QSystemTrayIcon::Context && menuIsOwnDrawn() && m_menu)
                popUpMenu(QCursor::pos());
        });
        varn::holdTrayIcon(this, true);
    } else if (!wanted && m_icon) {
        disconnect(m_icon, nullptr, this, nullptr);
        m_icon->setContextMenu(nullptr);
        varn::holdTrayIcon(this, false);
        m_icon = nullptr;
        // Turned off while hidden: the window must not stay out of reach.
        if (m_inBackground)
            showWindow();
    }
}

void BackgroundTray::setInBackground(bool inBackground)
{
    if (inBackground == m_inBackground)
        return;
    m_inBackground = inBackground;
    emit inBackgroundChanged();
}

void BackgroundTray::showWindow()
{
    setInBackground(false);
    varn::showWindowInFront(m_window);
}

void BackgroundTray::quit()
{
    QCoreApplication::quit();
}

bool BackgroundTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_window) {
        if (event->type() == QEvent::Close && closeHides()) {
            // Closed by the user: the client goes on behind its icon.
            event->ignore();
            m_window->hide();
            setInBackground(true);
            return true;
        }
        if (event->type() == QEvent::Show)
            setInBackground(false);
    }
    return QObject::eventFilter(watched, event);
}

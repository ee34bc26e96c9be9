#include "desktop/background_tray.h"

#include "desktop/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
std::optional<bool> &availableForTesting()
{
    static std::optional<bool> available;
    return available;
}
} // namespace

BackgroundTray::BackgroundTray(QObject *parent)
    : QObject(parent)
    , m_available(availableForTesting().value_or(trayAreaAvailable()))
{}

BackgroundTray::~BackgroundTray()
{
    // The screen goes (the session ended, the user logged out) while the
    // window waits hidden: nothing would bring it back.
    if (m_inBackground && m_window)
        m_window->show();
    if (m_icon) {
        m_icon->setContextMenu(nullptr);
        m_icon->hide();
    }
}

bool BackgroundTray::trayAreaAvailable()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

void BackgroundTray::setAvailableForTesting(std::optional<bool> available)
{
    availableForTesting() = available;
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
        if (!m_menu) {
            m_menu = std::make_unique<QMenu>();
            connect(m_menu->addAction(QStringLiteral("Pokaż")), &QAction::triggered, this, &BackgroundTray::showWindow);
            connect(m_menu->addAction(QStringLiteral("Zakończ")), &QAction::triggered, this, &BackgroundTray::quit);
        }
        m_icon->setContextMenu(m_menu.get());
        m_icon->setToolTip(toolTip());
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The menu has its own button; a click or a double click on the icon itself brings the window.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showWindow();
        });
        m_icon->show();
    } else if (!wanted && m_icon) {
        disconnect(m_icon, nullptr, this, nullptr);
        m_icon->setContextMenu(nullptr);
        m_icon->hide();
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
    if (!m_window)
        return;
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void BackgroundTray::quit()
{
    QCoreApplication::quit();
}

bool BackgroundTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_window) {
        if (event->type() == QEvent::Close && m_enabled && m_available && m_icon) {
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

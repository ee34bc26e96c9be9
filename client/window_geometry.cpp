/*
 * Restores a window's last normal rectangle and maximised state, and saves them again as the
 * window changes. initialProperties reads the stored JSON, moves the rectangle onto a screen where
 * needed and leaves the result in m_state; it has to run before keep, which takes the maximised
 * flag from there. From then on each change restarts a single-shot timer, and once the window has
 * been still for a moment record copies its state into m_state and write stores it. saveNow does
 * the same without the wait when the application quits.
 */
#include "window_geometry.h"

#include "log.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// How much of the title bar must lie on one screen for the user to grab it.
constexpr int titleBarHeight = 32;
constexpr int grabWidth = 100;
// A maximise shows up as a size change first and a state change after; waiting
// a moment keeps the maximised size from being taken for the normal one.
constexpr int settleMs = 300;

// QSettings can be neither copied nor moved; this works because the returned object is built
// directly in the caller's place.
QSettings preferences()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VARN"), QStringLiteral("varn-client"));
}

// Widened before the multiplication, so large sides cannot overflow int. Rectangles that do not
// overlap intersect to an invalid one, which counts as 0.
qint64 area(const QRect &r)
{
    return r.isValid() ? qint64(r.width()) * r.height() : 0;
}

} // namespace

std::optional<WindowGeometry::Saved> WindowGeometry::read()
{
    const QString text = preferences().value(preferenceKey).toString();
    if (text.isEmpty())
        return std::nullopt;
    // With exceptions switched off, damaged text gives a discarded value, which fails the object
    // test below.
    const Json root = Json::parse(text.toStdString(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    for (const char *key : {"x", "y", "width", "height"}) {
        if (!root.contains(key) || !root[key].is_number_integer())
            return std::nullopt;
    }
    Saved saved;
    saved.normal =
        QRect(root["x"].get<int>(), root["y"].get<int>(), root["width"].get<int>(), root["height"].get<int>());
    if (saved.normal.width() <= 0 || saved.normal.height() <= 0)
        return std::nullopt;
    const auto maximized = root.find("maximized");
    // A missing or non-boolean flag reads as not maximised and does not spoil the saved rectangle.
    saved.maximized = maximized != root.end() && maximized->is_boolean() && maximized->get<bool>();
    return saved;
}

void WindowGeometry::write(const Saved &saved)
{
    Json root = Json::object();
    root["x"] = saved.normal.x();
    root["y"] = saved.normal.y();
    root["width"] = saved.normal.width();
    root["height"] = saved.normal.height();
    root["maximized"] = saved.maximized;
    QSettings settings = preferences();
    settings.setValue(preferenceKey, QString::fromStdString(root.dump()));
    settings.sync();
}

QRect WindowGeometry::fitOntoScreens(const QRect &rect, const QList<QRect> &screens, const QRect &primary)
{
    if (screens.isEmpty() || !primary.isValid())
        return rect;
    const QRect titleBar(rect.x(), rect.y(), rect.width(), std::min(rect.height(), titleBarHeight));
    // The whole strip height and at least grabWidth of it must lie on one single screen. A window
    // narrower than that has to show its full width.
    const bool reachable = std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &screen) {
        const QRect shown = titleBar.intersected(screen);
        return shown.height() == titleBar.height() && shown.width() >= std::min(rect.width(), grabWidth);
    });
    if (reachable)
        return rect;

    // The screen showing most of the window wins, the first one on a tie; the primary stays the
    // target when no screen shows any of it.
    QRect target = primary;
    qint64 mostShown = 0;
    for (const QRect &screen : screens) {
        const qint64 shown = area(rect.intersected(screen));
        if (shown > mostShown) {
            mostShown = shown;
            target = screen;
        }
    }
    // The size is cut first, because std::clamp needs an upper limit not below the lower one. On a
    // 1920 wide screen at 0, a window 800 wide at x 1850 shows only 70 pixels and moves to 1120.
    const QSize size = rect.size().boundedTo(target.size());
    const int x = std::clamp(rect.x(), target.x(), target.x() + target.width() - size.width());
    const int y = std::clamp(rect.y(), target.y(), target.y() + target.height() - size.height());
    return QRect(QPoint(x, y), size);
}

WindowGeometry::WindowGeometry(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        record();
        if (m_state)
            write(*m_state);
    });
}

QVariantMap WindowGeometry::initialProperties()
{
    m_state = read();
    if (!m_state)
        return {};
    QList<QRect> screens;
    const auto all = QGuiApplication::screens();
    for (const QScreen *screen : all)
        screens.append(screen->availableGeometry());
    // Without a primary screen the invalid rectangle makes fitOntoScreens return the saved place
    // unchanged.
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect fitted = fitOntoScreens(m_state->normal, screens, primary ? primary->availableGeometry() : QRect());
    if (fitted != m_state->normal) {
        varn::logLine(QStringLiteral("Zapamiętane położenie okna leży poza widocznymi ekranami; okno przeniesiono na "
                                     "ekran."));
        // record leaves the normal rectangle alone while the window is maximised, so the fitted
        // place must be in m_state to be the one saved.
        m_state->normal = fitted;
    }
    return {{QStringLiteral("x"), fitted.x()},
            {QStringLiteral("y"), fitted.y()},
            {QStringLiteral("width"), fitted.width()},
            {QStringLiteral("height"), fitted.height()}};
}

void WindowGeometry::keep(QWindow *window)
{
    if (!window)
        return;
    m_window = window;
    // Starting a running timer restarts it, so a drag with many changes ends in one write.
    const auto changed = [this] { m_settle.start(); };
    connect(window, &QWindow::xChanged, this, changed);
    connect(window, &QWindow::yChanged, this, changed);
    connect(window, &QWindow::widthChanged, this, changed);
    connect(window, &QWindow::heightChanged, this, changed);
    connect(window, &QWindow::windowStateChanged, this, changed);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowGeometry::saveNow);
    // Maximised only once shown at its normal place: a window created maximised
    // leaves the window manager nothing to go back to when it is restored.
    // A window that is still hidden is maximised as it first shows.
    if (m_state && m_state->maximized) {
        if (window->isVisible())
            window->showMaximized();
        else
            connect(
                window, &QWindow::visibleChanged, this,
                [window](bool visible) {
                    if (visible)
                        window->showMaximized();
                },
                Qt::SingleShotConnection);
    }
    record();
}

void WindowGeometry::saveNow()
{
    // A running timer means a change not recorded yet; it is taken now, before the last write.
    if (m_settle.isActive()) {
        m_settle.stop();
        record();
    }
    if (m_state)
        write(*m_state);
}

void WindowGeometry::record()
{
    // A hidden window (the application is closing) tells nothing new.
    if (!m_window || !m_window->isVisible())
        return;
    const Qt::WindowStates states = m_window->windowStates();
    // A minimised window keeps the state recorded before it was minimised.
    if (states & Qt::WindowMinimized)
        return;
    Saved state = m_state.value_or(Saved{});
    state.maximized = bool(states & Qt::WindowMaximized);
    // The normal rectangle is left as it was while the window is maximised or full screen, so
    // restoring has a place to go back to.
    if (!(states & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        state.normal = m_window->geometry();
    if (state.normal.isValid())
        m_state = state;
}

#include "desktop/window_geometry.h"

#include "base/log.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

// How much of the title bar must lie on one screen for the user to grab it.
constexpr int titleBarHeight = 32;
constexpr int grabWidth = 100;
// A maximise shows up as a size change first and a state change after; waiting
// a moment keeps the maximised size from being taken for the normal one.
constexpr int settleMs = 300;

QSettings preferences()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VARN"), QStringLiteral("varn-client"));
}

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

QRect WindowGeometry::fitOntoScreens(const QRect &rect, const QList<QRect> &screens, const QRect &primary,
                                     const QMargins &frame)
{
    if (screens.isEmpty() || !primary.isValid())
        return rect;
    const QRect framed = rect.marginsAdded(frame);
    const int barHeight = frame.top() > 0 ? frame.top() : titleBarHeight;
    const QRect titleBar(framed.x(), framed.y(), framed.width(), std::min(framed.height(), barHeight));
    const bool reachable = std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &screen) {
        const QRect shown = titleBar.intersected(screen);
        return shown.height() == titleBar.height() && shown.width() >= std::min(framed.width(), grabWidth);
    });

    // The screen it lands on: where its title bar is, if it can be grabbed;
    // else the one that shows most of it, else the primary one.
    QRect target = primary;
    qint64 mostShown = 0;
    for (const QRect &screen : screens) {
        const qint64 shown = area((reachable ? titleBar : framed).intersected(screen));
        if (shown > mostShown) {
            mostShown = shown;
            target = screen;
        }
    }
    if (reachable && framed.width() <= target.width() && framed.height() <= target.height())
        return rect;

    const QSize framedSize = framed.size().boundedTo(target.size());
    const QSize size(framedSize.width() - frame.left() - frame.right(),
                     framedSize.height() - frame.top() - frame.bottom());
    const int x = std::clamp(framed.x(), target.x(), target.x() + target.width() - framedSize.width());
    const int y = std::clamp(framed.y(), target.y(), target.y() + target.height() - framedSize.height());
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

namespace {

QList<QRect> availableScreens()
{
    QList<QRect> screens;
    const auto all = QGuiApplication::screens();
    for (const QScreen *screen : all)
        screens.append(screen->availableGeometry());
    return screens;
}

QRect primaryScreen()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect();
}

// Before the window exists its frame is not known: the title bar is taken to
// stand above the content, as tall as the usual one.
const QMargins assumedFrame(0, titleBarHeight, 0, 0);

} // namespace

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
    m_wantedSize = m_state->normal.size();
    const QRect fitted = fitOntoScreens(m_state->normal, availableScreens(), primaryScreen(), assumedFrame);
    if (fitted != m_state->normal) {
        varn::logLine(QStringLiteral("Zapamiętane położenie okna leży poza widocznymi ekranami; okno przeniesiono na "
                                     "ekran."));
        if (fitted.size() != m_wantedSize)
            m_clampedSize = fitted.size();
        // The place it was brought to is kept; the size stays the user's.
        m_state->normal = QRect(fitted.topLeft(), m_wantedSize);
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
    const auto changed = [this] { m_settle.start(); };
    connect(window, &QWindow::xChanged, this, changed);
    connect(window, &QWindow::yChanged, this, changed);
    connect(window, &QWindow::widthChanged, this, changed);
    connect(window, &QWindow::heightChanged, this, changed);
    connect(window, &QWindow::windowStateChanged, this, changed);
    connect(window, &QWindow::windowStateChanged, this, &WindowGeometry::onStateChanged);
    // A maximised window moved to a screen of the same size changes nothing else.
    connect(window, &QWindow::screenChanged, this, changed);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowGeometry::saveNow);
    // Maximised only once shown at its normal place: a window created maximised
    // leaves the window manager nothing to go back to when it is restored.
    // A window that is still hidden is maximised as it first shows. Every
    // later show (back from the notification area, say) fits it again: the
    // screens may have changed meanwhile.
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            fitShownWindow();
    });
    if (window->isVisible())
        fitShownWindow();
    record();
}

void WindowGeometry::fitShownWindow()
{
    // Only a remembered place is corrected: a first start keeps its default.
    if (!m_window || !m_state)
        return;
    const bool first = std::exchange(m_firstShow, false);
    if (!(m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        // Now the real frame is known: the title bar it checks is the one drawn.
        // The user's own size is tried again first: it may fit this screen.
        QRect shown = m_window->geometry();
        if (!m_clampedSize.isEmpty() && shown.size() == m_clampedSize)
            shown.setSize(m_wantedSize);
        const QRect fitted = fitOntoScreens(shown, availableScreens(), primaryScreen(), m_window->frameMargins());
        m_clampedSize = fitted.size() != m_wantedSize && !m_wantedSize.isEmpty() ? fitted.size() : QSize();
        if (fitted != m_window->geometry())
            m_window->setGeometry(fitted);
    }
    if (first && m_state->maximized) {
        m_restoreToNormal = true;
        m_window->showMaximized();
    }
}

void WindowGeometry::onStateChanged(Qt::WindowState state)
{
    if (!m_window || !m_restoreToNormal || state != Qt::WindowNoState || !m_state)
        return;
    m_restoreToNormal = false;
    // Some window managers (Windows' own among them) centre a window that was
    // maximised before they saw it at its normal place: it is put there.
    const QRect normal = m_state->normal;
    QTimer::singleShot(0, this, [this, normal] {
        if (m_window && m_window->windowStates() == Qt::WindowNoState && m_window->geometry() != normal)
            m_window->setGeometry(
                fitOntoScreens(normal, availableScreens(), primaryScreen(), m_window->frameMargins()));
    });
}

void WindowGeometry::saveNow()
{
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
    if (states & Qt::WindowMinimized)
        return;
    Saved state = m_state.value_or(Saved{});
    state.maximized = bool(states & Qt::WindowMaximized);
    if (!(states & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        state.normal = m_window->geometry();
        // A size only cut down to fit this screen is not the user's: theirs is kept.
        if (!m_clampedSize.isEmpty() && state.normal.size() == m_clampedSize)
            state.normal.setSize(m_wantedSize);
        else {
            m_wantedSize = state.normal.size();
            m_clampedSize = QSize();
        }
    } else if (state.normal.isValid()) {
        // Moved to another screen while maximised (say, with Win+Shift+arrow):
        // the normal place goes along, the same way into that screen, so that
        // the window comes back maximised on the screen it was left on.
        const QScreen *now = m_window->screen();
        const QScreen *before = QGuiApplication::screenAt(state.normal.center());
        if (now && before && now != before) {
            const QRect from = before->availableGeometry();
            const QRect to = now->availableGeometry();
            const QRect moved = state.normal.translated(to.topLeft() - from.topLeft());
            state.normal = fitOntoScreens(moved, {to}, to, m_window->frameMargins());
        }
    }
    if (state.normal.isValid())
        m_state = state;
}

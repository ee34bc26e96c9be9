/*
 * Passes a dark or light flag to the window's native title bar on Windows; elsewhere nothing is
 * asked. A new window, a changed flag and a newly created native surface all lead to update(),
 * which stores what apply() reports. Window and flag can therefore be set in either order, before
 * or after the native window exists.
 */
#include "desktop/title_bar_theme.h"

#include <QPlatformSurfaceEvent>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

TitleBarTheme::TitleBarTheme(QObject *parent)
    : QObject(parent)
{}

void TitleBarTheme::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // The filter stays on after the first show, so a native window that is made anew gets the flag
    // too.
    if (m_window)
        m_window->installEventFilter(this);
    update();
    emit windowChanged();
}

void TitleBarTheme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    update();
    emit darkChanged();
}

bool TitleBarTheme::eventFilter(QObject *watched, QEvent *event)
{
    // The native window is made as the window first shows: asked then, before its first frame.
    if (watched == m_window && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
        update();
    return QObject::eventFilter(watched, event);
}

void TitleBarTheme::update()
{
    // Without a native window the last outcome, result and count stay as they were.
    if (!m_window || !m_window->handle())
        return;
#ifdef Q_OS_WIN
    ++m_requests;
#endif
    m_outcome = apply(m_window, m_dark, &m_lastResult);
}

TitleBarTheme::Outcome TitleBarTheme::apply(QWindow *window, bool dark, long *result)
{
    if (result)
        *result = 0;
#ifdef Q_OS_WIN
    // Checked before winId(), which would otherwise create the native window itself.
    if (!window || !window->handle())
        return Outcome::NotAsked;
    using SetAttribute = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
    // Looked up once per process; the library is never freed, so the pointer stays valid.
    static const auto setAttribute = [] {
        const HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        return dwm ? reinterpret_cast<SetAttribute>(
                         reinterpret_cast<void *>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
                   : nullptr;
    }();
    if (!setAttribute)
        return Outcome::Tolerated;
    // DWMWA_USE_IMMERSIVE_DARK_MODE: 20 since Windows 10 20H1, 19 on the builds before it.
    const BOOL value = dark ? TRUE : FALSE;
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    HRESULT answer = setAttribute(hwnd, 20, &value, sizeof(value));
    if (FAILED(answer))
        answer = setAttribute(hwnd, 19, &value, sizeof(value));
    // If 20 fails and 19 succeeds, the caller gets the answer to 19 and Outcome::Set.
    if (result)
        *result = long(answer);
    return SUCCEEDED(answer) ? Outcome::Set : Outcome::Tolerated;
#else
    Q_UNUSED(window);
    Q_UNUSED(dark);
    return Outcome::NotAsked;
#endif
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// The window's title bar in the window's own theme. Windows draws the title bar
// itself, light unless the window asks for the dark one
// (DWMWA_USE_IMMERSIVE_DARK_MODE); elsewhere the window manager follows the
// desktop's theme and there is nothing to ask.
class TitleBarTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY darkChanged)

public:
    enum class Outcome
    {
        NotAsked,  // no native window yet, or not Windows
        Set,       // the system took it
        Tolerated, // the system does not know the attribute (older Windows, Wine): the bar stays as it is
    };
    Q_ENUM(Outcome)

    explicit TitleBarTheme(QObject *parent = nullptr);

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    bool isDark() const { return m_dark; }
    void setDark(bool dark);

    // What the last request came to, and the system's answer (an HRESULT on
    // Windows, 0 elsewhere).
    Outcome outcome() const { return m_outcome; }
    long lastResult() const { return m_lastResult; }
    // How many times the system was asked.
    int requests() const { return m_requests; }

    // Asks the system for the window's title bar; the window must have its native window.
    static Outcome apply(QWindow *window, bool dark, long *result = nullptr);

signals:
    void windowChanged();
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QWindow> m_window;
    bool m_dark = false;
    Outcome m_outcome = Outcome::NotAsked;
    long m_lastResult = 0;
    int m_requests = 0;
};

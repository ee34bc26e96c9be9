// The window's title bar follows its theme: on Windows the window asks the
// desktop window manager for the dark title bar (run on Windows' own platform
// plugin; under Wine the call is made, and its answer taken or tolerated).
#include "desktop/title_bar_theme.h"

#include <QTest>
#include <QWindow>

class TitleBarThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheTheme_data();
    void followsTheTheme();
};

void TitleBarThemeTest::followsTheTheme_data()
{
    QTest::addColumn<bool>("darkFirst");
    QTest::newRow("dark from the start") << true;
    QTest::newRow("light, then dark") << false;
}

void TitleBarThemeTest::followsTheTheme()
{
    QFETCH(bool, darkFirst);
    QWindow window;
    window.resize(320, 200);
    TitleBarTheme theme;
    theme.setDark(darkFirst);
    theme.setWindow(&window);
    // No native window yet: nothing to ask.
    QCOMPARE(theme.requests(), 0);
    QCOMPARE(theme.outcome(), TitleBarTheme::Outcome::NotAsked);

    // The native window is made as it shows (exposed or not: under Wine
    // without a display nothing is ever exposed).
    window.show();
#ifdef Q_OS_WIN
    if (!window.handle())
        QSKIP("No native window can be made here: Wine without an X display (tst_title_bar_theme_x11 has one).");
#endif
#ifdef Q_OS_WIN
    // Asked as the native window was made, before its first frame.
    QCOMPARE(theme.requests(), 1);
    QVERIFY2(theme.outcome() != TitleBarTheme::Outcome::NotAsked, qPrintable(QString::number(theme.lastResult(), 16)));
    const bool set = theme.outcome() == TitleBarTheme::Outcome::Set;
    qInfo("DwmSetWindowAttribute: %s (0x%lx)", set ? "set" : "tolerated", theme.lastResult());
    // Each change of the theme is asked for again; the same value is not.
    theme.setDark(!darkFirst);
    QCOMPARE(theme.requests(), 2);
    theme.setDark(!darkFirst);
    QCOMPARE(theme.requests(), 2);
    QVERIFY(theme.outcome() != TitleBarTheme::Outcome::NotAsked);
#else
    // The window manager draws the title bar in the desktop's own theme.
    theme.setDark(!darkFirst);
    QCOMPARE(theme.requests(), 0);
    QCOMPARE(theme.outcome(), TitleBarTheme::Outcome::NotAsked);
#endif
}

QTEST_MAIN(TitleBarThemeTest)
#include "tst_title_bar_theme.moc"

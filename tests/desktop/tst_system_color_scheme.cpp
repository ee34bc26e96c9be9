// The operating system's light or dark setting as Windows keeps it: the user's
// "apps use light theme" value, read at start and again when Windows announces
// that the setting changed.

#include "desktop/system_color_scheme.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <qt_windows.h>

#include <optional>

namespace {

const QString personalizeKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
const QString appsUseLightTheme = QStringLiteral("AppsUseLightTheme");

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void setAppsUseLightTheme(std::optional<int> value)
{
    QSettings personalize(personalizeKey, QSettings::NativeFormat);
    if (value)
        personalize.setValue(appsUseLightTheme, *value);
    else
        personalize.remove(appsUseLightTheme);
    personalize.sync();
}

// What Windows sends round when the user switches between light and dark: a
// WM_SETTINGCHANGE naming the area that changed, as a window's procedure hands
// it to Qt's native event filters. (Windows only sends it, to windows of the
// screen, and the suites have none; a pointer in it cannot be posted.)
void announce(const wchar_t *area)
{
    MSG message{};
    message.message = WM_SETTINGCHANGE;
    message.lParam = reinterpret_cast<LPARAM>(area);
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &message, &result);
}

} // namespace

class SystemColorSchemeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readsTheSettingAtStart_data();
    void readsTheSettingAtStart();
    void followsAnnouncedChanges();
    void hearsTheBroadcastThroughItsWindows();

private:
    std::optional<int> m_before;
};

void SystemColorSchemeTest::initTestCase()
{
    // The value is the user's own, which every application on the desktop follows.
    if (!underWine())
        QSKIP("It would switch the user's own desktop between light and dark; it runs in Wine's private prefix.");
    const QVariant before = QSettings(personalizeKey, QSettings::NativeFormat).value(appsUseLightTheme);
    if (before.isValid())
        m_before = before.toInt();
}

void SystemColorSchemeTest::cleanup()
{
    setAppsUseLightTheme(m_before);
}

void SystemColorSchemeTest::readsTheSettingAtStart_data()
{
    QTest::addColumn<std::optional<int>>("stored");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << std::optional<int>(1) << false;
    QTest::newRow("dark") << std::optional<int>(0) << true;
    // Windows before its dark mode has no such value.
    QTest::newRow("absent") << std::optional<int>() << false;
}

void SystemColorSchemeTest::readsTheSettingAtStart()
{
    QFETCH(std::optional<int>, stored);
    QFETCH(bool, dark);
    setAppsUseLightTheme(stored);
    const SystemColorScheme scheme;
    QCOMPARE(scheme.isDark(), dark);
}

void SystemColorSchemeTest::followsAnnouncedChanges()
{
    setAppsUseLightTheme(0);
    SystemColorScheme scheme;
    QVERIFY(scheme.isDark());
    QSignalSpy changed(&scheme, &SystemColorScheme::darkChanged);

    // Changed, but not yet announced: nothing is read.
    setAppsUseLightTheme(1);
    QVERIFY(!QTest::qWaitFor([&] { return !scheme.isDark(); }, 200));

    announce(L"ImmersiveColorSet");
    QTRY_VERIFY(!scheme.isDark());
    QCOMPARE(changed.count(), 1);

    // Another area's change leaves the look alone.
    setAppsUseLightTheme(0);
    announce(L"Environment");
    QVERIFY(!QTest::qWaitFor([&] { return scheme.isDark(); }, 200));

    announce(L"ImmersiveColorSet");
    QTRY_VERIFY(scheme.isDark());
    QCOMPARE(changed.count(), 2);
}

// Windows' own broadcast, as the Settings app sends it, reaches the client
// through the windows Qt made for it. Only with Qt's windows platform, which
// makes native windows (the second run of the suite; offscreen makes none).
void SystemColorSchemeTest::hearsTheBroadcastThroughItsWindows()
{
    if (QGuiApplication::platformName() != u"windows")
        QSKIP("Only Qt's windows platform makes the native windows that Windows broadcasts to.");
    setAppsUseLightTheme(1);
    QWindow window;
    window.create();
    // Wine makes a window only on an X display; its suites run without one.
    if (!window.handle())
        QSKIP("No native window can be made here: Wine without an X display.");
    SystemColorScheme scheme;
    QVERIFY(!scheme.isDark());

    setAppsUseLightTheme(0);
    DWORD_PTR answer = 0;
    QVERIFY(SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                                SMTO_ABORTIFHUNG, 5000, &answer));
    QTRY_VERIFY(scheme.isDark());
}

QTEST_MAIN(SystemColorSchemeTest)
#include "tst_system_color_scheme.moc"

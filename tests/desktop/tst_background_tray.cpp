// The client kept in the notification area while its window is closed: a close
// hides the window only while an icon is really there to bring it back, the
// window comes back when the area goes away, a later start finds it wherever it
// is hidden, and the icon's menu takes the dark theme. On Linux the area is the
// StatusNotifierWatcher of the session bus, stood in for here on the suite's
// private bus.
#include "desktop/background_tray.h"
#include "desktop/single_instance.h"
#include "desktop/tray_icon.h"
#include "desktop/tray_presence.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define VARN_FAKE_WATCHER
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

using namespace Qt::StringLiterals;

namespace {

// A close as the window manager asks for it: true when the window was let go.
bool closeEndsIt(QWindow &window)
{
    return window.close();
}

#ifdef VARN_FAKE_WATCHER
// The watcher that a panel runs, on a connection of its own as another process would.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    explicit FakeWatcher(bool host)
        : m_host(host)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-status-notifier-watcher"_s))
    {}
    ~FakeWatcher() override { stop(); }

    bool start()
    {
        return m_bus.registerObject(TrayPresence::watcherPath, this, QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(TrayPresence::watcherService);
    }
    void stop()
    {
        m_bus.unregisterService(TrayPresence::watcherService);
        m_bus.unregisterObject(TrayPresence::watcherPath);
    }
    bool hostRegistered() const { return m_host; }
    void setHost(bool host)
    {
        m_host = host;
        const char *signal = host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered";
        m_bus.send(QDBusMessage::createSignal(TrayPresence::watcherPath, TrayPresence::watcherService,
                                              QString::fromLatin1(signal)));
    }

private:
    bool m_host;
    QDBusConnection m_bus;
};
#endif

} // namespace

class BackgroundTrayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void closeHidesOnlyWhileAnIconIsShown_data();
    void closeHidesOnlyWhileAnIconIsShown();
    void offAndOnAgainStillKeepsTheClient();
    void theWindowComesBackWhenTheAreaGoes();
    void aLaterStartShowsTheWindowWhereverItIs_data();
    void aLaterStartShowsTheWindowWhereverItIs();
    void oneIconWhileAnyoneNeedsIt();
    void theMenuFollowsTheDarkTheme();
    void followsTheStatusNotifierWatcher();
};

void BackgroundTrayTest::initTestCase()
{
    QVERIFY(qobject_cast<QApplication *>(QCoreApplication::instance()));
    // A window let go here must not end the suite.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void BackgroundTrayTest::cleanup()
{
    BackgroundTray::setAvailableForTesting(std::nullopt);
}

void BackgroundTrayTest::closeHidesOnlyWhileAnIconIsShown_data()
{
    QTest::addColumn<bool>("area");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("hides");
    QTest::newRow("area, switched on") << true << true << true;
    QTest::newRow("area, off as by default") << true << false << false;
    QTest::newRow("no area, switched on") << false << true << false;
    QTest::newRow("no area, off") << false << false << false;
}

void BackgroundTrayTest::closeHidesOnlyWhileAnIconIsShown()
{
    QFETCH(bool, area);
    QFETCH(bool, on);
    QFETCH(bool, hides);
    BackgroundTray::setAvailableForTesting(area);
    QWindow window;
    window.resize(320, 200);
    window.show();
    BackgroundTray tray;
    tray.setWindow(&window);
    tray.setEnabled(on);
    QCOMPARE(tray.isAvailable(), area);
    QCOMPARE(bool(tray.icon()), area && on);
    if (tray.icon())
        QVERIFY(tray.icon()->isVisible());
    QCOMPARE(tray.closeHides(), hides);
    QCOMPARE(closeEndsIt(window), !hides);
    QVERIFY(!window.isVisible());
    QCOMPARE(tray.isInBackground(), hides);
}

void BackgroundTrayTest::offAndOnAgainStillKeepsTheClient()
{
    BackgroundTray::setAvailableForTesting(true);
    QWindow window;
    window.resize(320, 200);
    window.show();
    BackgroundTray tray;
    tray.setWindow(&window);
    for (int round = 0; round < 3; ++round) {
        tray.setEnabled(true);
        QVERIFY(tray.icon());
        QVERIFY(tray.icon()->isVisible());
        QVERIFY(!closeEndsIt(window));
        QVERIFY(tray.isInBackground());
        tray.showWindow();
        QVERIFY(window.isVisible());
        tray.setEnabled(false);
        QVERIFY(!varn::trayIcon()->isVisible());
    }
    tray.setEnabled(true);
    QVERIFY(!closeEndsIt(window));
    QVERIFY(!window.isVisible());
}

void BackgroundTrayTest::theWindowComesBackWhenTheAreaGoes()
{
    BackgroundTray::setAvailableForTesting(true);
    QWindow window;
    window.resize(320, 200);
    window.show();
    BackgroundTray tray;
    QSignalSpy available(&tray, &BackgroundTray::availableChanged);
    tray.setWindow(&window);
    tray.setEnabled(true);
    QVERIFY(!closeEndsIt(window));
    QVERIFY(!window.isVisible());

    // The tray host goes while the window is hidden: the window is back, and a
    // close ends the client, as there is no icon to come back by.
    BackgroundTray::setAvailableForTesting(false);
    QCOMPARE(available.count(), 1);
    QVERIFY(!tray.isAvailable());
    QVERIFY(window.isVisible());
    QVERIFY(!tray.isInBackground());
    QVERIFY(!tray.icon());
    QVERIFY(!tray.closeHides());

    // The host is back: so is the icon, and a close hides again.
    window.show();
    BackgroundTray::setAvailableForTesting(true);
    QCOMPARE(available.count(), 2);
    QVERIFY(tray.icon());
    QVERIFY(tray.icon()->isVisible());
    QVERIFY(!closeEndsIt(window));
    QVERIFY(tray.isInBackground());
}

void BackgroundTrayTest::aLaterStartShowsTheWindowWhereverItIs_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("hidden in the tray") << u"tray"_s;
    QTest::newRow("minimised") << u"minimised"_s;
    QTest::newRow("behind others") << u"behind"_s;
}

void BackgroundTrayTest::aLaterStartShowsTheWindowWhereverItIs()
{
    QFETCH(QString, where);
    BackgroundTray::setAvailableForTesting(true);
    QWindow window;
    window.resize(320, 200);
    window.show();
    QWindow other;
    other.resize(200, 100);
    BackgroundTray tray;
    tray.setWindow(&window);
    tray.setEnabled(true);
    if (where == u"tray"_s) {
        QVERIFY(!closeEndsIt(window));
        QVERIFY(tray.isInBackground());
    } else if (where == u"minimised"_s) {
        window.showMinimized();
    } else {
        other.show();
        other.requestActivate();
    }

    bringToFront(&window);
    QVERIFY(window.isVisible());
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    QVERIFY(!tray.isInBackground());
    QTRY_VERIFY(window.isActive());

    // And the tray's "Pokaż" still brings it after the next close.
    QVERIFY(!closeEndsIt(window));
    QVERIFY(!window.isVisible());
    tray.icon()->contextMenu()->actions().constFirst()->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(!tray.isInBackground());
}

void BackgroundTrayTest::oneIconWhileAnyoneNeedsIt()
{
    QSystemTrayIcon *icon = varn::trayIcon();
    QVERIFY(icon);
    QVERIFY(!icon->isVisible());
    int first = 0;
    int second = 0;
    varn::holdTrayIcon(&first, true);
    QVERIFY(icon->isVisible());
    varn::holdTrayIcon(&second, true);
    varn::holdTrayIcon(&first, false);
    QVERIFY(icon->isVisible()); // still of use to the second
    QVERIFY(varn::isTrayIconHeld(&second));
    varn::holdTrayIcon(&second, false);
    QVERIFY(!icon->isVisible());
    QCOMPARE(varn::trayIcon(), icon);
}

void BackgroundTrayTest::theMenuFollowsTheDarkTheme()
{
    BackgroundTray::setAvailableForTesting(true);
    BackgroundTray tray;
    tray.setEnabled(true);
    QMenu *menu = tray.menu();
    QVERIFY(menu);
    const QColor light = menu->palette().color(QPalette::Window);
    tray.setDark(true);
    menu = tray.menu();
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->style()->name(), u"fusion"_s);
    QVERIFY(menu->palette().color(QPalette::Window).lightness() < 80);
    QVERIFY(menu->palette().color(QPalette::WindowText).lightness() > 180);
#ifdef Q_OS_WIN
    // Windows would show the menu natively, in light colours: the client pops up its own.
    QVERIFY(tray.menuIsOwnDrawn());
    QVERIFY(!tray.icon()->contextMenu());
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
#else
    // Linux's tray shows the menu it is given, the client's own widgets where it draws them.
    QVERIFY(!tray.menuIsOwnDrawn());
    QCOMPARE(tray.icon()->contextMenu(), menu);
#endif
    tray.setDark(false);
    menu = tray.menu();
    QCOMPARE(menu->palette().color(QPalette::Window), light);
    QCOMPARE(menu->style(), QApplication::style());
    QVERIFY(!tray.menuIsOwnDrawn());
    QCOMPARE(tray.icon()->contextMenu(), menu);
}

void BackgroundTrayTest::followsTheStatusNotifierWatcher()
{
#ifndef VARN_FAKE_WATCHER
    QSKIP("The notification area is followed through the task bar's window here.");
#else
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // No tray host on the suite's own bus to begin with.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(TrayPresence::watcherService));
    TrayPresence *presence = TrayPresence::instance();
    QVERIFY(!presence->isAvailable());

    QWindow window;
    window.resize(320, 200);
    window.show();
    BackgroundTray tray;
    tray.setWindow(&window);
    tray.setEnabled(true);
    QVERIFY(!tray.icon());
    QVERIFY(!tray.closeHides());

    // A panel with a tray starts.
    auto watcher = std::make_unique<FakeWatcher>(true);
    QVERIFY(watcher->start());
    QTRY_VERIFY(presence->isAvailable());
    QVERIFY(tray.isAvailable());
    QVERIFY(tray.icon());
    QVERIFY(!closeEndsIt(window));
    QVERIFY(tray.isInBackground());

    // Its tray applet goes, the watcher stays: the window comes back.
    watcher->setHost(false);
    QTRY_VERIFY(!presence->isAvailable());
    QVERIFY(window.isVisible());
    QVERIFY(!tray.isInBackground());
    QVERIFY(!tray.closeHides());

    // Back, then the whole panel goes.
    watcher->setHost(true);
    QTRY_VERIFY(presence->isAvailable());
    QVERIFY(!closeEndsIt(window));
    QVERIFY(!window.isVisible());
    watcher.reset();
    QTRY_VERIFY(!presence->isAvailable());
    QVERIFY(window.isVisible());
    QVERIFY(!tray.isInBackground());
#endif
}

QTEST_MAIN(BackgroundTrayTest)
#include "tst_background_tray.moc"

// The window comes back where it was: what is kept in the preferences, how a
// place on a screen that is gone is brought back, and the real client window
// created from it.
#include "app_engine.h"
#include "backend/api_service.h"
#include "desktop/window_geometry.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Saved = WindowGeometry::Saved;

Q_DECLARE_METATYPE(QList<QRect>)

namespace {

QSettings preferences()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, u"VARN"_s, u"varn-client"_s);
}

// The client's window, created the way the client creates it.
struct ClientWindow
{
    ClientWindow()
    {
        varn::loadAppWindow(engine, api, geometry.initialProperties());
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        geometry.keep(window);
    }

    ApiService api;
    QQmlApplicationEngine engine;
    WindowGeometry geometry;
    QQuickWindow *window = nullptr;
};

} // namespace

class WindowGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fitOntoScreens_data();
    void fitOntoScreens();
    void storedValues_data();
    void storedValues();
    void firstStartKeepsTheDefaultSize();
    void restoredWhereItWas();
    void placeOnAScreenThatIsGone();
    void maximisedKeepsTheNormalPlace();
    void largerThanTheScreenIsShrunk();
    void maximisedMovedToAnotherScreen();

private:
    QTemporaryDir settingsFolder;
};

void WindowGeometryTest::initTestCase()
{
    // A preferences file of this run's own: the suite runs twice (on one
    // screen and on two), maybe at the same time, and Windows puts both runs'
    // files in one folder.
    QVERIFY(settingsFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
}

void WindowGeometryTest::init()
{
    preferences().remove(WindowGeometry::preferenceKey);
}

void WindowGeometryTest::fitOntoScreens_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QMargins>("frame"); // none: the content's top rows are the title bar
    QTest::addColumn<QRect>("expected");

    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 2560, 1400);
    const QList<QRect> one{left};
    const QList<QRect> two{left, right};

    QTest::newRow("inside") << QRect(100, 80, 1024, 768) << one << QMargins() << QRect(100, 80, 1024, 768);
    QTest::newRow("partly past the right edge, title bar grabbable")
        << QRect(1700, 80, 1024, 768) << one << QMargins() << QRect(1700, 80, 1024, 768);
    QTest::newRow("on the second screen")
        << QRect(2200, 300, 1024, 768) << two << QMargins() << QRect(2200, 300, 1024, 768);
    QTest::newRow("across both screens") << QRect(1500, 100, 1024, 768) << two << QMargins()
                                         << QRect(1500, 100, 1024, 768);
    QTest::newRow("second screen gone") << QRect(2200, 300, 1024, 768) << one << QMargins()
                                        << QRect(896, 272, 1024, 768);
    QTest::newRow("screen left of the primary gone")
        << QRect(-1800, 50, 800, 600) << one << QMargins() << QRect(0, 50, 800, 600);
    QTest::newRow("far away") << QRect(30000, -30000, 640, 480) << two << QMargins() << QRect(1280, 0, 640, 480);
    QTest::newRow("title bar above the screen")
        << QRect(200, -100, 800, 600) << one << QMargins() << QRect(200, 0, 800, 600);
    QTest::newRow("only a sliver shown") << QRect(1880, 500, 1024, 768) << one << QMargins()
                                         << QRect(896, 272, 1024, 768);
    QTest::newRow("bigger than the screen left")
        << QRect(2000, 0, 3000, 2000) << one << QMargins() << QRect(0, 0, 1920, 1040);
    QTest::newRow("mostly on the second screen, title bar off its bottom")
        << QRect(2000, 1390, 800, 600) << two << QMargins() << QRect(2000, 800, 800, 600);
    // Larger than the screen it lands on: shrunk onto it, the title bar kept where it can be grabbed.
    QTest::newRow("larger than its screen") << QRect(100, 50, 2400, 1300) << one << QMargins() << left;
    QTest::newRow("larger than the second screen, kept there")
        << QRect(2000, 100, 3000, 1000) << two << QMargins() << QRect(1920, 100, 2560, 1000);
    // With the frame: its title bar is what must be grabbable, and the frame what must fit.
    const QMargins frame(8, 31, 8, 8);
    QTest::newRow("frame's title bar above the screen")
        << QRect(200, 10, 800, 600) << one << frame << QRect(200, 31, 800, 600);
    QTest::newRow("frame's title bar on the screen")
        << QRect(200, 40, 800, 600) << one << frame << QRect(200, 40, 800, 600);
    QTest::newRow("content fits, the frame does not")
        << QRect(0, 31, 1920, 1040) << one << frame << QRect(8, 31, 1904, 1001);
    QTest::newRow("frame on a screen that is gone")
        << QRect(2200, 300, 1024, 768) << one << frame << QRect(888, 264, 1024, 768);
    QTest::newRow("no screens known") << QRect(5000, 5000, 800, 600) << QList<QRect>{} << QMargins()
                                      << QRect(5000, 5000, 800, 600);
}

void WindowGeometryTest::fitOntoScreens()
{
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    const QRect primary = screens.value(0, QRect(0, 0, 1920, 1040));
    QCOMPARE(WindowGeometry::fitOntoScreens(saved, screens, primary, frame), expected);
}

void WindowGeometryTest::storedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QRect>("normal");
    QTest::addColumn<bool>("maximized");

    QTest::newRow("all") << uR"({"x":-20,"y":30,"width":800,"height":600,"maximized":true})"_s << true
                         << QRect(-20, 30, 800, 600) << true;
    QTest::newRow("maximized missing") << uR"({"x":1,"y":2,"width":3,"height":4})"_s << true << QRect(1, 2, 3, 4)
                                       << false;
    QTest::newRow("maximized not a boolean")
        << uR"({"x":1,"y":2,"width":3,"height":4,"maximized":1})"_s << true << QRect(1, 2, 3, 4) << false;
    QTest::newRow("not JSON") << u"@Rect(0 0 800 600)"_s << false << QRect() << false;
    QTest::newRow("a key missing") << uR"({"x":1,"y":2,"width":3})"_s << false << QRect() << false;
    QTest::newRow("a text where a number belongs")
        << uR"({"x":"1","y":2,"width":3,"height":4})"_s << false << QRect() << false;
    QTest::newRow("no size") << uR"({"x":1,"y":2,"width":0,"height":4})"_s << false << QRect() << false;
    QTest::newRow("an array") << u"[1,2,3,4]"_s << false << QRect() << false;
}

void WindowGeometryTest::storedValues()
{
    QFETCH(QString, stored);
    QFETCH(bool, usable);
    QFETCH(QRect, normal);
    QFETCH(bool, maximized);

    preferences().setValue(WindowGeometry::preferenceKey, stored);
    const auto saved = WindowGeometry::read();
    QCOMPARE(saved.has_value(), usable);
    if (usable) {
        QCOMPARE(saved->normal, normal);
        QCOMPARE(saved->maximized, maximized);
        // Written back, it reads the same.
        WindowGeometry::write(*saved);
        QCOMPARE(WindowGeometry::read(), saved);
    }
}

void WindowGeometryTest::firstStartKeepsTheDefaultSize()
{
    ClientWindow client;
    QVERIFY(client.window);
    QVERIFY(QTest::qWaitForWindowExposed(client.window));
    QCOMPARE(client.window->size(), QSize(1024, 768));
    client.geometry.saveNow();
    const auto saved = WindowGeometry::read();
    QVERIFY(saved);
    QCOMPARE(saved->normal, client.window->geometry());
    QVERIFY(!saved->maximized);
}

void WindowGeometryTest::restoredWhereItWas()
{
    {
        ClientWindow client;
        QVERIFY(QTest::qWaitForWindowExposed(client.window));
        client.window->setGeometry(40, 50, 700, 500);
        // Kept shortly after the change, without waiting for the application to quit.
        QTRY_COMPARE(WindowGeometry::read(), (Saved{QRect(40, 50, 700, 500), false}));
    }
    ClientWindow again;
    QVERIFY(QTest::qWaitForWindowExposed(again.window));
    QCOMPARE(again.window->geometry(), QRect(40, 50, 700, 500));
    QCOMPARE(again.window->visibility(), QWindow::Windowed);
}

void WindowGeometryTest::placeOnAScreenThatIsGone()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect gone(screen.right() + 2000, screen.top() + 100, 600, 400);
    WindowGeometry::write({gone, false});

    ClientWindow client;
    QVERIFY(QTest::qWaitForWindowExposed(client.window));
    const QRect shown = client.window->geometry();
    QCOMPARE(shown.size(), QSize(600, 400).boundedTo(screen.size()));
    QVERIFY2(screen.contains(shown), qPrintable(u"%1,%2"_s.arg(shown.x()).arg(shown.y())));
    QCOMPARE(shown, WindowGeometry::fitOntoScreens(gone, {screen}, screen));
    // Where it was brought is where it is kept.
    client.geometry.saveNow();
    QCOMPARE(WindowGeometry::read(), (Saved{shown, false}));
}

void WindowGeometryTest::maximisedKeepsTheNormalPlace()
{
    {
        ClientWindow client;
        QVERIFY(QTest::qWaitForWindowExposed(client.window));
        client.window->setGeometry(60, 70, 640, 480);
        QTRY_COMPARE(WindowGeometry::read(), (Saved{QRect(60, 70, 640, 480), false}));
        client.window->showMaximized();
        QTRY_COMPARE(WindowGeometry::read(), (Saved{QRect(60, 70, 640, 480), true}));
    }
    {
        ClientWindow again;
        QVERIFY(QTest::qWaitForWindowExposed(again.window));
        QCOMPARE(again.window->visibility(), QWindow::Maximized);
        // Leaving the maximised state goes back to the place it had before.
        again.window->showNormal();
        QTRY_COMPARE(again.window->geometry(), QRect(60, 70, 640, 480));
        QTRY_COMPARE(WindowGeometry::read(), (Saved{QRect(60, 70, 640, 480), false}));
    }
}

void WindowGeometryTest::largerThanTheScreenIsShrunk()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    WindowGeometry::write(
        {QRect(screen.x() + 10, screen.y() + 40, screen.width() + 700, screen.height() + 400), false});

    ClientWindow client;
    QVERIFY(QTest::qWaitForWindowExposed(client.window));
    // Frame and all, on the screen.
    QTRY_VERIFY2(screen.contains(client.window->frameGeometry()),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(client.window->frameGeometry().x())
                                .arg(client.window->frameGeometry().y())
                                .arg(client.window->frameGeometry().width())
                                .arg(client.window->frameGeometry().height())));
    // Only cut down to fit: the size kept is still the user's, for a larger screen
    // (or the same one at a lower DPI), at the place it was brought to.
    const QSize wanted(screen.width() + 700, screen.height() + 400);
    client.geometry.saveNow();
    QCOMPARE(WindowGeometry::read(), (Saved{QRect(client.window->geometry().topLeft(), wanted), false}));
    // Shown again (back from the notification area), it is fitted again, and still not kept so.
    client.window->hide();
    client.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(client.window));
    QTRY_VERIFY(screen.contains(client.window->frameGeometry()));
    client.geometry.saveNow();
    QCOMPARE(WindowGeometry::read()->normal.size(), wanted);
    // A size the user gives it is theirs.
    client.window->resize(400, 300);
    QTRY_COMPARE(WindowGeometry::read()->normal.size(), QSize(400, 300));
}

void WindowGeometryTest::maximisedMovedToAnotherScreen()
{
    const auto screens = QGuiApplication::screens();
    if (screens.size() < 2)
        QSKIP("Needs two screens: CTest runs the suite again on two (tst_window_geometry_two_screens).");
    const QRect left = screens.at(0)->availableGeometry();
    const QRect right = screens.at(1)->availableGeometry();
    const QRect onLeft(left.x() + 60, left.y() + 70, 640, 480);
    const QRect onRight(right.x() + 60, right.y() + 70, 640, 480);
    {
        ClientWindow client;
        QVERIFY(QTest::qWaitForWindowExposed(client.window));
        client.window->setGeometry(onLeft);
        QTRY_COMPARE(WindowGeometry::read(), (Saved{onLeft, false}));
        client.window->showMaximized();
        QTRY_COMPARE(WindowGeometry::read(), (Saved{onLeft, true}));
        // Moved while maximised (Win+Shift+arrow): it is on the other screen now.
        client.window->setGeometry(right);
        QTRY_COMPARE(WindowGeometry::read(), (Saved{onRight, true}));
    }
    ClientWindow again;
    QVERIFY(QTest::qWaitForWindowExposed(again.window));
    QCOMPARE(again.window->visibility(), QWindow::Maximized);
    again.window->showNormal();
    QTRY_COMPARE(again.window->geometry(), onRight);
}

QTEST_MAIN(WindowGeometryTest)
#include "tst_window_geometry.moc"

/*
 * Loads the application window into a QML engine and follows its navigator through one push and
 * one replacement by route name. After each step currentPage reads the page on top, and the test
 * checks its object name and that it holds the very ApiService created here.
 */
#include "api_service.h"
#include "app_engine.h"
#include "config.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class RoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void rootAndRoutes();

private:
    static QQuickItem *currentPage(QObject *window)
    {
        auto *navigator = window->findChild<QObject *>(QStringLiteral("navigator"));
        return navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
    }
};

void RoutesTest::rootAndRoutes()
{
    // Declared before the engine, so it is destroyed after it: the pages in the engine hold
    // pointers to this service.
    ApiService api;
    QQmlApplicationEngine engine;
    varn::loadAppWindow(engine, api);
    QCOMPARE(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("Aplikacja VARN"));

    QQuickItem *first = currentPage(window);
    QVERIFY(first);
    QCOMPARE(first->objectName(), QStringLiteral("loginScreen"));
    QCOMPARE(first->property("apiService").value<ApiService *>(), &api);

    QVariant pushed;
    // Functions written in QML take and return QVariant, so both the argument and the result must
    // be declared so.
    QVERIFY(QMetaObject::invokeMethod(window, "pushNamed", Q_RETURN_ARG(QVariant, pushed),
                                      Q_ARG(QVariant, QStringLiteral("/stream"))));
    QQuickItem *stream = currentPage(window);
    QVERIFY(stream);
    QCOMPARE(stream->objectName(), QStringLiteral("streamScreen"));
    QCOMPARE(stream->property("apiService").value<ApiService *>(), &api);

    // Replacing by name builds a fresh login screen on the same service.
    QVariant replaced;
    QVERIFY(QMetaObject::invokeMethod(window, "replaceNamed", Q_RETURN_ARG(QVariant, replaced),
                                      Q_ARG(QVariant, QStringLiteral("/"))));
    QTRY_COMPARE(currentPage(window)->objectName(), QStringLiteral("loginScreen"));
    // The old pointer is compared, not dereferenced; a different address proves a new page.
    QVERIFY(currentPage(window) != first);
    QCOMPARE(currentPage(window)->property("apiService").value<ApiService *>(), &api);
}

QTEST_MAIN(RoutesTest)
#include "tst_routes.moc"

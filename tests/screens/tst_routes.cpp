/*
 * Loads the real application window around an ApiService made on the stack and checks what its QML
 * gives back: the start page, the pages reached by route name, the minimum size, and the colours
 * in the QML sources. Each window test builds its own service and engine, the service first, so
 * that the engine and its pages are destroyed before the service they point to. The colour test
 * needs no window, since it reads the QML text from the resources.
 */
#include "app_engine.h"
#include "backend/api_service.h"
#include "stores/config.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

class RoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void rootAndRoutes();
    void windowMinimumSize();
    void coloursFromThePalette_data();
    void coloursFromThePalette();

private:
    // Reads the window's own property at each call, so the result follows navigation. It is null
    // if the property is missing or holds no item.
    static QQuickItem *currentPage(QObject *window) { return window->property("currentPage").value<QQuickItem *>(); }
};

void RoutesTest::rootAndRoutes()
{
    ApiService api;
    QQmlApplicationEngine engine;
    QQuickWindow *window = varn::loadAppWindow(engine, api);
    QCOMPARE(engine.rootObjects().size(), 1);
    QCOMPARE(engine.rootObjects().first(), window);
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("Aplikacja VARN"));

    QQuickItem *first = currentPage(window);
    QVERIFY(first);
    QCOMPARE(first->objectName(), QStringLiteral("loginScreen"));
    QCOMPARE(first->property("apiService").value<ApiService *>(), &api);

    QVariant pushed;
    // The QML function is called by name with QVariant arguments, which is how untyped QML
    // parameters appear to C++.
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
    QVERIFY(currentPage(window) != first);
    QCOMPARE(currentPage(window)->property("apiService").value<ApiService *>(), &api);
}

void RoutesTest::windowMinimumSize()
{
    ApiService api;
    QQmlApplicationEngine engine;
    QQuickWindow *window = varn::loadAppWindow(engine, api);
    QVERIFY(window);
    QCOMPARE(window->minimumSize(), QSize(360, 480));
}

void RoutesTest::coloursFromThePalette_data()
{
    QTest::addColumn<QString>("file");
    // One row per QML file, so a failure names the file at fault.
    QDirIterator it(QStringLiteral(":/Varn"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        QTest::newRow(qPrintable(file)) << file;
        ++files;
    }
    // Guards against a wrong resource path, which would give no rows and check nothing.
    QVERIFY(files > 5);
}

void RoutesTest::coloursFromThePalette()
{
    QFETCH(QString, file);
    QFile source(file);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // A colour written as a name or a number, rather than taken from the Material palette.
    static const QRegularExpression fixedColour(
        QStringLiteral("(color|Color|accent|background|foreground|primary)\\s*:\\s*\"[^\"]*\""));
    const QString text = QString::fromUtf8(source.readAll());
    auto match = fixedColour.globalMatch(text);
    QStringList found;
    while (match.hasNext())
        found << match.next().captured(0);
    // Comparing with an empty list, rather than counting, puts the first offending text in the
    // failure message.
    QCOMPARE(found, QStringList());
}

QTEST_MAIN(RoutesTest)
#include "tst_routes.moc"

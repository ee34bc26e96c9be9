#include "api_service.h"
#include "app_engine.h"
#include "config.h"
#include "platform_registration.h"

#include <QCoroTask>
#include <QGuiApplication>
#ifdef Q_OS_WIN
// Desktop notifications there are the system tray's, which needs the widgets' application.
#include <QApplication>
using Application = QApplication;
#else
using Application = QGuiApplication;
#endif
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    // The command line is not read: Qt only sees the program name.
    int qtArgc = 1;
    Application app(qtArgc, argv);
    Q_UNUSED(argc);
    QGuiApplication::setOrganizationName(QStringLiteral("VARN"));
    QGuiApplication::setApplicationName(QStringLiteral("varn-client"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    registerPlatformBackends();

    QCoro::waitFor(Config::loadConfig());

    ApiService apiService;

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    varn::loadAppWindow(engine, apiService);

    return app.exec();
}

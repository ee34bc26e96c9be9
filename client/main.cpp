#include "api_service.h"
#include "config.h"
#include "image_cache.h"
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
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VarnPlugin)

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
    ImageCacheFactory::install(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("apiService"), QVariant::fromValue(&apiService)}});
    engine.load(QUrl(QStringLiteral("qrc:/Varn/MyApp.qml")));

    return app.exec();
}

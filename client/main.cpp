#include "app_engine.h"
#include "backend/api_service.h"
#include "base/log.h"
#include "desktop/exit_guard.h"
#include "desktop/platform_registration.h"
#include "desktop/single_instance.h"
#include "desktop/window_geometry.h"
#include "stores/config.h"

#include <QCoroTask>
#include <QDir>
// The icon in the notification area and its menu need the widgets' application.
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QWindow>

int main(int argc, char *argv[])
{
    varn::connectConsole();
    // The command line is not read: Qt only sees the program name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Q_UNUSED(argc);
    varn::setApplicationIdentity();

    // A second start only hands over to the first one: it never opens (nor
    // rotates) the log file that the first one is writing.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Secondary)
        return 0;

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!varn::openLogFile(dataFolder))
        varn::logLine(
            QStringLiteral("Nie udało się otworzyć pliku dziennika w %1.").arg(QDir::toNativeSeparators(dataFolder)));

    registerPlatformBackends();

    QCoro::waitFor(Config::loadConfig());

    ApiService apiService;

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    WindowGeometry windowGeometry;
    QWindow *window = varn::loadAppWindow(engine, apiService, windowGeometry.initialProperties());
    windowGeometry.keep(window);
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [window] { bringToFront(window); });
    QObject::connect(&instance, &SingleInstance::quitRequested, &app, &QCoreApplication::quit);

    const int exitCode = app.exec();
    // Whatever threads remain, the process ends in time once the user quit.
    varn::leaveWithin(exitCode, std::chrono::seconds(4));
    return exitCode;
}

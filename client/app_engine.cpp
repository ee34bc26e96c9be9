#include "app_engine.h"

#include "backend/api_service.h"
#include "desktop/app_icon.h"
#include "screenshots/image_cache.h"
#include "screenshots/screenshot_provider.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QResource>
#include <QtQml/qqmlextensionplugin.h>

// The module is linked statically; this pulls its types in wherever the window is loaded.
Q_IMPORT_QML_PLUGIN(VarnPlugin)

namespace varn {

void setApplicationIdentity()
{
    QGuiApplication::setOrganizationName(QStringLiteral("VARN"));
    QGuiApplication::setApplicationName(QStringLiteral("varn-client"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication::setDesktopFileName(desktopAppId);
}

namespace {

void registerIconFont()
{
    static const bool registered = [] {
        // Used where it lies in the executable's read-only data: a font read
        // from the resources into memory is kept twice over, once by Qt's font
        // database and once by FreeType.
        const QResource font(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        if (!font.isValid() || font.compressionAlgorithm() != QResource::NoCompression)
            return false;
        const QByteArray data =
            QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), qsizetype(font.size()));
        return QFontDatabase::addApplicationFontFromData(data) >= 0;
    }();
    Q_UNUSED(registered);
}

QUrl appUrl()
{
    return QUrl(QStringLiteral("qrc:/Varn/MyApp.qml"));
}

} // namespace

QQuickWindow *loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService, QVariantMap windowProperties)
{
    apiService.readStoredLoginAhead();
    ImageCacheFactory::install(engine);
    ScreenshotProvider::install(engine);
    // The views are compiled on the engine's loader thread while this one
    // registers the icon font, which no view needs before it is made; the
    // load below then waits for that compilation rather than start over.
    QQmlComponent compiling(&engine);
    compiling.loadUrl(appUrl(), QQmlComponent::Asynchronous);
    registerIconFont();
    windowProperties.insert(QStringLiteral("apiService"), QVariant::fromValue(&apiService));
    engine.setInitialProperties(windowProperties);
    QPointer<QQuickWindow> window;
    const auto created =
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [&window](QObject *object) {
            if (!window)
                window = qobject_cast<QQuickWindow *>(object);
        });
    engine.load(appUrl());
    QObject::disconnect(created);
    if (!window)
        return nullptr;
    // The first page waits for the keyring, which leaves this thread idle:
    // the window system's side of the window is made meanwhile, so showing it
    // only maps it.
    if (!window->isVisible())
        window->create();
    // Reading the icon's pictures loads every image format plugin, and the
    // pages after the login form are compiled (MyApp.qml); both wait until the
    // first frame is on screen, and run after whatever else the frame's end wakes.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            QGuiApplication::setWindowIcon(appIcon());
            QMetaObject::invokeMethod(window, "prepareStreamPage");
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    return window;
}

} // namespace varn

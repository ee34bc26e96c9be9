#include "app_engine.h"

#include "api_service.h"
#include "app_icon.h"
#include "image_cache.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// The module is linked statically; this pulls its types in wherever the window is loaded.
Q_IMPORT_QML_PLUGIN(VarnPlugin)

namespace varn {

void setApplicationIdentity()
{
    QGuiApplication::setOrganizationName(QStringLiteral("VARN"));
    QGuiApplication::setApplicationName(QStringLiteral("varn-client"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication::setWindowIcon(appIcon());
    QGuiApplication::setDesktopFileName(desktopAppId);
}

void loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService, QVariantMap windowProperties)
{
    ImageCacheFactory::install(engine);
    windowProperties.insert(QStringLiteral("apiService"), QVariant::fromValue(&apiService));
    engine.setInitialProperties(windowProperties);
    engine.load(QUrl(QStringLiteral("qrc:/Varn/MyApp.qml")));
}

} // namespace varn

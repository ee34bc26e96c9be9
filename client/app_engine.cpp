#include "app_engine.h"

#include "api_service.h"
#include "image_cache.h"

#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

// The module is linked statically; this pulls its types in wherever the window is loaded.
Q_IMPORT_QML_PLUGIN(VarnPlugin)

namespace varn {

void loadAppWindow(QQmlApplicationEngine &engine, ApiService &apiService)
{
    ImageCacheFactory::install(engine);
    engine.setInitialProperties({{QStringLiteral("apiService"), QVariant::fromValue(&apiService)}});
    engine.load(QUrl(QStringLiteral("qrc:/Varn/MyApp.qml")));
}

} // namespace varn

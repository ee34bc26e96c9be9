#include "image_cache.h"

#include "image_view_screen.h"

#include <QAtomicInt>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QStandardPaths>

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent)
{
    // The engine makes one manager per thread; two caches must never share a folder.
    static QAtomicInt instances;
    const int instance = instances.fetchAndAddRelaxed(1);

    auto *manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!base.isEmpty()) {
        auto *cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(base + QStringLiteral("/images/") + QString::number(instance));
        cache->setMaximumCacheSize(maximumCacheSize / 2);
        manager->setCache(cache);
    }
    return manager;
}

void ImageCacheFactory::install(QQmlEngine &engine)
{
    static ImageCacheFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    // Cards decode screenshots too, and a card must not refuse what the viewer shows.
    screenshots::allowLargestScreenshot();
}

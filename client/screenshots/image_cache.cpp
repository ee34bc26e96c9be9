#include "screenshots/image_cache.h"

#include "screenshots/screenshot_decode.h"

#include <QAtomicInt>
#include <QDir>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QStandardPaths>

#include <vector>

namespace {

// Every disk cache alive, wherever its thread. A cache goes with its manager,
// on that manager's thread; it leaves this list before any of it is torn down.
struct LiveCaches
{
    QMutex mutex;
    std::vector<std::pair<QNetworkDiskCache *, QString>> caches;
};

LiveCaches &liveCaches()
{
    static LiveCaches live;
    return live;
}

class ScreenshotDiskCache : public QNetworkDiskCache
{
public:
    ScreenshotDiskCache(const QString &folder, QObject *parent)
        : QNetworkDiskCache(parent)
    {
        setCacheDirectory(folder);
        setMaximumCacheSize(ImageCacheFactory::maximumCacheSize / 2);
        LiveCaches &live = liveCaches();
        QMutexLocker lock(&live.mutex);
        live.caches.emplace_back(this, folder);
    }

    ~ScreenshotDiskCache() override
    {
        LiveCaches &live = liveCaches();
        QMutexLocker lock(&live.mutex);
        std::erase_if(live.caches, [this](const auto &entry) { return entry.first == this; });
    }
};

} // namespace

QString ImageCacheFactory::cacheRoot()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/images");
}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent)
{
    // The engine makes one manager per thread; two caches must never share a folder.
    static QAtomicInt instances;
    const int instance = instances.fetchAndAddRelaxed(1);

    auto *manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const QString root = cacheRoot();
    if (!root.isEmpty()) {
        manager->setCache(new ScreenshotDiskCache(root + QLatin1Char('/') + QString::number(instance), manager));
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

void ImageCacheFactory::clearDiskCaches()
{
    const QString root = cacheRoot();
    if (root.isEmpty())
        return;
    QStringList liveFolders;
    {
        LiveCaches &live = liveCaches();
        QMutexLocker lock(&live.mutex);
        for (const auto &[cache, folder] : live.caches) {
            // A cache is not thread-safe: its own thread empties it, between two replies.
            liveFolders << folder;
            QMetaObject::invokeMethod(cache, &QNetworkDiskCache::clear, Qt::QueuedConnection);
        }
    }
    // Folders left by earlier runs have no cache that could be writing to them.
    const QDir rootDir(root);
    const QStringList folders = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        const QString path = rootDir.absoluteFilePath(folder);
        bool live = false;
        for (const QString &liveFolder : std::as_const(liveFolders))
            live = live || QDir(liveFolder) == QDir(path);
        if (!live)
            QDir(path).removeRecursively();
    }
}

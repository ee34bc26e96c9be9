#pragma once

#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;

// Screenshots come through the QML engine's own network access managers, each
// with a bounded disk cache. They carry no Authorization header: images are public.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory
{
public:
    static constexpr qint64 maximumCacheSize = 100 * 1024 * 1024;

    QNetworkAccessManager *create(QObject *parent) override;

    static void install(QQmlEngine &engine);

    // The folder every screenshot cache lives under.
    static QString cacheRoot();
    // Empties every screenshot cache, so whoever logs in next on this computer
    // inherits none of them. Each live cache is emptied on its own thread.
    static void clearDiskCaches();
};

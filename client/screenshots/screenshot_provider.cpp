/*
 * Holds two independent stores: decoded images by key behind a mutex, and a short list of recent
 * previews that takes no lock and so must stay on one thread.
 */
#include "screenshots/screenshot_provider.h"

#include <QQmlEngine>

ScreenshotProvider::ScreenshotProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

void ScreenshotProvider::install(QQmlEngine &engine)
{
    if (!engine.imageProvider(providerId))
        engine.addImageProvider(providerId, new ScreenshotProvider);
}

ScreenshotProvider *ScreenshotProvider::of(QQmlEngine *engine)
{
    return engine ? dynamic_cast<ScreenshotProvider *>(engine->imageProvider(providerId)) : nullptr;
}

QUrl ScreenshotProvider::put(const QString &key, const QImage &image)
{
    {
        QMutexLocker lock(&m_mutex);
        m_images.insert(key, image);
    }
    return QUrl(QStringLiteral("image://%1/%2").arg(providerId, key));
}

void ScreenshotProvider::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_images.remove(key);
}

// An unknown or removed key yields a null image and a size of 0 x 0. The copy taken under the lock
// shares its pixels by reference count, so a remove() right afterwards does not pull them away.
QImage ScreenshotProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    QImage image;
    {
        QMutexLocker lock(&m_mutex);
        image = m_images.value(id);
    }
    if (size)
        *size = image.size();
    return image;
}

void ScreenshotProvider::keepPreview(Preview preview)
{
    // An older entry goes even if its limit differs, so one source fills one slot.
    std::erase_if(m_kept, [&](const Preview &kept) { return kept.source == preview.source; });
    m_kept.push_front(std::move(preview));
    while (m_kept.size() > size_t(keptPreviewCount))
        m_kept.pop_back();
}

std::optional<ScreenshotProvider::Preview> ScreenshotProvider::keptPreview(const QUrl &source, QSize limit) const
{
    for (const Preview &kept : m_kept)
        if (kept.source == source && kept.limit == limit)
            return kept;
    return std::nullopt;
}

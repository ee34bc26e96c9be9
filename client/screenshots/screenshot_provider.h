#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

#include <deque>
#include <optional>

class QQmlEngine;

// The viewer's decoded screenshots, on offer to its Image items under
// "image://varnscreenshot/<key>". The screenshot loaders decode off the UI
// thread themselves and put the result here, since they must know the
// screenshot's size before any Image asks for it; the provider only hands the
// finished images out. The engine may ask from its image thread, hence the lock.
class ScreenshotProvider : public QQuickImageProvider
{
public:
    static inline const QString providerId = QStringLiteral("varnscreenshot");

    ScreenshotProvider();

    // Gives the engine its provider, once.
    static void install(QQmlEngine &engine);
    // The engine's provider; null when the engine was set up without one.
    static ScreenshotProvider *of(QQmlEngine *engine);

    // Offers the image under `key` and returns the URL an Image shows it by.
    QUrl put(const QString &key, const QImage &image);
    void remove(const QString &key);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // A screenshot decoded at one size limit, with the bytes it came from.
    struct Preview
    {
        QUrl source;
        QSize limit;
        QImage image;
        QSize originalSize;
        QByteArray bytes;
    };
    // The last few previews made, so that a loader given a screenshot that a
    // neighbour decoded ahead shows it at once. Only from the UI thread.
    void keepPreview(Preview preview);
    std::optional<Preview> keptPreview(const QUrl &source, QSize limit) const;
    // As many as the viewer shows and decodes ahead: the picture and its two neighbours.
    static constexpr int keptPreviewCount = 3;

private:
    std::deque<Preview> m_kept; // newest first
    QMutex m_mutex;
    QHash<QString, QImage> m_images;
};

#include "image_view_screen.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFuture>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QThreadPool>
#include <QtMath>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

bool isUsable(const QSizeF &size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// Scaled sizes are products of quotients; a rounding error of the last bit
// must not turn "fits exactly" into "one hair too large".
constexpr qreal fitTolerance = 1e-6;

// One axis of the edge rules: centred when it fits, otherwise kept between
// "right edge on the view's right edge" and "left edge on the view's left edge".
qreal clampAxis(qreal offset, qreal content, qreal view)
{
    // An offset that overflowed came from a point far off a vanishingly small
    // image; the middle is as good a place as any.
    if (content - view <= fitTolerance || !std::isfinite(offset))
        return (view - content) / 2;
    return std::clamp(offset, view - content, 0.0);
}

} // namespace

ImageViewport::ImageViewport(QObject *parent)
    : QObject(parent)
{}

bool ImageViewport::hasSizes() const
{
    return isUsable(m_viewSize) && isUsable(m_imageSize);
}

qreal ImageViewport::containedScale() const
{
    if (!hasSizes())
        return 1.0;
    return std::min(m_viewSize.width() / m_imageSize.width(), m_viewSize.height() / m_imageSize.height());
}

qreal ImageViewport::coveredScale() const
{
    if (!hasSizes())
        return 1.0;
    return std::max(m_viewSize.width() / m_imageSize.width(), m_viewSize.height() / m_imageSize.height());
}

qreal ImageViewport::scaleFor(Fit fit) const
{
    switch (fit) {
    case Fit::Contained:
        return containedScale();
    case Fit::Covered:
        return coveredScale();
    case Fit::Natural:
        return 1.0;
    case Fit::Free:
        break;
    }
    return m_scale;
}

void ImageViewport::setViewSize(const QSizeF &size)
{
    if (size == m_viewSize)
        return;
    const QSizeF oldView = m_viewSize;
    m_viewSize = size;
    followViewResize(oldView);
    // Announced once the geometry matches, so no one sees a half-done change.
    emit viewSizeChanged();
    emit limitsChanged();
}

void ImageViewport::followViewResize(const QSizeF &oldView)
{
    if (!hasSizes())
        return;
    const qreal scale = scaleFor(m_fit);
    if (!isUsable(oldView)) {
        // First layout: nothing was on screen yet, so start from the rule alone.
        setGeometry(m_fit, scale, clamped({}, scale));
        return;
    }
    // Keep whatever was in the middle of the view in the middle; the rule-bound
    // fits follow the new size, a free zoom keeps its scale.
    const QPointF oldCentre(oldView.width() / 2, oldView.height() / 2);
    const QPointF newCentre(m_viewSize.width() / 2, m_viewSize.height() / 2);
    const QPointF offset = newCentre - (oldCentre - m_offset) * (scale / m_scale);
    setGeometry(m_fit, scale, clamped(offset, scale));
}

void ImageViewport::setImageSize(const QSizeF &size)
{
    if (size == m_imageSize)
        return;
    m_imageSize = size;
    // Another image starts whole, as on opening.
    resetToContained();
    emit imageSizeChanged();
    emit limitsChanged();
}

void ImageViewport::resetToContained()
{
    if (!hasSizes())
        return;
    // The contained image fits on both axes, so the edge rules centre it.
    const qreal scale = containedScale();
    setGeometry(Fit::Contained, scale, clamped({}, scale));
}

void ImageViewport::cycleScale(QPointF about)
{
    if (!hasSizes())
        return;
    if (m_fit == Fit::Free) {
        applyScale(Fit::Contained, containedScale(), about);
        return;
    }
    static constexpr std::array cycle{Fit::Contained, Fit::Covered, Fit::Natural};
    const auto current = std::find(cycle.begin(), cycle.end(), m_fit) - cycle.begin();
    for (std::size_t step = 1; step < cycle.size(); ++step) {
        const Fit next = cycle[(current + step) % cycle.size()];
        const qreal scale = scaleFor(next);
        if (!qFuzzyCompare(scale, m_scale)) {
            applyScale(next, scale, about);
            return;
        }
    }
    // Every step has the current scale: the double-click changes nothing.
}

void ImageViewport::zoomBy(qreal factor, QPointF about)
{
    if (!hasSizes() || !std::isfinite(factor) || factor <= 0 || factor == 1.0)
        return;
    const qreal scale = m_scale * factor;
    // Zero is the lower bound and never reached, and the upper end is where
    // the drawn size would stop being a number: past either there would be
    // nothing to zoom back from.
    const qreal longestSide = std::max(m_imageSize.width(), m_imageSize.height());
    if (!std::isnormal(scale) || !std::isfinite(longestSide * scale * 4))
        return;
    applyScale(Fit::Free, scale, about);
}

void ImageViewport::zoomByAtCentre(qreal factor)
{
    zoomBy(factor, {m_viewSize.width() / 2, m_viewSize.height() / 2});
}

void ImageViewport::panBy(qreal dx, qreal dy)
{
    if (!hasSizes() || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    setGeometry(m_fit, m_scale, clamped(m_offset + QPointF(dx, dy), m_scale));
}

void ImageViewport::applyScale(Fit fit, qreal scale, QPointF about)
{
    if (!std::isfinite(about.x()) || !std::isfinite(about.y()))
        about = {m_viewSize.width() / 2, m_viewSize.height() / 2};
    const QPointF offset = about - (about - m_offset) * (scale / m_scale);
    setGeometry(fit, scale, clamped(offset, scale));
}

QPointF ImageViewport::clamped(QPointF offset, qreal scale) const
{
    return {clampAxis(offset.x(), m_imageSize.width() * scale, m_viewSize.width()),
            clampAxis(offset.y(), m_imageSize.height() * scale, m_viewSize.height())};
}

void ImageViewport::setGeometry(Fit fit, qreal scale, QPointF offset)
{
    if (fit == m_fit && scale == m_scale && offset == m_offset)
        return;
    m_fit = fit;
    m_scale = scale;
    m_offset = offset;
    emit geometryChanged();
}

// ---------------------------------------------------------------- screenshots

namespace screenshots {

void allowLargestScreenshot()
{
    constexpr int megabytes = int(qint64(maximumSide) * maximumSide * 4 / (1024 * 1024));
    if (QImageReader::allocationLimit() < megabytes)
        QImageReader::setAllocationLimit(megabytes);
}

Decoded decode(const QByteArray &bytes, QSize fitInto)
{
    const auto tooLarge = [](QSize size) { return size.width() > maximumSide || size.height() > maximumSide; };
    const auto fits = [&](QSize size) {
        return !fitInto.isValid() || (size.width() <= fitInto.width() && size.height() <= fitInto.height());
    };

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header alone tells most formats' size: an oversized screenshot is
    // refused here, before a single pixel is decoded.
    const QSize size = reader.size();
    // Qt's PNG reader scales row by row as it inflates, which takes half as long
    // again as inflating the whole image and scaling it once; formats that scale
    // while decoding (JPEG) are far quicker asked for the smaller size.
    const bool scaleWhileReading = reader.format() != "png";
    if (size.isValid()) {
        if (size.isEmpty() || tooLarge(size))
            return {};
        if (!fits(size) && scaleWhileReading)
            reader.setScaledSize(size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    Decoded decoded;
    decoded.originalSize = size.isValid() ? size : image.size();
    if (tooLarge(image.size()))
        return {};
    if (!fits(image.size()))
        image = image.scaled(image.size().scaled(fitInto, Qt::KeepAspectRatio).expandedTo({1, 1}),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    decoded.image = std::move(image);
    return decoded;
}

} // namespace screenshots

namespace {

// The decoded screenshots on offer to the views, by key. The provider may be
// asked from the engine's image thread, hence the lock.
class ScreenshotStore
{
public:
    static ScreenshotStore &instance()
    {
        static ScreenshotStore store;
        return store;
    }
    void put(const QString &key, const QImage &image)
    {
        QMutexLocker lock(&m_mutex);
        m_images.insert(key, image);
    }
    QImage get(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        return m_images.value(key);
    }
    void remove(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        m_images.remove(key);
    }

private:
    QMutex m_mutex;
    QHash<QString, QImage> m_images;
};

class ScreenshotProvider : public QQuickImageProvider
{
public:
    ScreenshotProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {}
    QImage requestImage(const QString &id, QSize *size, const QSize &) override
    {
        QImage image = ScreenshotStore::instance().get(id);
        if (size)
            *size = image.size();
        return image;
    }
};

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Runs the decode on the application's thread pool; the result arrives through
// the future on the thread that awaits it.
QFuture<screenshots::Decoded> decodeLater(QByteArray bytes, QSize fitInto)
{
    auto promise = std::make_shared<QPromise<screenshots::Decoded>>();
    QFuture<screenshots::Decoded> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), fitInto] {
        promise->addResult(screenshots::decode(bytes, fitInto));
        promise->finish();
    });
    return future;
}

std::atomic<quint64> nextLoaderId{1};

} // namespace

// ---------------------------------------------------------------- ScreenshotLoader

ScreenshotLoader::ScreenshotLoader(QObject *parent)
    : QObject(parent)
    , m_id(nextLoaderId++)
{
    screenshots::allowLargestScreenshot();
}

ScreenshotLoader::~ScreenshotLoader()
{
    ScreenshotStore::instance().remove(key("preview"));
    ScreenshotStore::instance().remove(key("detail"));
}

QString ScreenshotLoader::key(const char *part) const
{
    return QStringLiteral("%1-%2-%3").arg(m_id).arg(m_generation).arg(QLatin1String(part));
}

qreal ScreenshotLoader::previewScale() const
{
    if (m_imageSize.width() <= 0 || m_previewSize.width() <= 0)
        return 1.0;
    return m_previewSize.width() / m_imageSize.width();
}

void ScreenshotLoader::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    if (m_complete)
        load();
}

void ScreenshotLoader::setPreviewLimit(const QSizeF &limit)
{
    if (limit == m_previewLimit)
        return;
    m_previewLimit = limit;
    emit previewLimitChanged();
}

void ScreenshotLoader::setDetailWanted(bool wanted)
{
    if (wanted == m_detailWanted)
        return;
    m_detailWanted = wanted;
    emit detailWantedChanged();
    if (wanted)
        loadDetail();
}

void ScreenshotLoader::componentComplete()
{
    m_complete = true;
    if (QQmlEngine *engine = qmlEngine(this); engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new ScreenshotProvider);
    // Started from the event loop: by then the page sits in its window, so the
    // preview's size limit knows the window as well as the screen.
    QMetaObject::invokeMethod(
        this, [this] { load(); }, Qt::QueuedConnection);
}

void ScreenshotLoader::fail()
{
    m_status = Status::Error;
    emit stateChanged();
}

QCoro::Task<> ScreenshotLoader::load()
{
    QPointer self(this);
    ScreenshotStore::instance().remove(key("preview"));
    ScreenshotStore::instance().remove(key("detail"));
    const int generation = ++m_generation;
    m_status = Status::Loading;
    m_imageSize = {};
    m_previewSize = {};
    m_bytes.clear();
    m_previewUrl.clear();
    m_detailUrl.clear();
    m_detailStarted = false;
    emit stateChanged();

    QQmlEngine *engine = qmlEngine(this);
    if (!engine || !m_source.isValid() || m_source.isEmpty()) {
        fail();
        co_return;
    }
    // The engine's own manager: the screenshot cache, and no session header.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(engine->networkAccessManager()->get(QNetworkRequest(m_source)));
    co_await reply.get();
    if (!self || generation != m_generation)
        co_return;
    if (reply->error() != QNetworkReply::NoError) {
        fail();
        co_return;
    }
    QByteArray bytes = reply->readAll();
    reply.reset();

    const QSize limit = m_previewLimit.isEmpty() ? QSize() : m_previewLimit.toSize().expandedTo({1, 1});
    screenshots::Decoded preview = co_await decodeLater(bytes, limit);
    if (!self || generation != m_generation)
        co_return;
    if (preview.image.isNull()) {
        fail();
        co_return;
    }
    m_imageSize = QSizeF(preview.originalSize);
    m_previewSize = preview.image.size();
    // Only a scaled-down preview leaves detail to come.
    if (m_previewSize != preview.originalSize)
        m_bytes = std::move(bytes);
    ScreenshotStore::instance().put(key("preview"), preview.image);
    m_previewUrl = QUrl(QStringLiteral("image://%1/%2").arg(providerId, key("preview")));
    m_status = Status::Ready;
    emit stateChanged();
    if (m_detailWanted)
        loadDetail();
}

QCoro::Task<> ScreenshotLoader::loadDetail()
{
    if (m_detailStarted || m_status != Status::Ready || m_bytes.isEmpty())
        co_return;
    m_detailStarted = true;
    QPointer self(this);
    const int generation = m_generation;
    screenshots::Decoded detail = co_await decodeLater(m_bytes, QSize());
    if (!self || generation != m_generation)
        co_return;
    if (detail.image.isNull())
        co_return; // the preview stays: less detail, but still the screenshot
    m_bytes.clear();
    ScreenshotStore::instance().put(key("detail"), detail.image);
    m_detailUrl = QUrl(QStringLiteral("image://%1/%2").arg(providerId, key("detail")));
    emit stateChanged();
}

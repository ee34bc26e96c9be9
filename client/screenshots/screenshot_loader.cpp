#include "screenshots/screenshot_loader.h"

#include "screenshots/save_name.h"
#include "screenshots/screenshot_decode.h"
#include "screenshots/screenshot_provider.h"
#include "screenshots/screenshot_retry.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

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

QFuture<screenshots::DecodedRegion> decodeRegionLater(QByteArray bytes, QRect region, int step)
{
    auto promise = std::make_shared<QPromise<screenshots::DecodedRegion>>();
    QFuture<screenshots::DecodedRegion> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), region, step] {
        promise->addResult(screenshots::decodeRegion(bytes, region, step));
        promise->finish();
    });
    return future;
}

std::atomic<quint64> nextLoaderId{1};

// The most a part of a screenshot beyond the decode budget may take: a large
// window's worth, with room to pan, at one device pixel a screenshot pixel.
constexpr qint64 regionBudgetBytes = qint64(32) * 1024 * 1024;

} // namespace

ScreenshotLoader::ScreenshotLoader(QObject *parent)
    : QObject(parent)
    , m_id(nextLoaderId++)
{
    screenshots::allowLargestScreenshot();
}

ScreenshotLoader::~ScreenshotLoader()
{
    withdrawImages();
}

QString ScreenshotLoader::key(const char *part) const
{
    return QStringLiteral("%1-%2-%3").arg(m_id).arg(m_generation).arg(QLatin1String(part));
}

void ScreenshotLoader::withdrawImages()
{
    if (!m_provider)
        return;
    m_provider->remove(key("preview"));
    if (!m_detailKey.isEmpty())
        m_provider->remove(m_detailKey);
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

void ScreenshotLoader::setVisibleArea(const QRectF &area)
{
    if (area == m_visibleArea)
        return;
    m_visibleArea = area;
    emit visibleAreaChanged();
    emit detailCoverageChanged();
    scheduleRegion();
}

void ScreenshotLoader::setDetailScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_detailScale))
        return;
    m_detailScale = scale;
    emit detailScaleChanged();
    scheduleRegion();
}

void ScreenshotLoader::scheduleRegion()
{
    // The view's place and scale change together, one binding after the
    // other: the part is chosen once both are there.
    if (m_regionScheduled || !m_detailWanted || !regionMode())
        return;
    m_regionScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_regionScheduled = false;
            if (m_detailWanted)
                loadRegion();
        },
        Qt::QueuedConnection);
}

bool ScreenshotLoader::detailCoversView() const
{
    if (m_detailUrl.isEmpty())
        return false;
    const QRectF shown = m_visibleArea.intersected(QRectF(QPointF(0, 0), m_imageSize));
    return shown.isEmpty() || m_detailRect.contains(shown);
}

bool ScreenshotLoader::regionMode() const
{
    return m_status == Status::Ready && !m_bytes.isEmpty() && !screenshots::fitsDecodeBudget(m_imageSize.toSize());
}

void ScreenshotLoader::componentComplete()
{
    m_complete = true;
    m_provider = ScreenshotProvider::of(qmlEngine(this));
    // Started from the event loop: by then the page sits in its window, so the
    // preview's size limit knows the window as well as the screen.
    QMetaObject::invokeMethod(
        this, [this] { load(); }, Qt::QueuedConnection);
}

void ScreenshotLoader::fail()
{
    m_status = Status::Error;
    emit statusChanged();
}

QCoro::Task<> ScreenshotLoader::load()
{
    QPointer self(this);
    withdrawImages();
    const int generation = ++m_generation;
    m_status = Status::Loading;
    m_imageSize = {};
    m_previewSize = {};
    m_bytes.clear();
    m_served.clear();
    m_previewUrl.clear();
    m_detailUrl.clear();
    m_detailKey.clear();
    m_detailRect = {};
    m_detailStep = 0;
    m_regionInFlight = false;
    m_detailStarted = false;
    emit statusChanged();
    emit previewChanged();
    emit detailUrlChanged();
    emit detailCoverageChanged();

    QQmlEngine *engine = qmlEngine(this);
    if (!engine || !m_provider || !m_source.isValid() || m_source.isEmpty()) {
        fail();
        co_return;
    }
    const QSize limit = m_previewLimit.isEmpty() ? QSize() : m_previewLimit.toSize().expandedTo({1, 1});
    // Decoded ahead by a neighbour, or shown a moment ago: there at once.
    if (std::optional<ScreenshotProvider::Preview> kept = m_provider->keptPreview(m_source, limit)) {
        showPreview(kept->image, kept->originalSize, kept->bytes);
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
    // Cards that failed on this picture can take it from the cache now.
    ScreenshotArrivals::instance()->report(m_source);

    screenshots::Decoded preview = co_await decodeLater(bytes, limit);
    if (!self || generation != m_generation)
        co_return;
    if (preview.image.isNull() || !m_provider) {
        fail();
        co_return;
    }
    m_provider->keepPreview({m_source, limit, preview.image, preview.originalSize, bytes});
    showPreview(preview.image, preview.originalSize, std::move(bytes));
}

void ScreenshotLoader::showPreview(const QImage &image, QSize originalSize, QByteArray bytes)
{
    m_imageSize = QSizeF(originalSize);
    m_previewSize = image.size();
    const bool typeChanged = screenshots::extensionFor(m_served) != screenshots::extensionFor(bytes);
    m_served = bytes;
    if (typeChanged)
        emit saveSuggestionChanged();
    // Only a scaled-down preview leaves detail to come.
    if (m_previewSize != originalSize)
        m_bytes = std::move(bytes);
    m_previewUrl = m_provider->put(key("preview"), image);
    m_status = Status::Ready;
    // The preview first: by the time the status says Ready, its image is up.
    emit previewChanged();
    emit statusChanged();
    if (m_detailWanted)
        loadDetail();
}

QCoro::Task<> ScreenshotLoader::loadDetail()
{
    if (regionMode()) {
        loadRegion();
        co_return;
    }
    if (m_detailStarted || m_status != Status::Ready || m_bytes.isEmpty())
        co_return;
    m_detailStarted = true;
    QPointer self(this);
    const int generation = m_generation;
    screenshots::Decoded detail = co_await decodeLater(m_bytes, QSize());
    if (!self || generation != m_generation)
        co_return;
    if (detail.image.isNull() || !m_provider)
        co_return; // the preview stays: less detail, but still the screenshot
    m_bytes.clear();
    m_detailKey = key("detail");
    m_detailRect = QRectF(QPointF(0, 0), m_imageSize);
    m_detailUrl = m_provider->put(m_detailKey, detail.image);
    emit detailUrlChanged();
    emit detailCoverageChanged();
}

QCoro::Task<> ScreenshotLoader::loadRegion()
{
    // One part at a time; the view's latest place is looked at again once it is done.
    if (m_regionInFlight || !regionMode() || m_detailScale <= 0)
        co_return;
    const QRectF image(QPointF(0, 0), m_imageSize);
    const QRectF shown = m_visibleArea.intersected(image);
    if (shown.isEmpty())
        co_return;
    // Finer than the view shows it would only take memory; one screenshot
    // pixel a device pixel and closer is the image itself.
    int step = std::max(1, int(std::floor(1.0 / m_detailScale)));
    // Half the view again on every side, so that a short pan stays inside.
    const QRect region = shown.adjusted(-shown.width() / 2, -shown.height() / 2, shown.width() / 2, shown.height() / 2)
                             .intersected(image)
                             .toAlignedRect();
    // However large the view, the part never takes more than its own budget.
    const qreal bytes = qreal(region.width()) * region.height() * 4;
    step = std::max(step, int(std::ceil(std::sqrt(bytes / qreal(regionBudgetBytes)))));
    if (step == m_detailStep && m_detailRect.contains(shown))
        co_return;
    m_regionInFlight = true;
    QPointer self(this);
    const int generation = m_generation;
    screenshots::DecodedRegion part = co_await decodeRegionLater(m_bytes, region, step);
    if (!self || generation != m_generation)
        co_return;
    m_regionInFlight = false;
    if (part.image.isNull() || !m_provider)
        co_return; // the preview stays: less detail, but still the screenshot
    const QString previous = m_detailKey;
    m_detailKey = key("detail") + QString::number(++m_regionCount);
    m_detailRect = QRectF(part.region);
    m_detailStep = step;
    m_detailUrl = m_provider->put(m_detailKey, part.image);
    if (!previous.isEmpty())
        m_provider->remove(previous);
    emit detailUrlChanged();
    emit detailCoverageChanged();
    // The view may have moved on meanwhile.
    if (m_detailWanted)
        loadRegion();
}

QUrl ScreenshotLoader::saveFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QUrl::fromLocalFile(folder);
}

void ScreenshotLoader::setStrategyName(const QString &name)
{
    if (name == m_strategyName)
        return;
    m_strategyName = name;
    emit saveSuggestionChanged();
}

void ScreenshotLoader::setTradeTime(const QString &time)
{
    if (time == m_tradeTime)
        return;
    m_tradeTime = time;
    emit saveSuggestionChanged();
}

QUrl ScreenshotLoader::saveSuggestion() const
{
    // The URL's own last part is the backend's to choose, and nothing a user
    // would recognise the picture by: the name says whose trade, and when.
    const QString name = screenshots::saveName(m_strategyName, m_tradeTime, screenshots::extensionFor(m_served));
    return QUrl::fromLocalFile(QDir(saveFolder().toLocalFile()).filePath(name));
}

namespace {

QString folderText(const QFileInfo &file)
{
    return QDir::toNativeSeparators(file.absolutePath());
}

// Whether a file can be made in the folder: Windows' access lists are not in
// what QFileInfo tells of a folder, so it is tried.
bool canCreateIn(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".varn-XXXXXX")));
    return probe.open();
}

// What the user is told when the picture could not be written there: the
// cause where it can be told, always with the folder.
QString saveFailureText(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (path.isEmpty())
        return QStringLiteral("Nie udało się zapisać obrazu: wybrane miejsce nie jest plikiem na dysku.");
    if (!folder.isDir())
        return QStringLiteral("Nie udało się zapisać obrazu: folder %1 nie istnieje.").arg(folderText(file));
    if (file.isDir())
        return QStringLiteral("Nie udało się zapisać obrazu: w %1 jest folder o tej nazwie.").arg(folderText(file));
    if ((file.exists() && !file.isWritable()) || !canCreateIn(folder.absoluteFilePath()))
        return QStringLiteral("Brak uprawnień do zapisu w ") + folderText(file);
    return QStringLiteral("Nie udało się zapisać obrazu w %1.").arg(folderText(file));
}

} // namespace

void ScreenshotLoader::saveTo(const QUrl &file)
{
    if (m_served.isEmpty()) {
        emit saveFailed(QStringLiteral("Nie udało się zapisać obrazu: obraz nie jest jeszcze pobrany"));
        return;
    }
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists() && !info.isDir()) {
        emit replaceWanted(file, QStringLiteral("Plik „%1” już istnieje w %2. Czy chcesz go zastąpić?")
                                     .arg(info.fileName(), folderText(info)));
        return;
    }
    write(path);
}

void ScreenshotLoader::replace(const QUrl &file)
{
    if (m_served.isEmpty()) {
        emit saveFailed(QStringLiteral("Nie udało się zapisać obrazu: obraz nie jest jeszcze pobrany"));
        return;
    }
    write(file.isLocalFile() ? file.toLocalFile() : QString());
}

void ScreenshotLoader::write(const QString &path)
{
    // Written aside and moved into place at the end, so a failed write never
    // leaves half a picture under the chosen name, nor a replaced file half
    // overwritten.
    QSaveFile out(path);
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(m_served) != m_served.size() || !out.commit()) {
        emit saveFailed(saveFailureText(path));
        return;
    }
    emit saved(QFileInfo(out.fileName()).fileName());
}

QCoro::Task<> ScreenshotLoader::copyImageTask()
{
    if (m_served.isEmpty()) {
        emit copyFailed();
        co_return;
    }
    QPointer self(this);
    screenshots::Decoded whole = co_await decodeLater(m_served, QSize());
    if (!self)
        co_return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (whole.image.isNull() || !clipboard) {
        emit copyFailed();
        co_return;
    }
    clipboard->setImage(whole.image);
    emit copied();
}

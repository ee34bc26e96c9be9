#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QQmlParserStatus>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Scale and position of one image shown inside a view, in the view's logical
// pixels. The screenshot viewer's QML only binds to these values and forwards
// input here, so every rule about zooming and panning sits in one place.
//
// The image's top-left corner lies at (contentX, contentY) and it is drawn
// contentWidth x contentHeight large. Along an axis where the scaled image fits
// in the view it is centred; along an axis where it is larger it may move only
// until its edge meets the view's edge.
class ImageViewport : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY viewSizeChanged)
    Q_PROPERTY(QSizeF imageSize READ imageSize WRITE setImageSize NOTIFY imageSizeChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentX READ contentX NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentY READ contentY NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY geometryChanged)
    Q_PROPERTY(Fit fit READ fit NOTIFY geometryChanged)
    Q_PROPERTY(qreal containedScale READ containedScale NOTIFY limitsChanged)
    Q_PROPERTY(qreal coveredScale READ coveredScale NOTIFY limitsChanged)

public:
    // Which rule the current scale follows. Free is any scale the user zoomed
    // to by hand; the other three follow the view when it is resized.
    enum class Fit
    {
        Contained, // the whole image visible
        Covered,   // the image fills the view on both axes
        Natural,   // one image pixel to one logical pixel
        Free,
    };
    Q_ENUM(Fit)

    explicit ImageViewport(QObject *parent = nullptr);

    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(const QSizeF &size);
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF &size);

    qreal scale() const { return m_scale; }
    qreal contentX() const { return m_offset.x(); }
    qreal contentY() const { return m_offset.y(); }
    qreal contentWidth() const { return m_imageSize.width() * m_scale; }
    qreal contentHeight() const { return m_imageSize.height() * m_scale; }
    Fit fit() const { return m_fit; }

    // Largest scale at which the whole image fits; 1 while either size is unknown.
    qreal containedScale() const;
    // Smallest scale at which the image fills the view; 1 while either size is unknown.
    qreal coveredScale() const;

    // Whole image visible, centred.
    Q_INVOKABLE void resetToContained();
    // The double-click step: contained, covered, natural and round again,
    // passing over any step that would not change the scale. After a free zoom
    // it goes back to contained. Scale changes keep the point `about` still.
    Q_INVOKABLE void cycleScale(QPointF about);
    // Multiplies the scale by `factor`, keeping the view point `about` over the
    // same image point. There is no upper limit; the scale stays above zero.
    Q_INVOKABLE void zoomBy(qreal factor, QPointF about);
    // Zooms about the middle of the view, for the keyboard.
    Q_INVOKABLE void zoomByAtCentre(qreal factor);
    Q_INVOKABLE void panBy(qreal dx, qreal dy);

signals:
    void viewSizeChanged();
    void imageSizeChanged();
    void geometryChanged();
    void limitsChanged();

private:
    bool hasSizes() const;
    void followViewResize(const QSizeF &oldView);
    qreal scaleFor(Fit fit) const;
    // Moves to `scale`, keeping the view point `about` over the same image
    // point, then applies the edge rules.
    void applyScale(Fit fit, qreal scale, QPointF about);
    // The edge rules at `scale`: centred where it fits, else no gap at an edge.
    QPointF clamped(QPointF offset, qreal scale) const;
    void setGeometry(Fit fit, qreal scale, QPointF offset);

    QSizeF m_viewSize;
    QSizeF m_imageSize;
    qreal m_scale = 1.0;
    QPointF m_offset;
    Fit m_fit = Fit::Contained;
};

namespace screenshots {

// The largest screenshot side the client decodes. Its full image, 4 bytes a
// pixel, is also the image allocation limit: a screenshot that would need more
// is refused from its header, before any pixel memory is taken.
constexpr int maximumSide = 8192;

// Raises Qt's image allocation limit (128 MB) just far enough for a
// maximumSide x maximumSide screenshot. Idempotent.
void allowLargestScreenshot();

struct Decoded
{
    QImage image;       // null when the data cannot be shown
    QSize originalSize; // the screenshot's own size, also for a scaled-down image
};

// Decodes a screenshot from its bytes, scaled down to fit `fitInto` when that is
// valid and the image is larger, else whole. Pure and thread-safe: the viewer
// runs it on a worker thread.
Decoded decode(const QByteArray &bytes, QSize fitInto);

} // namespace screenshots

// Fetches one screenshot for the viewer and decodes it off the UI thread: first
// a version no larger than the screen, so the viewer shows something quickly
// even for a huge image, then, once detail is wanted (the user zoomed in past
// what that version holds), the whole image. The view shows both through the
// "varnscreenshot" image provider, whose URLs these objects hand out.
class ScreenshotLoader : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QSizeF previewLimit READ previewLimit WRITE setPreviewLimit NOTIFY previewLimitChanged)
    Q_PROPERTY(bool detailWanted READ detailWanted WRITE setDetailWanted NOTIFY detailWantedChanged)
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QSizeF imageSize READ imageSize NOTIFY stateChanged)
    Q_PROPERTY(qreal previewScale READ previewScale NOTIFY stateChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY stateChanged)
    Q_PROPERTY(QUrl detailUrl READ detailUrl NOTIFY stateChanged)

public:
    enum class Status
    {
        Loading,
        Ready, // the preview is there
        Error,
    };
    Q_ENUM(Status)

    static inline const QString providerId = QStringLiteral("varnscreenshot");

    explicit ScreenshotLoader(QObject *parent = nullptr);
    ~ScreenshotLoader() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    // In device pixels; an empty size decodes the whole image at once.
    QSizeF previewLimit() const { return m_previewLimit; }
    void setPreviewLimit(const QSizeF &limit);
    bool detailWanted() const { return m_detailWanted; }
    void setDetailWanted(bool wanted);

    Status status() const { return m_status; }
    QSizeF imageSize() const { return m_imageSize; }
    // Preview pixels per screenshot pixel: 1 when the preview is the whole image.
    qreal previewScale() const;
    QUrl previewUrl() const { return m_previewUrl; }
    QUrl detailUrl() const { return m_detailUrl; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sourceChanged();
    void previewLimitChanged();
    void detailWantedChanged();
    void stateChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadDetail();
    void fail();
    QString key(const char *part) const;

    QUrl m_source;
    QSizeF m_previewLimit;
    bool m_detailWanted = false;
    bool m_complete = false;
    Status m_status = Status::Loading;
    QSizeF m_imageSize;
    QSize m_previewSize;
    QByteArray m_bytes; // kept for the detail decode; compressed, so small
    QUrl m_previewUrl;
    QUrl m_detailUrl;
    bool m_detailStarted = false;
    int m_generation = 0;
    quint64 m_id;
};

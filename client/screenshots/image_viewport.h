#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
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
    // One keyboard step in or out, about the middle of the view: "+" and "-".
    static constexpr qreal keyZoomStep = 1.25;
    Q_INVOKABLE void zoomIn() { zoomByAtCentre(keyZoomStep); }
    Q_INVOKABLE void zoomOut() { zoomByAtCentre(1 / keyZoomStep); }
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

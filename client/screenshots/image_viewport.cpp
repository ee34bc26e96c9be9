#include "screenshots/image_viewport.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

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

#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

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

// The most pixel memory one decode of a screenshot may take at a time. A
// screenshot whose whole image needs more is scaled while it is read and, at
// higher zoom, decoded only in the part that the view shows.
constexpr qint64 decodeBudgetBytes = qint64(128) * 1024 * 1024;
// Whether the whole image of that size fits in the budget (4 bytes a pixel).
bool fitsDecodeBudget(QSize size);

// Decodes a screenshot from its bytes, scaled down to fit `fitInto` when that is
// valid and the image is larger, else whole. Pure and thread-safe: the viewer
// runs it on a worker thread.
Decoded decode(const QByteArray &bytes, QSize fitInto);

struct DecodedRegion
{
    QImage image; // null when the data cannot be shown
    QRect region; // the part of the screenshot it shows, in screenshot pixels
};

// Decodes the part `region` of a screenshot (in its own pixels), taking every
// `step`-th row and column of it: a part of a huge screenshot at the
// resolution the view shows it in, without the rest ever being in memory. The
// region is cut to the image; an empty result when nothing is left of it.
// Pure and thread-safe, as decode().
DecodedRegion decodeRegion(const QByteArray &bytes, QRect region, int step);

} // namespace screenshots

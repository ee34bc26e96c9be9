#pragma once

#include <QByteArray>
#include <QImage>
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

// Decodes a screenshot from its bytes, scaled down to fit `fitInto` when that is
// valid and the image is larger, else whole. Pure and thread-safe: the viewer
// runs it on a worker thread.
Decoded decode(const QByteArray &bytes, QSize fitInto);

} // namespace screenshots

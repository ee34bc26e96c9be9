#include "screenshots/screenshot_decode.h"

#include <QBuffer>
#include <QImageReader>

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

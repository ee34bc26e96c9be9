#include "screenshots/screenshot_decode.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#ifdef VARN_HAVE_LIBPNG
#include <png.h>
#endif

namespace screenshots {

namespace {

#ifdef VARN_HAVE_LIBPNG
// A PNG read from memory, row by row, so that only the rows and columns of the
// wanted region are ever kept: libpng gives the rows from the top, one at a time.
struct PngSource
{
    const uchar *data;
    size_t size;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (length > source->size - source->position)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

void ignoreWarning(png_structp, png_const_charp) {}
void failRead(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// The rows of `region` into `out` (RGBA, 4 bytes a pixel), every step-th.
// Only plain data lives in this frame, since an error leaves it by longjmp.
// False when the data is broken or cannot be read row by row (interlaced).
bool readPngRegion(png_structp png, png_infop info, PngSource *source, QRect region, int step, uchar *out,
                   qsizetype outStride, uchar *row, size_t rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, readFromMemory);
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes || png_get_channels(png, info) != 4)
        return false;
    const int lastRow = region.bottom();
    int outRow = 0;
    for (int y = 0; y <= lastRow; ++y) {
        png_read_row(png, row, nullptr);
        if (y < region.top() || (y - region.top()) % step != 0)
            continue;
        uchar *target = out + outRow * outStride;
        const uchar *from = row + size_t(region.left()) * 4;
        if (step == 1) {
            std::memcpy(target, from, size_t(region.width()) * 4);
        } else {
            for (int x = 0; x * step < region.width(); ++x)
                std::memcpy(target + size_t(x) * 4, from + size_t(x) * step * 4, 4);
        }
        ++outRow;
    }
    return true;
}

// The region of a PNG, or a null image when it cannot be read that way.
QImage pngRegion(const QByteArray &bytes, QSize size, QRect region, int step)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failRead, ignoreWarning);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    QImage image((region.width() + step - 1) / step, (region.height() + step - 1) / step, QImage::Format_RGBA8888);
    const size_t rowBytes = size_t(size.width()) * 4;
    std::vector<uchar> row(rowBytes);
    PngSource source{reinterpret_cast<const uchar *>(bytes.constData()), size_t(bytes.size()), 0};
    const bool read = !image.isNull() && readPngRegion(png, info, &source, region, step, image.bits(),
                                                       image.bytesPerLine(), row.data(), rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return read ? image : QImage();
}
#endif

} // namespace

bool fitsDecodeBudget(QSize size)
{
    return qint64(size.width()) * size.height() * 4 <= decodeBudgetBytes;
}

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
    // again as inflating the whole image and scaling it once, but never holds
    // the whole image: the way for one too large for the budget. Formats that
    // scale while decoding (JPEG) are far quicker asked for the smaller size.
    const bool scaleWhileReading = reader.format() != "png" || (size.isValid() && !fitsDecodeBudget(size));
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

DecodedRegion decodeRegion(const QByteArray &bytes, QRect region, int step)
{
    step = std::max(1, step);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maximumSide || size.height() > maximumSide)
        return {};
    region = region.intersected(QRect(QPoint(0, 0), size));
    if (region.isEmpty())
        return {};
#ifdef VARN_HAVE_LIBPNG
    if (reader.format() == "png") {
        QImage image = pngRegion(bytes, size, region, step);
        if (!image.isNull()) {
            // In place, as the scene graph draws it, rather than a copy at every upload.
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
            return {std::move(image), region};
        }
    }
#endif
    // Elsewhere the format's own reader cuts the region out. Its scaling would
    // blend neighbouring pixels, and the viewer draws without smoothing, so
    // every step-th pixel is taken here instead, as the PNG rows above are.
    reader.setClipRect(region);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (step > 1) {
        const QSize shown((image.width() + step - 1) / step, (image.height() + step - 1) / step);
        QImage sampled(shown, QImage::Format_ARGB32_Premultiplied);
        if (sampled.isNull())
            return {};
        for (int y = 0; y < shown.height(); ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(y * step));
            auto *to = reinterpret_cast<QRgb *>(sampled.scanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                to[x] = from[x * step];
        }
        image = std::move(sampled);
    }
    return {std::move(image), region};
}

} // namespace screenshots

/*
 * Fills the uploads folder with images, either candlestick charts drawn from made-up prices or
 * copies of existing screenshots. Both ways store the image under a fresh random name, return that
 * name without the folder, and throw std::runtime_error when the file cannot be written. The
 * prices depend only on the seed and the number of candles, which follows from the width, so the
 * same size and seed repeat the same chart under a new name.
 */
#include "charts.h"

#include "passwords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace demo {

namespace {

struct Candle
{
    double open, high, low, close;
};

// Each candle opens at the previous close, so the series has no gaps. The drift is drawn once,
// between -0.3 and 0.3, and tilts the whole walk. The order of the random draws is part of the
// result: adding or moving one changes the chart for every seed.
std::vector<Candle> randomWalk(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Candle> candles;
    double price = 100.0;
    const double drift = (random.generateDouble() - 0.5) * 0.6;
    for (int i = 0; i < count; ++i) {
        const double open = price;
        const double close = open + drift + (random.generateDouble() - 0.5) * 3.0;
        // The wicks extend outward from the body, so low never exceeds open or close and high is
        // never below them. With open 100, close 101 and a draw of 0.5, high is 101.75.
        const double high = std::max(open, close) + random.generateDouble() * 1.5;
        const double low = std::min(open, close) - random.generateDouble() * 1.5;
        candles.push_back({open, high, low, close});
        price = close;
    }
    return candles;
}

QString randomName(const QString &suffix)
{
    return QString::fromLatin1(randomBytes(16).toHex()) + QLatin1Char('.') + suffix;
}

} // namespace

// Both sides of size must exceed 24 pixels, because a 12-pixel margin is taken off each edge.
QImage renderChart(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x13, 0x17, 0x22));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF plot(12, 12, size.width() - 24, size.height() - 24);
    painter.setPen(QPen(QColor(0x2a, 0x2e, 0x39), 1));
    for (int i = 0; i <= 6; ++i) {
        const double y = plot.top() + plot.height() * i / 6.0;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const int columns = std::max(4, int(plot.width() / 80));
    for (int i = 0; i <= columns; ++i) {
        const double x = plot.left() + plot.width() * i / columns;
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }

    // One candle per 9 pixels: an 800-pixel image has a 776-pixel plot and gets 86 candles. The
    // lower bound of 12 also keeps front() and back() below valid.
    const int count = std::clamp(int(plot.width() / 9), 12, 400);
    const std::vector<Candle> candles = randomWalk(count, seed);
    double low = candles.front().low;
    double high = candles.front().high;
    for (const Candle &c : candles) {
        low = std::min(low, c.low);
        high = std::max(high, c.high);
    }
    // The floor prevents a division by zero if all prices are equal.
    const double span = std::max(high - low, 1e-6);
    // Image y grows downward, so the lowest price lands on the bottom edge. With low 90 and high
    // 110, a price of 105 sits three quarters of the way up.
    auto yOf = [&](double price) { return plot.bottom() - (price - low) / span * plot.height(); };
    const double step = plot.width() / count;
    const double body = std::max(1.0, step * 0.6);

    QPainterPath average;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const Candle &c = candles[size_t(i)];
        const double x = plot.left() + step * (i + 0.5);
        const QColor colour = c.close >= c.open ? QColor(0x26, 0xa6, 0x9a) : QColor(0xef, 0x53, 0x50);
        painter.setPen(QPen(colour, 1));
        painter.drawLine(QPointF(x, yOf(c.high)), QPointF(x, yOf(c.low)));
        const double top = yOf(std::max(c.open, c.close));
        const double bottom = yOf(std::min(c.open, c.close));
        // A candle that closes where it opened would have no height, so the body is at least one
        // pixel tall.
        painter.fillRect(QRectF(x - body / 2, top, body, std::max(1.0, bottom - top)), colour);

        // Ten-candle moving average of the closes.
        sum += c.close;
        // At i = 10 the first close leaves the sum, which then holds closes 1 to 10. Earlier
        // candles average what there is so far, such as three closes at i = 2.
        if (i >= 10)
            sum -= candles[size_t(i - 10)].close;
        const double mean = sum / std::min(i + 1, 10);
        if (i == 0)
            average.moveTo(x, yOf(mean));
        else
            average.lineTo(x, yOf(mean));
    }
    painter.setPen(QPen(QColor(0x29, 0x62, 0xff), 2));
    painter.drawPath(average);

    // The entry: a dashed level and a marker at two thirds of the chart.
    const int entry = count * 2 / 3;
    const double entryY = yOf(candles[size_t(entry)].close);
    painter.setPen(QPen(QColor(0xff, 0xb7, 0x4d), 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), entryY), QPointF(plot.right(), entryY));
    const double entryX = plot.left() + step * (entry + 0.5);
    // The trade direction is chosen from the outcome: a last close at or above the entry makes it
    // a buy, with the triangle below the level pointing up; otherwise it sits above, pointing
    // down.
    const bool buy = candles.back().close >= candles[size_t(entry)].close;
    QPolygonF marker;
    const double m = std::clamp(step * 1.5, 6.0, 14.0);
    if (buy)
        marker << QPointF(entryX, entryY + 4) << QPointF(entryX - m, entryY + 4 + m * 1.4)
               << QPointF(entryX + m, entryY + 4 + m * 1.4);
    else
        marker << QPointF(entryX, entryY - 4) << QPointF(entryX - m, entryY - 4 - m * 1.4)
               << QPointF(entryX + m, entryY - 4 - m * 1.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(buy ? QColor(0x26, 0xa6, 0x9a) : QColor(0xef, 0x53, 0x50));
    painter.drawPolygon(marker);
    // Painting ends here so that the painter is no longer active on the image when it is returned.
    painter.end();
    return image;
}

QString saveChart(const QString &uploadsDir, QSize size, quint32 seed)
{
    QString name = randomName(QStringLiteral("png"));
    // save() reports failure only through its result, so it is turned into an exception here.
    if (!renderChart(size, seed).save(QDir(uploadsDir).filePath(name), "PNG"))
        throw std::runtime_error("cannot write a chart into " + uploadsDir.toStdString());
    return name;
}

QString importScreenshot(const QString &uploadsDir, const QString &sourceFile)
{
    QImageReader reader(sourceFile);
    // The format is empty when the reader cannot determine one, and the check below then rejects
    // the file.
    const QByteArray format = reader.format().toLower();
    static const QList<QByteArray> accepted{"png", "jpeg", "jpg", "gif", "webp"};
    if (!reader.canRead() || !accepted.contains(format))
        throw std::runtime_error(sourceFile.toStdString() + " is not a PNG, JPEG, GIF or WebP image");
    // The suffix follows the detected format, not the source name, so a JPEG called photo.png is
    // stored as .jpg.
    QString name = randomName(format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format));
    // The bytes are copied without re-encoding, and QFile::copy() refuses to overwrite an existing
    // file.
    if (!QFile::copy(sourceFile, QDir(uploadsDir).filePath(name)))
        throw std::runtime_error("cannot copy " + sourceFile.toStdString() + " into " + uploadsDir.toStdString());
    return name;
}

} // namespace demo

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace demo {

// A trading chart of the given size: a grid, candles, a moving average and
// the entry level, from a seeded random walk (the same seed draws the same chart).
QImage renderChart(QSize size, quint32 seed);

// Renders a chart into the uploads folder under a new random name (a name
// nobody can guess, since screenshots are served without a login) and
// returns that name. Throws std::runtime_error when it cannot be written.
QString saveChart(const QString &uploadsDir, QSize size, quint32 seed);

// Copies an image file into the uploads folder under a new random name with
// the file's own image suffix; throws std::runtime_error for a file that is
// not a PNG, JPEG, GIF or WebP image.
QString importScreenshot(const QString &uploadsDir, const QString &sourceFile);

} // namespace demo

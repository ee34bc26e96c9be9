#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace screenshots {

// The most a proposed name holds: UTF-16 units (Windows counts these, up to
// 255 a name) and UTF-8 bytes (Linux counts these, up to 255 a name).
inline constexpr int saveNameMaxLength = 120;
inline constexpr int saveNameMaxBytes = 255;

// The name a screenshot is first offered under when it is saved: the
// strategy's name and the trade's time, "Scalping EURUSD 2026-12-15 14-32-05.png",
// with the extension of the picture's type. Both texts come from the backend,
// so the name is made safe for Windows and Linux alike: no control, format or
// direction characters, none of \ / : * ? " < > |, no leading dot, no trailing
// dot or space, never a device name of Windows (CON, NUL, COM1, LPT1, ...), and
// at most saveNameMaxLength characters and saveNameMaxBytes bytes, cut from
// the strategy's name first. A time that reads as an ISO date and time is
// written as "yyyy-MM-dd HH-mm-ss"; any other is cleaned like the name.
// Never empty.
QString saveName(QStringView strategyName, QStringView tradeTime, QStringView extension);

// The extension for a picture of these bytes, as saveName() takes it: "png",
// "jpg", "gif", "webp", "bmp", ...; "png" for what no reader recognises.
QString extensionFor(const QByteArray &bytes);

// Whether the name (or its part before the first dot) is one that Windows
// takes for a device, whatever its case and extension.
bool isReservedDeviceName(QStringView name);

} // namespace screenshots

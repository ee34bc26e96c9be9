#pragma once

#include <QString>

#include <functional>

namespace demo {

// One line per event on standard output, flushed at once, so that a script
// waiting for a line (the readiness line above all) sees it without delay.
void logLine(const QString &line);

// Tests read the lines directly instead of parsing the process output; an
// empty function restores standard output.
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

} // namespace demo

#pragma once

#include <QString>

#include <functional>

namespace varn {

// Every diagnostic line of the client goes through here: one line per event on
// standard output, flushed at once so that a crash never swallows the last lines.
void logLine(const QString &line);

// Tests capture the lines exactly instead of parsing the process output.
// Passing an empty function restores standard output.
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

} // namespace varn

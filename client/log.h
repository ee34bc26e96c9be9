#pragma once

#include <QString>

#include <functional>

namespace varn {

// Every diagnostic line of the client goes through here: one line per event on
// standard output, flushed at once so that a crash never swallows the last lines.
// Once a log file is open, the very same line goes there too.
void logLine(const QString &line);

// Tests capture the lines exactly instead of parsing the process output.
// Passing an empty function restores standard output.
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

// A GUI program on Windows has no console, so the lines also go to a file that a
// user can send to support. It is bounded: once the next line would take it past
// maxBytes, the file moves to "<name>.1" (the older ones one number up) and a new
// one starts, keeping at most `files` files in all.
struct LogFileLimits
{
    qint64 maxBytes = 1024 * 1024;
    int files = 3;
};
inline const QString logFileName = QStringLiteral("varn-client.log");

// Opens (appending) folder/varn-client.log, creating the folder. Returns false,
// with the lines still going to standard output alone, when it cannot.
bool openLogFile(const QString &folder, LogFileLimits limits = {});
void closeLogFile();
// The file's path while one is open, else empty.
QString logFilePath();

} // namespace varn

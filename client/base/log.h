#pragma once

#include <QString>

#include <functional>

namespace varn {

// Every diagnostic line of the client goes through here: one line per event on
// standard output, flushed at once so that a crash never swallows the last lines.
// Once a log file is open, the very same line goes there too. The line is
// written as logEscaped() makes it, so whatever a value in it holds, it stays
// one line and reads as it was written.
void logLine(const QString &line);

// The text as it may stand in a line: control characters, line and paragraph
// separators and the marks that turn the direction of text become escapes
// ("\n", "\r", "\t", else "\u" and four hex digits: "\u202E"), so that a name
// or an id from the backend can neither start a line of its own nor make one
// read otherwise. Everything else, a backslash included, stays as it is: an
// ordinary text comes out unchanged.
QString logEscaped(QStringView text);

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

// Windows: connects standard output to the console the client was started
// from, if any (a GUI program gets none by itself). Elsewhere nothing to do.
void connectConsole();

// Opens (appending) folder/varn-client.log, creating the folder. Returns false,
// with the lines still going to standard output alone, when it cannot. The file
// and the folder are the user's alone (0600 in 0700, where permissions exist).
// Should the file not move aside when it is full (it is held open elsewhere),
// its lines are copied aside instead; failing that too, it grows on to what
// all the files together may hold, and then starts afresh.
bool openLogFile(const QString &folder, LogFileLimits limits = {});
void closeLogFile();
// The file's path while one is open, else empty.
QString logFilePath();

} // namespace varn

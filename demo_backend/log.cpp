/*
 * Hands each line to one process-wide sink, or writes it to standard output while that sink is
 * empty.
 */
#include "log.h"

#include <cstdio>

namespace demo {

namespace {
// Built on first call, so logging works during static initialization.
LogSink &sink()
{
    static LogSink current;
    return current;
}
} // namespace

void logLine(const QString &line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setLogSink(LogSink newSink)
{
    sink() = std::move(newSink);
}

} // namespace demo

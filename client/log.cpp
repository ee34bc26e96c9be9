#include "log.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

namespace varn {

namespace {
LogSink &sink()
{
    static LogSink s;
    return s;
}

class RotatingFile
{
public:
    RotatingFile(const QString &path, LogFileLimits limits)
        : m_file(path)
        , m_limits(limits)
    {}

    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Append); }
    QString path() const { return m_file.fileName(); }

    void write(const QByteArray &lineWithEnd)
    {
        // A file that already holds something never grows past the limit; a
        // single line longer than the limit still gets a file of its own.
        if (m_file.size() > 0 && m_file.size() + lineWithEnd.size() > m_limits.maxBytes)
            rotate();
        if (!m_file.isOpen())
            return;
        m_file.write(lineWithEnd);
        m_file.flush();
    }

private:
    QString numbered(int n) const { return n == 0 ? path() : path() + u'.' + QString::number(n); }

    void rotate()
    {
        m_file.close();
        const int oldest = m_limits.files - 1;
        if (oldest <= 0) {
            // Only one file is kept: start it afresh.
            m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            return;
        }
        QFile::remove(numbered(oldest));
        for (int n = oldest - 1; n >= 0; --n) {
            if (QFile::exists(numbered(n)))
                QFile::rename(numbered(n), numbered(n + 1));
        }
        // Should the rename have failed (on Windows another process may still
        // hold the file), the lines go on at the end of the current file
        // rather than being lost.
        m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    QFile m_file;
    LogFileLimits m_limits;
};

std::unique_ptr<RotatingFile> &logFile()
{
    static std::unique_ptr<RotatingFile> file;
    return file;
}
} // namespace

void logLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    if (logFile())
        logFile()->write(bytes + '\n');
    if (sink()) {
        sink()(line);
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setLogSink(LogSink s)
{
    sink() = std::move(s);
}

bool openLogFile(const QString &folder, LogFileLimits limits)
{
    closeLogFile();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    auto file = std::make_unique<RotatingFile>(QDir(folder).filePath(logFileName), limits);
    if (!file->open())
        return false;
    logFile() = std::move(file);
    return true;
}

void closeLogFile()
{
    logFile().reset();
}

QString logFilePath()
{
    return logFile() ? logFile()->path() : QString();
}

} // namespace varn

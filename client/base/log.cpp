#include "base/log.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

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

    bool open() { return openPrivate(QIODevice::Append); }
    QString path() const { return m_file.fileName(); }

    void write(const QByteArray &lineWithEnd)
    {
        // A file that already holds something never grows past the limit; a
        // single line longer than the limit still gets a file of its own.
        if (m_file.size() > 0 && m_file.size() + lineWithEnd.size() > m_limits.maxBytes)
            rotate(lineWithEnd.size());
        if (!m_file.isOpen())
            return;
        m_file.write(lineWithEnd);
        m_file.flush();
    }

private:
    QString numbered(int n) const { return n == 0 ? path() : path() + u'.' + QString::number(n); }

    // The lines are the user's trades: readable by the user alone, whatever
    // the umask (a file made by an earlier version is tightened too).
    bool openPrivate(QIODevice::OpenModeFlag how)
    {
        if (!m_file.open(QIODevice::WriteOnly | how, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
#ifdef Q_OS_UNIX
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
        return true;
    }

    void rotate(qint64 next)
    {
        const qint64 held = m_file.size() + next;
        m_file.close();
        const int oldest = m_limits.files - 1;
        if (oldest <= 0) {
            // Only one file is kept: start it afresh.
            openPrivate(QIODevice::Truncate);
            return;
        }
        QFile::remove(numbered(oldest));
        for (int n = oldest - 1; n >= 0; --n) {
            if (QFile::exists(numbered(n)))
                QFile::rename(numbered(n), numbered(n + 1));
        }
        if (!QFile::exists(path())) {
            openPrivate(QIODevice::Append);
            return;
        }
        // The file could not be moved: on Windows another program (a viewer,
        // a virus scanner) may hold it open. Its lines are then copied aside,
        // and the file starts afresh. Should even that fail, the lines go on at
        // its end until it holds what the whole set of files would, so that no
        // line is lost for a passing lock and the log stays bounded for a
        // lasting one.
        QFile::remove(numbered(1));
        const bool copied = QFile::copy(path(), numbered(1));
        const bool full = held > m_limits.maxBytes * m_limits.files;
        openPrivate(copied || full ? QIODevice::Truncate : QIODevice::Append);
    }

    QFile m_file;
    LogFileLimits m_limits;
};

std::unique_ptr<RotatingFile> &logFile()
{
    static std::unique_ptr<RotatingFile> file;
    return file;
}

bool needsEscape(char16_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true; // C0 and C1 controls, DEL
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        // Embeddings, overrides and isolates.
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}
} // namespace

QString logEscaped(QStringView text)
{
    const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return needsEscape(c.unicode()); });
    if (first == text.end())
        return text.toString();
    QString escaped;
    escaped.reserve(text.size() + 8);
    escaped.append(QStringView(text.begin(), first));
    for (auto it = first; it != text.end(); ++it) {
        const char16_t c = it->unicode();
        if (!needsEscape(c)) {
            escaped.append(*it);
            continue;
        }
        switch (c) {
        case u'\n':
            escaped.append(u"\\n");
            break;
        case u'\r':
            escaped.append(u"\\r");
            break;
        case u'\t':
            escaped.append(u"\\t");
            break;
        default:
            escaped.append(u"\\u");
            escaped.append(QString::number(c, 16).toUpper().rightJustified(4, u'0'));
        }
    }
    return escaped;
}

void logLine(const QString &raw)
{
    const QString line = logEscaped(raw);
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

void connectConsole()
{
#ifdef Q_OS_WIN
    // A GUI program has no console of its own. Started from one, it writes into
    // its parent's, as UTF-8; started from the Start menu there is none, and the
    // lines live in the log file alone. Output that is already taken (a pipe, a
    // file: `> out.txt`, a test) stays where it goes.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool taken = out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN;
    DWORD mode = 0;
    // Wine hands a GUI program its parent's console as standard output already.
    bool console = taken && GetConsoleMode(out, &mode);
    if (!taken && AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE *reopened = nullptr;
        console = freopen_s(&reopened, "CONOUT$", "w", stdout) == 0;
    }
    if (console) {
        // The console is the parent's: its code page goes back as it was.
        static const UINT previous = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        std::atexit([] { SetConsoleOutputCP(previous); });
        // Unbuffered, the C runtime hands a console one byte at a time, and
        // the console decodes each byte of a two-byte letter on its own: two
        // replacement characters for "ł". Buffered, a line goes in one write;
        // logLine flushes after each.
        std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
    }
    // The same bytes as on Linux: the C runtime's text mode would turn each
    // '\n' into "\r\n", which a reader that splits on '\n' sees as a stray '\r'.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool openLogFile(const QString &folder, LogFileLimits limits)
{
    closeLogFile();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
#ifdef Q_OS_UNIX
    // The folder holds the user's trades too: no other local user looks in.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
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

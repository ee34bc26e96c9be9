#include "desktop/single_instance.h"

#include "base/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

constexpr int handOverTimeoutMs = 3000;
// A running client answers at once; one that takes longer than this is stuck
// (say, in its exit) and is not a client to hand over to.
constexpr int answerTimeoutMs = 1500;
const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";

// Paths and system messages go into a log line: a control character in one
// must not start a line of its own.
QString forLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString userName()
{
    for (const char *variable : {"USER", "USERNAME", "LOGNAME"}) {
        QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QDir::homePath();
}

#ifdef Q_OS_WIN
using UserBuffer = std::vector<char>;

// The user a process runs as, from its token; empty when it cannot be read.
UserBuffer tokenUserOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    UserBuffer buffer(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return read ? buffer : UserBuffer{};
}

PSID sidOf(const UserBuffer &user)
{
    return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
}

// This user's SID as text ("S-1-5-21-…") and this logon session's number:
// pipe names are one namespace for the whole machine, so both go into the name.
QString userAndSession()
{
    const UserBuffer user = tokenUserOf(GetCurrentProcess());
    QString sid = QStringLiteral("nosid");
    LPWSTR text = nullptr;
    if (sidOf(user) && ConvertSidToStringSidW(sidOf(user), &text)) {
        sid = QString::fromWCharArray(text);
        LocalFree(text);
    }
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return sid + QStringLiteral("-s") + QString::number(session);
}
#else
// The folder is usable only if it is a real folder (no link), this user's, and
// closed to everyone else: another user could otherwise put a socket there first.
bool isOwnPrivateFolder(const QString &path, QString *why)
{
    struct stat info
    {
    };
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QStringLiteral("nie istnieje");
        return false;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("nie jest folderem");
        return false;
    }
    if (info.st_uid != getuid()) {
        *why = QStringLiteral("należy do innego użytkownika");
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *why = QStringLiteral("mogą otwierać inni użytkownicy");
        return false;
    }
    return true;
}
#endif

#ifdef Q_OS_UNIX
// The claim's lock on Unix: an advisory lock on an open file, which the kernel
// lets go when its holder ends, however it ends. QLockFile would write its
// holder's details and flush them to disk first, which on a busy disk holds
// the start up by a tenth of a second and more; a dead holder's lock needs no
// details to be taken over here.
class ClaimLock
{
public:
    explicit ClaimLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {}
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also lets the lock go
    }
    ClaimLock(const ClaimLock &) = delete;
    ClaimLock &operator=(const ClaimLock &) = delete;

    bool tryLock(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (clock.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(5);
        }
        return true;
    }

private:
    int m_fd;
};
#else
using ClaimLock = QLockFile;
#endif

} // namespace

QString SingleInstance::defaultName()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VARN"),
                             QStringLiteral("varn-client"));
    const QByteArray scope = (userName() + u'\n' + QFileInfo(settings.fileName()).absoluteFilePath()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(scope, QCryptographicHash::Sha256).toHex().left(16);
#ifdef Q_OS_WIN
    return QStringLiteral("varn-client-") + userAndSession() + u'-' + QString::fromLatin1(hash);
#else
    return QStringLiteral("varn-client-") + QString::fromLatin1(hash);
#endif
}

QString SingleInstance::socketFolder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    // The per-user runtime folder, when there is a private one; else a folder
    // of this user's own in the temporary folder, made closed to others.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isOwnPrivateFolder(runtime, &why))
        return runtime;
    return QDir(QDir::tempPath()).filePath(QStringLiteral("varn-client-%1").arg(getuid()));
#endif
}

bool SingleInstance::prepareSocketFolder(const QString &folder, QString *why)
{
#ifdef Q_OS_WIN
    Q_UNUSED(why);
    return QDir().mkpath(folder);
#else
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return isOwnPrivateFolder(folder, why);
#endif
}

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_folder(socketFolder())
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

QString SingleInstance::serverName() const
{
#ifdef Q_OS_WIN
    return m_name;
#else
    return QDir(m_folder).filePath(m_name);
#endif
}

SingleInstance::Role SingleInstance::claim()
{
    QString why;
    if (!prepareSocketFolder(m_folder, &why)) {
        // A socket in a folder that others can reach could be theirs: better
        // two clients of one user than a client that hands over to a stranger.
        varn::logLine(QStringLiteral("Folder %1 nie nadaje się na gniazdo aplikacji (%2); uruchamianie bez "
                                     "sprawdzania, czy aplikacja już działa.")
                          .arg(forLog(QDir::toNativeSeparators(m_folder)), why));
        return Role::Primary;
    }
    // Checking for a running client and starting to listen is one step under
    // this lock, which is let go when its holder ends, however it ends.
    const QString lockPath = QDir(m_folder).filePath(m_name + QStringLiteral(".lock"));
    ClaimLock lock(lockPath);
    if (!lock.tryLock(handOverTimeoutMs))
        varn::logLine(QStringLiteral("Nie udało się zablokować pliku %1; uruchamianie mimo to.")
                          .arg(forLog(QDir::toNativeSeparators(lockPath))));

    switch (handOver()) {
    case HandOver::Done:
        return Role::Secondary;
    case HandOver::NoAnswer:
        varn::logLine(QStringLiteral("Uruchomiona wcześniej aplikacja VARN nie odpowiada; uruchamianie mimo to."));
        break;
    case HandOver::NotOurs:
        varn::logLine(QStringLiteral("Gniazdo %1 należy do innego użytkownika; uruchamianie mimo to.")
                          .arg(forLog(QDir::toNativeSeparators(serverName()))));
        return Role::Primary;
    case HandOver::NobodyThere:
        break;
    }

    // Nobody (or nothing that answers) is there: whatever still carries the
    // name is left from a crash or stuck in its exit.
    QLocalServer::removeServer(serverName());
    if (!m_server.listen(serverName()))
        varn::logLine(QStringLiteral("Nie udało się nasłuchiwać na gnieździe %1: %2")
                          .arg(forLog(QDir::toNativeSeparators(serverName())), forLog(m_server.errorString())));
    listenForQuit();
    return Role::Primary;
}

#ifdef Q_OS_WIN
namespace {
LRESULT CALLBACK quitWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        auto *instance = reinterpret_cast<SingleInstance *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Answered after the sender's call returns: the installer waits for the window to go.
        if (instance)
            QMetaObject::invokeMethod(instance, &SingleInstance::quitRequested, Qt::QueuedConnection);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace
#endif

void SingleInstance::listenForQuit()
{
#ifdef Q_OS_WIN
    if (m_quitWindow)
        return;
    const std::wstring className = quitWindowClass.toStdWString();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = quitWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    RegisterClassExW(&windowClass); // fails harmlessly when registered before
    // A top-level window that is never shown: FindWindow finds it, the task bar does not.
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), L"VARN", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    if (!hwnd)
        return;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_quitWindow = hwnd;
#endif
}

// Empty only where there is no window of its own to destroy.
SingleInstance::~SingleInstance() // NOLINT(modernize-use-equals-default)
{
#ifdef Q_OS_WIN
    if (m_quitWindow)
        DestroyWindow(static_cast<HWND>(m_quitWindow));
#endif
}

#ifdef Q_OS_WIN
namespace {

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Opens the pipe as a client that the server may identify but never
// impersonate (SECURITY_SQOS_PRESENT with SECURITY_IDENTIFICATION): a server
// that is not the running client learns nothing it could act with.
HANDLE openPipe(const QString &name, int timeoutMs)
{
    const std::wstring path = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
    const ULONGLONG until = GetTickCount64() + ULONGLONG(timeoutMs);
    for (;;) {
        HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        const ULONGLONG now = GetTickCount64();
        if (GetLastError() != ERROR_PIPE_BUSY || now >= until)
            return INVALID_HANDLE_VALUE;
        // Every instance is taken: wait for one, as long as is left.
        WaitNamedPipeW(path.c_str(), DWORD(until - now));
    }
}

} // namespace

bool SingleInstance::pipeServerIsThisUser(qintptr pipe)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(pipe), &pid))
        return false;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return false;
    const UserBuffer server = tokenUserOf(process.get());
    const UserBuffer self = tokenUserOf(GetCurrentProcess());
    return sidOf(server) && sidOf(self) && EqualSid(sidOf(server), sidOf(self));
}
#endif

SingleInstance::HandOver SingleInstance::handOver()
{
    QLocalSocket socket;
#ifdef Q_OS_WIN
    HANDLE pipe = openPipe(serverName(), handOverTimeoutMs);
    if (pipe == INVALID_HANDLE_VALUE)
        return HandOver::NobodyThere;
    // A pipe of this name made by another user (who came first) is not the
    // running client, however it answers.
    if (!pipeServerIsThisUser(reinterpret_cast<qintptr>(pipe))) {
        CloseHandle(pipe);
        return HandOver::NotOurs;
    }
    if (!socket.setSocketDescriptor(reinterpret_cast<qintptr>(pipe))) {
        CloseHandle(pipe);
        return HandOver::NobodyThere;
    }
    // Windows lets a process take the foreground only if the user just worked
    // with it: this start, not the running client. The right is handed on, or
    // the running client's window would only flash in the task bar.
    AllowSetForegroundWindow(ASFW_ANY);
#else
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(handOverTimeoutMs))
        return HandOver::NobodyThere;
#endif
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return HandOver::NoAnswer;
    // The answer shows that a client, not just a socket, is there: a process
    // stuck in its exit may still hold the name without serving it.
    while (socket.bytesAvailable() < activateAnswer.size() && socket.waitForReadyRead(answerTimeoutMs)) {
    }
    if (!socket.bytesAvailable() || !socket.readAll().startsWith(activateAnswer))
        return HandOver::NoAnswer;
    varn::logLine(QStringLiteral("Aplikacja VARN już działa; jej okno zostało przywołane."));
    return HandOver::Done;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine();
            if (request != activateRequest) {
                socket->disconnectFromServer();
                return;
            }
            socket->write(activateAnswer);
            socket->flush();
            emit activationRequested();
        });
    }
}

void bringToFront(QWindow *window)
{
    if (!window)
        return;
    varn::showWindowInFront(window);
    varn::logLine(QStringLiteral("Kolejne uruchomienie przywołało okno aplikacji."));
}

namespace varn {

void showWindowInFront(QWindow *window)
{
    if (!window)
        return;
    // Wherever it is: hidden in the notification area, minimised, or behind
    // other windows. Shown first, then its state set: a hidden window keeps a
    // state it was given only as far as the platform remembers it.
    const Qt::WindowStates states = window->windowStates() & ~Qt::WindowMinimized;
    if (!window->isVisible())
        window->setVisible(true);
    window->setWindowStates(states);
#ifdef Q_OS_WIN
    // Qt may take the window for shown and normal while Windows still has it
    // hidden or iconic (it was hidden by the close into the notification area):
    // Windows is told directly too.
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    else if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, (states & Qt::WindowMaximized) ? SW_SHOWMAXIMIZED : SW_SHOW);
#endif
    window->raise();
    window->requestActivate();
}

} // namespace varn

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
#endif

namespace {

constexpr int handOverTimeoutMs = 3000;
const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";

QString userName()
{
    for (const char *variable : {"USER", "USERNAME", "LOGNAME"}) {
        QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QDir::homePath();
}

// Unix: the per-user runtime folder (mode 0700), so that no other user can take
// the name first. Windows: pipe names are global, so the name alone carries the user.
QString socketFolder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
#endif
}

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
    return QStringLiteral("varn-client-") + QString::fromLatin1(hash);
}

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

QString SingleInstance::serverName() const
{
#ifdef Q_OS_WIN
    return m_name;
#else
    return QDir(socketFolder()).filePath(m_name);
#endif
}

SingleInstance::Role SingleInstance::claim()
{
    // Checking for a running client and starting to listen is one step under
    // this lock; QLockFile takes over a lock whose process has died.
    QDir().mkpath(socketFolder());
    const QString lockPath = QDir(socketFolder()).filePath(m_name + QStringLiteral(".lock"));
    ClaimLock lock(lockPath);
    if (!lock.tryLock(handOverTimeoutMs))
        varn::logLine(QStringLiteral("Nie udało się zablokować pliku %1; uruchamianie mimo to.")
                          .arg(QDir::toNativeSeparators(lockPath)));

    if (handOver())
        return Role::Secondary;

    // Nobody answered: whatever still carries the name is left from a crash.
    QLocalServer::removeServer(serverName());
    if (!m_server.listen(serverName()))
        varn::logLine(QStringLiteral("Nie udało się nasłuchiwać na gnieździe %1: %2")
                          .arg(QDir::toNativeSeparators(serverName()), m_server.errorString()));
    return Role::Primary;
}

bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(handOverTimeoutMs))
        return false;
#ifdef Q_OS_WIN
    // Windows lets a process take the foreground only if the user just worked
    // with it: this start, not the running client. The right is handed on, or
    // the running client's window would only flash in the task bar.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(handOverTimeoutMs))
        return false;
    // The answer shows that a client, not just a socket, is there. A client that
    // took the request but hangs still counts as running: a second one would
    // fight it over the stores all the same.
    while (socket.bytesAvailable() < activateAnswer.size() && socket.waitForReadyRead(handOverTimeoutMs)) {
    }
    varn::logLine(QStringLiteral("Aplikacja VARN już działa; jej okno zostało przywołane."));
    return true;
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
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
    varn::logLine(QStringLiteral("Kolejne uruchomienie przywołało okno aplikacji."));
}

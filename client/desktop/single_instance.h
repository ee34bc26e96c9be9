#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QWindow;

// One client per operating-system user: a second client would fight the first
// over the same keyring entries and preferences. The first start listens on a
// local socket whose name is bound to the user; a later start finds it, asks the
// running client to bring its window forward, and leaves.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        Primary,
        Secondary
    };

    // The name for the current user and their preferences file, the scope that
    // one client owns.
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);

    // Becomes the running client, or hands over to the one that already runs.
    // A socket left behind by a crashed client is removed, and two starts at the
    // same moment never both become the running client.
    Role claim();

    QString name() const { return m_name; }
    // Where the server listens: a path on Unix, a pipe name on Windows.
    QString serverName() const;

    // Unix: the folder of the socket and its lock, the private runtime folder
    // or, without one, a folder of this user's own in the temporary folder.
    static QString socketFolder();
    // Makes the folder if it is missing (mode 0700) and checks that it is a
    // real folder of this user's, closed to everyone else; why says what is
    // wrong when it is not.
    static bool prepareSocketFolder(const QString &folder, QString *why);
#ifdef Q_OS_WIN
    // Whether the server end of this pipe is a process of this same user.
    static bool pipeServerIsThisUser(qintptr pipe);
#endif

    // Windows: the class of the hidden window that the running client keeps
    // for its installer; a WM_CLOSE to it asks the client to quit, so that no
    // file is in use when an upgrade or an uninstall replaces it.
    static inline const QString quitWindowClass = QStringLiteral("VARN.Client.Running");

    ~SingleInstance() override;

signals:
    // A later start asked for the window.
    void activationRequested();
    // The installer asked the running client to quit.
    void quitRequested();

private:
    enum class HandOver
    {
        NobodyThere,
        Done,
        // Something holds the name but does not answer in time.
        NoAnswer,
        // The name is held by another user's process.
        NotOurs
    };
    HandOver handOver();
    void onNewConnection();

    void listenForQuit();

    QString m_name;
    QString m_folder;
    void *m_quitWindow = nullptr;
    QLocalServer m_server;
};

// Shows the window in front for a later start, and says so in the log.
void bringToFront(QWindow *window);

namespace varn {
// Shows the window in front, wherever it is: hidden in the notification area,
// minimised (out of the task bar) or behind other windows.
void showWindowInFront(QWindow *window);
} // namespace varn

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

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool handOver();
    void onNewConnection();

    QString m_name;
    QLocalServer m_server;
};

// Shows the window in front, out of the task bar if it was minimised.
void bringToFront(QWindow *window);

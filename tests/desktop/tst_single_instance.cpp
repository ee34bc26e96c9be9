// One client per user: the real client executable started beside a running
// client, beside this suite holding the name, and over a socket left by a crash.
#include "desktop/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString handedOver = u"Aplikacja VARN już działa; jej okno zostało przywołane."_s;
const QString raised = u"Kolejne uruchomienie przywołało okno aplikacji."_s;
const QString configLoaded = u"Konfiguracja została pomyślnie załadowana: "_s;

// A client process with its output collected line by line.
class Client
{
public:
    Client()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VARN_CLIENT_EXECUTABLE), {});
    }
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }
    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }
    bool printed(const QString &start)
    {
        const QStringList all = lines();
        return std::any_of(all.cbegin(), all.cend(), [&](const QString &l) { return l.startsWith(start); });
    }
    bool waitForLine(const QString &start)
    {
        return QTest::qWaitFor([&] { return printed(start); }, 20000);
    }
    bool finishedWith(int code)
    {
        // The event loop keeps running meanwhile: this suite may be the client
        // that the process talks to.
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 20000) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == code;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nameIsBoundToTheUser();
    void secondStartRaisesTheRunningWindow();
    void twoClientsMakeOneWindow();
    void staleSocketIsCleanedUp();

private:
    // The clients and this suite share a private runtime folder, so nothing
    // here reaches a client the user may have running.
    QTemporaryDir m_runtime;
};

void SingleInstanceTest::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("Starts the real client, which would use the user's own profile and reach a client they have running: "
          "Windows has no private profile or runtime folder to give it.");
#endif
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), m_runtime.path());
}

void SingleInstanceTest::nameIsBoundToTheUser()
{
    const QString name = SingleInstance::defaultName();
    QVERIFY(name.startsWith(u"varn-client-"_s));
    QCOMPARE(SingleInstance::defaultName(), name);
    // Another user gets another name.
    const QByteArray user = qgetenv("USER");
    qputenv("USER", user + "-other");
    const QString otherUser = SingleInstance::defaultName();
    qputenv("USER", user);
    QVERIFY(otherUser != name);
    QCOMPARE(QFileInfo(SingleInstance().serverName()).absolutePath(), m_runtime.path());
}

void SingleInstanceTest::secondStartRaisesTheRunningWindow()
{
    SingleInstance running;
    QCOMPARE(running.claim(), SingleInstance::Role::Primary);
    QWindow window;
    window.resize(320, 200);
    window.setWindowStates(Qt::WindowMinimized);
    QSignalSpy asked(&running, &SingleInstance::activationRequested);
    connect(&running, &SingleInstance::activationRequested, &window, [&] { bringToFront(&window); });

    Client second;
    QVERIFY(second.finishedWith(0));
    QCOMPARE(second.lines(), QStringList{handedOver});
    QTRY_COMPARE(asked.count(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
}

void SingleInstanceTest::twoClientsMakeOneWindow()
{
    Client first;
    QVERIFY(first.waitForLine(configLoaded));
    Client second;
    QVERIFY(second.finishedWith(0));
    // The second start left before loading its settings, so it never made a window.
    QCOMPARE(second.lines(), QStringList{handedOver});
    QVERIFY(first.waitForLine(raised));
    QCOMPARE(first.process().state(), QProcess::Running);

    // The running client's log file holds its lines; the second start left
    // before opening a log file, so it never wrote into the first one's.
    const QString log = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                            .filePath(u"VARN/varn-client/varn-client.log"_s);
    QFile file(log);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(log));
    const QString content = QString::fromUtf8(file.readAll());
    for (const QString &line : first.lines())
        QVERIFY2(content.contains(line + u'\n'), qPrintable(line));
    QVERIFY(!content.contains(handedOver));
}

void SingleInstanceTest::staleSocketIsCleanedUp()
{
    const QString socket = SingleInstance().serverName();
    {
        Client crashed;
        QVERIFY(crashed.waitForLine(configLoaded));
        crashed.process().kill(); // no chance to remove its socket
        QVERIFY(crashed.process().waitForFinished());
    }
    QVERIFY(QFile::exists(socket));

    Client next;
    QVERIFY(next.waitForLine(configLoaded));
    QCOMPARE(next.process().state(), QProcess::Running);
    QVERIFY(!next.printed(handedOver));

    // And it really is the running client now.
    Client third;
    QVERIFY(third.finishedWith(0));
    QVERIFY(next.waitForLine(raised));
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"

// One client per user: the real client executable started beside a running
// client, beside this suite holding the name, and over a socket left by a crash;
// and the hand-over between two processes of this suite, on every platform.
#include "desktop/single_instance.h"

#include <QCoreApplication>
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

// Names the instance that the second process of handOverBetweenProcesses claims.
const char *const secondStartName = "VARN_TEST_SECOND_START_OF";

// The real client uses the user's own profile folders: on Windows there is no
// private profile or runtime folder to give it, and it would reach a client
// the user has running.
#ifdef Q_OS_WIN
#define SKIP_THE_REAL_CLIENT_ON_WINDOWS()                                                                              \
    QSKIP("Starts the real client, which would use the user's own profile and reach a client they have running: "      \
          "Windows has no private profile or runtime folder to give it.")
#else
#define SKIP_THE_REAL_CLIENT_ON_WINDOWS()                                                                              \
    do {                                                                                                               \
    } while (false)
#endif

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
    void handOverBetweenProcesses();
    void claimAsTheSecondStart();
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
    // The second start of handOverBetweenProcesses looks in its first's folder.
    if (qEnvironmentVariableIsSet(secondStartName))
        return;
#ifndef Q_OS_WIN // Windows' pipes live in no folder
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), m_runtime.path());
#endif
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
#ifdef Q_OS_WIN
    // A pipe's name, which Windows keeps apart per name alone.
    QCOMPARE(SingleInstance().serverName(), name);
#else
    QCOMPARE(QFileInfo(SingleInstance().serverName()).absolutePath(), m_runtime.path());
#endif
}

void SingleInstanceTest::handOverBetweenProcesses()
{
    // A name of this run's own: nothing else on the machine listens there.
    const QString name = u"varn-client-tests-%1"_s.arg(QCoreApplication::applicationPid());
    SingleInstance running(name);
    QCOMPARE(running.claim(), SingleInstance::Role::Primary);
    QWindow window;
    window.resize(320, 200);
    window.setWindowStates(Qt::WindowMinimized);
    QSignalSpy asked(&running, &SingleInstance::activationRequested);
    connect(&running, &SingleInstance::activationRequested, &window, [&] { bringToFront(&window); });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(secondStartName), name);
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QCoreApplication::applicationFilePath(), {u"claimAsTheSecondStart"_s});
    // The event loop runs meanwhile: this process answers the second one.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    const QByteArray output = second.readAll();
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : SingleInstanceTest::claimAsTheSecondStart()"), output.constData());
    QTRY_COMPARE(asked.count(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
}

void SingleInstanceTest::claimAsTheSecondStart()
{
    const QString name = qEnvironmentVariable(secondStartName);
    if (name.isEmpty())
        QSKIP("The second process of handOverBetweenProcesses.");
    SingleInstance second(name);
    QCOMPARE(second.claim(), SingleInstance::Role::Secondary);
}

void SingleInstanceTest::secondStartRaisesTheRunningWindow()
{
    SKIP_THE_REAL_CLIENT_ON_WINDOWS();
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
    SKIP_THE_REAL_CLIENT_ON_WINDOWS();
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
    SKIP_THE_REAL_CLIENT_ON_WINDOWS();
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

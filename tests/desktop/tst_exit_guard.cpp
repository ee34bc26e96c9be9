// Quitting ends the process whatever is left hanging: a destructor that never
// returns, before main has returned or after it. The suite starts itself as the
// process that hangs.
#include "desktop/exit_guard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

const char *const childMode = "VARN_TEST_EXIT_GUARD_MODE";
constexpr int guardedExitCode = 5;

[[noreturn]] void hangForEver()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    for (;;)
        never.wait(lock);
}

// Stands for a library whose teardown waits for a thread that is gone.
struct HangsWhenDestroyed
{
    ~HangsWhenDestroyed() { hangForEver(); }
};

} // namespace

class ExitGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void endsAHangingExit_data();
    void endsAHangingExit();
    void leaveAsTheChild();
};

void ExitGuardTest::endsAHangingExit_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("an object of main hangs as it goes") << u"beforeReturn"_s;
    QTest::newRow("a static object hangs after main") << u"afterReturn"_s;
}

void ExitGuardTest::endsAHangingExit()
{
    QFETCH(QString, mode);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childMode), mode);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"leaveAsTheChild"_s});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
    const QByteArray output = child.readAll();
    QVERIFY2(output.contains("PASS   : ExitGuardTest::leaveAsTheChild()") || mode == u"beforeReturn"_s,
             output.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), guardedExitCode);
}

void ExitGuardTest::leaveAsTheChild()
{
    const QString mode = qEnvironmentVariable(childMode);
    if (mode.isEmpty())
        QSKIP("The process that endsAHangingExit starts.");
    varn::leaveWithin(guardedExitCode, std::chrono::milliseconds(500));
    if (mode == u"beforeReturn"_s)
        hangForEver();
    static HangsWhenDestroyed lastToGo;
    Q_UNUSED(lastToGo);
}

// The suite leaves the way the client does: Wine may hold a process that
// started others in its exit (as it held the client), and the results are out by then.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ExitGuardTest test;
    const int result = QTest::qExec(&test, argc, argv);
    varn::leaveWithin(result, std::chrono::seconds(10));
    return result;
}

#include "tst_exit_guard.moc"

// One client per user: the real client executable started beside a running
// client, beside this suite holding the name, and over a socket left by a crash;
// and the hand-over between two processes of this suite, on every platform.
#include "base/log.h"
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

#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// These texts must match the client's log lines to the letter. `handedOver` is compared as a whole
// line, while `raised` and `configLoaded` are matched as the start of a line, which is why
// `configLoaded` stops at the colon before the part that varies.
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
// An empty statement that still takes the semicolon after it, so a test can open with the macro on
// every platform. On Windows the QSKIP in its place returns from the test function.
#define SKIP_THE_REAL_CLIENT_ON_WINDOWS()                                                                              \
    do {                                                                                                               \
    } while (false)
#endif

// A client process with its output collected line by line.
class Client
{
public:
    // Starts the client without waiting for it. `systemEnvironment()` is read here, so the client
    // inherits the XDG_RUNTIME_DIR that `initTestCase` has put in place and meets this suite in
    // the same folder. Standard error is passed through, which keeps Qt's own messages out of what
    // `lines()` returns.
    Client()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VARN_CLIENT_EXECUTABLE), {});
    }
    // Also runs when a failed check leaves a test early. Waiting after the kill means the process
    // has gone before the next test claims the same default name.
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }
    // Reading drains the process's buffer, so the bytes are added to what came before and each
    // call returns the output since the start. The last entry may be a line that has not fully
    // arrived yet.
    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }
    // Compares the start of a line, since some lines go on with text that differs from run to run.
    bool printed(const QString &start)
    {
        const QStringList all = lines();
        return std::any_of(all.cbegin(), all.cend(), [&](const QString &l) { return l.startsWith(start); });
    }
    // Polls with the event loop running and gives up after 20 seconds. A client that exits early
    // does not cut the wait short.
    bool waitForLine(const QString &start)
    {
        return QTest::qWaitFor([&] { return printed(start); }, 20000);
    }
    // The status and code are looked at only once the process has stopped. A crash fails on the
    // exit status, whatever code comes with it, and a client still running after 20 seconds gives
    // false.
    bool finishedWith(int code)
    {
        // The event loop keeps running meanwhile: this suite may be the client
        // that the process talks to.
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 20000) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == code;
    }

private:
    QProcess m_process;
    // Kept as bytes and decoded as a whole each time: a Polish letter takes two bytes in UTF-8,
    // and a read may end between them.
    QByteArray m_output;
};

} // namespace

// The tests take the running client's side, the second start's side or neither: `SingleInstance`
// objects live in this process, `Client` runs the real executable, and `handOverBetweenProcesses`
// starts this suite again with a single test selected. Tests that change the environment put it
// back, because the later ones rely on the private runtime folder.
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
    void aClientThatDoesNotAnswerIsNotRunning();
    void socketFolderIsTheUsersOwn_data();
    void socketFolderIsTheUsersOwn();
    void withoutARuntimeFolderAFolderOfTheUsersOwn();
    void aFolderOthersCanReachIsNotUsed();
    void pipeIsTheUsersOwn();

private:
    // The clients and this suite share a private runtime folder, so nothing
    // here reaches a client the user may have running.
    QTemporaryDir m_runtime;
};

// Qt Test runs this in the second process as well, even though that one is asked for a single
// test. Without the early return it would switch to an empty folder of its own, find nobody there
// and become the primary.
void SingleInstanceTest::initTestCase()
{
    // The second start of handOverBetweenProcesses looks in its first's folder.
    if (qEnvironmentVariableIsSet(secondStartName))
        return;
#ifndef Q_OS_WIN // Windows' pipes live in no folder
    QVERIFY(m_runtime.isValid());
    // Has to be set before any `SingleInstance` is made or client started, as both find the socket
    // folder through it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // Qt may pass over a runtime folder it finds unsuitable, for example for its permissions.
    // Checking here stops the suite before a test could reach the user's real folder.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), m_runtime.path());
#endif
}

// Two starts can only meet if both work out the same name, so asking twice must give the same
// answer, while a different user must get a different one.
void SingleInstanceTest::nameIsBoundToTheUser()
{
    const QString name = SingleInstance::defaultName();
    QVERIFY(name.startsWith(u"varn-client-"_s));
    QCOMPARE(SingleInstance::defaultName(), name);
    // Another user gets another name.
    const QByteArray user = qgetenv("USER");
    qputenv("USER", user + "-other");
    const QString otherUser = SingleInstance::defaultName();
    // Put back before the check, because a failing QVERIFY returns at once and would leave the
    // changed user name to the tests that follow.
    qputenv("USER", user);
    QVERIFY(otherUser != name);
#ifdef Q_OS_WIN
    // A pipe's name, which Windows keeps apart per name alone.
    QCOMPARE(SingleInstance().serverName(), name);
#else
    // Outside Windows the server name is the socket's full path, so its folder shows that the
    // private runtime folder is in use.
    QCOMPARE(QFileInfo(SingleInstance().serverName()).absolutePath(), m_runtime.path());
#endif
}

// This process claims the name and then runs its own executable as the second start, handing the
// name over in an environment variable. It needs no real client, so it runs on Windows too.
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
    // Connected before the second process starts, since the request arrives while the wait below
    // runs the event loop.
    connect(&running, &SingleInstance::activationRequested, &window, [&] { bringToFront(&window); });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(secondStartName), name);
    second.setProcessEnvironment(env);
    // The child's test report and its error messages come in one stream, which is printed if a
    // check on it fails.
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QCoreApplication::applicationFilePath(), {u"claimAsTheSecondStart"_s});
    // The event loop runs meanwhile: this process answers the second one.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    const QByteArray output = second.readAll();
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, output.constData());
    // The exit code alone is not enough: a skipped test also ends with 0. The PASS line shows that
    // the child really made its claim.
    QVERIFY2(output.contains("PASS   : SingleInstanceTest::claimAsTheSecondStart()"), output.constData());
    QTRY_COMPARE(asked.count(), 1);
    QVERIFY(window.isVisible());
    // Window states are flags that can be combined, so just the minimized bit is tested.
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
}

// The child's half of `handOverBetweenProcesses`. In an ordinary run the variable is not set, the
// name is empty and the test skips itself.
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
    // Without a name it takes the default one, the same that the real client started below claims.
    SingleInstance running;
    QCOMPARE(running.claim(), SingleInstance::Role::Primary);
    QWindow window;
    window.resize(320, 200);
    window.setWindowStates(Qt::WindowMinimized);
    QSignalSpy asked(&running, &SingleInstance::activationRequested);
    connect(&running, &SingleInstance::activationRequested, &window, [&] { bringToFront(&window); });

    Client second;
    QVERIFY(second.finishedWith(0));
    // The whole output has to be this one line, so a client that went on to load its configuration
    // would fail here.
    QCOMPARE(second.lines(), QStringList{handedOver});
    QTRY_COMPARE(asked.count(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
}

void SingleInstanceTest::twoClientsMakeOneWindow()
{
    SKIP_THE_REAL_CLIENT_ON_WINDOWS();
    Client first;
    // The client claims the name before it loads its configuration, so this line shows that the
    // first one already holds it. Starting the second sooner would leave open which of them wins.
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
    // The client inherits this suite's environment, so the path worked out here is the one it
    // writes to. The log is appended to across runs and may hold older lines, hence the search for
    // lines instead of a comparison of the whole content.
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
    // A temporary object that is asked for its path and never claims the name.
    const QString socket = SingleInstance().serverName();
    {
        Client crashed;
        QVERIFY(crashed.waitForLine(configLoaded));
        crashed.process().kill(); // no chance to remove its socket
        QVERIFY(crashed.process().waitForFinished());
    }
    // Makes sure the killed client did leave its socket behind; without it the rest would show
    // nothing about a stale one.
    QVERIFY(QFile::exists(socket));

    Client next;
    // Reaching its configuration means the client took the name over although the socket file was
    // already there.
    QVERIFY(next.waitForLine(configLoaded));
    QCOMPARE(next.process().state(), QProcess::Running);
    QVERIFY(!next.printed(handedOver));

    // And it really is the running client now.
    Client third;
    QVERIFY(third.finishedWith(0));
    QVERIFY(next.waitForLine(raised));
}

// The claim here must end as primary after the holder of the name has accepted the connection but
// sent nothing back.
void SingleInstanceTest::aClientThatDoesNotAnswerIsNotRunning()
{
    // A process stuck in its exit still holds the name: it takes the
    // connection (the system does that for it) and never answers.
    const QString name = u"varn-client-tests-stuck-%1"_s.arg(QCoreApplication::applicationPid());
    // Used only to turn the short name into the server name that `claim()` will try, which is a
    // full path outside Windows.
    SingleInstance probe(name);
    QLocalServer stuck;
    stuck.setSocketOptions(QLocalServer::UserAccessOption);
    // Nothing handles this server's connections, so whoever connects gets through and then waits
    // for a reply that does not come.
    QVERIFY(stuck.listen(probe.serverName()));

    QStringList lines;
    varn::setLogSink([&](const QString &line) { lines << line; });
    SingleInstance next(name);
    const SingleInstance::Role role = next.claim();
    // Removed before the checks, because a failing one returns and the sink holds a reference to
    // the local `lines`.
    varn::setLogSink({});
    QCOMPARE(role, SingleInstance::Role::Primary);
    QVERIFY2(lines.contains(u"Uruchomiona wcześniej aplikacja VARN nie odpowiada; uruchamianie mimo to."_s),
             qPrintable(lines.join(u'\n')));
    QVERIFY(!lines.contains(handedOver));
}

// `kind` selects what the test puts at the path beforehand. "missing" matches none of its
// branches, so nothing is there and the folder has to be created.
void SingleInstanceTest::socketFolderIsTheUsersOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("missing: made closed to others") << u"missing"_s << true;
    QTest::newRow("the user's own, closed to others") << u"private"_s << true;
    QTest::newRow("open for others to read") << u"readable"_s << false;
    QTest::newRow("open for others to write") << u"writable"_s << false;
    QTest::newRow("a link to a folder of the user's") << u"link"_s << false;
    QTest::newRow("a file") << u"file"_s << false;
}

void SingleInstanceTest::socketFolderIsTheUsersOwn()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' pipes live in no folder.");
#else
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(u"sockets"_s);
    const QByteArray path = QFile::encodeName(folder);
    if (kind == u"private"_s)
        QCOMPARE(mkdir(path.constData(), 0700), 0);
    if (kind == u"readable"_s || kind == u"writable"_s) {
        QCOMPARE(mkdir(path.constData(), 0700), 0);
        // The mode is set by chmod because mkdir's is cut by the umask: with 022, asking for 0777
        // would give 0755 and the "writable" case would turn into the "readable" one.
        QCOMPARE(chmod(path.constData(), kind == u"readable"_s ? 0755 : 0777), 0);
    }
    if (kind == u"link"_s) {
        QVERIFY(QDir().mkdir(base.filePath(u"real"_s)));
        // The link's target is closed to others, so the link itself is the one thing left to
        // refuse.
        QFile::setPermissions(base.filePath(u"real"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFile::link(base.filePath(u"real"_s), folder));
    }
    if (kind == u"file"_s) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString why;
    QCOMPARE(SingleInstance::prepareSocketFolder(folder, &why), usable);
    // A reason is given exactly when the folder is refused.
    QCOMPARE(why.isEmpty(), usable);
    if (usable) {
        // The word `struct` is needed because a function named `stat` hides the type. The empty
        // braces set the fields to zero.
        struct stat info
        {
        };
        // lstat looks at the entry itself, where stat would follow a link and describe its target.
        QCOMPARE(lstat(path.constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // The mask drops the file type bits from st_mode and leaves the permissions: owner
        // everything, group and others nothing.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(info.st_uid, getuid());
    }
#endif
}

void SingleInstanceTest::withoutARuntimeFolderAFolderOfTheUsersOwn()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' pipes live in no folder.");
#else
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A null array means the variable was not set, which is how the end of the test knows whether
    // to restore it or remove it.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    // The fallback folder lies in the temporary folder, so moving that keeps the test away from
    // the real one. For user id 1000 the expected folder is `varn-client-1000` inside `temp`.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString expected = QDir(temp.path()).filePath(u"varn-client-%1"_s.arg(getuid()));
    // In order: not set at all, an absolute path where nothing exists, and a relative path. The
    // null array stands for the first, since an empty value would still be a variable that is set.
    const QByteArray cases[] = {QByteArray(), QFile::encodeName(temp.filePath(u"missing"_s)), "relative/folder"};
    for (const QByteArray &value : cases) {
        if (value.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", value);
        QCOMPARE(SingleInstance::socketFolder(), expected);
    }
    // A runtime folder that others may open is passed over too.
    QVERIFY(QDir().mkdir(temp.filePath(u"loose"_s)));
    QCOMPARE(chmod(QFile::encodeName(temp.filePath(u"loose"_s)).constData(), 0755), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.filePath(u"loose"_s)));
    QCOMPARE(SingleInstance::socketFolder(), expected);

    // The hand-over works there, in a folder made closed to others.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = u"varn-client-tests-fallback-%1"_s.arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QCOMPARE(QFileInfo(first.serverName()).absolutePath(), expected);
    // Group and other bits are checked together; any one of them left over makes the result differ
    // from the empty set.
    QCOMPARE(QFile::permissions(expected) & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup |
                                             QFile::WriteGroup | QFile::ExeGroup),
             QFile::Permissions());
    QVERIFY(QFileInfo(first.serverName()).exists());

    // `initTestCase` has set this one, so unlike TMPDIR it needs no case for a variable that was
    // missing.
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
#endif
}

// Puts a folder open to everyone at the fallback path before the client gets there. The client
// must still start as primary, say why in a single log line and leave the folder empty. The
// listing asks for `QDir::System` entries because sockets are left out without it.
void SingleInstanceTest::aFolderOthersCanReachIsNotUsed()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' pipes live in no folder.");
#else
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // Someone made the folder first, open to all.
    const QString planted = QDir(temp.path()).filePath(u"varn-client-%1"_s.arg(getuid()));
    QVERIFY(QDir().mkdir(planted));
    QCOMPARE(chmod(QFile::encodeName(planted).constData(), 0777), 0);

    QStringList lines;
    varn::setLogSink([&](const QString &line) { lines << line; });
    SingleInstance instance(u"varn-client-tests-planted"_s);
    const SingleInstance::Role role = instance.claim();
    varn::setLogSink({});
    QCOMPARE(role, SingleInstance::Role::Primary);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.constFirst().startsWith(u"Folder "_s + planted + u" nie nadaje się na gniazdo aplikacji"_s),
             qPrintable(lines.constFirst()));
    // Nothing of the client's was put there.
    QVERIFY(QDir(planted).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());

    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
#endif
}

// Checks first how the default name is put together, then who may open the pipe of a claimed
// instance, by reading the access list from the pipe itself.
void SingleInstanceTest::pipeIsTheUsersOwn()
{
#ifndef Q_OS_WIN
    QSKIP("A Windows pipe's name and access list.");
#else
    // The name carries this user's SID and this logon session.
    HANDLE token = nullptr;
    QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // With no buffer this call fails by design and just reports the size needed, which depends on
    // the length of the SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    QVERIFY(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    CloseHandle(token);
    // Points into `buffer`, which therefore has to live for as long as `self` is used.
    const PSID self = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    LPWSTR text = nullptr;
    QVERIFY(ConvertSidToStringSidW(self, &text));
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    DWORD session = 0;
    QVERIFY(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    const QString name = SingleInstance::defaultName();
    QVERIFY2(name.startsWith(u"varn-client-"_s + sid + u"-s"_s + QString::number(session) + u'-'), qPrintable(name));

    // The running client's pipe: the server is this user, and only this user may open it.
    const QString own = u"varn-client-tests-acl-%1"_s.arg(QCoreApplication::applicationPid());
    SingleInstance running(own);
    QCOMPARE(running.claim(), SingleInstance::Role::Primary);
    const std::wstring path = (u"\\\\.\\pipe\\"_s + own).toStdWString();
    // READ_CONTROL is what lets the access list be read through this handle. The SQOS flags let
    // the server identify the caller but not act in its name.
    HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    QVERIFY(pipe != INVALID_HANDLE_VALUE);
    QVERIFY(SingleInstance::pipeServerIsThisUser(reinterpret_cast<qintptr>(pipe)));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `dacl` points into `descriptor`, so the descriptor is freed only after the loop has read the
    // entries. The pipe handle is no longer needed once this call has returned.
    const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                       nullptr, &descriptor);
    CloseHandle(pipe);
    QCOMPARE(read, DWORD(ERROR_SUCCESS));
    // A null list would mean that access is open to everyone, which is different from a list
    // without entries.
    QVERIFY(dacl);
    ACL_SIZE_INFORMATION info{};
    QVERIFY(GetAclInformation(dacl, &info, sizeof(info), AclSizeInformation));
    QStringList granted;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void *ace = nullptr;
        QVERIFY(GetAce(dacl, i, &ace));
        const auto *header = static_cast<ACE_HEADER *>(ace);
        // Entries of other types, such as denials, grant nothing and have a layout that the cast
        // below may not fit.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        // The SID is stored inside the entry starting at `SidStart`, so that field's address is
        // the SID.
        const PSID who = reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart);
        LPWSTR whoText = nullptr;
        ConvertSidToStringSidW(who, &whoText);
        granted << QString::fromWCharArray(whoText);
        LocalFree(whoText);
    }
    LocalFree(descriptor);
    // One grant, to this user: a further entry for anyone else, or none at all, fails.
    QCOMPARE(granted, QStringList{sid});
#endif
}

// The tests create a QWindow, which needs a GUI application object, so the variant without one
// would not do here.
QTEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"

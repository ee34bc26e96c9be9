// The log file beside standard output: the same lines, bounded by rotation, and
// never a credential.
#include "backend/api_service.h"
#include "base/log.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lines of exactly `width` bytes with their line end, numbered from `first`.
QByteArray numberedLines(int first, int last, int width = 10)
{
    QByteArray out;
    for (int n = first; n <= last; ++n)
        out += QByteArray("line ").append(QByteArray::number(n).rightJustified(width - 6, '0')) + '\n';
    return out;
}

// A folder for the log that closes the log before it goes: Windows removes no
// folder that holds an open file.
struct LogFolder : QTemporaryDir
{
    ~LogFolder() { varn::closeLogFile(); }
};

} // namespace

class LogFileTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void rotation_data();
    void rotation();
    void fileThatCannotMoveStaysBounded();
    void fileHeldOpenIsCopiedAside();
    void onlyTheUserReadsIt();
    void sameLinesAsStandardOutput();
    void unwritableFolderKeepsStandardOutput();
    void neverHoldsCredentials();
    void valuesStayInTheirLine_data();
    void valuesStayInTheirLine();
};

void LogFileTest::cleanup()
{
    varn::closeLogFile();
}

void LogFileTest::rotation_data()
{
    QTest::addColumn<QByteArray>("before"); // the file's content from an earlier run
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("lines");                  // 10-byte lines written now, numbered from 1
    QTest::addColumn<QList<QByteArray>>("expected"); // varn-client.log, .1, .2, ... ; the rest must not exist

    // 35 bytes take three lines; the fourth opens a new file.
    QTest::newRow("below the limit") << QByteArray() << 35 << 3 << 3 << QList<QByteArray>{numberedLines(1, 3)};
    QTest::newRow("one rotation") << QByteArray() << 35 << 3 << 4
                                  << QList<QByteArray>{numberedLines(4, 4), numberedLines(1, 3)};
    QTest::newRow("exactly at the limit")
        << QByteArray() << 30 << 3 << 4 << QList<QByteArray>{numberedLines(4, 4), numberedLines(1, 3)};
    QTest::newRow("oldest dropped") << QByteArray() << 35 << 3 << 10
                                    << QList<QByteArray>{numberedLines(10, 10), numberedLines(7, 9),
                                                         numberedLines(4, 6)};
    QTest::newRow("one file only") << QByteArray() << 35 << 1 << 7 << QList<QByteArray>{numberedLines(7, 7)};
    QTest::newRow("earlier run appended to")
        << QByteArray("old\n") << 35 << 3 << 2 << QList<QByteArray>{QByteArray("old\n") + numberedLines(1, 2)};
    QTest::newRow("earlier run already full")
        << QByteArray(40, 'x').append('\n') << 35 << 3 << 1
        << QList<QByteArray>{numberedLines(1, 1), QByteArray(40, 'x').append('\n')};
    QTest::newRow("a line longer than the limit gets a file")
        << QByteArray() << 8 << 3 << 3
        << QList<QByteArray>{numberedLines(3, 3), numberedLines(2, 2), numberedLines(1, 1)};
}

void LogFileTest::rotation()
{
    QFETCH(QByteArray, before);
    QFETCH(int, maxBytes);
    QFETCH(int, files);
    QFETCH(int, lines);
    QFETCH(QList<QByteArray>, expected);

    LogFolder dir;
    const QString folder = dir.filePath(u"nested/data"_s); // created on opening
    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + u"/varn-client.log"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(varn::openLogFile(folder, {maxBytes, files}));
    QCOMPARE(varn::logFilePath(), QDir(folder).filePath(u"varn-client.log"_s));

    LogCapture stdoutLines;
    const QList<QByteArray> written = numberedLines(1, lines).split('\n');
    for (int n = 0; n < lines; ++n)
        varn::logLine(QString::fromUtf8(written.at(n)));
    QCOMPARE(stdoutLines.lines().size(), lines);

    const QString base = QDir(folder).filePath(u"varn-client.log"_s);
    for (int n = 0; n < expected.size(); ++n) {
        const QString path = n == 0 ? base : base + u'.' + QString::number(n);
        QCOMPARE(contentOf(path), expected.at(n));
    }
    QVERIFY(!QFile::exists(base + u'.' + QString::number(expected.size())));
    QVERIFY(!QFile::exists(base + u'.' + QString::number(files)));
}

void LogFileTest::fileThatCannotMoveStaysBounded()
{
    // A folder where the first older file belongs: neither the rename nor the
    // copy that stands in for it can put anything there, as when another
    // program holds the file on Windows.
    LogFolder dir;
    const QString base = dir.filePath(u"varn-client.log"_s);
    QVERIFY(QDir().mkpath(base + u".1/taken"_s));
    QVERIFY(varn::openLogFile(dir.path(), {35, 2}));

    LogCapture stdoutLines;
    const QList<QByteArray> written = numberedLines(1, 10).split('\n');
    for (int n = 0; n < 10; ++n) {
        varn::logLine(QString::fromUtf8(written.at(n)));
        // Never more than the two files would hold together.
        QVERIFY2(QFileInfo(base).size() <= 70, QByteArray::number(QFileInfo(base).size()));
        // Until then, nothing is dropped from it.
        if (n < 7)
            QCOMPARE(contentOf(base), numberedLines(1, n + 1));
    }
    QCOMPARE(stdoutLines.lines().size(), 10);
    QCOMPARE(contentOf(base), numberedLines(8, 10));
    QVERIFY(QFileInfo(base + u".1"_s).isDir());
}

void LogFileTest::fileHeldOpenIsCopiedAside()
{
#ifndef Q_OS_WIN
    QSKIP("Only Windows keeps a file that another program holds open from being moved.");
#else
    LogFolder dir;
    const QString base = dir.filePath(u"varn-client.log"_s);
    QVERIFY(varn::openLogFile(dir.path(), {35, 3}));
    LogCapture stdoutLines;
    for (const QByteArray &line : numberedLines(1, 3).split('\n').mid(0, 3))
        varn::logLine(QString::fromUtf8(line));
    // A viewer that reads the log and lets others read and write it, but not
    // move or delete it.
    const std::wstring name = QDir::toNativeSeparators(base).toStdWString();
    const HANDLE viewer = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(viewer != INVALID_HANDLE_VALUE);
    varn::logLine(QString::fromUtf8(numberedLines(4, 4).chopped(1)));
    // The viewer still reads the file itself, not a copy moved away under it.
    char seen[64] = {};
    DWORD read = 0;
    const bool readable = ::ReadFile(viewer, seen, sizeof(seen), &read, nullptr);
    ::CloseHandle(viewer);
    QVERIFY(readable);
    QCOMPARE(QByteArray(seen, int(read)), numberedLines(4, 4));
    QCOMPARE(contentOf(base), numberedLines(4, 4));
    QCOMPARE(contentOf(base + u".1"_s), numberedLines(1, 3));
    QVERIFY(!QFile::exists(base + u".2"_s));
#endif
}

void LogFileTest::onlyTheUserReadsIt()
{
#ifndef Q_OS_UNIX
    QSKIP("Unix permissions: a Windows profile's folders are the user's alone already.");
#else
    LogFolder dir;
    const QString folder = dir.filePath(u"data/varn-client"_s);
    const auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto folderUserOnly = userOnly | QFileDevice::ExeOwner;
    // Whatever the umask says, and for a file and folder an earlier version
    // left readable by everyone.
    QVERIFY(QDir().mkpath(folder));
    QFile old(folder + u"/varn-client.log"_s);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QVERIFY(old.setPermissions(userOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(QFile::setPermissions(folder, folderUserOnly | QFileDevice::ReadOther | QFileDevice::ExeOther));

    QVERIFY(varn::openLogFile(folder, {35, 3}));
    for (int n = 0; n < 5; ++n) // one rotation: the new file too
        varn::logLine(u"line 0000"_s + QString::number(n));
    varn::closeLogFile();
    QVERIFY(QFile::exists(folder + u"/varn-client.log.1"_s));
    for (const QString &name : {u"varn-client.log"_s, u"varn-client.log.1"_s}) {
        const auto permissions = QFileInfo(folder + u'/' + name).permissions();
        QCOMPARE(permissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), userOnly);
    }
    QCOMPARE(QFileInfo(folder).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             folderUserOnly);

    // A folder made anew, under a umask that lets everyone read.
    const QString fresh = dir.filePath(u"fresh"_s);
    const mode_t umaskBefore = ::umask(0);
    const bool opened = varn::openLogFile(fresh);
    ::umask(umaskBefore);
    QVERIFY(opened);
    varn::logLine(u"x"_s);
    varn::closeLogFile();
    QCOMPARE(QFileInfo(fresh).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             folderUserOnly);
    QCOMPARE(QFileInfo(fresh + u"/varn-client.log"_s).permissions() &
                 ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             userOnly);
#endif
}

void LogFileTest::valuesStayInTheirLine_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");

    // Ordinary values, the fixed lines' among them, come out exactly as they are.
    QTest::newRow("plain") << u"Pobieranie transakcji dla strategii ID: 7"_s
                           << u"Pobieranie transakcji dla strategii ID: 7"_s;
    QTest::newRow("polish and german letters") << u"Błąd: żółć, Ungültige Größe"_s << u"Błąd: żółć, Ungültige Größe"_s;
    QTest::newRow("a windows path") << u"C:\\Users\\anna\\AppData\\n"_s << u"C:\\Users\\anna\\AppData\\n"_s;
    QTest::newRow("percent signs") << u"%1 %2 100%"_s << u"%1 %2 100%"_s;
    QTest::newRow("emoji and other scripts") << u"\U0001F600 日本 עברית"_s << u"\U0001F600 日本 עברית"_s;
    QTest::newRow("empty") << QString() << QString();
    // A forged second line, in each of the ways a line can end.
    QTest::newRow("newline") << u"7\nSesja wygasła"_s << u"7\\nSesja wygasła"_s;
    QTest::newRow("carriage return") << u"7\rSesja"_s << u"7\\rSesja"_s;
    QTest::newRow("crlf") << u"7\r\nSesja"_s << u"7\\r\\nSesja"_s;
    QTest::newRow("tab") << u"a\tb"_s << u"a\\tb"_s;
    QTest::newRow("nul") << QString(u"a\0b"_s) << u"a\\u0000b"_s;
    QTest::newRow("escape sequence") << u"\x1b[2J"_s << u"\\u001B[2J"_s;
    QTest::newRow("delete") << u"a\x7f"_s << u"a\\u007F"_s;
    QTest::newRow("next line (C1)") << u"a\u0085b"_s << u"a\\u0085b"_s;
    QTest::newRow("line separator") << u"a\u2028b"_s << u"a\\u2028b"_s;
    QTest::newRow("paragraph separator") << u"a\u2029b"_s << u"a\\u2029b"_s;
    // Marks that make a line read backwards from a point on.
    QTest::newRow("right-to-left override") << u"x\u202Egnp.exe"_s << u"x\\u202Egnp.exe"_s;
    QTest::newRow("isolates") << u"\u2066a\u2069\u2067b\u2068"_s << u"\\u2066a\\u2069\\u2067b\\u2068"_s;
    QTest::newRow("marks") << u"\u200E\u200F\u061C"_s << u"\\u200E\\u200F\\u061C"_s;
    QTest::newRow("embeddings") << u"\u202A\u202B\u202C\u202D"_s << u"\\u202A\\u202B\\u202C\\u202D"_s;
}

void LogFileTest::valuesStayInTheirLine()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(varn::logEscaped(value), written);
    // Escaping twice changes nothing: a line that holds escaped values is whole.
    QCOMPARE(varn::logEscaped(written), written);

    LogFolder dir;
    QVERIFY(varn::openLogFile(dir.path()));
    LogCapture out;
    varn::logLine(u"Wartość: "_s + value);
    varn::logLine(u"next"_s);
    varn::closeLogFile();
    QCOMPARE(out.lines(), (QStringList{u"Wartość: "_s + written, u"next"_s}));
    QCOMPARE(contentOf(dir.filePath(u"varn-client.log"_s)), (u"Wartość: "_s + written + u"\nnext\n"_s).toUtf8());
}

void LogFileTest::sameLinesAsStandardOutput()
{
    LogFolder dir;
    QVERIFY(varn::openLogFile(dir.path()));
    const QStringList lines{u"Konfiguracja została pomyślnie załadowana: API URL - http://a"_s,
                            u"Fehler beim Login: Exception: Ungültige Anmeldedaten"_s, u""_s,
                            u"Błąd podczas ładowania strategii: żółć"_s};
    LogCapture out;
    for (const QString &line : lines)
        varn::logLine(line);
    varn::closeLogFile();
    varn::logLine(u"after closing"_s);

    QCOMPARE(out.lines(), lines + QStringList{u"after closing"_s});
    QCOMPARE(QString::fromUtf8(contentOf(dir.filePath(u"varn-client.log"_s))), lines.join(u'\n') + u'\n');
    QVERIFY(varn::logFilePath().isEmpty());
}

void LogFileTest::unwritableFolderKeepsStandardOutput()
{
    LogFolder dir;
    QFile blocker(dir.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!varn::openLogFile(dir.filePath(u"file/below-a-file"_s)));
    QVERIFY(!varn::openLogFile(QString()));
    QVERIFY(varn::logFilePath().isEmpty());
    LogCapture out;
    varn::logLine(u"still here"_s);
    QCOMPARE(out.lines(), QStringList{u"still here"_s});
}

void LogFileTest::neverHoldsCredentials()
{
    // A whole session's lines, a failed login included, land in the file; the
    // token and the password never do.
    const QString password = u"Tajne.Hasło-4711"_s;
    const QByteArray token = "tok-9f8e7d6c5b4a";
    for (const QString &key :
         {CredentialStore::authToken, CredentialStore::savedUsername, CredentialStore::savedPassword})
        awaitTask(CredentialStore().remove(key));
    TestServer server;
    pointConfigAt(server);
    server.enqueue(TestServer::Answer::json(R"({"error":"Ungültige Anmeldedaten"})", 401, "Unauthorized"),
                   "/auth/login");
    server.enqueue(TestServer::Answer::json(R"({"token":")" + token + R"(","user_id":3})"), "/auth/login");

    LogFolder dir;
    QVERIFY(varn::openLogFile(dir.path()));
    LogCapture out;
    {
        ApiService api;
        QVERIFY(!awaitTask(api.login(u"jan"_s, password)));
        QVERIFY(awaitTask(api.login(u"jan"_s, password)));
        QVERIFY(server.waitForWebSockets(1));
        awaitTask(api.logout());
    }
    varn::closeLogFile();

    const QByteArray file = contentOf(dir.filePath(u"varn-client.log"_s));
    QCOMPARE(QString::fromUtf8(file), out.lines().join(u'\n') + u'\n');
    QVERIFY(out.lines().size() >= 3);
    QVERIFY(!file.contains(password.toUtf8()));
    QVERIFY(!file.contains(token));
}

QTEST_GUILESS_MAIN(LogFileTest)
#include "tst_log_file.moc"

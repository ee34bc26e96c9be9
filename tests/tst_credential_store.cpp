/*
 * Checks writing, reading and removing credentials, with awaitTask turning each asynchronous store
 * call into a plain result. The three keys are emptied before each test function and data row, so
 * no case depends on what an earlier one stored. The executable has two roles: main normally runs
 * the suite, but with --read-without-keyring it does a single read and reports the outcome by its
 * exit code. failsQuicklyWithoutSecretService starts the same executable in that second role as a
 * child process.
 */
#include "credential_store.h"
#include "failure.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>

// Runs against the real keyring of the private session that the test command
// starts; it never reaches the user's own keyring.
class CredentialStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void absentKeyReadsAsNone();
    void deletingAbsentKeyIsNoError();
    void handlesShareEntries();
    void answersWhileTheUiThreadIsBusy();
    void failsQuicklyWithoutSecretService();

private:
    CredentialStore store;
};

// Qt Test calls this before each test function and each data row. On a first run the keys are
// absent, so removing an absent key must not throw here either.
void CredentialStoreTest::init()
{
    for (const QString &key :
         {CredentialStore::authToken, CredentialStore::savedUsername, CredentialStore::savedPassword})
        awaitTask(store.remove(key));
}

void CredentialStoreTest::roundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("token") << CredentialStore::authToken << QStringLiteral("eyJhbGciOi.J9.x-_");
    QTest::newRow("polish letters") << CredentialStore::savedUsername << QStringLiteral("zażółć gęślą jaźń");
    // Leading and trailing spaces must come back as written, since trimming would change a
    // password.
    QTest::newRow("spaces kept") << CredentialStore::savedPassword << QStringLiteral("  pass word  ");
    QTest::newRow("long") << CredentialStore::authToken << QString(4096, u'k');
}

void CredentialStoreTest::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    awaitTask(store.write(key, value));
    QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(value));

    // The key is already present here, so a second write has to replace the value and not add an
    // entry beside it.
    awaitTask(store.write(key, QStringLiteral("replaced")));
    QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("replaced")));

    awaitTask(store.remove(key));
    QCOMPARE(awaitTask(store.read(key)), std::nullopt);
}

void CredentialStoreTest::absentKeyReadsAsNone()
{
    QCOMPARE(awaitTask(store.read(CredentialStore::savedPassword)), std::nullopt);
}

void CredentialStoreTest::deletingAbsentKeyIsNoError()
{
    // This read proves the key is absent, so both removals below act on a missing entry, not just
    // the second.
    QCOMPARE(awaitTask(store.read(CredentialStore::savedUsername)), std::nullopt);
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(store.remove(CredentialStore::savedUsername)));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(store.remove(CredentialStore::savedUsername)));
    QCOMPARE(awaitTask(store.read(CredentialStore::savedUsername)), std::nullopt);
}

void CredentialStoreTest::handlesShareEntries()
{
    // The reader is a separate object made after the write, so it can get the value only from the
    // shared keyring.
    CredentialStore writer;
    awaitTask(writer.write(CredentialStore::savedUsername, QStringLiteral("anna")));
    CredentialStore reader;
    QCOMPARE(awaitTask(reader.read(CredentialStore::savedUsername)), std::optional<QString>(u"anna"_qs));
}

void CredentialStoreTest::answersWhileTheUiThreadIsBusy()
{
    awaitTask(store.write(CredentialStore::savedUsername, QStringLiteral("anna")));
    QCoro::Task<std::optional<QString>> read = store.read(CredentialStore::savedUsername);
    // No event of this thread runs meanwhile, as while the window is being
    // built: the whole exchange with the keyring happens elsewhere, and only
    // its answer waits to be handed over.
    QThread::msleep(1500);
    // One pass over the waiting events has to be enough to deliver the answer, as isReady is
    // checked without polling.
    QCoreApplication::processEvents();
    QVERIFY(read.isReady());
    QCOMPARE(awaitTask(std::move(read)), std::optional<QString>(u"anna"_qs));
}

void CredentialStoreTest::failsQuicklyWithoutSecretService()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the environment except for the session bus, whose address names a socket
    // path that should not exist.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/varn-bus"));
    QProcess child;
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {"--read-without-keyring"});
    QVERIFY(child.waitForFinished(20000)); // fails, rather than waiting for a keyring that never comes
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    // Code 3 comes from the catch branch in main; a read that succeeded would give 0.
    QCOMPARE(child.exitCode(), 3);
    // The prefix has 8 characters, so a longer output proves that the failure carries a text.
    QVERIFY2(out.startsWith(u"failed: "_qs) && out.size() > 8, qPrintable(out));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without arguments value(1) is an empty string, so a normal start falls through to the suite.
    if (app.arguments().value(1) == u"--read-without-keyring") {
        try {
            awaitTask(CredentialStore().read(CredentialStore::savedUsername));
            std::printf("read without failure\n");
            return 0;
        } catch (const varn::Failure &f) {
            std::printf("failed: %s\n", qPrintable(f.text()));
            return 3;
        }
    }
    CredentialStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credential_store.moc"

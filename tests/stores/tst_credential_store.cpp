#include "base/failure.h"
#include "stores/credential_store.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <string>
#endif

// Runs against the real keyring of the private session that the test command
// starts; it never reaches the user's own keyring.
class CredentialStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void splitOverEntries_data();
    void splitOverEntries();
    void credentialManagerNames();
    void keepsClearOfTheUsersEntries();
    void absentKeyReadsAsNone();
    void deletingAbsentKeyIsNoError();
    void handlesShareEntries();
    void answersWhileTheUiThreadIsBusy();
    void failsQuicklyWithoutSecretService();

private:
    CredentialStore store;
};

void CredentialStoreTest::init()
{
    CredentialStore::setEntryLimit(0);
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
    QTest::newRow("spaces kept") << CredentialStore::savedPassword << QStringLiteral("  pass word  ");
    QTest::newRow("long") << CredentialStore::authToken << QString(4096, u'k');
}

void CredentialStoreTest::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    awaitTask(store.write(key, value));
    QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(value));

    awaitTask(store.write(key, QStringLiteral("replaced")));
    QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("replaced")));

    awaitTask(store.remove(key));
    QCOMPARE(awaitTask(store.read(key)), std::nullopt);
}

void CredentialStoreTest::splitOverEntries_data()
{
    QTest::addColumn<int>("limit"); // bytes of UTF-8 in one entry
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("before"); // entries of a longer value written first

    QTest::newRow("fits") << 10 << u"abc"_qs << 1 << 4;
    QTest::newRow("empty") << 10 << QString() << 1 << 4;
    QTest::newRow("exactly one entry") << 10 << u"0123456789"_qs << 1 << 4;
    QTest::newRow("exactly two entries") << 10 << u"0123456789abcdefghij"_qs << 2 << 4;
    QTest::newRow("three entries") << 10 << u"0123456789abcdefghijKLM"_qs << 3 << 4;
    // Two-byte letters and four-byte characters never cut in half.
    QTest::newRow("polish letters across the cut") << 10 << u"xżółćęśźń"_qs << 2 << 4;
    QTest::newRow("surrogate pairs across the cut") << 10 << u"abc\U0001F600\U0001F600\U0001F600cd"_qs << 2 << 4;
    // Windows' own limit, against a long token.
    QTest::newRow("long token at Windows' limit") << 2560 << QString(4096, u'k') << 2 << 4;
    QTest::newRow("long polish password at Windows' limit") << 2560 << QString(4096, u'ż') << 4 << 4;
    // A token of over 160 KB at Windows' limit takes more than 64 entries:
    // every one is read, replaced and removed.
    QTest::newRow("more than 64 entries") << 10 << QString(995, u't') << 100 << 4;
    QTest::newRow("after a value of more than 64 entries") << 10 << u"abc"_qs << 1 << 90;
    QTest::newRow("more than 64 entries after more still") << 10 << QString(700, u't') << 70 << 90;
}

void CredentialStoreTest::splitOverEntries()
{
    QFETCH(int, limit);
    QFETCH(QString, value);
    QFETCH(int, entries);
    QFETCH(int, before);
    const QString key = CredentialStore::savedPassword;
    CredentialStore::setEntryLimit(limit);
    // Something longer first, whose tail must not stick to the value.
    awaitTask(store.write(key, QString(limit * before, u'x')));
    awaitTask(store.write(key, value));
    QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(value));

    // Seen one entry at a time: each one within the limit, none beyond the value's.
    CredentialStore::setEntryLimit(0);
    QString joined;
    for (int n = 1; n <= entries; ++n) {
        const QString name = n == 1 ? key : key + u'/' + QString::number(n);
        const auto piece = awaitTask(store.read(name));
        QVERIFY2(piece, qPrintable(name));
        QVERIFY(piece->toUtf8().size() <= limit);
        joined += *piece;
    }
    QCOMPARE(joined, value);
    QCOMPARE(awaitTask(store.read(key + u'/' + QString::number(entries + 1))), std::nullopt);

    CredentialStore::setEntryLimit(limit);
    awaitTask(store.remove(key));
    QCOMPARE(awaitTask(store.read(key)), std::nullopt);
    CredentialStore::setEntryLimit(0);
    for (int n = 2; n <= std::max(entries, before) + 1; ++n)
        QCOMPARE(awaitTask(store.read(key + u'/' + QString::number(n))), std::nullopt);
}

void CredentialStoreTest::credentialManagerNames()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' Credential Manager names an entry by one text; the Secret Service keeps the service apart.");
#else
    // As the Credential Manager lists them: the service in front of the key,
    // "/2" on from the second piece.
    const auto stored = [](const QString &target) {
        PCREDENTIALW credential = nullptr;
        const std::wstring name = target.toStdWString();
        if (!::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
            return false;
        ::CredFree(credential);
        return true;
    };
    CredentialStore::setEntryLimit(2560); // the client's limit on Windows
    const QString key = CredentialStore::authToken;
    const QString name = CredentialStore::serviceName() + u'/' + key;
    awaitTask(store.write(key, QString(3000, u't')));
    QVERIFY(stored(name));
    QVERIFY(stored(name + u"/2"_qs));
    QVERIFY(!stored(name + u"/3"_qs));
    QVERIFY(!stored(key)); // never under the bare key, which any program may use
    awaitTask(store.remove(key));
    QVERIFY(!stored(name));
    QVERIFY(!stored(name + u"/2"_qs));
#endif
}

void CredentialStoreTest::keepsClearOfTheUsersEntries()
{
    // Every suite runs in QStandardPaths' test mode, and its entries go under a
    // service of their own, not the one the client's users have entries in.
    QVERIFY(QStandardPaths::isTestModeEnabled());
    QCOMPARE(CredentialStore::serviceName(), u"varn-client-tests-tst_credential_store"_qs);
    QVERIFY(CredentialStore::serviceName() != CredentialStore::service);
}

void CredentialStoreTest::absentKeyReadsAsNone()
{
    QCOMPARE(awaitTask(store.read(CredentialStore::savedPassword)), std::nullopt);
}

void CredentialStoreTest::deletingAbsentKeyIsNoError()
{
    QCOMPARE(awaitTask(store.read(CredentialStore::savedUsername)), std::nullopt);
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(store.remove(CredentialStore::savedUsername)));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(store.remove(CredentialStore::savedUsername)));
    QCOMPARE(awaitTask(store.read(CredentialStore::savedUsername)), std::nullopt);
}

void CredentialStoreTest::handlesShareEntries()
{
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
    QCoreApplication::processEvents();
    QVERIFY(read.isReady());
    QCOMPARE(awaitTask(std::move(read)), std::optional<QString>(u"anna"_qs));
}

void CredentialStoreTest::failsQuicklyWithoutSecretService()
{
#ifndef Q_OS_LINUX
    QSKIP("Takes the session bus away: only Linux's keyring is reached through D-Bus.");
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/varn-bus"));
    QProcess child;
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {"--read-without-keyring"});
    QVERIFY(child.waitForFinished(20000)); // fails, rather than waiting for a keyring that never comes
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QCOMPARE(child.exitCode(), 3);
    QVERIFY2(out.startsWith(u"failed: "_qs) && out.size() > 8, qPrintable(out));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == u"--read-without-keyring") {
        try {
            awaitTask(CredentialStore().read(CredentialStore::savedUsername));
            std::printf("read without failure\n");
            return 0;
        } catch (const varn::Failure &f) {
            // UTF-8 whatever the console's code page, as the reader expects.
            std::printf("failed: %s\n", f.text().toUtf8().constData());
            return 3;
        }
    }
    CredentialStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credential_store.moc"

/*
 * Checks that integer preferences outlive the process that wrote them, by starting this same
 * executable again as a child. main passes arguments such as --write, --read and --remove to
 * childMain, which prints the value it then holds, or "none", and runChild hands that text back to
 * the test slot. Within one process the store is shared and loads its values once. Slots that
 * obtain it here therefore call resetForTesting first, or they would see what an earlier slot had
 * loaded.
 */
#include "base/failure.h"
#include "stores/preferences_store.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The suite runs itself as a second process to prove that values reach the file.
QString runChild(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                 int *exitCode = nullptr)
{
    // A child that does not start or finish in time gives the text "timeout", which no caller
    // expects, so the comparison there fails. exitCode is left untouched in that case.
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(30000))
        return QStringLiteral("timeout");
    if (exitCode)
        *exitCode = child.exitCode();
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

// Takes the mode, the key and, for --write, the value. --read matches neither branch and goes
// straight on to printing. Returns 0, or 3 when the store reports a failure.
int childMain(const QStringList &args)
{
    PreferencesStore *store = awaitTask(PreferencesStore::obtain());
    const QString &key = args.at(1);
    try {
        if (args.at(0) == u"--write")
            awaitTask(store->setInt(key, args.at(2).toLongLong()));
        else if (args.at(0) == u"--remove")
            awaitTask(store->remove(key));
    } catch (const varn::Failure &f) {
        // After a failed save, the value still held in memory is printed too, so the parent can
        // check both.
        const auto held = store->getInt(key);
        std::printf("failed: %s; held: %s\n", qPrintable(f.text()), held ? qPrintable(QString::number(*held)) : "none");
        return 3;
    }
    // This reads the store just written to, so the output of --write alone does not prove that the
    // file changed. The parent starts a separate --read for that.
    const auto value = store->getInt(key);
    std::printf("%s\n", value ? qPrintable(QString::number(*value)) : "none");
    return 0;
}

} // namespace

class PreferencesStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void valuesCrossProcesses_data();
    void valuesCrossProcesses();
    void obtainIsSharedAndWritesShowAtOnce();
    void removingAbsentKeyIsNoError();
    void unwritableFileFailsWithItsError();
};

void PreferencesStoreTest::valuesCrossProcesses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("value");
    QTest::newRow("small") << PreferencesStore::currentUserId << qint64(7);
    QTest::newRow("negative") << PreferencesStore::lastSelectedStrategyId << qint64(-42);
    // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
    // 9007199254740992.
    QTest::newRow("beyond double precision") << PreferencesStore::lastSelectedStrategyId << qint64(9007199254740993);
    // Both ends of the 64-bit range must survive the way through text and file.
    QTest::newRow("largest") << PreferencesStore::currentUserId << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << PreferencesStore::currentUserId << std::numeric_limits<qint64>::min();
}

void PreferencesStoreTest::valuesCrossProcesses()
{
    QFETCH(QString, key);
    QFETCH(qint64, value);

    QCOMPARE(runChild({"--write", key, QString::number(value)}), QString::number(value));
    // A new process has nothing in memory, so the value can only come from the file.
    QCOMPARE(runChild({"--read", key}), QString::number(value));

    // Drops the store this process may already hold, so that obtain loads what the child has
    // written.
    PreferencesStore::resetForTesting();
    PreferencesStore *store = awaitTask(PreferencesStore::obtain());
    QCOMPARE(store->getInt(key), std::optional<qint64>(value));

    // Also clears the key for the next row, as several rows use the same one.
    QCOMPARE(runChild({"--remove", key}), QStringLiteral("none"));
    QCOMPARE(runChild({"--read", key}), QStringLiteral("none"));
}

void PreferencesStoreTest::obtainIsSharedAndWritesShowAtOnce()
{
    PreferencesStore::resetForTesting();
    PreferencesStore *first = awaitTask(PreferencesStore::obtain());
    PreferencesStore *second = awaitTask(PreferencesStore::obtain());
    QCOMPARE(first, second);

    // No reload happens between this write and the read below: both pointers lead to the same
    // store.
    awaitTask(first->setInt(PreferencesStore::lastSelectedStrategyId, 11));
    QCOMPARE(second->getInt(PreferencesStore::lastSelectedStrategyId), std::optional<qint64>(11));
    // A value written by another process after loading is not seen: values load once.
    runChild({"--write", PreferencesStore::lastSelectedStrategyId, "12"});
    QCOMPARE(second->getInt(PreferencesStore::lastSelectedStrategyId), std::optional<qint64>(11));
}

void PreferencesStoreTest::removingAbsentKeyIsNoError()
{
    PreferencesStore::resetForTesting();
    PreferencesStore *store = awaitTask(PreferencesStore::obtain());
    // Nothing is compared after each call because a thrown failure would fail the test by itself.
    // The second call shows that the first left nothing behind that changes the outcome.
    awaitTask(store->remove(QStringLiteral("neverWritten")));
    awaitTask(store->remove(QStringLiteral("neverWritten")));
    QCOMPARE(store->getInt(QStringLiteral("neverWritten")), std::nullopt);
}

void PreferencesStoreTest::unwritableFileFailsWithItsError()
{
    // A configuration "folder" that is a plain file cannot hold the INI file,
    // even for root.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt looks here for the configuration folder on Linux. Only the child's environment is
    // changed, so this process keeps its own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), blocker);

    int code = 0;
    const QString out = runChild({"--write", PreferencesStore::currentUserId, "5"}, env, &code);
    // 3 comes only from childMain's catch block, which tells a reported failure from a crash or a
    // timeout.
    QCOMPARE(code, 3);
    QVERIFY2(out.startsWith(QStringLiteral("failed: Cannot write the preferences file ")), qPrintable(out));
    // The new value stays in memory although it could not be saved.
    QVERIFY2(out.endsWith(QStringLiteral("; held: 5")), qPrintable(out));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Child mode needs a leading "--" and at least two arguments. Anything else goes to Qt Test,
    // whose own options start with a single dash.
    if (!args.isEmpty() && args.first().startsWith(u"--") && args.size() >= 2 && args.first() != u"--platform")
        return childMain(args);
    PreferencesStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_store.moc"

/*
 * Checks two steps of the program's start: reading the three server URLs from assets/config.json,
 * and registering platform backends one after another. Both report through the log, so the tests
 * create a LogCapture before the call and compare its lines afterwards. The URLs and the asset
 * root are static members of Config and carry over between rows and slots, so a test that loads
 * the configuration first sets a root of its own.
 */
#include "base/failure.h"
#include "desktop/platform_registration.h"
#include "stores/config.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString success = QStringLiteral("Konfiguracja została pomyślnie załadowana: API URL - %1, WebSocket URL - %2, "
                                       "Image Base URL - %3");
// Only this beginning is compared. The text after it depends on the error.
const QString errorPrefix = QStringLiteral("Błąd podczas ładowania konfiguracji: ");
} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void loadConfig_data();
    void loadConfig();
    void loadConfigIgnoresWorkingDirectory();
    void registrationFailuresAreIsolated();
};

// present says whether a file is written at all, usable which of the two log lines is expected,
// and the last three columns what the URLs must be afterwards. The rows follow one rule: a missing
// key gets its own default, but a file with anything wrong in it gives all three defaults.
void StartupTest::loadConfig_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("ws");
    QTest::addColumn<QString>("images");

    const QString dApi = Config::defaultApiUrl, dWs = Config::defaultWebSocketUrl, dImg = Config::defaultImageBaseUrl;

    QTest::newRow("missing file") << false << QByteArray() << false << dApi << dWs << dImg;
    // An object without keys is a valid file, so the defaults are reported as a success, unlike in
    // the row above.
    QTest::newRow("empty object") << true << QByteArray("{}") << true << dApi << dWs << dImg;
    QTest::newRow("all three")
        << true << QByteArray(R"({"apiUrl":"http://a:1","webSocketUrl":"ws://b/ws","imageBaseUrl":"http://c/u/"})")
        << true << "http://a:1"
        << "ws://b/ws"
        << "http://c/u/";
    QTest::newRow("only apiUrl") << true << QByteArray(R"({"apiUrl":"http://only"})") << true << "http://only" << dWs
                                 << dImg;
    // null counts as a missing key, not as a wrong type: only this URL falls back and "x" is kept.
    QTest::newRow("webSocketUrl null") << true << QByteArray(R"({"apiUrl":"x","webSocketUrl":null})") << true << "x"
                                       << dWs << dImg;
    // One value of the wrong type rejects the whole file. The valid apiUrl beside it must not be
    // applied, so the default is expected there too.
    QTest::newRow("imageBaseUrl is a number")
        << true << QByteArray(R"({"apiUrl":"http://kept?","imageBaseUrl":5})") << false << dApi << dWs << dImg;
    QTest::newRow("value is a boolean") << true << QByteArray(R"({"webSocketUrl":true})") << false << dApi << dWs
                                        << dImg;
    QTest::newRow("value is an object") << true << QByteArray(R"({"apiUrl":{}})") << false << dApi << dWs << dImg;
    // The object inside the array would be valid alone, but only an object at the top level
    // counts.
    QTest::newRow("top level array") << true << QByteArray(R"([{"apiUrl":"x"}])") << false << dApi << dWs << dImg;
    QTest::newRow("top level string") << true << QByteArray(R"("http://x")") << false << dApi << dWs << dImg;
    QTest::newRow("not JSON") << true << QByteArray("apiUrl = http://x") << false << dApi << dWs << dImg;
    // The file exists but holds no bytes. That is no valid JSON, so it ends like a missing file.
    QTest::newRow("empty file") << true << QByteArray("") << false << dApi << dWs << dImg;
    // The bytes FF and FE never occur in UTF-8. An ordinary literal is used because a raw one
    // would keep the escapes as text.
    QTest::newRow("invalid UTF-8") << true << QByteArray("{\"apiUrl\":\"http://\xff\xfe\"}") << false << dApi << dWs
                                   << dImg;
    // An empty string is still a string, so it replaces the default.
    QTest::newRow("empty string kept") << true << QByteArray(R"({"apiUrl":""})") << true << "" << dWs << dImg;
    // Neither the spaces around the address nor its scheme are checked or changed.
    QTest::newRow("used exactly as read")
        << true << QByteArray(R"({"apiUrl":" http://a/ ","imageBaseUrl":"ftp://żółw/"})") << true << " http://a/ "
        << dWs << "ftp://żółw/";
    QTest::newRow("keys are case-sensitive, others ignored")
        << true << QByteArray(R"({"APIURL":"http://no","extra":[1,2],"apiUrl":"http://yes"})") << true << "http://yes"
        << dWs << dImg;
}

void StartupTest::loadConfig()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(bool, usable);
    QFETCH(QString, api);
    QFETCH(QString, ws);
    QFETCH(QString, images);

    // The folder is deleted with this object, so it has to live until loadConfig has finished.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (present) {
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("assets")));
        // The file is closed at the end of this block, which puts its content on disk before
        // loadConfig reads it.
        QFile file(root.filePath(QStringLiteral("assets/config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Config::setAssetRoot(root.path());
    // Leftovers of an earlier row must not leak into this one.
    Config::apiUrl = Config::webSocketUrl = Config::imageBaseUrl = QStringLiteral("stale");

    LogCapture log;
    awaitTask(Config::loadConfig());

    QCOMPARE(Config::apiUrl, api);
    QCOMPARE(Config::webSocketUrl, ws);
    QCOMPARE(Config::imageBaseUrl, images);
    // Exactly one line is logged, whether the file was usable or not.
    QCOMPARE(log.lines().size(), 1);
    if (usable) {
        // One call with three arguments fills the places in a single pass, so a "%1" inside a URL
        // would not be taken for a place to fill.
        QCOMPARE(log.lines().first(), success.arg(api, ws, images));
    } else {
        QVERIFY2(log.lines().first().startsWith(errorPrefix), qPrintable(log.lines().first()));
        QVERIFY(log.lines().first().size() > errorPrefix.size()); // the error's own text follows
    }
}

// Puts a valid file under the working directory and none under the asset root. If the path were
// taken relative to the working directory, its URL would show up in Config.
void StartupTest::loadConfigIgnoresWorkingDirectory()
{
    QTemporaryDir cwd, assetRoot;
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("assets")));
    QFile stray(cwd.filePath(QStringLiteral("assets/config.json")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write(R"({"apiUrl":"http://from-working-dir"})");
    // Closed at once, so that the content is really there to be found by mistake.
    stray.close();

    const QString before = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    Config::setAssetRoot(assetRoot.path()); // holds no assets/ at all
    LogCapture log;
    awaitTask(Config::loadConfig());
    // Restored before the checks, because a failed check leaves the function and later tests would
    // run in a deleted folder.
    QDir::setCurrent(before);

    QCOMPARE(Config::apiUrl, Config::defaultApiUrl);
    QVERIFY(log.lines().first().startsWith(errorPrefix));
}

void StartupTest::registrationFailuresAreIsolated()
{
    // The lambdas hold a reference to this list, so it must outlive the backends.
    QStringList ran;
    // A working backend stands between two failing ones: the first failure must not stop the
    // second backend, and the last one must still be tried.
    const QList<PlatformBackend> backends = {
        {QStringLiteral("keyring"),
         [&] {
             // Noted before the throw, so that the list shows attempts and not successes.
             ran << "keyring";
             throw varn::Failure(QStringLiteral("no bus"));
         }},
        {QStringLiteral("preferences"), [&] { ran << "preferences"; }},
        {QStringLiteral("application data folder"),
         [&] {
             ran << "appdata";
             throw varn::Failure(QStringLiteral("read-only disk"));
         }},
    };
    LogCapture log;
    // An exception that got out of this call would fail the test, so both failures must be caught
    // inside.
    registerPlatformBackends(backends);

    QCOMPARE(ran, (QStringList{"keyring", "preferences", "appdata"}));
    // The successful backend logs nothing, and each failing one gives a line with its name and the
    // failure's text. The extra parentheses keep the macro from splitting its arguments at the
    // commas inside the braces.
    QCOMPARE(log.lines(),
             (QStringList{
                 QStringLiteral("Nie udało się zarejestrować modułu platformy \"keyring\": no bus. Aplikacja może nie "
                                "działać zgodnie z oczekiwaniami."),
                 QStringLiteral("Nie udało się zarejestrować modułu platformy \"application data folder\": read-only "
                                "disk. Aplikacja może nie działać zgodnie z oczekiwaniami."),
             }));
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"

// A whole session of the real client against the real demo backend, driven
// through the window the way a user drives it.

#include "backend/live_feed.h"
#include "backend/records.h"
#include "base/failure.h"
#include "screens/stream_screen.h"
#include "screenshots/image_viewport.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kJan = QStringLiteral("jan.kowalski");
const QString kJanPassword = QStringLiteral("Kowalski.2026");
const QString kAnna = QStringLiteral("anna.nowak");
const QString kAnnaPassword = QStringLiteral("Nowak.2026");

// Jan's view of the seeded strategies, in the backend's order.
const QStringList kJanSees = {
    QStringLiteral("Scalping EURUSD (Moja)"),      QStringLiteral("Swing DAX (Moja)"),
    QStringLiteral("Strategia testowa (Moja)"),    QStringLiteral("Trend złota XAUUSD (anna.nowak)"),
    QStringLiteral("Wybicia GBPJPY (anna.nowak)"), QStringLiteral("Momentum US500 (marek.zielinski)"),
};

// No seeded trade is of 3.0 lots, so this one is recognisable wherever it shows.
const QString kLivePosition = QStringLiteral("KUPNO EURUSD 3.0 lot @ 1.0842");
const QString kLiveTimestamp = QStringLiteral("2026-12-15 14:32:05");

// The demo backend in its own process, with a data folder of its own.
class DemoBackend
{
public:
    ~DemoBackend()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
        }
    }

    // Starts it on a free port (or the given one) and waits until it says where it listens.
    QString start(const QString &port = QStringLiteral("0"))
    {
        if (!m_data.isValid())
            return QStringLiteral("no temporary folder");
        m_output.clear();
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral(VARN_DEMO_BACKEND),
                       {QStringLiteral("--data"), m_data.path(), QStringLiteral("--port"), port});
        static const QRegularExpression ready(
            QStringLiteral("varn-demo-backend ready on (http://127\\.0\\.0\\.1:\\d+)\n"));
        QRegularExpressionMatch match;
        const bool ended = QTest::qWaitFor(
            [&] {
                match = ready.match(output());
                return match.hasMatch() || m_server.state() == QProcess::NotRunning;
            },
            60000);
        if (!ended || !match.hasMatch())
            return QStringLiteral("the backend did not start: ") + output();
        url = match.captured(1);
        return {};
    }

    // Stops it as a restart does; its data stays.
    bool stop()
    {
        m_server.terminate();
        return QTest::qWaitFor([&] { return m_server.state() == QProcess::NotRunning; }, 10000);
    }

    // Everything the server printed so far: its start, then one line per request.
    QString output()
    {
        m_output += QString::fromUtf8(m_server.readAllStandardOutput());
        return m_output;
    }

    // A command of the backend's command line on the same data folder; its output.
    QString command(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VARN_DEMO_BACKEND),
                      QStringList{QStringLiteral("--data"), m_data.path()} + arguments);
        // The client keeps running meanwhile: the command reaches it through the server.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            process.kill();
            process.waitForFinished();
            return QStringLiteral("timed out: ") + QString::fromUtf8(process.readAll());
        }
        const QString text = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                   ? text
                   : QStringLiteral("failed: ") + text;
    }

    // The status of a login of the backend's own, apart from the client.
    int loginStatus(const QString &username, const QString &password)
    {
        QNetworkAccessManager network;
        QNetworkRequest login(QUrl(url + QStringLiteral("/auth/login")));
        login.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const Json credentials = {{"username", username.toStdString()}, {"password", password.toStdString()}};
        std::unique_ptr<QNetworkReply> reply(network.post(login, QByteArray::fromStdString(credentials.dump())));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return 0;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // The names of the strategies the backend lists for a user, asked with a
    // login of that user's own, apart from the client.
    QStringList strategiesSeenBy(const QString &username, const QString &password)
    {
        QNetworkAccessManager network;
        QNetworkRequest login(QUrl(url + QStringLiteral("/auth/login")));
        login.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const Json credentials = {{"username", username.toStdString()}, {"password", password.toStdString()}};
        const Json session = answerOf(network.post(login, QByteArray::fromStdString(credentials.dump())));
        QNetworkRequest list(QUrl(url + QStringLiteral("/strategies")));
        list.setRawHeader("Authorization", "Bearer " + records::memberText(session, "token").toUtf8());
        const Json strategies = records::member(answerOf(network.get(list)), "strategies");
        QStringList names;
        for (const Json &strategy : strategies)
            names << records::memberText(strategy, "name");
        return names;
    }

    QString url;

private:
    static Json answerOf(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owned(reply);
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return Json();
        try {
            return records::parse(reply->readAll());
        } catch (const varn::Failure &) {
            return Json();
        }
    }

    QTemporaryDir m_data;
    QProcess m_server;
    QString m_output;
};

QString nameOfPage(const AppFixture &app)
{
    QQuickItem *page = app.currentPage();
    return page ? page->objectName() : QString();
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roadOfASession();
    void nextStartLogsInByItself();
    void backendRestartIsBridged();
    void renewalWaitsThroughABackendRestart();

private:
    bool logInFromTheForm(const QString &username, const QString &password);
    // Jan logged in from the form, his first page shown and the live feed open;
    // a lost connection is tried again after 200 ms.
    bool watchJanLive();

    std::unique_ptr<DemoBackend> backend;
    std::unique_ptr<AppFixture> app;
};

void EndToEndTest::init()
{
    clearStoredSession();
    backend = std::make_unique<DemoBackend>();
    const QString failure = backend->start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    Config::apiUrl = backend->url;
    Config::webSocketUrl =
        QString(backend->url).replace(QStringLiteral("http://"), QStringLiteral("ws://")) + QStringLiteral("/ws");
    Config::imageBaseUrl = backend->url + QStringLiteral("/uploads/");
}

void EndToEndTest::cleanup()
{
    app.reset();
    backend.reset();
    // Later suites start from an empty keyring, as a first start does.
    clearStoredSession();
}

bool EndToEndTest::logInFromTheForm(const QString &username, const QString &password)
{
    if (!QTest::qWaitFor([&] { return AppFixture::shown(app->item("loginForm")); }))
        return false;
    app->submitLoginForm(username, password);
    if (!QTest::qWaitFor([&] { return nameOfPage(*app) == u"streamScreen"; }, 10000) || !app->waitForNavigation())
        return false;
    app->testStreamModels();
    return true;
}

bool EndToEndTest::watchJanLive()
{
    app = std::make_unique<AppFixture>();
    app->api.liveFeed()->setBaseDelay(std::chrono::milliseconds(200));
    return logInFromTheForm(kJan, kJanPassword) &&
           QTest::qWaitFor([&] { return app->item("tradeList")->property("count").toInt() == 10; }) &&
           QTest::qWaitFor([&] { return app->api.liveFeed()->isOpen(); });
}

void EndToEndTest::roadOfASession()
{
    // Nothing is stored yet, so the form shows; the user logs in.
    app = std::make_unique<AppFixture>();
    QVERIFY(logInFromTheForm(kJan, kJanPassword));

    // The strategies come, the first is chosen and its newest ten trades show.
    QTRY_COMPARE(app->selectorLabels(), kJanSees);
    QTRY_COMPARE(app->item("strategySelector")->property("displayText").toString(), kJanSees[0]);
    QTRY_COMPARE(app->item("tradeList")->property("count").toInt(), 10);
    QVERIFY(AppFixture::shown(app->item("tradeCard0")));
    QVERIFY(!app->cardText(0, "positionText").isEmpty());
    QTRY_VERIFY(AppFixture::shown(app->item("loadMoreButton")));

    // The next page is appended below the first.
    const QString firstOfFirstPage = app->cardText(0, "positionText");
    app->click(app->item("loadMoreButton"));
    QTRY_COMPARE(app->item("tradeList")->property("count").toInt(), 20);
    QCOMPARE(app->cardText(0, "positionText"), firstOfFirstPage);

    // A trade posted on the backend is announced; the first page comes again and
    // merges in: the new trade on top, both pages still below it.
    const QString posted = backend->command(
        {QStringLiteral("post-trade"), QStringLiteral("--strategy"), QStringLiteral("1"), QStringLiteral("--chart"),
         QStringLiteral("--position"), kLivePosition, QStringLiteral("--timestamp"), kLiveTimestamp});
    QVERIFY2(posted.startsWith(QStringLiteral("Trade ")) && posted.endsWith(QStringLiteral(" posted and announced\n")),
             qPrintable(posted));
    QTRY_COMPARE(app->item("tradeList")->property("count").toInt(), 21);
    QTRY_COMPARE(app->cardText(0, "positionText"), kLivePosition);
    QCOMPARE(app->cardText(0, "timestampText"), kLiveTimestamp);
    QCOMPARE(app->cardText(1, "positionText"), firstOfFirstPage);

    // Sharing "Strategia testowa" with Anna: she sees it from then on.
    QCOMPARE(
        backend->strategiesSeenBy(kAnna, kAnnaPassword),
        (QStringList{"Scalping EURUSD", "Trend złota XAUUSD", "Wybicia GBPJPY", "Arbitraż BTC", "Momentum US500"}));
    LogCapture log;
    QVERIFY(app->pressEntryButton(2, "shareButton"));
    QCOMPARE(app->find("strategyDialog")->property("title").toString(),
             QStringLiteral("Udostępnij strategię: Strategia testowa"));
    QVERIFY(!app->item("publicCheckBox")->property("checked").toBool());
    app->typeInto(QStringLiteral("shareUsernameField"), kAnna);
    app->click(app->item("dialogAction"));
    QTRY_VERIFY(!app->popupOpened("strategyDialog"));
    QTRY_VERIFY(log.lines().contains(QStringLiteral("Strategie erfolgreich geteilt.")));
    QCOMPARE(backend->strategiesSeenBy(kAnna, kAnnaPassword),
             (QStringList{"Scalping EURUSD", "Strategia testowa", "Trend złota XAUUSD", "Wybicia GBPJPY",
                          "Arbitraż BTC", "Momentum US500"}));

    // Publishing "Swing DAX", which has no description: everyone sees it, and
    // its share dialog opens with the box ticked after the reload.
    QVERIFY(app->pressEntryButton(1, "shareButton"));
    QCOMPARE(app->find("strategyDialog")->property("title").toString(),
             QStringLiteral("Udostępnij strategię: Swing DAX"));
    QVERIFY(!app->item("publicCheckBox")->property("checked").toBool());
    app->click(app->item("publicCheckBox"));
    QTRY_VERIFY(!AppFixture::shown(app->item("shareUsernameField")));
    app->click(app->item("dialogAction"));
    QTRY_VERIFY(!app->popupOpened("strategyDialog"));
    QTRY_VERIFY(log.lines().contains(QStringLiteral("Strategie erfolgreich aktualisiert.")));
    QTRY_VERIFY(app->streamState() && app->streamState()->strategies().size() == 6 &&
                records::member(app->streamState()->strategies()[1], "is_public") == Json(1));
    QVERIFY(backend->command({QStringLiteral("list-strategies")})
                .contains(QStringLiteral("2\tjan.kowalski\tpublic\t6 trades\tSwing DAX\n")));
    QCOMPARE(backend->strategiesSeenBy(kAnna, kAnnaPassword),
             (QStringList{"Scalping EURUSD", "Swing DAX", "Strategia testowa", "Trend złota XAUUSD", "Wybicia GBPJPY",
                          "Arbitraż BTC", "Momentum US500"}));
    QCOMPARE(app->selectorLabels(), kJanSees);
    QVERIFY(app->pressEntryButton(1, "shareButton"));
    QVERIFY(app->item("publicCheckBox")->property("checked").toBool());
    app->click(app->item("dialogCancel"));
    QTRY_VERIFY(!app->popupOpened("strategyDialog"));

    // Deleting "Strategia testowa" after the confirmation: gone from the selector
    // and from the backend, while the chosen strategy and its trades stay.
    QVERIFY(app->pressEntryButton(2, "deleteButton"));
    QCOMPARE(app->item("deleteText")->property("text").toString(),
             QStringLiteral("Czy na pewno chcesz usunąć strategię \"Strategia testowa\"? Ta operacja jest "
                            "nieodwracalna."));
    QCOMPARE(app->item("dialogAction")->property("text").toString(), QStringLiteral("Usuń"));
    app->click(app->item("dialogAction"));
    QTRY_VERIFY(log.lines().contains(QStringLiteral("Strategie erfolgreich gelöscht.")));
    QStringList remaining = kJanSees;
    remaining.removeAt(2);
    QTRY_COMPARE(app->selectorLabels(), remaining);
    QCOMPARE(app->item("strategySelector")->property("displayText").toString(), kJanSees[0]);
    QCOMPARE(app->item("tradeList")->property("count").toInt(), 21);
    QVERIFY(!backend->command({QStringLiteral("list-strategies")}).contains(QStringLiteral("Strategia testowa")));
    QCOMPARE(backend->strategiesSeenBy(kAnna, kAnnaPassword),
             (QStringList{"Scalping EURUSD", "Swing DAX", "Trend złota XAUUSD", "Wybicia GBPJPY", "Arbitraż BTC",
                          "Momentum US500"}));
    QTRY_VERIFY(!app->find("strategyDialog")->property("visible").toBool());

    // The new trade's chart, tapped, opens alone in the viewer, fetched from the backend's uploads.
    QQuickItem *card = app->item("tradeCard0");
    QVERIFY(card);
    QQuickItem *screenshot = card->findChild<QQuickItem *>("screenshot");
    QVERIFY(screenshot);
    QTRY_COMPARE(screenshot->property("status").toInt(), 1); // Image.Ready
    const QString imageUrl = screenshot->property("source").toUrl().toString();
    QVERIFY2(imageUrl.startsWith(Config::imageBaseUrl), qPrintable(imageUrl));
    app->click(screenshot);
    QTRY_COMPARE(nameOfPage(*app), QStringLiteral("imageViewScreen"));
    QVERIFY(app->waitForNavigation());
    QQuickItem *viewer = app->currentPage();
    QCOMPARE(viewer->property("imageUrl").toString(), imageUrl);
    QTRY_VERIFY(AppFixture::shown(viewer->findChild<QQuickItem *>("imageViewImage")));
    QCOMPARE(viewer->findChild<ImageViewport *>("imageViewport")->imageSize(), QSizeF(960, 540));
    QVERIFY(backend->output().contains(QStringLiteral("GET /uploads/") + imageUrl.section(u'/', -1) +
                                       QStringLiteral(" 200\n")));
    app->click(viewer->findChild<QQuickItem *>("backButton"));
    QTRY_COMPARE(nameOfPage(*app), QStringLiteral("streamScreen"));
    QVERIFY(app->waitForNavigation());
    QCOMPARE(app->cardText(0, "positionText"), kLivePosition);

    // Logging out from the drawer leads to an empty form and forgets the credentials.
    app->click(app->item("menuButton"));
    QTRY_VERIFY(app->popupOpened("drawer"));
    QCOMPARE(app->item("drawerUsername")->property("text").toString(), kJan);
    app->click(app->item("logoutEntry"));
    QTRY_COMPARE(nameOfPage(*app), QStringLiteral("loginScreen"));
    QTRY_VERIFY(AppFixture::shown(app->item("loginForm")));
    QVERIFY(app->waitForNavigation());
    QCOMPARE(app->item("usernameFieldInput")->property("text").toString(), QString());
    QCOMPARE(app->item("passwordFieldInput")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(app->item("loginError")));
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedUsername)), std::nullopt);
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)), std::nullopt);
}

void EndToEndTest::nextStartLogsInByItself()
{
    app = std::make_unique<AppFixture>();
    QVERIFY(logInFromTheForm(kAnna, kAnnaPassword));
    QTRY_COMPARE(app->item("strategySelector")->property("displayText").toString(),
                 QStringLiteral("Scalping EURUSD (jan.kowalski)"));

    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedUsername)), std::optional<QString>(kAnna));

    // The client exits and starts again: the stored credentials log in, the form never shows.
    app.reset();
    app = std::make_unique<AppFixture>();
    bool formSeen = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        (formSeen = formSeen || AppFixture::shown(app->item("loginForm")), nameOfPage(*app) == u"streamScreen"), 10000);
    QVERIFY(!formSeen);
    QVERIFY(app->waitForNavigation());
    app->testStreamModels();
    QCOMPARE(backend->output().count(QStringLiteral("POST /auth/login 200\n")), 2);
    QTRY_COMPARE(app->item("strategySelector")->property("displayText").toString(),
                 QStringLiteral("Scalping EURUSD (jan.kowalski)"));
    QTRY_COMPARE(app->item("tradeList")->property("count").toInt(), 10);
    app->click(app->item("menuButton"));
    QTRY_VERIFY(app->popupOpened("drawer"));
    QTRY_COMPARE(app->item("drawerUsername")->property("text").toString(), kAnna);
}

void EndToEndTest::backendRestartIsBridged()
{
    QVERIFY(watchJanLive());
    QQuickItem *strip = app->item("liveFeedStrip");
    QVERIFY(strip && !AppFixture::shown(strip));

    // The backend goes away: the screen says so.
    const QString port = backend->url.section(u':', -1);
    QVERIFY(backend->stop());
    QTRY_VERIFY(AppFixture::shown(strip));

    // A trade posted meanwhile goes straight into the database; nobody is told.
    const QString posted =
        backend->command({QStringLiteral("post-trade"), QStringLiteral("--strategy"), QStringLiteral("1"),
                          QStringLiteral("--position"), kLivePosition, QStringLiteral("--timestamp"), kLiveTimestamp});
    QVERIFY2(posted.startsWith(QStringLiteral("Trade ")), qPrintable(posted));

    // Back on the same port: the client comes back by itself and catches up.
    const QString failure = backend->start(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QTRY_VERIFY_WITH_TIMEOUT(!AppFixture::shown(strip), 30000);
    QTRY_COMPARE(app->cardText(0, "positionText"), kLivePosition);
}

// The token runs out while the backend turns the silent login away for
// someone else's typos; then the backend restarts. The user is never sent to
// the form, and "Połącz teraz" brings the session back once the backend can.
void EndToEndTest::renewalWaitsThroughABackendRestart()
{
    QVERIFY(watchJanLive());
    QQuickItem *strip = app->item("liveFeedStrip");

    // Someone mistypes Jan's password until the backend turns his name away for a while.
    int status = 0;
    for (int i = 0; i < 10 && status != 429; ++i)
        status = backend->loginStatus(kJan, QStringLiteral("wrong"));
    QCOMPARE(status, 429);

    LogCapture log;
    app->api.token = QStringLiteral("expired");
    app->streamState()->tradeModel()->fetchTrades();
    QTRY_VERIFY(log.lines().filter(QStringLiteral("Sitzung konnte nicht erneuert werden (429).")).size() == 1);
    QTRY_VERIFY(AppFixture::shown(strip));

    const QString port = backend->url.section(u':', -1);
    QVERIFY(backend->stop());
    const QString failure = backend->start(port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(nameOfPage(*app), QStringLiteral("streamScreen"));

    // The backend has forgotten the typos; the user need not wait for the Retry-After.
    app->click(app->item("connectNowButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!AppFixture::shown(strip), 30000);
    QVERIFY(log.lines().contains(QStringLiteral("Sitzung erfolgreich erneuert.")));
    QCOMPARE(nameOfPage(*app), QStringLiteral("streamScreen"));
    QVERIFY(app->api.token != std::optional<QString>(QStringLiteral("expired")));
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)), std::optional<QString>(kJanPassword));
    QCOMPARE(log.lines().count(QStringLiteral("Sitzung abgelaufen. Erneute Anmeldung erforderlich.")), 0);
    QTRY_COMPARE(app->item("tradeList")->property("count").toInt(), 10);
}

QTEST_MAIN(EndToEndTest)
#include "tst_end_to_end.moc"

/*
 * Drives the delete and share dialogs of the stream screen with clicks, keys and accessibility
 * actions, and checks the requests that reach a local server as well as what the screen says
 * afterwards. Before each test a fresh server gets its standing answers, and showStreamScreen()
 * then logs in and forgets the requests made so far. What the server records from there on comes
 * from the dialog under test, so exact request counts can be compared. Answers for a single test
 * are either queued for one path or replace the standing ones. Expected silence is checked by
 * watching for a short time, since there is nothing to wait for.
 */
#include "stores/config.h"
#include "stores/credential_store.h"
#include "stores/preferences_store.h"
#include "support/app_fixture.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

namespace {

// Alfa, Delta and Epsilon belong to the logged-in user 1.
const QByteArray kStrategies =
    "{\"strategies\":["
    "{\"id\":1,\"name\":\"Alfa\",\"description\":null,\"user_id\":1,\"owner_username\":\"anna\",\"is_public\":0},"
    "{\"id\":2,\"name\":\"Beta\",\"description\":\"opis\",\"user_id\":2,\"owner_username\":\"bartek\",\"is_public\":1},"
    "{\"id\":4,\"name\":\"Delta \\\"D\\\"\",\"description\":\"opis "
    "d\",\"user_id\":1,\"owner_username\":\"anna\",\"is_public\":1},"
    "{\"id\":5,\"name\":\"Epsilon\",\"description\":null,\"user_id\":1,\"owner_username\":\"anna\",\"is_public\":true}]"
    "}";

// A single trade, the count that deletingAnotherStrategy() expects to find still in the list after
// the reload.
const QByteArray kTrades = R"({"trades":[{"id":9,"screenshot":null,"position_info":"KUPNO","timestamp":"t"}]})";

} // namespace

// Tests name a strategy by its position in the list, not by its id: index 0 is id 1, index 2 is id
// 4 and index 3 is id 5. Changing the order of kStrategies therefore changes the meaning of the
// data rows.
class StrategyDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deleteConfirmationAndCancel();
    void deletingTheSelectedStrategy();
    void deletingAnotherStrategy();
    void refusedDeletionShowsMessageBar();
    void shareDialog_data();
    void shareDialog();
    void publicBoxAnswersToggleAndPress_data();
    void publicBoxAnswersToggleAndPress();
    void bothShareButtonsShowTheStateAfterPublishing_data();
    void bothShareButtonsShowTheStateAfterPublishing();
    void clickOutsideCloses();
    void shareOutcomeInTheMessageBar_data();
    void shareOutcomeInTheMessageBar();
    void shareDialogFromTheKeyboard_data();
    void shareDialogFromTheKeyboard();
    void longTitleWraps();
    void dialogFitsTheWindow_data();
    void dialogFitsTheWindow();

private:
    void showStreamScreen();
    // Leaves out the GETs, so that reloads and other reading do not disturb the checks on what a
    // dialog sent.
    QList<TestServer::Request> writes() const;

    // Declared before app, so that even without cleanup() the client would be destroyed first and
    // the server after it.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<AppFixture> app;
};

void StrategyDialogsTest::init()
{
    server = std::make_unique<TestServer>();
    // Must come before any AppFixture is made, as the port belongs to this test's own server.
    pointConfigAt(*server);
    server->setStanding(TestServer::Answer::json(R"({"token":"tok","user_id":1})"), "/auth/login");
    server->setStanding(TestServer::Answer::json(kStrategies), "/strategies");
    server->setStanding(TestServer::Answer::json(kTrades), "/trades");
    // The answer without a path stands in for requests no test prepares, such as the DELETE or PUT
    // on a single strategy, which then succeed with an empty object.
    server->setStanding(TestServer::Answer::json("{}"));
    clearStoredSession();
}

void StrategyDialogsTest::cleanup()
{
    // The client goes before its server, so that it does not see the connection break and react to
    // it during the teardown.
    app.reset();
    server.reset();
    // Later suites start from an empty keyring, as a first start does.
    clearStoredSession();
}

// Callers that need a stored preference, or another strategy list from the start, must set it
// before this call, because the screen loads its data here.
void StrategyDialogsTest::showStreamScreen()
{
    app = std::make_unique<AppFixture>();
    QVERIFY(app->showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    // Waits for the trades as well as the page: a load still running could otherwise add requests
    // after the list is cleared.
    QTRY_VERIFY(AppFixture::shown(app->item("tradeList")));
    // Drops the login and the first loads. From here one request for /strategies means exactly one
    // reload.
    server->clearRequests();
}

QList<TestServer::Request> StrategyDialogsTest::writes() const
{
    QList<TestServer::Request> result;
    for (const auto &request : server->requests()) {
        if (request.method != "GET")
            result << request;
    }
    return result;
}

void StrategyDialogsTest::deleteConfirmationAndCancel()
{
    showStreamScreen();
    // The buttons of the closed selector work on the chosen strategy.
    app->click(app->item("selectedEntry")->findChild<QQuickItem *>("deleteButton"));
    QObject *dialog = app->find("strategyDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Usuń strategię"));
    QCOMPARE(app->item("deleteText")->property("text").toString(),
             QStringLiteral("Czy na pewno chcesz usunąć strategię \"Alfa\"? Ta operacja jest nieodwracalna."));
    QCOMPARE(app->item("dialogCancel")->property("text").toString(), QStringLiteral("Anuluj"));
    QCOMPARE(app->item("dialogAction")->property("text").toString(), QStringLiteral("Usuń"));

    app->click(app->item("dialogCancel"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // An unwanted request could arrive a little after the dialog has closed, so the absence is
    // watched for 100 ms rather than checked once.
    QVERIFY(holdsFor([&] { return writes().isEmpty(); }, 100));
    QVERIFY(writes().isEmpty());
    QCOMPARE(app->item("strategySelector")->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));
}

void StrategyDialogsTest::deletingTheSelectedStrategy()
{
    // Stores the choice before the screen starts, so that the check at the end shows the deletion
    // removed a value that was there.
    awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, 1));
    showStreamScreen();
    app->click(app->item("selectedEntry")->findChild<QQuickItem *>("deleteButton"));
    QTRY_VERIFY(app->find("strategyDialog")->property("opened").toBool());
    // Starts only now, because the lines are later compared as a whole list and those from login
    // and the first load would not match.
    LogCapture log;
    app->click(app->item("dialogAction"));

    // The screen changes after the server has answered, so this is the line that waits. The plain
    // checks below rely on it.
    QTRY_VERIFY(AppFixture::shown(app->item("selectorHint")));
    QCOMPARE(app->item("strategySelector")->property("displayText").toString(), QStringLiteral("Wybierz strategię"));
    // The trade list is empty, and says what to do rather than spinning.
    QVERIFY(AppFixture::shown(app->item("noStrategyText")));
    QVERIFY(!AppFixture::shown(app->item("tradesSpinner")));
    // Taken once the deletion has taken effect, so a second DELETE sent alongside the first would
    // be seen in the count.
    const auto sent = writes();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QByteArray("DELETE"));
    QCOMPARE(sent[0].target, QByteArray("/strategies/1"));
    QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(server->requests("/strategies").size(), 1); // reloaded once
    // The preference is written asynchronously and may still hold 1 when the hint appears, hence
    // the repeated reading.
    QTRY_COMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId), std::nullopt);
    // The whole list is compared, so the order counts too: the deletion is reported before the
    // strategies are fetched again.
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("Strategie erfolgreich gelöscht."),
                                       QStringLiteral("Pobieranie strategii...")}));
    // Said once it is all done.
    QTRY_VERIFY(AppFixture::shown(app->item("messageBar")));
    QCOMPARE(app->item("messageBarText")->property("text").toString(), u"Usunięto strategię „Alfa”."_qs);
}

// The counterpart of deletingTheSelectedStrategy(): strategy 4 goes while strategy 1 is selected,
// so the selection, its trade and the stored id must all survive the reload.
void StrategyDialogsTest::deletingAnotherStrategy()
{
    awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, 1));
    showStreamScreen();
    // Index 2 is the third entry, id 4, which is why the request below goes to /strategies/4.
    QVERIFY(app->pressEntryButton(2, "deleteButton"));
    // The name holds quotes of its own and the sentence adds another pair, so they stand side by
    // side. The name must appear unescaped.
    QCOMPARE(app->item("deleteText")->property("text").toString(),
             QStringLiteral("Czy na pewno chcesz usunąć strategię \"Delta \"D\"\"? Ta operacja jest nieodwracalna."));
    // Created before the click, so that the model's reset cannot be missed. The server seeing the
    // request only shows that the reload was asked for, not that the model has taken the answer.
    QSignalSpy reloaded(app->streamState()->strategyModel(), &QAbstractItemModel::modelReset);
    app->click(app->item("dialogAction"));
    QTRY_COMPARE(server->requests("/strategies").size(), 1);
    QTRY_COMPARE(reloaded.size(), 1); // the reload has arrived and is on screen
    QCOMPARE(writes().first().target, QByteArray("/strategies/4"));
    QTRY_VERIFY(AppFixture::shown(app->item("messageBar")));
    QCOMPARE(app->item("messageBarText")->property("text").toString(), u"Usunięto strategię „Delta \"D\"”."_qs);
    QCOMPARE(app->item("strategySelector")->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));
    QCOMPARE(app->item("tradeList")->property("count").toInt(), 1);
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
             std::optional<qint64>(1));
}

void StrategyDialogsTest::refusedDeletionShowsMessageBar()
{
    showStreamScreen();
    // Queued for this path alone, it takes the place of the fallback answer for the DELETE, while
    // the other paths keep their standing answers.
    server->enqueue(TestServer::Answer::json(R"({"error":"no"})", 403, "Forbidden"), "/strategies/1");
    app->click(app->item("selectedEntry")->findChild<QQuickItem *>("deleteButton"));
    QTRY_VERIFY(app->find("strategyDialog")->property("opened").toBool());
    LogCapture log;
    app->click(app->item("dialogAction"));
    QTRY_VERIFY(AppFixture::shown(app->item("messageBar")));
    QCOMPARE(app->item("messageBarText")->property("text").toString(),
             QStringLiteral("Błąd podczas usuwania strategii."));
    // One refusal is logged three times on its way up: first with status and reason, here 403 and
    // Forbidden, then twice as the exception that follows from it. The exact list also shows that
    // no fetching of strategies was logged.
    QCOMPARE(log.lines(),
             (QStringList{QStringLiteral("Fehler beim Löschen der Strategie: 403 - Forbidden"),
                          QStringLiteral("Fehler beim Löschen der Strategie: Exception: Fehler beim Löschen der "
                                         "Strategie."),
                          QStringLiteral("Błąd podczas usuwania strategii: Exception: Fehler beim Löschen der "
                                         "Strategie.")}));
    QVERIFY(server->requests("/strategies").isEmpty()); // no reload
    QCOMPARE(app->item("strategySelector")->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));
}

// Each row describes the dialog as it opens, what is done in it and the one request that must
// follow. An empty method means that no request may follow, and target and body are then not
// compared.
void StrategyDialogsTest::shareDialog_data()
{
    // Position in the list, also used by shareDialog() to look up the expected name in the title.
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ticked");   // as the dialog opens
    QTest::addColumn<bool>("toggle");   // the box is toggled once
    QTest::addColumn<QString>("typed"); // typed while the name field shows
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reloaded");
    // Nothing was sent for want of a name, and the message bar says so.
    QTest::addColumn<bool>("nameMissing");

    // The spaces round the name are kept in the body: the dialog passes on what was typed without
    // trimming it.
    QTest::newRow("private: share with a user")
        << 0 << false << false << QStringLiteral(" Ola Żak ") << QByteArray("POST") << QByteArray("/strategies/1/share")
        << QByteArray(R"({"username":" Ola Żak "})") << false << false;
    // Three spaces count as a name and are sent. Only a field with nothing in it counts as a
    // missing name.
    QTest::newRow("private: user name of spaces is sent")
        << 0 << false << false << QStringLiteral("   ") << QByteArray("POST") << QByteArray("/strategies/1/share")
        << QByteArray(R"({"username":"   "})") << false << false;
    QTest::newRow("private: empty name sends nothing")
        << 0 << false << false << QString() << QByteArray() << QByteArray() << QByteArray() << false << true;
    // The name is typed first and the box ticked afterwards, so this row shows that text left in
    // the hidden field has no effect. The PUT carries the name and description along with the new
    // flag.
    QTest::newRow("private: ticked makes it public, name ignored")
        << 0 << false << true << QStringLiteral("ola") << QByteArray("PUT") << QByteArray("/strategies/1")
        << QByteArray(R"({"name":"Alfa","description":null,"is_public":1})") << true << false;
    // The box opens ticked and stays so, and the action still sends the PUT. The quotes in the
    // name must be escaped again in the JSON body.
    QTest::newRow("public: update again")
        << 2 << true << false << QString() << QByteArray("PUT") << QByteArray("/strategies/4")
        << QByteArray("{\"name\":\"Delta \\\"D\\\"\",\"description\":\"opis d\",\"is_public\":1}") << true << false;
    // Unticking a public strategy does not make it private. It brings back the name field, and
    // since that is empty nothing is sent.
    QTest::newRow("public: unticked with empty name sends nothing")
        << 2 << true << true << QString() << QByteArray() << QByteArray() << QByteArray() << false << true;
    // Epsilon has the JSON value true where Delta has the number 1. Its box opens unticked, so the
    // empty name field decides and nothing is sent.
    QTest::newRow("boolean true is not public")
        << 3 << false << false << QString() << QByteArray() << QByteArray() << QByteArray() << false << true;
}

void StrategyDialogsTest::shareDialog()
{
    QFETCH(int, index);
    QFETCH(bool, ticked);
    QFETCH(bool, toggle);
    QFETCH(QString, typed);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(bool, reloaded);
    QFETCH(bool, nameMissing);

    showStreamScreen();
    QVERIFY(app->pressEntryButton(index, "shareButton"));
    QObject *dialog = app->find("strategyDialog");
    // In the order of kStrategies, with the name of index 2 written as the screen shows it,
    // without the JSON escapes.
    const QStringList names = {"Alfa", "Beta", "Delta \"D\"", "Epsilon"};
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Udostępnij strategię: ") + names[index]);
    auto *box = app->item("publicCheckBox");
    QCOMPARE(box->property("text").toString(), QStringLiteral("Upublicznij"));
    QCOMPARE(box->property("checked").toBool(), ticked);
    // The field and the tick exclude each other: the name field shows exactly while the box is not
    // ticked.
    QCOMPARE(AppFixture::shown(app->item("shareUsernameField")), !ticked);
    QCOMPARE(app->item("dialogAction")->property("text").toString(), QStringLiteral("Udostępnij"));

    // Typing has to come before the toggle, as the toggle may hide the field. Rows that open
    // ticked have no field to type into at this point.
    if (!ticked && !typed.isEmpty())
        app->typeInto(QStringLiteral("shareUsernameField"), typed);
    if (toggle) {
        app->click(box);
        QTRY_COMPARE(box->property("checked").toBool(), !ticked);
        QCOMPARE(AppFixture::shown(app->item("shareUsernameField")), ticked);
    }
    LogCapture log;
    app->click(app->item("dialogAction"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // Each outcome needs its own wait before the requests are counted. With nothing expected, 200
    // ms must pass in silence; with a reload, the GET is the last request to arrive; with a plain
    // share, the log line marks the answer as handled.
    if (method.isEmpty()) {
        QVERIFY(holdsFor([&] { return writes().isEmpty(); }, 200));
    } else if (reloaded) {
        QTRY_COMPARE(server->requests("/strategies").size(), 1);
    } else {
        // The answer has been read: any reload it led to would have been asked for by now.
        QTRY_VERIFY(log.lines().contains(QStringLiteral("Strategie erfolgreich geteilt.")));
    }

    const auto sent = writes();
    if (method.isEmpty()) {
        QVERIFY(sent.isEmpty());
    } else {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, method);
        QCOMPARE(sent[0].target, target);
        // The body is compared byte for byte, so the order of the keys and the number 1 for
        // is_public are part of what is checked.
        QCOMPARE(sent[0].body, body);
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    }
    // The share request goes to /strategies/1/share and is not counted here, which leaves 0 for a
    // private share and 1 after publishing.
    QCOMPARE(server->requests("/strategies").size(), reloaded ? 1 : 0);
    // The dialog closed and sent nothing, but not without a word.
    if (nameMissing) {
        QTRY_VERIFY(AppFixture::shown(app->item("messageBar")));
        QCOMPARE(app->item("messageBarText")->property("text").toString(),
                 u"Nie udostępniono strategii: nie podano nazwy użytkownika."_qs);
    } else if (method.isEmpty()) {
        QVERIFY(!AppFixture::shown(app->item("messageBar")));
    }
}

// The rows pair a server answer with the sentence the user reads. The same status can read
// differently for sharing and publishing, so both are listed where they differ.
void StrategyDialogsTest::shareOutcomeInTheMessageBar_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status"); // 0: the connection breaks instead of answering
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QStringList>("logged"); // the backend client's lines, as they always were

    const QString share = u"Nie udało się udostępnić strategii: "_qs;
    const QString publish = u"Nie udało się upublicznić strategii: "_qs;
    const QString busy = u"serwer jest nieosiągalny lub zajęty. Spróbuj ponownie później."_qs;
    const QString shareFailed = u"Fehler beim Teilen der Strategie: "_qs;
    const QString updateFailed = u"Fehler beim Aktualisieren der Strategie: "_qs;
    // Builds the two lines a refusal logs. For status 404 on a share they end in "404 - Refused"
    // and in "Exception: Fehler beim Teilen der Strategie.", both after the same prefix. The word
    // Refused matches the reason phrase that shareOutcomeInTheMessageBar() gives its answers.
    const auto refused = [](const QString &prefix, int status, const char *message) {
        return QStringList{prefix + QString::number(status) + u" - Refused"_qs,
                           prefix + u"Exception: "_qs + QString::fromUtf8(message)};
    };
    // Index 0 is private, so its action posts a name to the share path. Index 2 is already public,
    // so with the box left ticked its action sends the PUT to its own path.
    const QByteArray sharePath("/strategies/1/share");
    const QByteArray publishPath("/strategies/4");

    // When sharing, 404 is taken to mean the user, and the sentence repeats the typed name. When
    // publishing, the same status means that the strategy itself is gone.
    QTest::newRow("unknown user") << 0 << u"nikt"_qs << sharePath << 404 << share + u"nie ma użytkownika „nikt”."_qs
                                  << refused(shareFailed, 404, "Fehler beim Teilen der Strategie.");
    QTest::newRow("sharing not allowed") << 0 << u"bartek"_qs << sharePath << 403
                                         << share + u"nie masz do tego uprawnień."_qs
                                         << refused(shareFailed, 403, "Fehler beim Teilen der Strategie.");
    // 503, 429, a broken connection and, for publishing, 500 all lead to the same advice to try
    // again later.
    QTest::newRow("server busy") << 0 << u"bartek"_qs << sharePath << 503 << share + busy
                                 << refused(shareFailed, 503, "Fehler beim Teilen der Strategie.");
    QTest::newRow("too many requests") << 0 << u"bartek"_qs << sharePath << 429 << share + busy
                                       << refused(shareFailed, 429, "Fehler beim Teilen der Strategie.");
    // With no status there is no refusal line to expect, so the empty list leaves the log
    // unchecked in this row.
    QTest::newRow("connection broken") << 0 << u"bartek"_qs << sharePath << 0 << share + busy << QStringList();
    // A status without a sentence of its own is shown by its number, here 400.
    QTest::newRow("other status") << 0 << u"bartek"_qs << sharePath << 400
                                  << share + u"serwer odpowiedział kodem 400."_qs
                                  << refused(shareFailed, 400, "Fehler beim Teilen der Strategie.");
    QTest::newRow("publishing refused") << 2 << QString() << publishPath << 500 << publish + busy
                                        << refused(updateFailed, 500, "Fehler beim Aktualisieren der Strategie.");
    QTest::newRow("publishing not allowed")
        << 2 << QString() << publishPath << 403 << publish + u"nie masz do tego uprawnień."_qs
        << refused(updateFailed, 403, "Fehler beim Aktualisieren der Strategie.");
    QTest::newRow("publishing a strategy gone")
        << 2 << QString() << publishPath << 404 << publish + u"ta strategia już nie istnieje."_qs
        << refused(updateFailed, 404, "Fehler beim Aktualisieren der Strategie.");
    QTest::newRow("shared") << 0 << u"bartek"_qs << sharePath << 200
                            << u"Udostępniono strategię użytkownikowi bartek"_qs
                            << QStringList{u"Strategie erfolgreich geteilt."_qs};
    QTest::newRow("published") << 2 << QString() << publishPath << 200 << u"Strategia jest publiczna"_qs
                               << QStringList{u"Strategie erfolgreich aktualisiert."_qs};
}

void StrategyDialogsTest::shareOutcomeInTheMessageBar()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, bar);
    QFETCH(QStringList, logged);

    showStreamScreen();
    // Status 0 is no real HTTP status, so the answer is built with 200 and then marked as dropped,
    // which breaks the connection instead of sending it.
    TestServer::Answer answer = TestServer::Answer::json("{}", status ? status : 200, status == 200 ? "OK" : "Refused");
    answer.dropped = status == 0;
    server->enqueue(answer, path);
    QVERIFY(app->pressEntryButton(index, "shareButton"));
    // Publishing rows type nothing, because their dialog opens ticked and without the name field.
    if (!typed.isEmpty())
        app->typeInto(QStringLiteral("shareUsernameField"), typed);
    LogCapture log;
    app->click(app->item("dialogAction"));
    QTRY_COMPARE(server->requests(path).size(), 1);
    QTRY_VERIFY(AppFixture::shown(app->item("messageBar")));
    QCOMPARE(app->item("messageBarText")->property("text").toString(), bar);
    // Looks for each line instead of comparing the whole log, since a successful publish is
    // followed by a reload that logs lines of its own.
    for (const QString &line : logged)
        QVERIFY2(log.lines().contains(line), qPrintable(line));
}

void StrategyDialogsTest::shareDialogFromTheKeyboard_data()
{
    QTest::addColumn<QString>("focusOn"); // Tab moves there first; empty: the name field keeps the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shared");

    // Return and Enter are different key codes in Qt, the second being the one on the number pad,
    // so each has rows of its own.
    QTest::newRow("Return in the field") << QString() << int(Qt::Key_Return) << true;
    QTest::newRow("Enter in the field") << QString() << int(Qt::Key_Enter) << true;
    QTest::newRow("Return on the action") << u"dialogAction"_qs << int(Qt::Key_Return) << true;
    QTest::newRow("Enter on the action") << u"dialogAction"_qs << int(Qt::Key_Enter) << true;
    // The focused button must win over the dialog's default: the same key that shares from the
    // field cancels here, although a name has been typed.
    QTest::newRow("Return on Anuluj") << u"dialogCancel"_qs << int(Qt::Key_Return) << false;
    QTest::newRow("Esc") << QString() << int(Qt::Key_Escape) << false;
}

void StrategyDialogsTest::shareDialogFromTheKeyboard()
{
    QFETCH(QString, focusOn);
    QFETCH(int, key);
    QFETCH(bool, shared);

    showStreamScreen();
    QVERIFY(app->pressEntryButton(0, "shareButton"));
    QObject *dialog = app->find("strategyDialog");
    // Typing goes straight into the name field.
    QTRY_VERIFY(app->item("shareUsernameFieldInput")->hasActiveFocus());
    // Typed without naming a field, so the text only reaches the input if the dialog gave it the
    // focus by itself.
    app->type(u"bartek"_qs);
    QCOMPARE(app->item("shareUsernameFieldInput")->property("text").toString(), u"bartek"_qs);
    if (!focusOn.isEmpty()) {
        // Stops as soon as the control has the focus and gives up after six presses, so a control
        // that Tab cannot reach fails the next check instead of looping forever.
        for (int presses = 0; presses < 6 && !app->item(focusOn)->hasActiveFocus(); ++presses)
            QTest::keyClick(app->window, Qt::Key_Tab);
        QVERIFY(app->item(focusOn)->hasActiveFocus());
    }

    QTest::keyClick(app->window, Qt::Key(key));
    // Every row closes the dialog, so closing alone does not tell sharing from cancelling. The
    // requests checked below do.
    QTRY_VERIFY(!dialog->property("visible").toBool());
    if (shared) {
        QTRY_COMPARE(writes().size(), 1);
        QCOMPARE(writes().first().target, QByteArray("/strategies/1/share"));
    } else {
        QVERIFY(holdsFor([&] { return writes().isEmpty(); }, 200));
    }
}

void StrategyDialogsTest::publicBoxAnswersToggleAndPress_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Toggle") << QAccessibleActionInterface::toggleAction();
    QTest::newRow("Press") << QAccessibleActionInterface::pressAction();
}

// A screen reader ticks the box by its own action, Toggle, or by Press; the
// dialog then does what a ticked box means.
void StrategyDialogsTest::publicBoxAnswersToggleAndPress()
{
    QFETCH(QString, action);
    showStreamScreen();
    QVERIFY(app->pressEntryButton(0, "shareButton"));
    QQuickItem *box = app->item("publicCheckBox");
    QVERIFY(!box->property("checked").toBool());
    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
    QVERIFY(accessible && accessible->actionInterface());
    // Checked in both rows: even when Press is what gets used, the box must offer Toggle, as a
    // check box should.
    QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    QCOMPARE(accessible->text(QAccessible::Name), u"Upublicznij"_qs);

    accessible->actionInterface()->doAction(action);
    QTRY_VERIFY(box->property("checked").toBool());
    QVERIFY(accessible->state().checked);
    QVERIFY(!AppFixture::shown(app->item("shareUsernameField")));
    // And back: the name field returns.
    accessible->actionInterface()->doAction(action);
    QTRY_VERIFY(!box->property("checked").toBool());
    QVERIFY(AppFixture::shown(app->item("shareUsernameField")));
    // The third action leaves the box ticked, after on and off again, so that the share below goes
    // the public way.
    accessible->actionInterface()->doAction(action);
    QTRY_VERIFY(box->property("checked").toBool());

    // With the box ticked by accessibility alone the request is a PUT on the strategy. Had only
    // the look of the box changed, the empty name would have stopped it.
    app->click(app->item("dialogAction"));
    QTRY_COMPARE(writes().size(), 1);
    QCOMPARE(writes().first().method, QByteArray("PUT"));
    QCOMPARE(writes().first().target, QByteArray("/strategies/1"));
}

void StrategyDialogsTest::bothShareButtonsShowTheStateAfterPublishing_data()
{
    QTest::addColumn<bool>("fromList"); // published from the open list, else from the closed selector
    QTest::newRow("published from the closed selector") << false;
    QTest::newRow("published from the open list") << true;
}

// After "Strategia jest publiczna" the list is read again, and the share
// buttons of the closed selector and of the open list both open on the
// strategy as it is now.
void StrategyDialogsTest::bothShareButtonsShowTheStateAfterPublishing()
{
    QFETCH(bool, fromList);
    showStreamScreen();
    QObject *dialog = app->find("strategyDialog");
    if (fromList) {
        QVERIFY(app->pressEntryButton(0, "shareButton"));
    } else {
        app->click(app->item("selectedEntry")->findChild<QQuickItem *>("shareButton"));
        QTRY_VERIFY(dialog->property("opened").toBool());
    }
    QVERIFY(!app->item("publicCheckBox")->property("checked").toBool());
    app->click(app->item("publicCheckBox"));
    QTRY_VERIFY(app->item("publicCheckBox")->property("checked").toBool());
    // The pattern fits Alfa alone: Beta has another owner, Delta already has 1 and Epsilon has
    // true. So exactly one flag changes from 0 to 1.
    QByteArray published = kStrategies;
    published.replace(R"("owner_username":"anna","is_public":0})", R"("owner_username":"anna","is_public":1})");
    // Fails at once if kStrategies is ever rewritten so that the pattern no longer matches;
    // replace() itself would leave the text unchanged without a word.
    QVERIFY(published != kStrategies);
    // In place before the click, because the reload follows the publishing directly and must
    // already find the new list.
    server->setStanding(TestServer::Answer::json(published), "/strategies");
    QSignalSpy reloaded(app->streamState()->strategyModel(), &QAbstractItemModel::modelReset);
    app->click(app->item("dialogAction"));
    QTRY_VERIFY(AppFixture::shown(app->item("messageBar")));
    QCOMPARE(app->item("messageBarText")->property("text").toString(), u"Strategia jest publiczna"_qs);
    // The dialog may be opened again only after the model has taken the new list, or it would
    // still show the strategy as private.
    QTRY_COMPARE(reloaded.size(), 1);
    QTRY_VERIFY(!dialog->property("visible").toBool());

    app->click(app->item("selectedEntry")->findChild<QQuickItem *>("shareButton"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(app->item("publicCheckBox")->property("checked").toBool());
    QVERIFY(!AppFixture::shown(app->item("shareUsernameField")));
    app->click(app->item("dialogCancel"));
    QTRY_VERIFY(!dialog->property("visible").toBool());

    // The same check from the open list, which could hold its own copy of the entry and lag behind
    // the closed selector.
    QVERIFY(app->pressEntryButton(0, "shareButton"));
    QVERIFY(app->item("publicCheckBox")->property("checked").toBool());
    // The selection itself stays as it was.
    QCOMPARE(app->item("strategySelector")->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));
}

void StrategyDialogsTest::clickOutsideCloses()
{
    showStreamScreen();
    app->click(app->item("selectedEntry")->findChild<QQuickItem *>("shareButton"));
    QObject *dialog = app->find("strategyDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    // Five pixels in from the left and bottom edges, a corner the dialog does not cover, so the
    // click lands on what lies behind it.
    QTest::mouseClick(app->window, Qt::LeftButton, {}, QPoint(5, app->window->height() - 5));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(holdsFor([&] { return writes().isEmpty(); }, 100));
    QVERIFY(writes().isEmpty());
}

void StrategyDialogsTest::longTitleWraps()
{
    // The first part can break at its spaces, but the 60 letters at the end hold no space, so the
    // title must also be able to break inside a word.
    const QString longName =
        QStringLiteral("Strategia o nazwie tak długiej, że nie mieści się w jednym wierszu ") + QString(60, u'W');
    Json strategies;
    strategies["strategies"] = Json::array({Json{
        {"id", 1}, {"name", longName.toStdString()}, {"user_id", 1}, {"owner_username", "anna"}, {"is_public", 0}}});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(strategies.dump())), "/strategies");
    showStreamScreen();
    QVERIFY(app->pressEntryButton(0, "shareButton"));
    // Made as small as the window may be with the dialog open: a click right
    // after a resize can miss the list while it is still laid out (seen under
    // Wine, after a login that took its time).
    app->window->resize(360, 480);
    QTRY_COMPARE(app->window->size(), QSize(360, 480));
    QQuickItem *title = app->item("dialogTitle");
    QVERIFY(AppFixture::shown(title));
    QCOMPARE(title->property("text").toString(), QStringLiteral("Udostępnij strategię: ") + longName);
    // More than one line shows that the title wrapped, and the check below that no text was cut
    // off to make it fit.
    QTRY_VERIFY(title->property("lineCount").toInt() > 1);
    QVERIFY(!title->property("truncated").toBool());
    // The dialog is a popup and not an item, so its edges are taken from the item that holds its
    // content. Both right edges are mapped to the scene, as title and dialog have different
    // coordinate systems.
    QQuickItem *dialog =
        qvariant_cast<QQuickItem *>(app->find("strategyDialog")->property("contentItem"))->parentItem();
    QVERIFY(title->mapToScene(QPointF(title->width(), 0)).x() <= dialog->mapToScene(QPointF(dialog->width(), 0)).x());
}

void StrategyDialogsTest::dialogFitsTheWindow_data()
{
    QTest::addColumn<QSize>("window");
    // Bounds for the dialog's width, both inclusive. Equal bounds, as in the first row, ask for an
    // exact width.
    QTest::addColumn<qreal>("minimum");
    QTest::addColumn<qreal>("maximum");
    QTest::newRow("large") << QSize(1024, 768) << 480.0 << 480.0;
    QTest::newRow("smallest allowed") << QSize(360, 480) << 280.0 << 360.0;
    // Below the window's minimum, as a window manager may still make it.
    QTest::newRow("tiny") << QSize(240, 320) << 200.0 << 240.0;
}

void StrategyDialogsTest::dialogFitsTheWindow()
{
    QFETCH(QSize, window);
    QFETCH(qreal, minimum);
    QFETCH(qreal, maximum);
    showStreamScreen();
    QCOMPARE(app->window->minimumSize(), QSize(360, 480));
    // The minimum is lifted after it has been checked, since the 240 by 320 row could not be
    // reached with 360 by 480 still in force.
    app->window->setMinimumSize(QSize(0, 0));
    app->window->resize(window);
    QTRY_COMPARE(app->window->size(), window);
    app->click(app->item("selectedEntry")->findChild<QQuickItem *>("deleteButton"));
    QObject *dialog = app->find("strategyDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());
    const qreal width = dialog->property("width").toReal();
    QVERIFY2(width >= minimum && width <= maximum, qPrintable(QString::number(width)));
    const qreal x = dialog->property("x").toReal();
    // Both sides must lie inside the window. In a window 240 wide, a dialog 200 wide may start
    // anywhere from 0 to 40.
    QVERIFY2(x >= 0 && x + width <= window.width(), qPrintable(QString::number(x)));
}

// The class is defined in this source file, so the moc output has to be included after it for
// Q_OBJECT to link.
QTEST_MAIN(StrategyDialogsTest)
#include "tst_strategy_dialogs.moc"

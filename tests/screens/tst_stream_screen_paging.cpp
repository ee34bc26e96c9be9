// The trade list's pages: the first one, further ones, and what the area shows while it has none.

#include "support/stream_screen_fixture.h"

#include <QScopeGuard>
#include <QtQuickTest/quicktest.h>

// Checks paged loading of trades against a scripted HTTP server, once on the model alone and
// otherwise through the running screen. A test first sets what the server answers, then logs in,
// which loads the first page, and only then acts by a click, a key, a scroll or a direct call. The
// results are read in three places: the requests the server received, the items shown, and the
// captured log. Answers arrive through the event loop, so waiting checks come before the plain
// ones that rely on them. The scripted server is shared between these steps, so its recorded
// requests are cleared wherever a test wants to see just what its next act sends.
class StreamScreenPagingTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void pagingAndOffsets();
    // Qt Test finds the rows of a test by its name plus "_data", so the two slots of such a pair
    // must be renamed together.
    void loadMoreButtonFromTenTrades_data();
    void loadMoreButtonFromTenTrades();
    void tradeAreaSaysWhyItIsEmpty_data();
    void tradeAreaSaysWhyItIsEmpty();
    void retryLoadsTheFailedPage();
    void failedFirstPageOfAChoice_data();
    void failedFirstPageOfAChoice();
    void retryFromTheKeyboard_data();
    void retryFromTheKeyboard();
    void furtherPageAtTheEndSaysSo_data();
    void furtherPageAtTheEndSaysSo();
    void furtherPageFailureSaysWhy_data();
    void furtherPageFailureSaysWhy();
    void overlappingFurtherPages_data();
    void overlappingFurtherPages();
    void historyLoadsAsItsEndShows();
};

namespace {
// Presses the button the way the row says: a click, or a key on the focused button.
void press(AppFixture &app, QQuickItem *button, int key)
{
    // Key 0 stands for a click, so a row can choose the mouse without a second column.
    if (key == 0) {
        app.click(button);
        return;
    }
    // A key event goes to the window, which hands it to the item with active focus. Without focus
    // on the button the key would miss it.
    button->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(button->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key(key));
}

// Declares the "key" column as well as its rows, so a data slot calls this before adding rows of
// its own.
void addKeyRows()
{
    QTest::addColumn<int>("key"); // 0: a click
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}
} // namespace

// Follows the offset without any screen. It is raised by ten when a page is asked for, stays
// raised when the page comes back short or empty, and goes back when the page fails. The sequence
// here is 10, 20, 30, then 40 that fails, then 40 again.
void StreamScreenPagingTest::pagingAndOffsets()
{
    // A standing answer serves request after request; an enqueued one is used once and goes ahead
    // of it. That is how the first page has ten trades and the next one four.
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);

    // Four trades, fewer than a full page: the list grows to 14, yet the following request still
    // asks from 20, not 14, because the offset counts pages asked for and not rows received.
    server->enqueue(TestServer::Answer::json(tradesPage(4, 90)), "/trades");
    // Capturing starts after the first page is in, so the first line caught belongs to the further
    // page.
    LogCapture log;
    state->tradeModel()->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 14);
    QCOMPARE(log.lines().first(),
             QStringLiteral("Ładowanie dodatkowych transakcji... Offset: 10, Limit: 10, Strategia ID: 1"));

    // Empty pages keep the raised offset: the next press asks further on.
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    // The second call is made without waiting for the first answer. Both raise the offset at once,
    // 10 to 20 to 30, which is why the next check can be a plain compare.
    state->tradeModel()->loadMoreTrades();
    state->tradeModel()->loadMoreTrades();
    QCOMPARE(state->tradeModel()->tradeOffset(), 30);
    // Waits for both empty answers, so that neither is still on its way when the failing page is
    // queued.
    QTRY_COMPARE(log.lines().count(QStringLiteral("Brak dostępnych dalszych transakcji.")), 2);
    // This request goes out with offset 40. Its failure brings the offset back to 30, so the retry
    // below sends 40 a second time.
    server->enqueue(TestServer::Answer::json("{}", 404, "Not Found"), "/trades");
    state->tradeModel()->loadMoreTrades();
    QTRY_VERIFY(log.lines().contains(
        QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: Exception: Fehler beim Abrufen der Trades.")));
    QCOMPARE(state->tradeModel()->count(), 14);
    // A failed page is not skipped: the next press asks for it again.
    QCOMPARE(state->tradeModel()->tradeOffset(), 30);
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    state->tradeModel()->loadMoreTrades();
    // Already 40 before the answer arrives: the offset moves with the request, not with the reply.
    QCOMPARE(state->tradeModel()->tradeOffset(), 40);
    // Overlapping requests reach the server in any order.
    QTRY_COMPARE(tradeTargets(*server).size(), 6);
    // Drops the first page's request, which leaves the five further ones. Sorting them as text
    // also sorts them by offset, since the offsets here all have two digits.
    auto targets = tradeTargets(*server).mid(1);
    std::sort(targets.begin(), targets.end());
    QCOMPARE(targets,
             (QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1", "/trades?limit=10&offset=20&strategy_id=1",
                                "/trades?limit=10&offset=30&strategy_id=1", "/trades?limit=10&offset=40&strategy_id=1",
                                "/trades?limit=10&offset=40&strategy_id=1"}));
}

void StreamScreenPagingTest::loadMoreButtonFromTenTrades_data()
{
    // Nine and ten lie on either side of the limit from which the button is offered.
    QTest::addColumn<int>("count");
    QTest::newRow("9 trades") << 9;
    QTest::newRow("10 trades") << 10;
}

// The button depends on how many trades the list holds, wherever they came from: nine from the
// page and one pushed live are enough.
void StreamScreenPagingTest::loadMoreButtonFromTenTrades()
{
    QFETCH(int, count);
    server->setStanding(TestServer::Answer::json(tradesPage(count)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), count);
    QCOMPARE(AppFixture::shown(app.item("loadMoreButton")), count >= 10);
    if (count < 10) {
        // Live trades bring the list to ten.
        server->sendText(QStringLiteral(R"({"id":1})"));
        QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    }
    // Forgets the first page's request, so the compare below sees only what the press sent. The
    // offset is 10 in both rows, also where the page brought nine trades and the tenth came live.
    server->clearRequests();
    app.click(app.item("loadMoreButton"));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});
}

void StreamScreenPagingTest::tradeAreaSaysWhyItIsEmpty_data()
{
    // The body served for the strategy list; an empty list leaves nothing chosen, so there is no
    // first page to wait for.
    QTest::addColumn<QByteArray>("strategies");
    QTest::addColumn<int>("tradesStatus");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty first page") << kStrategies << 200 << QStringLiteral("noTradesText")
                                      << QStringLiteral("Brak transakcji");
    QTest::newRow("failed first page") << kStrategies << 500 << QStringLiteral("tradesFailedText")
                                       << QStringLiteral("Nie udało się pobrać transakcji.");
    QTest::newRow("no strategy") << QByteArray(R"({"strategies":[]})") << 200 << QStringLiteral("noStrategyText")
                                 << QStringLiteral("Wybierz strategię z listy");
}

// Exactly one explanation may stand in the empty area: no trades, a failed load, or no strategy
// chosen. While the page is still loading none of them may show, only the spinner.
void StreamScreenPagingTest::tradeAreaSaysWhyItIsEmpty()
{
    QFETCH(QByteArray, strategies);
    QFETCH(int, tradesStatus);
    QFETCH(QString, shownName);
    QFETCH(QString, text);
    server->setStanding(TestServer::Answer::json(strategies), "/strategies");
    // Held back until released. An immediate answer could pass before the spinner is looked at.
    server->setStanding(held(TestServer::Answer::json(R"({"trades":[]})", tradesStatus, "Whatever")), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    // The failure is listed here by its container "tradesFailed", while the row names the text
    // inside it, "tradesFailedText".
    const QStringList states = {QStringLiteral("noTradesText"), QStringLiteral("tradesFailed"),
                                QStringLiteral("noStrategyText")};
    if (strategies == kStrategies) {
        // The spinner turns only while the first page is on its way.
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(AppFixture::shown(app.item("tradesSpinner")));
        for (const QString &name : states)
            QVERIFY2(!AppFixture::shown(app.item(name)), qPrintable(name));
        server->releaseHeld();
    }
    QTRY_VERIFY(AppFixture::shown(app.item(shownName)));
    QCOMPARE(app.item(shownName)->property("text").toString(), text);
    QVERIFY(!AppFixture::shown(app.item("tradesSpinner")));
    QVERIFY(!AppFixture::shown(app.item("tradeList")));
    // Only a failure offers a retry; an empty page and a missing choice do not.
    QCOMPARE(AppFixture::shown(app.item("retryButton")), shownName == u"tradesFailedText");
    // The prefix test ties the text to its container: "tradesFailedText" starts with
    // "tradesFailed", so that state must be shown and the other two hidden. For the other rows the
    // names are simply equal.
    for (const QString &name : states)
        QVERIFY2(AppFixture::shown(app.item(name)) == (shownName.startsWith(name) || name == shownName),
                 qPrintable(name));
}

// Takes the area from failure through spinner to list, by a click on the retry button. The request
// must repeat offset 0, as the page that failed was the first.
void StreamScreenPagingTest::retryLoadsTheFailedPage()
{
    server->setStanding(TestServer::Answer::json("{}", 503, "Service Unavailable"), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("retryButton")));
    QCOMPARE(app.item("retryButton")->property("text").toString(), QStringLiteral("Spróbuj ponownie"));
    // Accessibility is switched on only while the button's name is read, so the rest of the test
    // runs without it.
    QAccessible::setActive(true);
    QAccessibleInterface *retry = QAccessible::queryAccessibleInterface(app.item("retryButton"));
    QCOMPARE(retry->text(QAccessible::Name), QStringLiteral("Spróbuj ponownie"));
    QAccessible::setActive(false);

    server->clearRequests();
    // Replaces the failing answer before the click, and holds the new one so that the spinner can
    // be seen and the old failure seen to be gone.
    server->setStanding(held(TestServer::Answer::json(tradesPage(3))), "/trades");
    app.click(app.item("retryButton"));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=1"});
    QTRY_VERIFY(AppFixture::shown(app.item("tradesSpinner")));
    QVERIFY(!AppFixture::shown(app.item("tradesFailed")));
    server->releaseHeld();
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    // Page ids count down from 100, so the third of three cards is #98. Reading the last card
    // shows that the whole page arrived.
    QTRY_COMPARE(app.cardText(2, "positionText"), QStringLiteral("KUPNO EURUSD #98"));
    QVERIFY(!AppFixture::shown(app.item("tradesSpinner")));
}

void StreamScreenPagingTest::failedFirstPageOfAChoice_data()
{
    // The option to click in the opened selector, the exact request its choice sends, and whether
    // the cards already shown must survive the failure.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("keepsCards");
    QTest::newRow("another strategy") << QStringLiteral("strategyOption1")
                                      << QByteArray("/trades?limit=10&offset=0&strategy_id=2") << false;
    QTest::newRow("every strategy") << QStringLiteral("allStrategiesOption") << QByteArray("/trades?limit=10&offset=0")
                                    << false;
    // Option 0 is the strategy loaded at login, with id 1, so this choice is a reload and not a
    // change.
    QTest::newRow("the same strategy again")
        << QStringLiteral("strategyOption0") << QByteArray("/trades?limit=10&offset=0&strategy_id=1") << true;
}

// A choice whose first page fails shows the failure in place of the list,
// never the cards of the strategy chosen before under the new name; the same
// strategy's failed reload keeps its cards.
void StreamScreenPagingTest::failedFirstPageOfAChoice()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, target);
    QFETCH(bool, keepsCards);
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.cardText(2, "positionText"), QStringLiteral("KUPNO EURUSD #98"));
    QQuickItem *selector = app.item("strategySelector");
    // The click position is worked out from the selector's size, so the layout has to be settled
    // first.
    QVERIFY(QQuickTest::qWaitForPolish(app.window));

    // The combined list is offered while every strategy is followed.
    if (option == u"allStrategiesOption")
        app.streamState()->setFollowAllStrategies(true);
    // Set only now, after the first cards are shown: for the reload row this is the same target
    // the login has already fetched, and failing it earlier would leave no cards to keep.
    server->setStanding(TestServer::Answer::json("{}", 503, "Service Unavailable"), target);
    LogCapture log;
    server->clearRequests();
    app.click(selector, {selector->width() / 4, selector->height() / 2});
    QTRY_VERIFY(AppFixture::shown(app.item(option)));
    app.click(app.item(option));
    // The logged failure marks the moment the answer has been handled. What is shown before that
    // says nothing about the outcome.
    QTRY_COMPARE(linesStartingWith(log, QStringLiteral("Błąd podczas pobierania transakcji: ")), 1);
    // One request for the choice, as ever, and the line that says it failed.
    QVERIFY(server->requests("/trades").size() >= 1);
    // Exact counts are asked only of the rows for a single strategy. The combined list has no
    // strategy_id in its target and is held just to at least one request.
    if (target.contains("strategy_id")) {
        QCOMPARE(tradeTargets(*server), QList<QByteArray>{target});
        QCOMPARE(linesStartingWith(log, QStringLiteral("Pobieranie transakcji")), 1);
    }

    if (keepsCards) {
        // Watches for 200 ms, because a list that disappeared a moment after the failure would
        // pass a single look.
        QVERIFY(holdsFor([&] { return AppFixture::shown(app.item("tradeList")); }, 200));
        QCOMPARE(app.streamState()->tradeModel()->count(), 3);
        QCOMPARE(app.cardText(0, "positionText"), QStringLiteral("KUPNO EURUSD #100"));
        QVERIFY(!AppFixture::shown(app.item("tradesFailed")));
        return;
    }
    QTRY_VERIFY(AppFixture::shown(app.item("tradesFailed")));
    QVERIFY(AppFixture::shown(app.item("retryButton")));
    QVERIFY(!AppFixture::shown(app.item("tradeList")));
    QVERIFY(!AppFixture::shown(app.item("loadMoreButton")));
    // The model must be empty too, not merely hidden, or the old strategy's trades would still be
    // there behind the failure.
    QCOMPARE(app.streamState()->tradeModel()->count(), 0);
    QVERIFY(holdsFor([&] { return AppFixture::shown(app.item("tradesFailed")); }, 200));

    // "Spróbuj ponownie", the user's own gesture, asks once more.
    server->setStanding(TestServer::Answer::json(tradesPage(2, 200)), target);
    server->clearRequests();
    app.click(app.item("retryButton"));
    QTRY_COMPARE(app.cardText(1, "positionText"), QStringLiteral("KUPNO EURUSD #199"));
    QVERIFY(!AppFixture::shown(app.item("tradesFailed")));
    QCOMPARE(app.streamState()->tradeModel()->count(), 2);
    if (target.contains("strategy_id"))
        QCOMPARE(tradeTargets(*server), QList<QByteArray>{target});
}

void StreamScreenPagingTest::retryFromTheKeyboard_data()
{
    // No click row here, as retryLoadsTheFailedPage() already presses the button with the mouse.
    addKeyRows();
}

// The server goes on answering 503, so only the request is checked: one key press sends one
// request for the first page.
void StreamScreenPagingTest::retryFromTheKeyboard()
{
    QFETCH(int, key);
    server->setStanding(TestServer::Answer::json("{}", 503, "Service Unavailable"), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("retryButton")));
    server->clearRequests();
    press(app, app.item("retryButton"), key);
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=1"});
}

void StreamScreenPagingTest::furtherPageAtTheEndSaysSo_data()
{
    addKeyRows();
    // Added after addKeyRows(), which declares the column this row fills.
    QTest::newRow("click") << 0;
}

// A press that finds no more trades must be answered visibly, since the list itself stays at ten.
// The button stays too, for trades that may exist further on.
void StreamScreenPagingTest::furtherPageAtTheEndSaysSo()
{
    QFETCH(int, key);
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    server->clearRequests();
    // Enqueued after the first page has loaded, so the empty answer goes to the press and not to
    // the login.
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    press(app, app.item("loadMoreButton"), key);
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
    QCOMPARE(app.item("messageBarText")->property("text").toString(), QStringLiteral("Brak dalszych transakcji."));
    QCOMPARE(app.item("tradeList")->property("count").toInt(), 10);
    // The bar leaves the button it answers uncovered, to be pressed again.
    auto sceneRect = [](QQuickItem *item) { return QRectF(item->mapToScene({0, 0}), item->size()); };
    QTRY_VERIFY(!sceneRect(app.item("loadMoreButton")).intersects(sceneRect(app.item("messageBar"))));
    QVERIFY(AppFixture::shown(app.item("loadMoreButton")));
}

void StreamScreenPagingTest::furtherPageFailureSaysWhy_data()
{
    // Either a status code in digits or a word for a fault in the connection or the body; the test
    // tells them apart by whether the text converts to a number.
    QTest::addColumn<QString>("how"); // how the page fails
    QTest::addColumn<QString>("reason");
    // Left empty where the raw text is not compared; the test then asks only for one line with the
    // usual beginning.
    QTest::addColumn<QString>("logged"); // the raw text, kept for the log

    QTest::newRow("busy") << u"503"_qs << u"serwer jest zajęty. Spróbuj ponownie później."_qs
                          << u"Exception: Fehler beim Abrufen der Trades."_qs;
    QTest::newRow("too many requests") << u"429"_qs << u"serwer jest zajęty. Spróbuj ponownie później."_qs
                                       << u"Exception: Fehler beim Abrufen der Trades."_qs;
    QTest::newRow("refused access") << u"403"_qs << u"serwer odmówił dostępu."_qs
                                    << u"Exception: Fehler beim Abrufen der Trades."_qs;
    QTest::newRow("refused request") << u"404"_qs << u"serwer odrzucił żądanie (kod 404)."_qs
                                     << u"Exception: Fehler beim Abrufen der Trades."_qs;
    QTest::newRow("not listening") << u"stopped"_qs << u"serwer nie przyjmuje połączeń."_qs << u"Connection refused"_qs;
    QTest::newRow("broken off") << u"dropped"_qs << u"serwer przerwał połączenie."_qs << QString();
    QTest::newRow("timeout") << u"held"_qs << u"serwer nie odpowiedział na czas."_qs << QString();
    QTest::newRow("unreadable") << u"garbage"_qs << u"odpowiedź serwera jest nieczytelna."_qs << QString();
}

// The user reads a reason in plain words, while the log keeps the raw text. Whatever the cause,
// the ten trades already loaded stay.
void StreamScreenPagingTest::furtherPageFailureSaysWhy()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QFETCH(QString, logged);
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 10);

    const auto timeout = ApiService::transferTimeout();
    // The timeout is set on the class, not on one object, so it would carry over into later tests.
    // The guard puts it back even when a failed check returns early.
    const auto restore = qScopeGuard([timeout] { ApiService::setTransferTimeout(timeout); });
    bool isStatus = false;
    // "503" gives 503 and sets the flag; "stopped" gives 0 and clears it, which sends the row on
    // to the named cases.
    const int status = how.toInt(&isStatus);
    if (isStatus) {
        server->enqueue(TestServer::Answer::json("{}", status, "Nope"), "/trades");
    } else if (how == u"stopped"_qs) {
        // Done only after login and first page, which still need the server.
        server->stopListening();
    } else if (how == u"dropped"_qs) {
        TestServer::Answer answer = TestServer::Answer::json(tradesPage(10, 90));
        answer.dropped = true;
        server->enqueue(answer, "/trades");
    } else if (how == u"held"_qs) {
        // Shortened before the click so that the held answer, which is not released here, runs
        // into the timeout after 300 ms.
        ApiService::setTransferTimeout(std::chrono::milliseconds(300));
        server->enqueue(held(TestServer::Answer::json(tradesPage(10, 90))), "/trades");
    } else {
        server->enqueue(TestServer::Answer::json("<html>not json</html>"), "/trades");
    }
    LogCapture log;
    app.click(app.item("loadMoreButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
    QCOMPARE(app.item("messageBarText")->property("text").toString(),
             u"Nie udało się załadować dalszych transakcji: "_qs + reason);
    // The log keeps what the link or the backend said, word for word.
    const QString line = u"Błąd podczas ładowania dodatkowych transakcji: "_qs;
    // Exactly one line: a failure reported twice would fail here.
    QCOMPARE(linesStartingWith(log, line), 1);
    if (!logged.isEmpty())
        QVERIFY2(log.lines().contains(line + logged), qPrintable(log.lines().join(u'\n')));
    QCOMPARE(app.item("tradeList")->property("count").toInt(), 10);
}

void StreamScreenPagingTest::overlappingFurtherPages_data()
{
    QTest::addColumn<int>("firstStatus"); // how the page asked first is answered, after the second
    QTest::newRow("first page answered last") << 200;
    QTest::newRow("first page failed") << 503;
}

// Pages must join the list in the order they were asked for, not in the order they are answered.
// The first press asks for offset 10 and the second for 20, and the answer to the second comes
// first.
void StreamScreenPagingTest::overlappingFurtherPages()
{
    QFETCH(int, firstStatus);
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    QQuickItem *list = app.item("tradeList");
    QTRY_COMPARE(list->property("count").toInt(), 10);
    server->clearRequests();

    // Two presses; the answer to the first is held back until the second has come.
    TestServer::Answer first = TestServer::Answer::json(firstStatus == 200 ? tradesPage(10, 90) : "{}", firstStatus,
                                                        firstStatus == 200 ? "OK" : "Service Unavailable");
    first.held = true;
    server->enqueue(first, "/trades");
    // Ids 80 to 71, following on from the held page's 90 to 81.
    server->enqueue(TestServer::Answer::json(tradesPage(10, 80)), "/trades");
    app.click(app.item("loadMoreButton"));
    // The second press waits until the first request has taken the held answer; otherwise the two
    // requests could take the queued answers the other way round.
    QTRY_COMPARE(server->heldCount(), 1);
    app.click(app.item("loadMoreButton"));
    QTRY_COMPARE(tradeTargets(*server).size(), 2);
    // The second page waits for the first: appended now, it would sit above it.
    QVERIFY(holdsFor([&] { return list->property("count").toInt() == 10; }, 200));

    LogCapture log;
    server->releaseHeld();
    if (firstStatus == 200) {
        // Both pages appear once the first is released: 10 + 10 + 10.
        QTRY_COMPARE(list->property("count").toInt(), 30);
        auto *model = qobject_cast<TradeListModel *>(list->property("model").value<QObject *>());
        QVERIFY(model);
        // Checks order, gaps and duplicates in one go: row 0 has id 100, row 10 has 90, row 20 has
        // 80 and row 29 has 71.
        for (int row = 0; row < 30; ++row)
            QCOMPARE(records::integerId(model->trades()[size_t(row)]), std::optional<qint64>(100 - row));
        return;
    }
    // Shown alone, the second page would leave a hole of ten trades: it goes,
    // the user hears of the failure, and the next press asks for the first page again.
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
    QCOMPARE(
        app.item("messageBarText")->property("text").toString(),
        QStringLiteral("Nie udało się załadować dalszych transakcji: serwer jest zajęty. Spróbuj ponownie później."));
    QVERIFY(log.lines().contains(
        QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: Exception: Fehler beim Abrufen der Trades.")));
    QCOMPARE(list->property("count").toInt(), 10);
    server->clearRequests();
    server->enqueue(TestServer::Answer::json(tradesPage(10, 90)), "/trades");
    app.click(app.item("loadMoreButton"));
    // Offset 10 again, although 20 had been asked for as well: the failure takes back both steps,
    // so the ten missing trades are the next to come.
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});
    QTRY_COMPARE(list->property("count").toInt(), 20);
}

// Scrolling to the end loads the next page without a press, until an empty page marks the end.
// From then on only the button asks further, and a reload clears the mark.
void StreamScreenPagingTest::historyLoadsAsItsEndShows()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    AppFixture app;
    // A small window keeps ten cards from fitting, so the end of the list starts out of view and
    // scrolling to it means something.
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *list = app.item("tradeList");
    TradeListModel *model = app.streamState()->tradeModel();
    QTRY_COMPARE(model->count(), 10);
    // The first page fills more than the view: nothing more comes before the end shows.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == 1; }, 300));
    // The text that closes the list, under the last card, shown or not.
    const auto endShown = [&] {
        // Looks through all rows, not just the last one. A closing text visible under an earlier
        // card yields null, so text in the wrong place counts as not shown. Rows without a card
        // item are passed over.
        for (int row = 0; row < model->count(); ++row) {
            QQuickItem *card = app.item(QStringLiteral("tradeCard%1").arg(row));
            auto *end = card ? card->parentItem()->findChild<QQuickItem *>("endOfTradesText") : nullptr;
            if (end && AppFixture::shown(end) && AppFixture::shown(card))
                return row == model->count() - 1 ? end : nullptr;
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    QVERIFY(!endShown());

    server->clearRequests();
    // Queued before the scroll, since reaching the end is itself what sends the request.
    server->enqueue(TestServer::Answer::json(tradesPage(10, 90)), "/trades");
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_COMPARE(model->count(), 20);
    QCOMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=10&strategy_id=1"});

    // An empty page: the list says so under its last card, and asks no more by itself.
    server->clearRequests();
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(model->endReached());
    QTRY_VERIFY(endShown());
    QCOMPARE(endShown()->property("text").toString(), QStringLiteral("To już wszystkie transakcje."));
    QCOMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=20&strategy_id=1"});
    // Scrolls once more and lets the layout settle, so that the positions compared below are
    // final.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    const QQuickItem *lastCard = app.item(QStringLiteral("tradeCard19"));
    QVERIFY(AppFixture::shown(const_cast<QQuickItem *>(lastCard)));
    // The top of the text must lie at or below the bottom edge of the last card.
    QVERIFY(endShown()->mapToScene({0, 0}).y() >= lastCard->mapToScene({0, lastCard->height()}).y());
    // Only a press of the button says it in the bar too.
    QVERIFY(!AppFixture::shown(app.item("messageBar")));
    // Leaving the end and coming back would be a fresh reason to load; with the end already found,
    // the count of requests must stay at one.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == 1; }, 300));

    // "Załaduj więcej" still asks.
    server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    app.click(app.item("loadMoreButton"));
    QTRY_COMPARE(tradeTargets(*server).size(), 2);
    // The empty page at 20 kept its raised offset, so the press asks from 30. The requests were
    // not cleared in between, hence two in total.
    QCOMPARE(tradeTargets(*server).last(), QByteArray("/trades?limit=10&offset=30&strategy_id=1"));
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));

    // The next reload finds the end anew.
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    // Choosing the same strategy again reloads from the first page, and both the mark in the model
    // and the text under the last card must go.
    app.streamState()->selectStrategy(0);
    QTRY_VERIFY(!model->endReached());
    QTRY_VERIFY(!endShown());
}

// Supplies main(), which creates the Qt application object and then runs the slots in the order
// they are declared.
QTEST_MAIN(StreamScreenPagingTest)
#include "tst_stream_screen_paging.moc"

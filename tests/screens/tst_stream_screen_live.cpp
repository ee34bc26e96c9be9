// What the live feed does to the trade list: reloads, appended trades, reloads
// coalesced, and answers that come too late to fit the list.

#include "support/stream_screen_fixture.h"

// Drives a started screen against the test server and checks its trade list, the requests it sent
// and, in some cases, its log. Each test logs in, starts the screen, lets it reach a known state,
// then sends socket messages or releases a held answer and compares the outcome. Held answers fix
// the order in which replies arrive, so overlapping loads are reproduced without relying on
// timing. An enqueued answer is used up by one request, after which the standing answer serves
// again, so the order of enqueue calls must match the order of the requests.
class StreamScreenLiveTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first and runs its partner once per row, so the
    // two names must change together.
    void liveMessages_data();
    void liveMessages();
    void liveReloadKeepsFurtherPages();
    void firstPageAfterAFurtherPageKeepsIt();
    void staleFurtherPagesNeverLand_data();
    void staleFurtherPagesNeverLand();
    void reloadsWhileLoadingMakeOneMore_data();
    void reloadsWhileLoadingMakeOneMore();
    void choiceWhileLoadingIsLoadedNext();
    void closedScreenChangesNothing();
};

// The reloads column is the number of trade requests the message causes, and appended is the
// growth of the initial list of three trades.
void StreamScreenLiveTest::liveMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("appended");
    QTest::addColumn<bool>("decodeError");
    // One message of each kind the classifier tells apart; its own suite has the rest.
    QTest::newRow("announcement") << R"({"message":"new_trade"})" << 1 << 0 << false;
    QTest::newRow("a trade") << R"({"id":77,"position_info":"SPRZEDAŻ"})" << 0 << 1 << false;
    QTest::newRow("unusable") << "new_trade" << 0 << 0 << true;
}

void StreamScreenLiveTest::liveMessages()
{
    QFETCH(QString, message);
    QFETCH(int, reloads);
    QFETCH(int, appended);
    QFETCH(bool, decodeError);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    // Forgets the start-up load, so the counts below cover just what the message caused.
    server->clearRequests();

    LogCapture log;
    server->sendText(message);
    // The log line is the one sign that all three rows share: the unusable message causes neither
    // a request nor a new trade, so there is nothing else to wait for.
    QTRY_VERIFY(!log.lines().isEmpty());
    // A reload can be waited for, but its absence can't, so the other rows watch for 100 ms that
    // no request goes out.
    if (reloads)
        QTRY_COMPARE(tradeTargets(*server).size(), reloads);
    else
        QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 100));

    QCOMPARE(tradeTargets(*server).size(), reloads);
    QCOMPARE(state->tradeModel()->count(), 3 + appended);
    QCOMPARE(log.lines().first(), QStringLiteral("Otrzymano wiadomość WebSocket: ") + message);
    const bool errorLogged = std::any_of(log.lines().cbegin(), log.lines().cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: "));
    });
    QCOMPARE(errorLogged, decodeError);
    // A live trade goes to the end of the list with its JSON unchanged, not to the front where a
    // reload puts newer trades.
    if (appended)
        QVERIFY(state->tradeModel()->trades().back() == Json::parse(message.toStdString()));
}

// A reload fetches just the first page, which must be merged into the pages already loaded. The
// list holds ids 100 down to 61; the new page holds 102 to 93, so 102 and 101 go on top, the
// overlap isn't doubled, and 40 trades become 42.
void StreamScreenLiveTest::liveReloadKeepsFurtherPages()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    for (int page = 1; page <= 3; ++page) {
        server->enqueue(TestServer::Answer::json(tradesPage(10, 100 - page * 10)), "/trades");
        state->tradeModel()->loadMoreTrades();
        QTRY_COMPARE(state->tradeModel()->count(), 10 + page * 10);
    }
    server->enqueue(TestServer::Answer::json(tradesPage(10, 102)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 42);
    QCOMPARE(records::memberInt(state->tradeModel()->trades().front(), "id"), std::optional<qint64>(102));
    QCOMPARE(records::memberInt(state->tradeModel()->trades().back(), "id"), std::optional<qint64>(61));
    // The offset is where the last loaded page starts. It was 30 after three further pages, and
    // the two new trades push it to 32, so the next request asks for 32 + 10 = 42.
    QCOMPARE(state->tradeModel()->tradeOffset(), 32);
    server->clearRequests();
    state->tradeModel()->loadMoreTrades();
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=42&strategy_id=1"});
}

void StreamScreenLiveTest::firstPageAfterAFurtherPageKeepsIt()
{
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);

    // A live reload whose first page is held back while a further page and a live trade arrive.
    server->enqueue(TestServer::Answer{.body = tradesPage(10, 103), .held = true}, "/trades");
    server->enqueue(TestServer::Answer::json(tradesPage(10, 90)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    // The reload must have taken the held answer before more trades are asked for, or
    // loadMoreTrades would get it instead.
    QTRY_COMPARE(server->heldCount(), 1);
    state->tradeModel()->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 20);
    server->sendText(QStringLiteral(R"({"id":1,"position_info":"live"})"));
    QTRY_COMPARE(state->tradeModel()->count(), 21);

    server->releaseHeld();
    // Three new trades on top; the further page and the live trade stay.
    QTRY_COMPARE(state->tradeModel()->count(), 24);
    QCOMPARE(records::memberInt(state->tradeModel()->trades().front(), "id"), std::optional<qint64>(103));
    // Ids 103 down to 81 fill indexes 0 to 22, which leaves the live trade last at index 23.
    QCOMPARE(records::memberInt(state->tradeModel()->trades()[22], "id"), std::optional<qint64>(81));
    QCOMPARE(records::position(state->tradeModel()->trades().back()), std::optional<QString>(u"live"_qs));
    server->clearRequests();
    state->tradeModel()->loadMoreTrades();
    // The offset counts the 23 trades that came in pages and leaves out the live one, though the
    // list holds 24.
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=23&strategy_id=1"});
}

// When the late page is released the list has 20 trades, or 5 or 23 if it has already changed. A
// page wrongly accepted would add ten more, so each finalCount tells a dropped page from one that
// landed.
void StreamScreenLiveTest::staleFurtherPagesNeverLand_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("finalCount");
    QTest::newRow("another strategy chosen, its page shown") << u"choice"_qs << 5;
    QTest::newRow("another strategy chosen, its page on its way") << u"choice, held"_qs << 5;
    QTest::newRow("a reload that moved the offsets") << u"news"_qs << 23;
    // A reload that changed nothing leaves the page fitting the list.
    QTest::newRow("a reload with the same first page") << u"same"_qs << 30;
}

void StreamScreenLiveTest::staleFurtherPagesNeverLand()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, finalCount);
    server->setStanding(TestServer::Answer::json(tradesPage(10)), "/trades");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    server->enqueue(TestServer::Answer::json(tradesPage(10, 90)), "/trades");
    state->tradeModel()->loadMoreTrades();
    QTRY_COMPARE(state->tradeModel()->count(), 20);

    // The next page is held back while the list changes under it.
    server->enqueue(TestServer::Answer{.body = tradesPage(10, 80), .held = true}, "/trades");
    state->tradeModel()->loadMoreTrades();
    QTRY_COMPARE(server->heldCount(), 1);
    // Strategies are chosen by list index, so 1 is the second one. In the held row both answers
    // wait at once, which shows that a further page in flight doesn't delay the first page of a
    // new choice.
    if (meanwhile.startsWith(u"choice")) {
        TestServer::Answer other = TestServer::Answer::json(tradesPage(5, 200));
        other.held = meanwhile.endsWith(u"held");
        server->enqueue(other, "/trades");
        state->selectStrategy(1);
        if (other.held)
            QTRY_COMPARE(server->heldCount(), 2);
        else
            QTRY_COMPARE(state->tradeModel()->count(), 5);
    } else {
        // Starting at 103 puts three new trades on top, so a page requested for offset 20 no
        // longer follows the 23 trades now listed. Starting at 100 repeats the known page and
        // shifts nothing.
        server->enqueue(TestServer::Answer::json(tradesPage(10, meanwhile == u"news" ? 103 : 100)), "/trades");
        server->sendText(QStringLiteral(R"({"message":"update_trade"})"));
        QTRY_COMPARE(state->tradeModel()->count(), meanwhile == u"news" ? 23 : 20);
    }
    server->releaseHeld();
    QTRY_COMPARE(state->tradeModel()->count(), finalCount);
    // In some rows the count is already final before the release, so the check above passes at
    // once. Watching on for 200 ms catches a stale page that lands later.
    QVERIFY(holdsFor([&] { return state->tradeModel()->count() == finalCount; }, 200));
}

// However many messages arrive during a load, they add a single request after it: 1 and 200 both
// give two requests in total. The final count tells which answer is shown, 2 for the held page and
// 4 for the newer one.
void StreamScreenLiveTest::reloadsWhileLoadingMakeOneMore_data()
{
    QTest::addColumn<int>("more");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("finalCount");
    QTest::newRow("none meanwhile") << 0 << 1 << 2;
    QTest::newRow("one meanwhile") << 1 << 2 << 4;
    QTest::newRow("a burst meanwhile") << 200 << 2 << 4;
}

void StreamScreenLiveTest::reloadsWhileLoadingMakeOneMore()
{
    QFETCH(int, more);
    QFETCH(int, requests);
    QFETCH(int, finalCount);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();
    LogCapture log;

    // The first reload's page is held back; the backend has a newer one by the time it is asked again.
    server->enqueue(TestServer::Answer{.body = tradesPage(2, 500), .held = true}, "/trades");
    server->setStanding(TestServer::Answer::json(tradesPage(4, 900)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(server->heldCount(), 1);
    for (int i = 0; i < more; ++i)
        server->sendText(QStringLiteral(R"({"message":"update_trade"})"));
    // Waits until every message has been received while the first page is still held. Otherwise
    // some could arrive after the release and start reloads of their own.
    QTRY_COMPARE(linesStartingWith(log, QStringLiteral("Otrzymano wiadomość WebSocket: ")), qsizetype(1 + more));
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == 1; }, 100));

    server->releaseHeld();
    QTRY_COMPARE(state->tradeModel()->count(), finalCount);
    QTRY_COMPARE(tradeTargets(*server).size(), requests);
    // A third request would go out after the second, so the total has to stay put for a while, not
    // just be reached.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == requests; }, 200));
    QCOMPARE(state->tradeModel()->count(), finalCount);
    QCOMPARE(records::memberInt(state->tradeModel()->trades().front(), "id"),
             std::optional<qint64>(requests == 1 ? 500 : 900));
    // Every request made has its line, and only those.
    QCOMPARE(linesStartingWith(log, QStringLiteral("Pobieranie transakcji dla strategii ID: 1")), qsizetype(requests));
    for (const QByteArray &target : tradeTargets(*server))
        QCOMPARE(target, QByteArray("/trades?limit=10&offset=0&strategy_id=1"));
}

// A strategy chosen while a first page is loading waits for that load to end, then gets its own
// request.
void StreamScreenLiveTest::choiceWhileLoadingIsLoadedNext()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    server->clearRequests();

    server->enqueue(TestServer::Answer{.body = tradesPage(2, 500), .held = true}, "/trades");
    server->setStanding(TestServer::Answer::json(tradesPage(5, 200)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"delete_trade"})"));
    QTRY_COMPARE(server->heldCount(), 1);
    state->selectStrategy(1);
    // The stored id, 2 for index 1, shows that the choice has been taken in, so the missing second
    // request below means it is waiting and not that it went unnoticed.
    QTRY_COMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
                 std::optional<qint64>(2));
    QVERIFY(holdsFor([&] { return tradeTargets(*server).size() == 1; }, 100));

    // The old strategy's page still arrives first; the new choice's page replaces it.
    server->releaseHeld();
    QTRY_COMPARE(state->tradeModel()->count(), 5);
    QCOMPARE(tradeTargets(*server),
             (QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=1", "/trades?limit=10&offset=0&strategy_id=2"}));
}

void StreamScreenLiveTest::closedScreenChangesNothing()
{
    ApiService api;
    logIn(api);
    // Holding the strategies keeps the screen in the middle of starting, before it has asked for
    // trades, so closing it leaves an answer outstanding.
    server->setStanding(TestServer::Answer{.body = kStrategies, .held = true}, "/strategies");
    auto state = startScreen(api);
    QTRY_COMPARE(server->heldCount(), 1);
    state.reset();
    // Capturing starts after the screen is closed, so lines logged during its start don't count.
    LogCapture log;
    server->releaseHeld();
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty() && log.lines().isEmpty(); }, 200));
    QVERIFY(tradeTargets(*server).isEmpty());
    QVERIFY(log.lines().isEmpty());
}

// Supplies main() and runs the slots. The class is declared in this source file, so its moc output
// has to be included after it.
QTEST_MAIN(StreamScreenLiveTest)
#include "tst_stream_screen_live.moc"

// What the client does, with its default settings, on each of the events a
// session is made of: the start, a login, a choice, each kind of live
// message, load more, the share and delete dialogs, the viewer and logout.
// Every row asserts the whole of it: the requests (method, path and query,
// how many, in which order), the log lines (which, how many, in which order),
// the selector's entries and the viewer's boxes.
//
// Most rows run twice: with following every strategy off, as it starts, and
// once more with it on, where what concerns the open strategy must stay the
// same. The combined feed's own requests (trade pages without a strategy) and
// its own lines are left out of that second run's comparison, but no trade
// request of any kind may come before the strategies have been read.

#include "support/stream_screen_fixture.h"

#include <QAccessible>
#include <QRectF>

namespace {

// Kept apart from the key below because two calls need it: setFollowAll writes the full key for
// user 1, while cleanup passes the bare group name to remove.
const QString followAllGroup = QStringLiteral("followAllStrategies");
// The logged-in user of every row: the login answer's "user_id".
const QString followAllKey = followAllGroup + QStringLiteral("/1");

// An expected log line ending in this matches every line that starts with
// the text before it: the part after a fixed prefix that the reader's or the
// HTTP client's own error text fills in.
const QString anyText = QStringLiteral("\u2026");

// Equal to page(0, 1). It serves both as the target an answer is scripted for and as an expected
// request, so the order of the query's parameters counts: requests are compared as plain text, not
// as parsed queries.
const QByteArray firstPageOf1 = "/trades?limit=10&offset=0&strategy_id=1";

// The target of one page of a single strategy's trades. The limit is fixed at 10, so the third
// page of strategy 1 is page(20): "/trades?limit=10&offset=20&strategy_id=1".
QByteArray page(qint64 offset, int strategyId = 1)
{
    return "/trades?limit=10&offset=" + QByteArray::number(offset) + "&strategy_id=" + QByteArray::number(strategyId);
}

QByteArray get(const QByteArray &target)
{
    return "GET " + target;
}

// A trade page that names no strategy: the combined feed's.
bool isCombinedPage(const TestServer::Request &request)
{
    // The absence of the parameter is the only mark of a combined page. A page asked for with the
    // wrong strategy's id is therefore not filtered out and still fails the comparison in
    // expectExactly.
    return request.path() == "/trades" && !request.target.contains("strategy_id=");
}

// The lines only the combined feed writes.
bool isCombinedLine(const QString &line)
{
    // Beginnings only, since ids, numbers or error texts follow them. "Pobieranie transakcji dla
    // strategii ID: 1" shares its first two words with the first entry but goes on differently, so
    // the open strategy's own line stays in the comparison.
    for (const char *start :
         {"Pobieranie transakcji wszystkich strategii", "Nowe transakcje w strategii ID ",
          "Błąd podczas pobierania transakcji wszystkich strategii: ", "Nowych transakcji jest więcej niż "}) {
        if (line.startsWith(QString::fromUtf8(start)))
            return true;
    }
    return false;
}

QString quoted(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << QStringLiteral("  \"") + line + u'"';
    return out.join(u'\n');
}

// Compares line by line in order. The sizes are checked first, which also keeps the index valid
// for both lists in the loop.
bool linesMatch(const QStringList &actual, const QStringList &expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString &want = expected[i];
        // Both branches ask for a difference. For an expected "Fehler beim Abrufen der Strategien:
        // …" the one-character marker is chopped off and the actual line only has to start with
        // the rest; an expected line without the marker must be equal in full.
        if (want.endsWith(anyText) ? !actual[i].startsWith(want.chopped(anyText.size())) : actual[i] != want)
            return false;
    }
    return true;
}

QString mismatch(const QStringList &actual, const QStringList &expected)
{
    return QStringLiteral("got:\n") + quoted(actual) + QStringLiteral("\nexpected:\n") + quoted(expected);
}

QStringList asStrings(const QList<QByteArray> &list)
{
    QStringList out;
    for (const QByteArray &entry : list)
        out << QString::fromUtf8(entry);
    return out;
}

// A scripted answer with a status and its reason phrase. The phrase is part of what is tested: the
// client's log shows it, as in "500 - Internal Server Error" or "403 - Forbidden".
TestServer::Answer answerOf(int status, const QByteArray &body)
{
    if (status == 200)
        return TestServer::Answer::json(body);
    // The lookup uses at(), which throws for a status that has no entry. A new row with another
    // status needs its reason phrase added here first.
    static const std::map<int, QByteArray> reasons = {
        {403, "Forbidden"}, {404, "Not Found"}, {500, "Internal Server Error"}, {503, "Service Unavailable"}};
    return TestServer::Answer::json(body, status, reasons.at(status));
}

// Every item below root, depth first.
void collectItems(QQuickItem *root, QList<QQuickItem *> &items)
{
    if (!root)
        return;
    for (QQuickItem *child : root->childItems()) {
        items << child;
        collectItems(child, items);
    }
}

// Recognises a button in two ways: by the base class of the Qt Quick Controls buttons, or by the
// role an item reports to accessibility, which also covers an item that only acts as a button.
bool isButton(QQuickItem *item)
{
    if (item->inherits("QQuickAbstractButton"))
        return true;
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
    // The query gives null for an item without an accessible interface; such an item counts as no
    // button.
    return node && node->role() == QAccessible::Button;
}

// What a button is called: its accessible name, else its tooltip or text.
QString buttonName(QQuickItem *button)
{
    if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button)) {
        // An empty accessible name does not end the search; the tooltip and then the text are
        // tried. A button with none of the three yields an empty string.
        if (const QString name = node->text(QAccessible::Name); !name.isEmpty())
            return name;
    }
    const QString tooltip = button->property("tooltip").toString();
    return tooltip.isEmpty() ? button->property("text").toString() : tooltip;
}

// An entry as it shows: its texts, then after " | " the names of its buttons,
// left to right. "Alfa (Moja) | Udostępnij, Usuń"; "Beta (bartek) |".
QString describeEntry(QQuickItem *entry)
{
    QStringList texts;
    QList<QPair<qreal, QString>> buttons;
    // A std::function because the lambda calls itself. It goes depth first, so the texts come out
    // in the order of the item tree, while the buttons are collected with their position and
    // ordered afterwards.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            // A hidden or fully transparent item is skipped together with everything below it, so
            // the description holds what a user can see.
            if (!AppFixture::shown(child) || child->opacity() == 0)
                continue;
            if (isButton(child)) {
                // Scene coordinates make buttons with different parents comparable. The walk does
                // not go into a button, otherwise its own label would turn up among the entry's
                // texts.
                buttons.append({child->mapToScene({0, 0}).x(), buttonName(child)});
                continue;
            }
            if (child->inherits("QQuickText")) {
                const QString text = child->property("text").toString();
                if (!text.isEmpty())
                    texts << text;
            }
            walk(child);
        }
    };
    walk(entry);
    // Order on the screen decides, not order in the item tree: an entry whose share button stands
    // to the right of its delete button would read "Usuń, Udostępnij" and fail.
    std::sort(buttons.begin(), buttons.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList names;
    for (const auto &button : buttons)
        names << button.second;
    // The bar is written even when no button follows, so "Beta (bartek) |" states that the entry
    // has none.
    QString description = texts.join(u' ') + QStringLiteral(" |");
    if (!names.isEmpty())
        description += u' ' + names.join(QStringLiteral(", "));
    return description;
}

} // namespace

// Each slot is driven by the table of its _data partner. The rows on the backend client build an
// ApiService and a StreamScreenState by hand; the others start the whole application through
// AppFixture. Both kinds follow one order: script the answers and the stored settings, start, let
// the start run out and clear what it recorded unless the start itself is under test, act, then
// compare with expectExactly.
class ConformanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // --- the backend client and the screen's state
    void screenStart_data();
    void screenStart();
    void nothingIsReadBeforeTheStrategies_data();
    void nothingIsReadBeforeTheStrategies();
    void liveMessage_data();
    void liveMessage();
    void choiceInTheSelector_data();
    void choiceInTheSelector();
    void loadMore_data();
    void loadMore();

    // --- through the window
    void sessionInTheWindow_data();
    void sessionInTheWindow();
    void selectorEntries_data();
    void selectorEntries();
    void strategyDialog_data();
    void strategyDialog();
    void viewerBoxes_data();
    void viewerBoxes();

private:
    // Both runs of a table: the switch off (as it starts) and on.
    static void addRows(const char *name, const std::function<void(QTestData &)> &columns, bool alsoOn = true);
    // Has to be called before the screen or the application is started, since the stored value is
    // taken over at the start. expectSwitch then confirms that it was.
    void setFollowAll(bool on);
    // The screen took the stored switch as it started.
    static void expectSwitch(QObject *state, bool followAll);
    void logIn(ApiService &api);
    std::unique_ptr<StreamScreenState> startScreen(ApiService &api);
    // "METHOD target" of every HTTP request since the last clear; with the
    // switch on without the combined feed's own pages.
    QStringList requestLines(bool followAll) const;
    // The counterpart for the log: with the switch on, the lines isCombinedLine knows are taken
    // out; with it off, the log is returned whole.
    QStringList logLines(const LogCapture &log, bool followAll) const;
    bool anyTradeRequest() const;
    // Until no request has come for a while: what the start set going has ended.
    void settle();
    // Waits until at least the expected requests and lines are there, then
    // for a while in which nothing more comes, and compares them in full.
    void expectExactly(const LogCapture &log, bool followAll, const QStringList &requests, const QStringList &lines);
    QStringList openSelectorEntries(AppFixture &app);

    // Made anew by init for each row and dropped by cleanup, so no scripted answer or recorded
    // request passes from one row to the next. The helpers use it without checking for null.
    std::unique_ptr<TestServer> server;
};

// Sets up the answers of an ordinary session, which rows then replace where they need another: a
// login as user 1, three strategies and three trades. The server is created and the configuration
// pointed at it before a row builds its client.
void ConformanceTest::init()
{
    server = std::make_unique<TestServer>();
    pointConfigAt(*server);
    server->setStanding(TestServer::Answer::json(R"({"token":"tok","user_id":1})"), "/auth/login");
    server->setStanding(TestServer::Answer::json(kStrategies), "/strategies");
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    // The combined feed, where it reads, has an answer of its own, so that it
    // takes nothing scripted for the open strategy.
    server->setStanding(TestServer::Answer::json(tradesPage(3)), allStrategiesFirstPage);
    // What an earlier run may have left stored goes first: a remembered login would let the
    // application start logged in where a row expects the form.
    clearStoredSession();
    setFollowAll(false);
}

// Qt Test runs this after each row, also after one that failed halfway, so the stored preferences
// are put back here and not at the end of the tests. The row's own client objects are gone by
// then, as they are locals of the test function.
void ConformanceTest::cleanup()
{
    server.reset();
    clearStoredSession();
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    awaitTask(preferences->remove(followAllGroup));
    awaitTask(preferences->remove(QStringLiteral("mutedStrategies")));
}

// Adds a row under a name such as "new_trade, following every strategy off", then the same with
// "on". The function that fills the columns is called once per run, so it must be able to give the
// same data twice.
void ConformanceTest::addRows(const char *name, const std::function<void(QTestData &)> &columns, bool alsoOn)
{
    for (const bool on : {false, true}) {
        // For a row whose outcome differs once every strategy is followed: it keeps only its first
        // run, with the switch off.
        if (on && !alsoOn)
            continue;
        QTestData &row = QTest::addRow("%s, following every strategy %s", name, on ? "on" : "off");
        // The switch is written before the row's other values. Each table that uses addRows must
        // therefore declare "followAll" as its first column, or the values land under the wrong
        // names.
        row << on;
        columns(row);
    }
}

// Off removes the key instead of storing a zero, which leaves the preferences as they are for a
// user who has never touched the switch.
void ConformanceTest::setFollowAll(bool on)
{
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    if (on)
        awaitTask(preferences->setInt(followAllKey, 1));
    else
        awaitTask(preferences->remove(followAllKey));
}

void ConformanceTest::expectSwitch(QObject *state, bool followAll)
{
    QVERIFY(state);
    // Read through the property system and retried, because the stored value may reach the
    // screen's state only after the start has returned.
    QTRY_COMPARE(state->property("followAllStrategies").toBool(), followAll);
}

// Logs in and waits for the WebSocket as well before clearing the requests. What the server
// records from here on comes from the screen, and a row can send a live message knowing that there
// is a connection to carry it.
void ConformanceTest::logIn(ApiService &api)
{
    QVERIFY(awaitTask(api.login(QStringLiteral("anna"), QStringLiteral("tajne"))));
    QVERIFY(server->waitForWebSockets(1));
    server->clearRequests();
}

// Does by hand what the QML engine does when it creates the element: set the property, then report
// completion. The callers declare the ApiService before the returned state, so the state is
// destroyed first.
std::unique_ptr<StreamScreenState> ConformanceTest::startScreen(ApiService &api)
{
    auto state = std::make_unique<StreamScreenState>();
    // The model is the tester's parent and deletes it, hence the bare new. Both testers are
    // attached before the service is set, so they see the first filling of the models too, and a
    // broken model signal or index is reported as a test failure.
    new QAbstractItemModelTester(state->tradeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->tradeModel());
    new QAbstractItemModelTester(state->strategyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->strategyModel());
    state->setApiService(&api);
    state->componentComplete();
    return state;
}

// Keeps the order in which the server recorded the requests. With the switch off nothing is
// filtered, so a combined page asked for by mistake appears as a surplus line.
QStringList ConformanceTest::requestLines(bool followAll) const
{
    QStringList lines;
    for (const TestServer::Request &request : server->requests()) {
        if (followAll && isCombinedPage(request))
            continue;
        lines << QString::fromUtf8(request.method + ' ' + request.target);
    }
    return lines;
}

QStringList ConformanceTest::logLines(const LogCapture &log, bool followAll) const
{
    QStringList lines = log.lines();
    if (followAll)
        lines.removeIf(isCombinedLine);
    return lines;
}

// Deliberately looks past the filter of requestLines: a combined page counts here too, which is
// what lets the rows say that no trades of any kind were read.
bool ConformanceTest::anyTradeRequest() const
{
    return !server->requests("/trades").isEmpty();
}

// Returns once 300 ms pass without a new request while no answer is being held back. The count is
// taken anew in every round, so a late request starts the wait again. It fails no test: after 50
// rounds it returns anyway.
void ConformanceTest::settle()
{
    for (int round = 0; round < 50; ++round) {
        const qsizetype count = server->requests().size();
        if (server->heldCount() == 0 && holdsFor([&] { return server->requests().size() == count; }, 300))
            return;
    }
}

// Works in three steps: wait for enough, wait for quiet, compare. A failed check in here leaves
// only this function, not the test that called it, so callers follow it with
// QTest::currentTestFailed() and return.
void ConformanceTest::expectExactly(const LogCapture &log, bool followAll, const QStringList &requests,
                                    const QStringList &lines)
{
    const auto reached = [&] {
        // At least as many, not exactly as many: a surplus must not keep this waiting until the
        // timeout, it is found by the comparison below. Where a row expects nothing, this is true
        // at once and the quiet time does the whole work.
        return requestLines(followAll).size() >= requests.size() && logLines(log, followAll).size() >= lines.size();
    };
    QTRY_VERIFY2(reached(), qPrintable(QStringLiteral("requests ") + mismatch(requestLines(followAll), requests) +
                                       QStringLiteral("\nlines ") + mismatch(logLines(log, followAll), lines)));
    // The counts are fixed before the wait so that anything arriving later changes them. The
    // result of the wait is dropped, because a late request or line is still in the lists when
    // they are compared.
    const qsizetype requestCount = requestLines(followAll).size();
    const qsizetype lineCount = logLines(log, followAll).size();
    // Nothing more follows.
    (void)holdsFor(
        [&] { return requestLines(followAll).size() == requestCount && logLines(log, followAll).size() == lineCount; },
        300);
    // Requests must be equal to the letter, while lines go through linesMatch and may end in the
    // open marker. Only the half that differs is put into the message.
    const bool sameRequests = requestLines(followAll) == requests;
    const bool sameLines = linesMatch(logLines(log, followAll), lines);
    QString differences;
    if (!sameRequests)
        differences += QStringLiteral("requests ") + mismatch(requestLines(followAll), requests) + u'\n';
    if (!sameLines)
        differences += QStringLiteral("lines ") + mismatch(logLines(log, followAll), lines);
    QVERIFY2(sameRequests && sameLines, qPrintable(differences));
}

// --- the start of the screen ---------------------------------------------------

void ConformanceTest::screenStart_data()
{
    // The values streamed in by the row lambda below have to come in the order of these columns,
    // with the switch first as addRows writes it.
    QTest::addColumn<bool>("followAll");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("strategiesStatus");
    QTest::addColumn<QByteArray>("strategiesBody");
    QTest::addColumn<int>("pageStatus");
    QTest::addColumn<QByteArray>("pageBody");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("lines");

    const QString fetching = QStringLiteral("Pobieranie strategii...");
    const QString tradesOf1 = QStringLiteral("Pobieranie transakcji dla strategii ID: 1");
    // A failure is logged under two prefixes, this German one and the Polish one after it, so the
    // rows below combine both with the same error text. The trades have a pair of their own.
    const QString strategiesFailed = QStringLiteral("Fehler beim Abrufen der Strategien: ");
    const QString strategiesError = QStringLiteral("Błąd podczas pobierania strategii: ");
    const QString tradesFailed = QStringLiteral("Fehler beim Abrufen der Trades: ");
    const QString tradesError = QStringLiteral("Błąd podczas pobierania transakcji: ");
    const QString unexpected = QStringLiteral("Exception: Unerwartetes Datenformat erhalten");
    const QStringList strategiesOnly = {QString::fromUtf8(get("/strategies"))};
    const QStringList strategiesThenPage1 = {QString::fromUtf8(get("/strategies")),
                                             QString::fromUtf8(get(firstPageOf1))};
    const QByteArray trades = tradesPage(3);

    const auto row = [&](const char *name, int stored, int strategiesStatus, const QByteArray &strategiesBody,
                         int pageStatus, const QByteArray &pageBody, const QStringList &requests,
                         const QStringList &lines) {
        addRows(name, [&](QTestData &data) {
            data << stored << strategiesStatus << strategiesBody << pageStatus << pageBody << requests << lines;
        });
    };

    // A stored value of 0 stands for nothing remembered; screenStart then writes no preference at
    // all.
    row("the first strategy, nothing remembered", 0, 200, kStrategies, 200, trades, strategiesThenPage1,
        {fetching, tradesOf1});
    // The remembered id wins over the first entry of the list: the page asked for is
    // "/trades?limit=10&offset=0&strategy_id=2", and strategy 1 is not read at all.
    row("the remembered strategy", 2, 200, kStrategies, 200, trades,
        {QString::fromUtf8(get("/strategies")), QString::fromUtf8(get(page(0, 2)))},
        {fetching, QStringLiteral("Pobieranie transakcji dla strategii ID: 2")});
    // Id 99 is not in the list the backend gives, so the choice falls back to the first strategy,
    // without a line about it.
    row("a remembered strategy that is gone", 99, 200, kStrategies, 200, trades, strategiesThenPage1,
        {fetching, tradesOf1});
    // An empty list is a valid answer and no error: one request, one line, no strategy to read
    // trades for.
    row("no strategies", 0, 200, R"({"strategies":[]})", 200, trades, strategiesOnly, {fetching});
    // A refusal leaves three lines after the fetching one: the status with its reason phrase, the
    // exception under the same German prefix, then the exception under the Polish prefix.
    row("strategies refused with 500", 0, 500, "{}", 200, trades, strategiesOnly,
        {fetching, strategiesFailed + QStringLiteral("500 - Internal Server Error"),
         strategiesFailed + QStringLiteral("Exception: Fehler beim Abrufen der Strategien."),
         strategiesError + QStringLiteral("Exception: Fehler beim Abrufen der Strategien.")});
    // Null, a missing member and an object in place of the array are all valid JSON of the wrong
    // shape. They end in the same exception with a fixed text, so these lines are compared in
    // full.
    row("strategies null", 0, 200, R"({"strategies":null})", 200, trades, strategiesOnly,
        {fetching, strategiesFailed + unexpected, strategiesError + unexpected});
    row("strategies member missing", 0, 200, "{}", 200, trades, strategiesOnly,
        {fetching, strategiesFailed + unexpected, strategiesError + unexpected});
    row("strategies an object", 0, 200, R"({"strategies":{}})", 200, trades, strategiesOnly,
        {fetching, strategiesFailed + unexpected, strategiesError + unexpected});
    // Here the JSON reader itself fails and words the error, so only the prefixes are fixed.
    row("strategies not JSON", 0, 200, "<html>", 200, trades, strategiesOnly,
        {fetching, strategiesFailed + anyText, strategiesError + anyText});
    // One unusable element spoils the whole list: although strategy 1 stands before the number and
    // is complete, it is not chosen and its trades are not read.
    row("strategies with a number among them", 0, 200, R"({"strategies":[{"id":1,"name":"A","user_id":1},7]})", 200,
        trades, strategiesOnly, {fetching, strategiesFailed + anyText, strategiesError + anyText});
    row("first page null", 0, 200, kStrategies, 200, R"({"trades":null})", strategiesThenPage1,
        {fetching, tradesOf1, tradesFailed + unexpected, tradesError + unexpected});
    row("first page without trades", 0, 200, kStrategies, 200, "{}", strategiesThenPage1,
        {fetching, tradesOf1, tradesFailed + unexpected, tradesError + unexpected});
    row("first page an object", 0, 200, kStrategies, 200, R"({"trades":{}})", strategiesThenPage1,
        {fetching, tradesOf1, tradesFailed + unexpected, tradesError + unexpected});
    // The same rule for trades: the valid trade before the null does not save the page, which ends
    // in an error.
    row("first page with null among the trades", 0, 200, kStrategies, 200, R"({"trades":[{"id":1},null]})",
        strategiesThenPage1, {fetching, tradesOf1, tradesFailed + anyText, tradesError + anyText});
    row("first page refused with 500", 0, 200, kStrategies, 500, "{}", strategiesThenPage1,
        {fetching, tradesOf1, tradesFailed + QStringLiteral("500 - Internal Server Error"),
         tradesFailed + QStringLiteral("Exception: Fehler beim Abrufen der Trades."),
         tradesError + QStringLiteral("Exception: Fehler beim Abrufen der Trades.")});
    // An empty first page writes no further line, unlike an empty page after load more, which is
    // reported as the end of the trades.
    row("first page empty", 0, 200, kStrategies, 200, R"({"trades":[]})", strategiesThenPage1, {fetching, tradesOf1});
}

// Runs the start of the screen without a window against the two scripted answers and checks
// requests, lines and the state that is left.
void ConformanceTest::screenStart()
{
    QFETCH(bool, followAll);
    QFETCH(int, stored);
    QFETCH(int, strategiesStatus);
    QFETCH(QByteArray, strategiesBody);
    QFETCH(int, pageStatus);
    QFETCH(QByteArray, pageBody);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, lines);

    server->setStanding(answerOf(strategiesStatus, strategiesBody), "/strategies");
    server->setStanding(answerOf(pageStatus, pageBody), "/trades");
    // Off, a page of every strategy has no business here: if one is asked
    // for, it gets the same answer, and its lines show beside the list's.
    if (!followAll)
        server->setStanding(answerOf(pageStatus, pageBody), allStrategiesFirstPage);
    // Written before the screen starts, since the remembered id only matters when the strategies
    // arrive for the first time.
    if (stored)
        awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, stored));
    setFollowAll(followAll);

    ApiService api;
    logIn(api);
    // Begins after the login, so the lines about the WebSocket connection are not among those
    // compared; sessionInTheWindow covers them.
    LogCapture log;
    auto state = startScreen(api);
    expectExactly(log, followAll, requests, lines);
    if (QTest::currentTestFailed())
        return;
    expectSwitch(state.get(), followAll);
    // The loading flag has to drop after a failure too, not only after a usable list.
    QVERIFY(!state->isLoadingStrategies());
    // A failed strategy list leads to no trade request of any kind; so does an
    // empty one where the combined feed is off.
    const bool strategiesFailed = requests.size() == 1 && lines.size() > 1;
    // Checked on the raw requests, because with the switch on the comparison above has left the
    // combined pages out. An empty list with the switch on is exempt.
    if (requests.size() == 1 && (strategiesFailed || !followAll))
        QVERIFY2(!anyTradeRequest(), qPrintable(asStrings(tradeTargets(*server)).join(u' ')));
    // One request means no first page was read, so nothing may count as chosen either.
    if (requests.size() == 1)
        QVERIFY(!state->selectedStrategy());
}

void ConformanceTest::nothingIsReadBeforeTheStrategies_data()
{
    QTest::addColumn<bool>("followAll");
    QTest::addColumn<int>("strategiesStatus");
    addRows("strategies answered", [](QTestData &data) { data << 200; });
    addRows("strategies refused", [](QTestData &data) { data << 500; });
}

// Holds back the answer to the strategies and looks at what the screen does in the meantime. A
// start that read the trades in parallel could pass screenStart by luck of timing, but not this.
void ConformanceTest::nothingIsReadBeforeTheStrategies()
{
    QFETCH(bool, followAll);
    QFETCH(int, strategiesStatus);
    TestServer::Answer strategies = answerOf(strategiesStatus, strategiesStatus == 200 ? kStrategies : "{}");
    server->setStanding(held(strategies), "/strategies");
    setFollowAll(followAll);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    // The held request proves that the screen has started reading, so the silence that follows
    // says something about the trades and not about a start that is still to come.
    QTRY_COMPARE(server->heldCount(), 1);
    QVERIFY2(holdsFor([&] { return !anyTradeRequest(); }, 300),
             qPrintable(asStrings(tradeTargets(*server)).join(u' ')));
    // The strategies are the one request so far. Their answer is let go next, and from then on the
    // trades may be read.
    QCOMPARE(server->requests().size(), 1);
    server->releaseHeld();
    QTRY_VERIFY(!state->isLoadingStrategies());
    expectSwitch(state.get(), followAll);
    if (strategiesStatus == 200) {
        QTRY_VERIFY(!server->requests(QByteArray("/trades")).isEmpty());
        QTRY_COMPARE(state->tradeModel()->count(), 3);
    } else {
        // After a refusal the silence has to last: the trades must not be read as a fallback once
        // the loading flag has dropped.
        QVERIFY(holdsFor([&] { return !anyTradeRequest(); }, 300));
    }
}

// --- the live feed -----------------------------------------------------------

void ConformanceTest::liveMessage_data()
{
    // Three kinds of message are told apart below: an announcement makes the first page be read
    // again, any other JSON object is taken as a trade, and the rest is reported as undecodable.
    QTest::addColumn<bool>("followAll");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("reloadBody"); // the answer to the first page asked for again
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count"); // trades in the list afterwards

    const QString received = QStringLiteral("Otrzymano wiadomość WebSocket: ");
    const QString decodeError = QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: ") + anyText;
    const QString reloading = QStringLiteral("Pobieranie transakcji dla strategii ID: 1");
    const QStringList reload = {QString::fromUtf8(get(firstPageOf1))};

    const auto row = [&](const char *name, const QString &message, bool binary, const QByteArray &reloadBody,
                         const QStringList &requests, const QStringList &lines, int count, bool alsoOn = true) {
        addRows(
            name, [&](QTestData &data) { data << message << binary << reloadBody << requests << lines << count; },
            alsoOn);
    };
    // The reload replaces the list, so the expected count is the number of trades in the new page:
    // 4 after one was added, 2 after one was deleted, not a sum with the 3 that were there.
    const auto announcement = [&](const char *name, const QString &message, const QByteArray &reloadBody, int count) {
        row(name, message, false, reloadBody, reload, {received + message, reloading}, count);
    };
    // A trade comes with the message itself: no request, only the line about its receipt, and the
    // 3 trades of the start become 4.
    const auto trade = [&](const char *name, const QString &message, bool alsoOn = true) {
        row(name, message, false, {}, {}, {received + message}, 4, alsoOn);
    };
    // Logged as received first, then as undecodable, and the list keeps its 3 trades.
    const auto unusable = [&](const char *name, const QString &message) {
        row(name, message, false, {}, {}, {received + message, decodeError}, 3);
    };

    // The reload brings a new trade on top, one fewer, or one changed.
    announcement("new_trade", R"({"message":"new_trade"})", tradesPage(4, 101), 4);
    announcement("delete_trade", R"({"message":"delete_trade"})", tradesPage(2, 100), 2);
    // One trade's text changes while the number stays 3, so the reload is seen in the request and
    // its line, not in the count.
    QByteArray changed = tradesPage(3);
    changed.replace("KUPNO EURUSD #99", "SPRZEDAŻ EURUSD #99");
    announcement("update_trade", R"({"message":"update_trade"})", changed, 3);
    // Only the "message" member decides. The strategy_id 2 beside it does not redirect the reload,
    // which still asks for the open strategy 1.
    announcement("update_trade with other members", R"({"id":5,"message":"update_trade","strategy_id":2})", changed, 3);
    trade("a trade", R"({"id":77,"strategy_id":1,"screenshot":null,"position_info":"SPRZEDAŻ","timestamp":"t"})");
    trade("a trade naming no strategy", R"({"id":78,"position_info":"SPRZEDAŻ"})");
    // Strategy 1 is open, yet this trade of strategy 2 is added to its list as well: the live feed
    // is not filtered by strategy, whether the switch is off or on.
    trade("a trade of another listed strategy", R"({"id":79,"strategy_id":2,"position_info":"KUPNO"})");
    // Where every strategy is followed, an unlisted one is looked up.
    trade("a trade of a strategy not listed", R"({"id":80,"strategy_id":99,"position_info":"KUPNO"})", false);
    // The announcements are matched with regard to case. In capitals the object is no announcement
    // and so falls under the rule for trades, as do the next three rows, down to the empty object.
    trade("the announcement in capitals", R"({"message":"UPDATE_TRADE"})");
    trade("an unknown message", R"({"message":"hello"})");
    trade("message null", R"({"message":null})");
    trade("an empty object", "{}");
    unusable("text that is not JSON", QStringLiteral("new_trade"));
    // Valid JSON is not enough: the message must be an object at the top level. An announcement
    // wrapped in an array is not looked for.
    unusable("an array", R"([{"message":"new_trade"}])");
    unusable("a number", QStringLiteral("42"));
    unusable("null", QStringLiteral("null"));
    // The quotation marks inside the raw string are sent too, so this is a valid JSON string,
    // unlike the bare word new_trade above.
    unusable("a string", R"("new_trade")");
    // The bytes spell a valid announcement, but in a binary frame it starts no reload. How the
    // bytes are shown in the log is left open.
    row("a binary message", R"({"message":"new_trade"})", true, {}, {}, {received + anyText, decodeError}, 3);
}

void ConformanceTest::liveMessage()
{
    QFETCH(bool, followAll);
    QFETCH(QString, message);
    QFETCH(bool, binary);
    QFETCH(QByteArray, reloadBody);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    setFollowAll(followAll);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    // The start has to be over before the message is sent: the first page is in the list, the
    // model is in its loaded state and settle has seen no more requests. Otherwise late requests
    // of the start would be counted as effects of the message.
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    QTRY_COMPARE(state->tradeModel()->status(), TradeListModel::Status::Loaded);
    expectSwitch(state.get(), followAll);
    settle();
    server->clearRequests();
    // Scripted for the exact target of the open strategy's first page, and only after the start,
    // whose own read of that page would otherwise take it.
    if (!reloadBody.isEmpty())
        server->enqueue(TestServer::Answer::json(reloadBody), firstPageOf1);

    LogCapture log;
    if (binary)
        server->sendBinary(message.toUtf8());
    else
        server->sendText(message);
    expectExactly(log, followAll, requests, lines);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(state->tradeModel()->count(), count);
    // A count of 4 alone may come from the reload after new_trade. Without a reload the fourth
    // trade must be the message itself, unchanged and at the end of the model's list.
    if (count == 4 && reloadBody.isEmpty())
        QVERIFY(state->tradeModel()->trades().back() == Json::parse(message.toStdString()));
}

// --- a choice in the selector --------------------------------------------------

void ConformanceTest::choiceInTheSelector_data()
{
    QTest::addColumn<bool>("followAll");
    QTest::addColumn<int>("index");
    addRows("another strategy", [](QTestData &data) { data << 1; });
    // Choosing the strategy that is already open is not ignored: it reads the first page again and
    // logs it like any other choice.
    addRows("the strategy already chosen", [](QTestData &data) { data << 0; });
    addRows("the last strategy", [](QTestData &data) { data << 2; });
}

void ConformanceTest::choiceInTheSelector()
{
    QFETCH(bool, followAll);
    QFETCH(int, index);
    setFollowAll(followAll);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    expectSwitch(state.get(), followAll);
    settle();
    server->clearRequests();

    LogCapture log;
    state->selectStrategy(index);
    // The ids in kStrategies run in step with the entries: index 0 is strategy 1, index 2 is
    // strategy 3. The strategies used by strategyDialog do not have this property.
    const int id = index + 1;
    expectExactly(log, followAll, {QString::fromUtf8(get(page(0, id)))},
                  {QStringLiteral("Pobieranie transakcji dla strategii ID: %1").arg(id)});
    if (QTest::currentTestFailed())
        return;
    // The choice is also stored, under the key that screenStart fills in to test the remembered
    // strategy.
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
             std::optional<qint64>(id));
}

// --- load more -----------------------------------------------------------------

void ConformanceTest::loadMore_data()
{
    QTest::addColumn<bool>("followAll");
    // The answer to each press in turn: "page" (10 trades), "empty" or "500".
    QTest::addColumn<QStringList>("answers");
    // Both lists cover all presses of a row together, in order, because loadMore compares once at
    // the end.
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count");

    const auto loading = [](int offset) {
        return QStringLiteral("Ładowanie dodatkowych transakcji... Offset: %1, Limit: 10, Strategia ID: 1").arg(offset);
    };
    const QString none = QStringLiteral("Brak dostępnych dalszych transakcji.");
    const auto at = [](int offset) { return QString::fromUtf8(get(page(offset))); };

    addRows("a further page", [&](QTestData &data) {
        data << QStringList{"page"} << QStringList{at(10)} << QStringList{loading(10)} << 20;
    });
    addRows("two further pages", [&](QTestData &data) {
        data << QStringList{"page", "page"} << QStringList{at(10), at(20)} << QStringList{loading(10), loading(20)}
             << 30;
    });
    // An empty page is no error: the list keeps its 10 trades and one extra line says that there
    // are no more.
    addRows("an empty page", [&](QTestData &data) {
        data << QStringList{"empty"} << QStringList{at(10)} << QStringList{loading(10), none} << 10;
    });
    // The offset moves on after an empty page as well, and an empty page does not block further
    // presses: the three presses ask for 10, 20 and 30, and the third still adds its 10 trades to
    // make 20.
    addRows("two empty pages, then a third press", [&](QTestData &data) {
        data << QStringList{"empty", "empty", "page"} << QStringList{at(10), at(20), at(30)}
             << QStringList{loading(10), none, loading(20), none, loading(30)} << 20;
    });
    // Four lines for one press: the loading line, the status, the exception under the German
    // prefix and the exception under the Polish one for further trades. The 10 trades already
    // shown stay.
    addRows("a refused page", [&](QTestData &data) {
        data << QStringList{"500"} << QStringList{at(10)}
             << QStringList{loading(10), QStringLiteral("Fehler beim Abrufen der Trades: 500 - Internal Server Error"),
                            QStringLiteral(
                                "Fehler beim Abrufen der Trades: Exception: Fehler beim Abrufen der Trades."),
                            QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: Exception: Fehler beim "
                                           "Abrufen der Trades.")}
             << 10;
    });
}

void ConformanceTest::loadMore()
{
    QFETCH(bool, followAll);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    // The first page is given 10 trades instead of the usual 3, a full page for the limit of 10.
    // Only this target changes; the combined feed keeps its own answer.
    server->setStanding(TestServer::Answer::json(tradesPage(10, 100)), firstPageOf1);
    setFollowAll(followAll);

    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 10);
    expectSwitch(state.get(), followAll);
    settle();
    server->clearRequests();

    LogCapture log;
    // The number the next page of trades starts with. The first page starts at 100 and holds 10,
    // so the pages go on with 90, then 80; an empty or refused page uses none up.
    int first = 90;
    for (qsizetype press = 0; press < answers.size(); ++press) {
        // Press 0 asks for offset 10, press 1 for 20, press 2 for 30. An answer is scripted for
        // exactly the offset expected, so a wrong offset would not receive it.
        const QByteArray target = page(10 * (press + 1));
        if (answers[press] == u"page") {
            server->enqueue(TestServer::Answer::json(tradesPage(10, first)), target);
            first -= 10;
        } else if (answers[press] == u"empty") {
            server->enqueue(TestServer::Answer::json(R"({"trades":[]})"), target);
        } else {
            server->enqueue(answerOf(500, "{}"), target);
        }
        const qsizetype before = server->requests(QByteArray("/trades")).size();
        const qsizetype linesBefore = log.lines().size();
        state->tradeModel()->loadMoreTrades();
        // This press's answer has been handled before the next press.
        QTRY_VERIFY(server->requests(QByteArray("/trades")).size() > before);
        // A page with trades logs only its loading line, the other answers at least one more.
        // Waiting for that second line makes sure the answer has been handled and not merely
        // requested.
        QTRY_VERIFY(log.lines().size() >= linesBefore + (answers[press] == u"page" ? 1 : 2));
        QTRY_VERIFY(!state->tradeModel()->isLoadingMore());
    }
    expectExactly(log, followAll, requests, lines);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(state->tradeModel()->count(), count);
}

// --- through the window --------------------------------------------------------

void ConformanceTest::sessionInTheWindow_data()
{
    QTest::addColumn<bool>("followAll");
    QTest::addColumn<QString>("event");
    addRows("a stored login at the start", [](QTestData &data) { data << u"stored login"_qs; });
    addRows("a login from the form", [](QTestData &data) { data << u"form"_qs; });
    addRows("logout from the drawer", [](QTestData &data) { data << u"logout"_qs; });
}

// The start with a login, up to the first page; or, from the drawer, logout.
void ConformanceTest::sessionInTheWindow()
{
    QFETCH(bool, followAll);
    QFETCH(QString, event);
    setFollowAll(followAll);
    // Stored before the application exists, as it looks for a login when it starts.
    if (event == u"stored login")
        storeCredentials(QStringLiteral("anna"), QStringLiteral("tajne"));

    // Begins before the application starts, so that the lines of the WebSocket connection made
    // during the login are caught.
    LogCapture log;
    AppFixture app;
    if (event == u"logout") {
        QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
        QTRY_COMPARE(app.streamState()->tradeModel()->count(), 3);
        settle();
        server->clearRequests();
        // What the login and the start logged is dropped, so only the logout is compared.
        log.clear();
        app.click(app.item("menuButton"));
        QQuickItem *logout = app.item("logoutEntry");
        QObject *drawer = app.find("drawer");
        // Wait until the drawer has opened fully: while it slides in, the entry is still moving
        // and a click could land beside it.
        QTRY_VERIFY(drawer && drawer->property("opened").toBool());
        app.click(logout);
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
        // Logging out sends no HTTP request. The connection is closed first and the logout
        // reported after it.
        expectExactly(
            log, followAll, {},
            {QStringLiteral("WebSocket-Verbindung geschlossen."), QStringLiteral("Benutzer erfolgreich abgemeldet.")});
        if (QTest::currentTestFailed())
            return;
        // The server must see the end of the connection too; the client's line alone does not
        // prove that the socket was closed.
        QTRY_COMPARE(server->webSocketEnds().size(), 1);
        return;
    }

    if (event == u"form") {
        QTRY_VERIFY_WITH_TIMEOUT(AppFixture::shown(app.item("loginForm")), 20000);
        // With nothing stored, the application must not contact the backend before the form is
        // submitted.
        QVERIFY(server->requests().isEmpty());
        app.submitLoginForm(QStringLiteral("anna"), QStringLiteral("tajne"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(app.currentPage()->objectName(), QStringLiteral("streamScreen"), 20000);
    QVERIFY(app.waitForNavigation());
    app.testStreamModels();
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 3);
    // Both ways of logging in must give the same sequence: the login, the connection, the
    // strategies, then the first page of the first one.
    expectExactly(log, followAll,
                  {QStringLiteral("POST /auth/login"), QString::fromUtf8(get("/strategies")),
                   QString::fromUtf8(get(firstPageOf1))},
                  {QStringLiteral("Initialisiere WebSocket-Verbindung zu: ") + server->webSocketUrl(),
                   QStringLiteral("WebSocket-Verbindung erfolgreich initialisiert."),
                   QStringLiteral("Pobieranie strategii..."),
                   QStringLiteral("Pobieranie transakcji dla strategii ID: 1")});
    if (QTest::currentTestFailed())
        return;
    // Compared as bytes, so the order of the members and the absence of spaces count as well.
    QCOMPARE(server->requests().first().body, QByteArray(R"({"username":"anna","password":"tajne"})"));
    QCOMPARE(server->handshakes().size(), 1);
    // The token is the one from the login answer that init scripts, handed over in the query of
    // the handshake.
    QCOMPARE(server->handshakes().first().target, QByteArray("/ws?token=tok"));
    expectSwitch(app.streamState(), followAll);
}

// Opens the selector's list if it is closed and describes each entry. When a step fails it returns
// a single line saying which one; that cannot equal the expected entries, so the caller's
// comparison fails with the reason in its message.
QStringList ConformanceTest::openSelectorEntries(AppFixture &app)
{
    QQuickItem *selector = app.item("strategySelector");
    auto *popup = selector ? selector->property("popup").value<QObject *>() : nullptr;
    if (!popup)
        return {QStringLiteral("no selector")};
    if (!popup->property("opened").toBool()) {
        app.click(selector, {selector->width() / 4, selector->height() / 2});
        if (!QTest::qWaitFor([&] { return popup->property("opened").toBool(); }))
            return {QStringLiteral("the list did not open")};
    }
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    if (!list)
        return {QStringLiteral("no list")};
    // Every entry, also those the list has not built while out of view.
    const int rows = list->property("count").toInt();
    QList<QQuickItem *> entries;
    for (int row = 0; row < rows; ++row) {
        // A ListView builds only the entries in or near its view and itemAtIndex gives null for
        // the others, so each row is scrolled to before it is asked for.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* ListView.Beginning */));
        QQuickItem *entry = nullptr;
        (void)QTest::qWaitFor([&] {
            // Asked repeatedly, because the entry may be built only some time after the scrolling.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, row));
            return entry != nullptr;
        });
        if (!entry)
            return {QStringLiteral("entry %1 not built").arg(row)};
        entries << entry;
    }
    QStringList described;
    for (QQuickItem *entry : entries)
        described << describeEntry(entry);
    return described;
}

void ConformanceTest::selectorEntries_data()
{
    QTest::addColumn<QByteArray>("strategies");
    QTest::addColumn<bool>("newsElsewhere"); // a new trade of another strategy announced first
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("closed");

    // The own strategies, those with user_id 1, are neither first nor together. The entries must
    // still come in this order, unsorted, and the first one is selected although it belongs to
    // someone else.
    const QByteArray mixed = R"({"strategies":[
 {"id":7,"name":"Zeta","description":null,"user_id":3,"owner_username":"celina","is_public":1},
 {"id":4,"name":"Delta","description":"d","user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1},
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0}]})";

    // Gamma has no owner name in the data, which shows as "(null)". Only own strategies read
    // "(Moja)" and have buttons.
    QTest::newRow("own first") << kStrategies << false
                               << QStringList{u"Alfa (Moja) | Udostępnij, Usuń"_qs, u"Beta (bartek) |"_qs,
                                              u"Gamma (null) |"_qs}
                               << u"Alfa (Moja) | Udostępnij, Usuń"_qs;
    QTest::newRow("the backend's order, own ones among others")
        << mixed << false
        << QStringList{u"Zeta (celina) |"_qs, u"Delta (Moja) | Udostępnij, Usuń"_qs, u"Beta (bartek) |"_qs,
                       u"Alfa (Moja) | Udostępnij, Usuń"_qs}
        << u"Zeta (celina) |"_qs;
    // The same entries as in the first row: the news must leave no mark in the selector, neither
    // on Beta nor in the closed field.
    QTest::newRow("after news of another strategy")
        << kStrategies << true
        << QStringList{u"Alfa (Moja) | Udostępnij, Usuń"_qs, u"Beta (bartek) |"_qs, u"Gamma (null) |"_qs}
        << u"Alfa (Moja) | Udostępnij, Usuń"_qs;
}

void ConformanceTest::selectorEntries()
{
    QFETCH(QByteArray, strategies);
    QFETCH(bool, newsElsewhere);
    QFETCH(QStringList, entries);
    QFETCH(QString, closed);
    server->setStanding(TestServer::Answer::json(strategies), "/strategies");

    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 3);
    QQuickItem *selector = app.item("strategySelector");
    QTRY_VERIFY(AppFixture::shown(selector));
    if (newsElsewhere) {
        // A trade of Beta on top of everything the backend holds.
        server->setStanding(
            TestServer::Answer::json(
                R"({"trades":[{"id":500,"strategy_id":2,"screenshot":null,"position_info":"NOWA","timestamp":"t"}]})"),
            allStrategiesFirstPage);
        server->clearRequests();
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        // The new_trade message makes the open strategy's page be read again. Once that request is
        // there and things have settled, the message has had its effect and the entries can be
        // judged.
        QTRY_VERIFY(!server->requests(QByteArray("/trades")).isEmpty());
        settle();
    }

    // The closed selector is described by the same function as an entry, so its buttons are
    // compared along with its text.
    QTRY_COMPARE(describeEntry(selector), closed);
    const QStringList shown = openSelectorEntries(app);
    QVERIFY2(shown == entries, qPrintable(mismatch(shown, entries)));
    QCOMPARE(selector->property("count").toInt(), entries.size());
}

// --- the share and delete dialogs ------------------------------------------------

void ConformanceTest::strategyDialog_data()
{
    QTest::addColumn<int>("index");         // the entry whose button is pressed
    QTest::addColumn<QString>("button");    // "shareButton" or "deleteButton"
    QTest::addColumn<bool>("tick");         // share: the box is toggled
    QTest::addColumn<QString>("typed");     // share: the user name typed
    QTest::addColumn<int>("status");        // the answer to the write
    QTest::addColumn<QByteArray>("reload"); // the strategies read again afterwards
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("entries"); // the selector's entries afterwards
    QTest::addColumn<QString>("closed");      // the closed selector afterwards

    const QByteArray withoutAlfa = R"({"strategies":[
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1},
 {"id":4,"name":"Delta","description":"d","user_id":1,"owner_username":"anna","is_public":0}]})";
    const QByteArray withoutDelta = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1}]})";
    const QString alfa = u"Alfa (Moja) | Udostępnij, Usuń"_qs;
    const QString beta = u"Beta (bartek) |"_qs;
    const QString delta = u"Delta (Moja) | Udostępnij, Usuń"_qs;
    // What the closed selector shows when no strategy is chosen: the prompt and no buttons.
    const QString hint = u"Wybierz strategię |"_qs;
    const QString deleted = u"Strategie erfolgreich gelöscht."_qs;
    const QString fetching = u"Pobieranie strategii..."_qs;
    const QString strategies = QString::fromUtf8(get("/strategies"));

    // After the deletion the strategies are read again, but none is chosen in place of the deleted
    // one: the selector shows its prompt although Beta and Delta are left, and no trades are
    // requested.
    QTest::newRow("delete the selected strategy") << 0 << "deleteButton" << false << QString() << 200 << withoutAlfa
                                                  << QStringList{u"DELETE /strategies/1"_qs, strategies}
                                                  << QStringList{deleted, fetching} << QStringList{beta, delta} << hint;
    // Entry 2 is Delta with id 4, so the path shows that the id is sent and not the position. The
    // selected Alfa stays selected and its trades are not read again.
    QTest::newRow("delete another own strategy") << 2 << "deleteButton" << false << QString() << 200 << withoutDelta
                                                 << QStringList{u"DELETE /strategies/4"_qs, strategies}
                                                 << QStringList{deleted, fetching} << QStringList{alfa, beta} << alfa;
    // A refused write is not followed by a new read of the strategies, and the entries stay as
    // they were.
    QTest::newRow("a refused deletion")
        << 0 << "deleteButton" << false << QString() << 403 << QByteArray() << QStringList{u"DELETE /strategies/1"_qs}
        << QStringList{u"Fehler beim Löschen der Strategie: 403 - Forbidden"_qs,
                       u"Fehler beim Löschen der Strategie: Exception: Fehler beim Löschen der Strategie."_qs,
                       u"Błąd podczas usuwania strategii: Exception: Fehler beim Löschen der Strategie."_qs}
        << QStringList{alfa, beta, delta} << alfa;
    // Sharing with a user changes nothing in the list, so the strategies are not read again.
    QTest::newRow("share with a user") << 0 << "shareButton" << false << u"ola"_qs << 200 << QByteArray()
                                       << QStringList{u"POST /strategies/1/share"_qs}
                                       << QStringList{u"Strategie erfolgreich geteilt."_qs}
                                       << QStringList{alfa, beta, delta} << alfa;
    // With neither a name nor a tick, the action only closes the dialog: no request and no line.
    QTest::newRow("share with no name") << 0 << "shareButton" << false << QString() << 200 << QByteArray()
                                        << QStringList{} << QStringList{} << QStringList{alfa, beta, delta} << alfa;
    // The reload column is empty, so the second read gets the same three strategies as before. The
    // row shows that the list is read again and that Alfa stays selected.
    QTest::newRow("make public") << 0 << "shareButton" << true << QString() << 200 << QByteArray()
                                 << QStringList{u"PUT /strategies/1"_qs, strategies}
                                 << QStringList{u"Strategie erfolgreich aktualisiert."_qs, fetching}
                                 << QStringList{alfa, beta, delta} << alfa;
    // Only the two German lines: unlike a refused deletion, a refused share leaves no Polish line
    // after them.
    QTest::newRow("a refused share")
        << 0 << "shareButton" << false << u"nikt"_qs << 404 << QByteArray()
        << QStringList{u"POST /strategies/1/share"_qs}
        << QStringList{u"Fehler beim Teilen der Strategie: 404 - Not Found"_qs,
                       u"Fehler beim Teilen der Strategie: Exception: Fehler beim Teilen der Strategie."_qs}
        << QStringList{alfa, beta, delta} << alfa;
}

void ConformanceTest::strategyDialog()
{
    QFETCH(int, index);
    QFETCH(QString, button);
    QFETCH(bool, tick);
    QFETCH(QString, typed);
    QFETCH(int, status);
    QFETCH(QByteArray, reload);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, entries);
    QFETCH(QString, closed);

    const QByteArray strategies = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1},
 {"id":4,"name":"Delta","description":"d","user_id":1,"owner_username":"anna","is_public":0}]})";
    server->setStanding(TestServer::Answer::json(strategies), "/strategies");
    // The answers are scripted by path without regard to the method, so "/strategies/1" serves
    // both the DELETE and the PUT rows.
    server->setStanding(answerOf(status, "{}"), "/strategies/1");
    server->setStanding(answerOf(status, "{}"), "/strategies/4");
    server->setStanding(answerOf(status, "{}"), "/strategies/1/share");

    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 3);
    settle();
    // Replaced only after the start has settled, so the application begins with all three
    // strategies and sees the shorter list when it reads again after the write.
    if (!reload.isEmpty())
        server->setStanding(TestServer::Answer::json(reload), "/strategies");
    // Cleared before the dialog opens, so a request sent merely by opening or filling it in would
    // show up as surplus.
    server->clearRequests();

    QVERIFY(app.pressEntryButton(index, button.toLatin1().constData()));
    if (tick) {
        QQuickItem *box = app.item("publicCheckBox");
        app.click(box);
        QTRY_VERIFY(box->property("checked").toBool());
    }
    if (!typed.isEmpty())
        app.typeInto(QStringLiteral("shareUsernameField"), typed);
    LogCapture log;
    app.click(app.item("dialogAction"));
    // The dialog closes in every row, also when the backend refuses the write.
    QTRY_VERIFY(!app.find("strategyDialog")->property("visible").toBool());
    // These rows run with the switch off, as init leaves it, so nothing is filtered out of the
    // comparison.
    expectExactly(log, false, requests, lines);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(describeEntry(app.item("strategySelector")), closed);
    const QStringList shown = openSelectorEntries(app);
    QVERIFY2(shown == entries, qPrintable(mismatch(shown, entries)));
    // With no strategy chosen, the trades of the deleted one must have left the list too.
    if (closed == u"Wybierz strategię |")
        QCOMPARE(app.streamState()->tradeModel()->count(), 0);
}

// --- the viewer ------------------------------------------------------------------

void ConformanceTest::viewerBoxes_data()
{
    QTest::addColumn<bool>("followAll");
    QTest::addColumn<QSize>("picture");
    // Wider than high, smaller than the area: every step of the cycle is centred.
    addRows("a small wide picture", [](QTestData &data) { data << QSize(400, 100); });
    // Wider than the window: at its natural size it meets both side edges.
    addRows("a large wide picture", [](QTestData &data) { data << QSize(3000, 500); });
}

// Opens the picture from its trade card and takes it by double clicks through the three sizes,
// contained, covered and natural, measuring in window coordinates each time. Then it goes back and
// opens it again.
void ConformanceTest::viewerBoxes()
{
    QFETCH(bool, followAll);
    QFETCH(QSize, picture);
    setFollowAll(followAll);
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), allStrategiesFirstPage);
    server->setStanding(png(picture), "/uploads/shot1.png");

    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    expectSwitch(app.streamState(), followAll);

    // From the stream screen to the viewer with the picture on display. Each step waits for the
    // one before it, and a step that does not come about gives null, which the caller checks.
    const auto open = [&]() -> QQuickItem * {
        QQuickItem *card = nullptr;
        if (!QTest::qWaitFor([&] { return (card = app.item(QStringLiteral("tradeCard0"))) != nullptr; }))
            return nullptr;
        auto *shot = card->findChild<QQuickItem *>(QStringLiteral("screenshot"));
        // Status 1 is Image.Ready. The thumbnail has to be loaded before the click, and the
        // viewer's own image is waited for in the same way below.
        if (!shot || !QTest::qWaitFor([&] { return shot->property("status").toInt() == 1; }, 30000))
            return nullptr;
        app.click(card->findChild<QQuickItem *>(QStringLiteral("screenshotButton")));
        // The page changes before its transition has ended. Waiting for the navigation as well
        // keeps the boxes from being measured while they move.
        if (!QTest::qWaitFor([&] { return app.currentPage()->objectName() == u"imageViewScreen"; }, 30000) ||
            !app.waitForNavigation())
            return nullptr;
        QQuickItem *page = app.currentPage();
        auto *image = page->findChild<QQuickItem *>(QStringLiteral("imageViewImage"));
        if (!image ||
            !QTest::qWaitFor([&] { return image->property("status").toInt() == 1 && AppFixture::shown(image); }, 30000))
            return nullptr;
        return page;
    };

    // The whole area below the app bar, in the window's coordinates.
    const auto areaOf = [](QQuickItem *page) {
        auto *bar = page->property("header").value<QQuickItem *>();
        const QRectF whole = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        // Starts at the lower edge of the app bar, or at the top of the page if it has none. With
        // a page 800 high and a bar ending at 56, the area runs from 56 to 800 and is 744 high.
        const qreal top = bar ? bar->mapToScene(QPointF(0, bar->height())).y() : whole.top();
        return QRectF(whole.left(), top, whole.width(), whole.bottom() - top);
    };
    const auto boxOf = [](QQuickItem *page) {
        auto *image = page->findChild<QQuickItem *>(QStringLiteral("imageViewImage"));
        // Mapped as a rectangle, so a scale applied to the image or to an item above it is part of
        // the measured size.
        return image->mapRectToScene(QRectF(0, 0, image->width(), image->height()));
    };
    const auto near = [](qreal a, qreal b) { return qAbs(a - b) < 0.5; };
    const auto text = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    // Along an axis where it fits, centred; where it is larger, no gap at either edge.
    const auto placed = [&](qreal start, qreal length, qreal areaStart, qreal areaLength) {
        // A length of 400 in an area of 1000 that starts at 0 has to start at 300, within half a
        // pixel.
        if (length <= areaLength + 0.5)
            return near(start, areaStart + (areaLength - length) / 2);
        // A length of 3000 over the same area may start anywhere from -2000 to 0: it only has to
        // reach both edges.
        return start <= areaStart + 0.5 && start + length >= areaStart + areaLength - 0.5;
    };
    // The size has to match the scale on both axes, and the placement is judged for each axis on
    // its own: a covering picture can exceed the width and be centred on the height.
    const auto showsAt = [&](QQuickItem *page, qreal scale) {
        const QRectF area = areaOf(page);
        const QRectF box = boxOf(page);
        const qreal width = picture.width() * scale;
        const qreal height = picture.height() * scale;
        return near(box.width(), width) && near(box.height(), height) &&
               placed(box.x(), box.width(), area.x(), area.width()) &&
               placed(box.y(), box.height(), area.y(), area.height());
    };

    // The second opening is there for one check only, that the viewer does not keep the size it
    // was closed with.
    for (int opening = 1; opening <= 2; ++opening) {
        QQuickItem *page = open();
        QVERIFY2(page, "the viewer shows the picture");
        const QRectF area = areaOf(page);
        // In an area of 1000 by 700 a picture of 400 by 100 has the ratios 2.5 and 7. The smaller
        // one contains it at 1000 by 250, the larger one covers the area at 2800 by 700.
        const qreal contained = std::min(area.width() / picture.width(), area.height() / picture.height());
        const qreal covered = std::max(area.width() / picture.width(), area.height() / picture.height());
        const QString where = QStringLiteral(" in the area ") + text(area) + QStringLiteral(", shown at ");

        // Contained: the full width, centred on the height.
        QTRY_VERIFY2(showsAt(page, contained), qPrintable(QStringLiteral("contained") + where + text(boxOf(page))));
        // Holds because both pictures are wider in proportion than the area, which makes the width
        // the limiting side. A narrow picture in the table would break this line and the one on
        // the height further down.
        QVERIFY(near(boxOf(page).width(), area.width()));
        if (opening == 2)
            break; // a second opening starts contained, whatever the first one ended on

        const QPoint middle = area.center().toPoint();
        QTest::mouseDClick(app.window, Qt::LeftButton, {}, middle);
        QTRY_VERIFY2(showsAt(page, covered), qPrintable(QStringLiteral("covered") + where + text(boxOf(page))));
        QVERIFY(near(boxOf(page).height(), area.height()));
        QTest::mouseDClick(app.window, Qt::LeftButton, {}, middle);
        // Scale 1 means one unit per pixel of the picture. The small picture is then centred on
        // both axes, the large one reaches past the left and right edges.
        QTRY_VERIFY2(showsAt(page, 1), qPrintable(QStringLiteral("natural size") + where + text(boxOf(page))));
        QTest::mouseDClick(app.window, Qt::LeftButton, {}, middle);
        QTRY_VERIFY2(showsAt(page, contained),
                     qPrintable(QStringLiteral("contained again") + where + text(boxOf(page))));
        // Covered once more, and closed so.
        QTest::mouseDClick(app.window, Qt::LeftButton, {}, middle);
        QTRY_VERIFY2(showsAt(page, covered), qPrintable(QStringLiteral("covered") + where + text(boxOf(page))));

        app.click(page->findChild<QQuickItem *>(QStringLiteral("backButton")));
        // The stream screen has to be back and at rest before the next round looks for the card
        // and clicks it.
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
        QVERIFY(app.waitForNavigation());
    }
}

// Supplies main() with an application object and runs the slots. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ConformanceTest)
#include "tst_conformance.moc"

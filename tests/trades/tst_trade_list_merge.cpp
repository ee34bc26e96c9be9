// How a reloaded first page meets the pages the list already holds: merged
// in, a gap to them closed with further pages, the list replaced, or, when
// more came than the gap pages bridge, the pages kept below a gap that
// "Wczytaj" fills page by page.

#include "support/stream_screen_fixture.h"

namespace {

// Trades written compactly: "103-94" for ids 103 down to 94, "97*" for trade
// 97 with a changed position, "97~" for another trade under id 97 (another
// position at another time), a word for a trade without "id" whose position
// is that word; separated by commas.
TradeList tradesOf(const QString &written)
{
    TradeList trades;
    const auto trade = [](const Json &id, const std::string &position, const char *time = "2026-12-15 14:32:05") {
        Json record;
        if (!id.is_null())
            record["id"] = id;
        record["strategy_id"] = 1;
        record["screenshot"] = nullptr;
        record["position_info"] = position;
        record["timestamp"] = time;
        return record;
    };
    for (const QString &part : written.split(u',', Qt::SkipEmptyParts)) {
        bool isNumber = false;
        if (part.endsWith(u'~')) {
            trades.push_back(trade(part.chopped(1).toInt(), "SPRZEDAŻ GBPJPY", "2026-12-16 09:01:00"));
            continue;
        }
        const QString bare = part.endsWith(u'*') ? part.chopped(1) : part;
        const QStringList ends = bare.split(u'-');
        const int from = ends.first().toInt(&isNumber);
        if (!isNumber) {
            trades.push_back(trade(nullptr, part.toStdString()));
            continue;
        }
        const int to = ends.size() > 1 ? ends.last().toInt() : from;
        for (int id = from; id >= to; --id)
            trades.push_back(trade(id, (part.endsWith(u'*') ? "ZMIENIONA #" : "KUPNO EURUSD #") + std::to_string(id)));
    }
    return trades;
}

TestServer::Answer pageOf(const QString &written)
{
    Json body;
    body["trades"] = Json::array();
    for (const TradeRecord &trade : tradesOf(written))
        body["trades"].push_back(trade);
    return TestServer::Answer::json(QByteArray::fromStdString(body.dump()));
}

QByteArray target(qint64 offset)
{
    return "/trades?limit=10&offset=" + QByteArray::number(offset) + "&strategy_id=1";
}

// The answers to a reload after 100 trades came over 100-81: the first page
// and the five gap pages, none of which reaches the pages held.
QStringList gapReload()
{
    return {u"200-191"_qs, u"190-181"_qs, u"180-171"_qs, u"170-161"_qs, u"160-151"_qs, u"150-141"_qs};
}

} // namespace

class TradeListMergeTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void reloadMerges_data();
    void reloadMerges();
    void gapFillsPageByPage_data();
    void gapFillsPageByPage();

private:
    // A model that shows 100-81, loaded as two pages.
    bool loadTwoPages(TradeListModel &model);
};

bool TradeListMergeTest::loadTwoPages(TradeListModel &model)
{
    model.setStrategy(Json::parse(R"({"id":1,"name":"Alfa"})"));
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->enqueue(pageOf(u"100-91"_qs), "/trades");
    server->enqueue(pageOf(u"90-81"_qs), "/trades");
    model.fetchTrades();
    if (!QTest::qWaitFor([&] { return model.count() == 10; }))
        return false;
    model.loadMoreTrades();
    return QTest::qWaitFor([&] { return model.count() == 20; });
}

void TradeListMergeTest::reloadMerges_data()
{
    QTest::addColumn<QStringList>("loaded"); // the first page, then further pages
    QTest::addColumn<QStringList>("reload"); // the answers to the reload's requests, in order
    QTest::addColumn<QString>("expected");   // the list afterwards
    QTest::addColumn<int>("nextOffset");     // what "Załaduj więcej" asks for then
    QTest::addColumn<QString>("arrived");    // the trades shown and counted as new
    QTest::addColumn<QString>("edited");     // the trades marked as changed

    const QStringList twoPages = {u"100-91"_qs, u"90-81"_qs};
    QTest::newRow("news on top") << twoPages << QStringList{u"103-94"_qs} << u"103-81"_qs << 23 << u"103-101"_qs
                                 << QString();
    QTest::newRow("a deletion") << twoPages << QStringList{u"100,99,97-90"_qs} << u"100,99,97-81"_qs << 19 << QString()
                                << QString();
    // The trade that moves up from the page not loaded yet is no news.
    QTest::newRow("a deletion, one page loaded") << QStringList{u"100-91"_qs} << QStringList{u"100,99,97-90"_qs}
                                                 << u"100,99,97-90"_qs << 10 << QString() << QString();
    QTest::newRow("news and a deletion, one page loaded")
        << QStringList{u"100-91"_qs} << QStringList{u"101,100,97-90"_qs} << u"101,100,97-90"_qs << 10 << u"101"_qs
        << QString();
    QTest::newRow("an update") << twoPages << QStringList{u"100-98,97*,96-91"_qs} << u"100-98,97*,96-81"_qs << 20
                               << QString() << u"97"_qs;
    // The backend's data was replaced: the same id names a trade of another time.
    QTest::newRow("another trade under an id")
        << twoPages << QStringList{u"100-98,97~,96-91"_qs} << u"100-98,97~,96-81"_qs << 20 << QString() << QString();
    QTest::newRow("the whole list, shorter")
        << QStringList{u"5-1"_qs} << QStringList{u"6,5,3-1"_qs} << u"6,5,3-1"_qs << 10 << u"6"_qs << QString();
    QTest::newRow("no overlap, then a gap closed")
        << twoPages << QStringList{u"125-116"_qs, u"115-106"_qs, u"105-96"_qs} << u"125-81"_qs << 45 << u"125-101"_qs
        << QString();
    // The newest page goes on top of the pages held, a gap between them.
    QTest::newRow("no overlap after 5 pages")
        << twoPages << gapReload() << u"200-191,100-81"_qs << 10 << u"200-191"_qs << QString();
    // The list ends before the bound, and none of the pages held is in it any more: replaced.
    QTest::newRow("no overlap, the backend ends")
        << twoPages << QStringList{u"200-191"_qs, u"190-181"_qs, u"180-175"_qs} << u"200-191"_qs << 10 << QString()
        << QString();
    QTest::newRow("records without id") << QStringList{u"alfa,beta,gamma"_qs} << QStringList{u"nowa,alfa,beta,gamma"_qs}
                                        << u"nowa,alfa,beta,gamma"_qs << 10 << u"nowa"_qs << QString();
}

void TradeListMergeTest::reloadMerges()
{
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, reload);
    QFETCH(QString, expected);
    QFETCH(int, nextOffset);
    QFETCH(QString, arrived);
    QFETCH(QString, edited);

    ApiService api;
    logIn(api);
    TradeListModel model;
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest, &model);
    model.setApiService(&api);
    model.setStrategy(Json::parse(R"({"id":1,"name":"Alfa"})"));
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    for (const QString &page : loaded)
        server->enqueue(pageOf(page), "/trades");
    model.fetchTrades();
    QTRY_COMPARE(model.count(), int(tradesOf(loaded.first()).size()));
    for (const QString &page : loaded.mid(1)) {
        const int before = model.count();
        model.loadMoreTrades();
        QTRY_COMPARE(model.count(), before + int(tradesOf(page).size()));
    }

    server->clearRequests();
    for (const QString &page : reload)
        server->enqueue(pageOf(page), "/trades");
    LogCapture log;
    model.fetchTrades();
    QTRY_COMPARE(model.status(), TradeListModel::Status::Loaded);
    QTRY_COMPARE(tradeTargets(*server).size(), reload.size());
    QVERIFY(model.trades() == tradesOf(expected));
    TradeList tinted;
    TradeList marked;
    for (int row = 0; row < model.count(); ++row) {
        if (model.data(model.index(row), TradeListModel::ArrivedAtRole).toDouble() > 0)
            tinted.push_back(model.trades()[size_t(row)]);
        if (model.data(model.index(row), TradeListModel::EditedRole).toBool())
            marked.push_back(model.trades()[size_t(row)]);
    }
    // An edited card is tinted as an arrival is, but it is no new trade.
    TradeList expectedTinted = tradesOf(arrived);
    for (const TradeRecord &trade : model.trades()) {
        for (const TradeRecord &changed : tradesOf(edited))
            if (records::sameId(trade, changed))
                expectedTinted.push_back(trade);
    }
    QVERIFY(tinted == expectedTinted);
    QCOMPARE(marked.size(), tradesOf(edited).size());
    for (size_t i = 0; i < marked.size(); ++i)
        QVERIFY(records::sameId(marked[i], tradesOf(edited)[i]));
    QCOMPARE(model.unseen()->count(), int(tradesOf(arrived).size()));

    // Every request has its line: the first page's, then each further page's.
    QStringList lines = {u"Pobieranie transakcji dla strategii ID: 1"_qs};
    QList<QByteArray> targets;
    for (int page = 0; page < reload.size(); ++page) {
        targets << target(qint64(page) * 10);
        if (page > 0)
            lines << u"Ładowanie dodatkowych transakcji... Offset: %1, Limit: 10, Strategia ID: 1"_qs.arg(page * 10);
    }
    QCOMPARE(tradeTargets(*server), targets);
    QCOMPARE(log.lines(), lines);

    // The next page starts where the merged list ends: no card twice, none skipped.
    server->clearRequests();
    model.loadMoreTrades();
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{target(nextOffset)});
}

void TradeListMergeTest::gapFillsPageByPage_data()
{
    QTest::addColumn<QStringList>("fills"); // the answers to the presses of "Wczytaj", in order
    QTest::addColumn<QString>("expected");  // the list afterwards
    QTest::addColumn<int>("gapAbove");      // the id under the gap then, 0 once it is closed
    QTest::addColumn<int>("nextOffset");    // what the next press asks for

    QTest::newRow("a page into the gap") << QStringList{u"190-181"_qs} << u"200-181,100-81"_qs << 100 << 20;
    QTest::newRow("meets the pages below")
        << QStringList{u"190-181"_qs, u"180-175,100-97"_qs} << u"200-175,100-81"_qs << 0 << 46;
    QTest::newRow("meets them past deletions")
        << QStringList{u"190-181"_qs, u"180-175,98-95"_qs} << u"200-175,98-81"_qs << 0 << 44;
    // Two trades came since the reload: the page starts with two cards shown already.
    QTest::newRow("news meanwhile") << QStringList{u"192-183"_qs} << u"200-183,100-81"_qs << 100 << 20;
    QTest::newRow("the backend ends above them") << QStringList{u"190-185"_qs} << u"200-185,100-81"_qs << 0 << 36;
    QTest::newRow("an empty page") << QStringList{QString()} << u"200-191,100-81"_qs << 0 << 20;
}

void TradeListMergeTest::gapFillsPageByPage()
{
    QFETCH(QStringList, fills);
    QFETCH(QString, expected);
    QFETCH(int, gapAbove);
    QFETCH(int, nextOffset);

    ApiService api;
    logIn(api);
    TradeListModel model;
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest, &model);
    model.setApiService(&api);
    QVERIFY(loadTwoPages(model));
    QSignalSpy gapChanges(&model, &TradeListModel::gapChanged);
    for (const QString &page : gapReload())
        server->enqueue(pageOf(page), "/trades");
    model.fetchTrades();
    QTRY_VERIFY(model.isGapOpen());
    QVERIFY(model.trades() == tradesOf(u"200-191,100-81"_qs));
    QCOMPARE(model.gapRow(), 10);
    for (int row = 0; row < model.count(); ++row)
        QCOMPARE(model.data(model.index(row), TradeListModel::GapAboveRole).toBool(), row == 10);
    QCOMPARE(model.tradeOffset(), 0);
    // No page of its own while the gap is open: the rows below it have no known offset.
    server->clearRequests();
    model.endShown();
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 100));

    QList<QByteArray> asked;
    for (int press = 0; press < fills.size(); ++press) {
        server->enqueue(pageOf(fills.at(press)), "/trades");
        asked << target(10 * (press + 1));
        model.loadMoreTrades();
        QTRY_COMPARE(tradeTargets(*server), asked);
        QTRY_VERIFY(!model.isLoadingMore());
    }
    QVERIFY(model.trades() == tradesOf(expected));
    const int gap = model.gapRow();
    QCOMPARE(gap >= 0 ? records::id(model.trades()[size_t(gap)]).get<int>() : 0, gapAbove);
    QCOMPARE(model.isGapOpen(), gapAbove != 0);
    QCOMPARE(gapChanges.size(), gapAbove != 0 ? 1 : 2);

    server->clearRequests();
    model.loadMoreTrades();
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{target(nextOffset)});
}

QTEST_MAIN(TradeListMergeTest)
#include "tst_trade_list_merge.moc"

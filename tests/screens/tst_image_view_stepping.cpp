// The viewer's steps through the list's screenshots: which trade each step
// shows, the pages it loads on the way, the end of the data, and a list that a
// live reload changes while the viewer is open.

#include "screens/image_view_screen.h"
#include "support/stream_screen_fixture.h"

namespace {

// A page from a short script: "30s 29- 28s" is trade 30 with a screenshot,
// 29 without one, then 28 with one; each trade's position reads "P<id>".
QByteArray page(const QString &script)
{
    Json trades = Json::array();
    for (const QString &entry : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int id = entry.chopped(1).toInt();
        Json trade;
        trade["id"] = id;
        if (entry.endsWith(QLatin1Char('s')))
            trade["screenshot"] = "shot" + std::to_string(id) + ".png";
        else
            trade["screenshot"] = nullptr;
        trade["position_info"] = "P" + std::to_string(id);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

// A full first page of trades first, first - 1, … with screenshots.
QString fullPage(int first)
{
    QStringList entries;
    for (int id = first; id > first - TradeListModel::pageLimit; --id)
        entries << QString::number(id) + QLatin1Char('s');
    return entries.join(QLatin1Char(' '));
}

int shownId(const ImageViewScreenState &viewer)
{
    return viewer.positionText().mid(1).toInt();
}

} // namespace

class ImageViewSteppingTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void imageAloneDoesNotStep();
};

void ImageViewSteppingTest::steps_data()
{
    QTest::addColumn<QStringList>("pages");    // the first page, then the further pages in order
    QTest::addColumn<int>("startRow");         // the card the viewer opens on
    QTest::addColumn<QString>("reload");       // a new first page, brought by a live announcement; empty: none
    QTest::addColumn<QString>("steps");        // N: next, P: previous
    QTest::addColumn<QList<int>>("shown");     // the trade shown after each step
    QTest::addColumn<int>("furtherPages");     // further pages asked for in all
    QTest::addColumn<QStringList>("messages"); // what the steps said, in order
    QTest::addColumn<bool>("hasNext");         // at the end

    const QString ten = fullPage(30);
    QTest::newRow("next and previous") << QStringList{"30s 29s 28s"} << 0 << QString() << "NNPP"
                                       << QList<int>{29, 28, 29, 30} << 0 << QStringList{} << true;
    QTest::newRow("trades without a screenshot are skipped")
        << QStringList{"30s 29- 28- 27s 26-"} << 0 << QString() << "NP" << QList<int>{27, 30} << 0 << QStringList{}
        << true;
    QTest::newRow("the first says so") << QStringList{"30s 29s"} << 1 << QString() << "PP" << QList<int>{30, 30} << 0
                                       << QStringList{"first"} << true;
    QTest::newRow("the next page loads at the last loaded trade")
        << QStringList{ten, "20- 19s 18s"} << 9 << QString() << "NN" << QList<int>{19, 18} << 1 << QStringList{}
        << true;
    QTest::newRow("pages without a screenshot are passed over")
        << QStringList{ten, "20- 19- 18- 17- 16- 15- 14- 13- 12- 11-", "10- 9s"} << 9 << QString() << "N"
        << QList<int>{9} << 2 << QStringList{} << true;
    QTest::newRow("the end of the data") << QStringList{ten, "20- 19s", ""} << 9 << QString() << "NNN"
                                         << QList<int>{19, 19, 19} << 2 << QStringList{"last", "last"} << false;
    QTest::newRow("a reload adds trades above") << QStringList{"30s 29s 28s"} << 1 << "32s 31- 30s 29s 28s"
                                                << "NPPP" << QList<int>{28, 29, 30, 32} << 0 << QStringList{} << true;
    // Gone from the middle of the rows the backend sends again: deleted. The
    // next picture takes its place, and the viewer says why.
    QTest::newRow("a reload deletes the trade shown") << QStringList{"30s 29s 28s 27s"} << 1 << "30s 28s 27s"
                                                      << "N" << QList<int>{27} << 0 << QStringList{"deleted"} << true;
    QTest::newRow("the list emptied and filled again") << QStringList{"30s 29s 28s"} << 1 << "|30s 29s 28s"
                                                       << "NPP" << QList<int>{28, 29, 30} << 0 << QStringList{} << true;
    QTest::newRow("a reload deletes the trade shown, then back")
        << QStringList{"30s 29s 28s 27s"} << 1 << "30s 28s 27s"
        << "P" << QList<int>{30} << 0 << QStringList{"deleted"} << true;
    QTest::newRow("a reload deletes the last trade shown")
        << QStringList{"30s 29s 28s"} << 2 << "30s 29s"
        << "P" << QList<int>{29} << 0 << QStringList{"deleted, nothing after"} << true;
}

void ImageViewSteppingTest::steps()
{
    QFETCH(QStringList, pages);
    QFETCH(int, startRow);
    QFETCH(QString, reload);
    QFETCH(QString, steps);
    QFETCH(QList<int>, shown);
    QFETCH(int, furtherPages);
    QFETCH(QStringList, messages);
    QFETCH(bool, hasNext);

    // Whatever is asked beyond the script finds the end.
    server->setStanding(TestServer::Answer::json(page({})), "/trades");
    server->enqueue(TestServer::Answer::json(page(pages.first())), "/trades");
    ApiService api;
    logIn(api);
    auto screen = startScreen(api);
    TradeListModel *trades = screen->tradeModel();
    QTRY_COMPARE(trades->count(), int(pages.first().count(QLatin1Char(' ')) + 1));
    QTRY_COMPARE(trades->status(), TradeListModel::Status::Loaded);
    for (const QString &further : pages.mid(1))
        server->enqueue(TestServer::Answer::json(page(further)), "/trades");
    server->clearRequests();

    ImageViewScreenState viewer;
    viewer.setTrades(trades);
    viewer.setStartRow(startRow);
    QStringList said;
    connect(&viewer, &ImageViewScreenState::lastReached, this, [&] { said << "last"; });
    connect(&viewer, &ImageViewScreenState::firstReached, this, [&] { said << "first"; });
    connect(&viewer, &ImageViewScreenState::shownTradeDeleted, this,
            [&](bool stepped) { said << (stepped ? "deleted" : "deleted, nothing after"); });
    QSignalSpy stepped(&viewer, &ImageViewScreenState::stepped);
    const int opened = shownId(viewer);
    QCOMPARE(viewer.imageUrl(), QUrl(Config::imageBaseUrl + QStringLiteral("shot%1.png").arg(opened)));

    // Each reload, in turn, as one announcement brings it.
    for (const QString &head : reload.split(QLatin1Char('|'), Qt::KeepEmptyParts)) {
        if (reload.isEmpty())
            break;
        server->enqueue(TestServer::Answer::json(page(head)), "/trades");
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
        QTRY_COMPARE(trades->count(), head.isEmpty() ? 0 : int(head.count(QLatin1Char(' ')) + 1));
        // The viewer stays on its picture, wherever its trade went, unless it
        // was deleted: then the next one shows.
        if (said.contains(u"deleted"_qs))
            QCOMPARE_NE(shownId(viewer), opened);
        else
            QCOMPARE(shownId(viewer), opened);
        server->clearRequests();
    }

    // Where the steps start: a deleted trade's successor, stepped to already.
    const int settled = shownId(viewer);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const bool next = steps.at(i) == QLatin1Char('N');
        next ? viewer.showNext() : viewer.showPrevious();
        QTRY_VERIFY2(!viewer.isWaitingForPage(), qPrintable(QStringLiteral("step %1").arg(i)));
        QCOMPARE(shownId(viewer), shown.at(i));
        QCOMPARE(viewer.imageUrl(), QUrl(Config::imageBaseUrl + QStringLiteral("shot%1.png").arg(shown.at(i))));
        QCOMPARE(viewer.row(), [&] {
            for (int row = 0; row < trades->count(); ++row)
                if (trades->data(trades->index(row), TradeListModel::PositionTextRole).toString() ==
                    viewer.positionText())
                    return row;
            return -1;
        }());
    }
    QCOMPARE(said, messages);
    // Further pages only: a first page may be asked for the counts of every strategy meanwhile.
    const QList<QByteArray> targets = tradeTargets(*server);
    QCOMPARE(int(std::count_if(targets.cbegin(), targets.cend(),
                               [](const QByteArray &target) { return !target.contains("offset=0"); })),
             furtherPages);
    QCOMPARE(viewer.hasNext(), hasNext);
    QCOMPARE(int(stepped.count()), (settled != opened ? 1 : 0) + int(std::count_if(shown.cbegin(), shown.cend(),
                                                                                   [&, last = settled](int id) mutable {
                                                                                       const bool moved = id != last;
                                                                                       last = id;
                                                                                       return moved;
                                                                                   })));
    // The neighbours are what the view decodes ahead.
    QCOMPARE(viewer.hasPrevious(), !viewer.previousUrl().isEmpty());
}

void ImageViewSteppingTest::imageAloneDoesNotStep()
{
    ApiService api;
    logIn(api);
    auto screen = startScreen(api);
    QTRY_COMPARE(screen->tradeModel()->count(), 3);
    server->clearRequests();

    // Opened on a URL alone, or on a row without a screenshot: that image, no caption, no steps.
    for (const int row : {-1, 0}) {
        ImageViewScreenState viewer;
        viewer.setStartUrl(QUrl(QStringLiteral("http://127.0.0.1:1/x.png")));
        viewer.setTrades(row < 0 ? nullptr : screen->tradeModel());
        viewer.setStartRow(row);
        QCOMPARE(viewer.imageUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/x.png")));
        QVERIFY(!viewer.isCaptioned());
        QVERIFY(!viewer.hasNext());
        QVERIFY(!viewer.hasPrevious());
        QSignalSpy said(&viewer, &ImageViewScreenState::lastReached);
        viewer.showNext();
        QCOMPARE(viewer.imageUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/x.png")));
        QCOMPARE(server->requests("/trades").size(), 0);
    }
}

QTEST_MAIN(ImageViewSteppingTest)
#include "tst_image_view_stepping.moc"

// The reader's place in the trade list while trades arrive above it: the card
// they read stays where it is, and a chip counts the cards that came above.

#include "support/stream_screen_fixture.h"

#include <QtQuickTest/quicktest.h>

namespace {

// Trades from first down to last, each with a screenshot "shot<id>.png".
TestServer::Answer pageWithScreenshots(int first, int last, const std::set<int> &without = {})
{
    Json trades = Json::array();
    for (int id = first; id >= last; --id) {
        if (without.contains(id))
            continue;
        Json trade;
        trade["id"] = id;
        trade["strategy_id"] = 1;
        trade["screenshot"] = "shot" + std::to_string(id) + ".png";
        trade["position_info"] = "KUPNO EURUSD #" + std::to_string(id);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return TestServer::Answer::json(QByteArray::fromStdString(body.dump()));
}

} // namespace

class TradeListPlaceTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void tradesArriveAboveTheReader_data();
    void tradesArriveAboveTheReader();
    void aNewChoiceOpensAtItsTop();
    void arrivalFadesOnlyOnceSeen();
    void aGapTooLargeKeepsThePages();

private:
    AppFixture *app = nullptr;
    // The card showing trade id, wherever its row is now.
    QQuickItem *cardOf(int id) const;
    qreal placeOf(int id) const;
    // Logs app in on trades 100 down to 71, with screenshots, three pages
    // loaded with "Załaduj więcej".
    bool showThreePages();
};

bool TradeListPlaceTest::showThreePages()
{
    server->setStanding(png({1200, 60}));
    for (int page = 0; page < 3; ++page)
        server->enqueue(pageWithScreenshots(100 - page * 10, 91 - page * 10), "/trades");
    // Low enough that a first page of cards still without their screenshots
    // (their text alone) runs past the view: the list then pages on only when asked.
    app->window->resize(1280, 720);
    if (!app->showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")))
        return false;
    TradeListModel *model = app->streamState()->tradeModel();
    for (int loaded = 10; loaded <= 30; loaded += 10) {
        if (loaded > 10)
            app->click(app->item("loadMoreButton"));
        if (!QTest::qWaitFor([&] { return model->count() == loaded; })) {
            qWarning("%d trades shown, %d expected", model->count(), loaded);
            return false;
        }
    }
    return true;
}

QQuickItem *TradeListPlaceTest::cardOf(int id) const
{
    const int count = app->streamState()->tradeModel()->count();
    for (int row = 0; row < count; ++row) {
        QQuickItem *card = app->item(QStringLiteral("tradeCard%1").arg(row));
        if (card && AppFixture::shown(card) &&
            card->findChild<QQuickItem *>("positionText")->property("text").toString() ==
                QStringLiteral("KUPNO EURUSD #%1").arg(id))
            return card;
    }
    return nullptr;
}

qreal TradeListPlaceTest::placeOf(int id) const
{
    QQuickItem *card = cardOf(id);
    return card ? card->mapToScene({0, 0}).y() : -1e9;
}

void TradeListPlaceTest::tradesArriveAboveTheReader_data()
{
    QTest::addColumn<int>("readRow"); // the card at the top of the view, -1 for the very top
    QTest::newRow("reading card 15") << 15;
    // The new cards come right above it, near enough to be made and to grow.
    QTest::newRow("reading card 1") << 1;
    QTest::newRow("at the very top") << -1;
}

void TradeListPlaceTest::tradesArriveAboveTheReader()
{
    QFETCH(int, readRow);
    AppFixture fixture;
    app = &fixture;
    const auto forget = qScopeGuard([&] { app = nullptr; });
    QVERIFY(showThreePages());
    TradeListModel *model = fixture.streamState()->tradeModel();
    QQuickItem *list = fixture.item("tradeList");
    QQuickItem *chip = fixture.item("newTradesAboveChip");
    const int readId = 100 - std::max(readRow, 0);
    if (readRow >= 0) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, readRow),
                                  Q_ARG(int, 0 /* ListView.Beginning */));
        // The view moves once more as the screenshots around it arrive.
        QTRY_VERIFY(cardOf(readId));
        QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    }
    QTRY_VERIFY(cardOf(readId));
    const qreal place = placeOf(readId);

    // Three trades are announced; their screenshots are slow to come.
    for (int id : {101, 102, 103})
        server->enqueue(held(png({1200, 600})), "/uploads/shot" + QByteArray::number(id) + ".png");
    server->setStanding(pageWithScreenshots(103, 94), "/trades");
    for (int announced = 0; announced < 3; ++announced)
        server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(model->count(), 33);
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    if (readRow < 0) {
        // At the very top the newest trades show first.
        QTRY_VERIFY(cardOf(103));
        QTRY_COMPARE(placeOf(103), place);
        QVERIFY(!AppFixture::shown(chip));
        // The new cards are tinted for a moment, the ones loaded before are not.
        const auto tintOf = [&](int id) { return cardOf(id)->parentItem()->findChild<QQuickItem *>("arrivalTint"); };
        QVERIFY(AppFixture::shown(tintOf(103)));
        QVERIFY(!AppFixture::shown(tintOf(100)));
        QTRY_VERIFY_WITH_TIMEOUT(!AppFixture::shown(tintOf(103)), 10000);
        return;
    }
    QTRY_COMPARE(qRound(placeOf(readId)), qRound(place));
    QTRY_VERIFY(AppFixture::shown(chip));
    QCOMPARE(chip->property("text").toString(), QStringLiteral("Nowe transakcje: 3"));
    QCOMPARE(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name),
             QStringLiteral("Nowe transakcje: 3"));

    // Their screenshots arrive and grow the cards above: the card stays.
    server->releaseHeld();
    QVERIFY(holdsFor([&] { return std::abs(placeOf(readId) - place) <= 2; }, 500));
    // A trade above is deleted: the card stays again.
    server->setStanding(pageWithScreenshots(103, 93, {101}), "/trades");
    server->sendText(QStringLiteral(R"({"message":"delete_trade"})"));
    QTRY_COMPARE(model->count(), 32);
    QVERIFY(holdsFor([&] { return std::abs(placeOf(readId) - place) <= 2; }, 500));
    QCOMPARE(chip->property("text").toString(), QStringLiteral("Nowe transakcje: 2"));

    // The chip brings the newest into view, and they count as seen.
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    fixture.click(chip);
    QTRY_VERIFY(cardOf(103));
    QTRY_VERIFY(!AppFixture::shown(chip));
    QCOMPARE(model->unseen()->aboveCount(), 0);
}

void TradeListPlaceTest::aNewChoiceOpensAtItsTop()
{
    AppFixture fixture;
    app = &fixture;
    const auto forget = qScopeGuard([&] { app = nullptr; });
    QVERIFY(showThreePages());
    TradeListModel *model = fixture.streamState()->tradeModel();
    QQuickItem *list = fixture.item("tradeList");
    const auto readFrom = [&](int row, int id) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* ListView.Beginning */));
        QTRY_VERIFY(cardOf(id));
        QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
        QTRY_VERIFY(!list->property("atTop").toBool());
    };
    readFrom(15, 85);
    if (QTest::currentTestFailed())
        return;

    // A reload of the same strategy keeps the reader's place.
    const qreal place = placeOf(85);
    server->clearRequests();
    server->enqueue(pageWithScreenshots(100, 91), "/trades");
    fixture.streamState()->selectStrategy(0);
    QTRY_VERIFY(tradeTargets(*server).contains("/trades?limit=10&offset=0&strategy_id=1"));
    QTRY_COMPARE(model->status(), TradeListModel::Status::Loaded);
    QVERIFY(holdsFor([&] { return std::abs(placeOf(85) - place) <= 2; }, 500));

    // Another strategy opens at its newest trade, not where the first was read.
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->enqueue(pageWithScreenshots(60, 51), "/trades");
    fixture.streamState()->selectStrategy(1);
    QTRY_VERIFY(cardOf(60));
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    QTRY_VERIFY(list->property("atTop").toBool());
    const qreal listTop = list->mapToScene({0, 0}).y();
    // 8 px under the day's header over the first card.
    const auto headerOf = [&](int id) { return cardOf(id)->parentItem()->property("dayHeaderHeight").toReal(); };
    QVERIFY(headerOf(60) > 0);
    QTRY_VERIFY(std::abs(placeOf(60) - listTop - headerOf(60) - 8) <= 2);
}

void TradeListPlaceTest::arrivalFadesOnlyOnceSeen()
{
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    AppFixture fixture;
    app = &fixture;
    const auto forget = qScopeGuard([&] { app = nullptr; });
    QVERIFY(fixture.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    TradeListModel *model = fixture.streamState()->tradeModel();
    QTRY_COMPARE(model->count(), 3);
    const auto tinted = [&](int row) {
        QQuickItem *card = fixture.item(QStringLiteral("tradeCard%1").arg(row));
        return card && AppFixture::shown(card->parentItem()->findChild<QQuickItem *>("arrivalTint"));
    };

    // Another window has the focus while a trade comes.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    server->setStanding(TestServer::Answer::json(tradesPage(4, 101)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(model->count(), 4);
    QTRY_VERIFY(tinted(0));
    QVERIFY(holdsFor([&] { return tinted(0); }, 4000));

    // Back in the window: it fades once it has been in sight for a moment.
    fixture.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(fixture.window));
    QVERIFY(holdsFor([&] { return tinted(0); }, 1500));
    QTRY_VERIFY_WITH_TIMEOUT(!tinted(0), 5000);
    QCOMPARE(model->data(model->index(0), TradeListModel::ArrivedAtRole).toDouble(), 0.0);
}

// 334 trades come while the live link is cut, more than the reload's gap pages
// bring in: the newest page goes on top, the three pages read stay below with
// the reader's place, and the marked row between them loads the rest a page a
// press until it meets them.
void TradeListPlaceTest::aGapTooLargeKeepsThePages()
{
    AppFixture fixture;
    app = &fixture;
    const auto forget = qScopeGuard([&] { app = nullptr; });
    QVERIFY(showThreePages());
    TradeListModel *model = fixture.streamState()->tradeModel();
    QQuickItem *list = fixture.item("tradeList");
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 15), Q_ARG(int, 0 /* ListView.Beginning */));
    QTRY_VERIFY(cardOf(85));
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    QTRY_VERIFY(cardOf(85));
    const qreal place = placeOf(85);

    // The link is cut, and 434 down to 101 come meanwhile: the backend's list
    // is 434 down to 71, served page by page.
    server->abortWebSockets();
    QTRY_VERIFY(!fixture.api.liveFeed()->isOpen());
    const int newest = 434;
    const int oldest = 71;
    for (int offset = 0; offset <= newest - oldest + 10; offset += 10) {
        const int first = newest - offset;
        const QByteArray target = "/trades?limit=10&offset=" + QByteArray::number(offset) + "&strategy_id=1";
        server->setStanding(first >= oldest ? pageWithScreenshots(first, std::max(first - 9, oldest))
                                            : TestServer::Answer::json(R"({"trades":[]})"),
                            target);
    }
    server->clearRequests();
    // Back: the reload and its five gap pages, none of which reaches the pages read.
    QTRY_VERIFY_WITH_TIMEOUT(model->isGapOpen(), 15000);
    QCOMPARE(tradeTargets(*server).size(), 1 + TradeListModel::maximumGapPages);
    QCOMPARE(model->count(), 40);
    QCOMPARE(model->gapRow(), 10);
    QCOMPARE(records::id(model->trades()[0]), Json(newest));
    QCOMPARE(records::id(model->trades()[10]), Json(100));
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    QTRY_COMPARE(qRound(placeOf(85)), qRound(place));
    // The chip counts what is known: the newest page.
    QQuickItem *chip = fixture.item("newTradesAboveChip");
    QTRY_VERIFY(AppFixture::shown(chip));
    QCOMPARE(chip->property("text").toString(), QStringLiteral("Nowe transakcje: 10"));

    // The row of the gap stands over the first card read before.
    // Read from there on: the pages it loads come above the reader's card.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 10), Q_ARG(int, 0 /* ListView.Beginning */));
    QTRY_VERIFY(cardOf(100));
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    const auto gapRowItem = [&]() -> QQuickItem * {
        QQuickItem *card = cardOf(100);
        return card ? card->parentItem()->findChild<QQuickItem *>("tradeGapRow") : nullptr;
    };
    QTRY_VERIFY(gapRowItem() && AppFixture::shown(gapRowItem()));
    QQuickItem *gapText = gapRowItem()->findChild<QQuickItem *>("tradeGapText");
    QCOMPARE(gapText->property("text").toString(), QStringLiteral("Nie wczytano części transakcji (ponad 50)"));
    QCOMPARE(gapText->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(QAccessible::queryAccessibleInterface(gapRowItem())->text(QAccessible::Name),
             QStringLiteral("Nie wczytano części transakcji (ponad 50)"));
    QQuickItem *button = gapRowItem()->findChild<QQuickItem *>("tradeGapLoadButton");
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("Wczytaj"));
    for (int row = 0; row < model->count(); ++row) {
        if (row != 10)
            QVERIFY(!model->data(model->index(row), TradeListModel::GapAboveRole).toBool());
    }

    // "Wczytaj", a page a press: first clicked, then through the row's own action.
    const qreal gapPlace = placeOf(100);
    const qreal gapHeight = gapRowItem()->y() + gapRowItem()->height(); // with its margin
    fixture.click(button);
    QTRY_COMPARE(model->count(), 50);
    QCOMPARE(tradeTargets(*server).last(), QByteArray("/trades?limit=10&offset=10&strategy_id=1"));
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    QTRY_COMPARE(qRound(placeOf(100)), qRound(gapPlace));
    for (int press = 0; model->isGapOpen() && press < 40; ++press) {
        QTRY_VERIFY(!model->isLoadingMore());
        QTRY_VERIFY(gapRowItem());
        const int before = model->count();
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(gapRowItem());
        QVERIFY(row->actionInterface());
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(model->count() > before || !model->isGapOpen());
    }
    QVERIFY(!model->isGapOpen());
    QCOMPARE(model->count(), newest - oldest + 1);
    for (int row = 0; row < model->count(); ++row)
        QCOMPARE(records::id(model->trades()[size_t(row)]), Json(newest - row));
    // The card under the gap stayed where it was, but for the row, which went with the gap.
    QVERIFY(QQuickTest::qWaitForPolish(fixture.window));
    QTRY_COMPARE(qRound(placeOf(100)), qRound(gapPlace - gapHeight));
    QTRY_VERIFY(!gapRowItem() || !AppFixture::shown(gapRowItem()));
    // Where the pages meet, the next page follows them.
    QCOMPARE(model->tradeOffset(), qint64(newest - oldest + 1 - 10));
}

QTEST_MAIN(TradeListPlaceTest)
#include "tst_trade_list_place.moc"

// The trade cards: their texts, screenshots, keyboard and screen reader.

#include "support/stream_screen_fixture.h"

#include <QtQuickTest/quicktest.h>

// The tests share one order of steps: the answers on `server` are set first, then AppFixture is
// built and logged in, and after that the QML items are polled with the QTRY macros, because lists
// and pictures arrive asynchronously. An answer set after the login could come too late for the
// first load. Items are found by object name, so renaming one in the QML breaks the tests that
// look it up.
class StreamScreenCardsTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void cardsAndDrawer();
    void cardsDecodeScreenshotsAtTheirWidth();
    void onlyShownCardsAreAnnounced();
    void pooledCardsTakeNoFocus();
    // Qt Test pairs a slot with the one of the same name ending in `_data` and runs it once for
    // each row made there, so the two must be renamed together.
    void screenshotOpensFromTheKeyboard_data();
    void screenshotOpensFromTheKeyboard();
    void cardTextLimit_data();
    void cardTextLimit();
    void hugeFieldsShowCut();
    void compactCardsShowMoreAtOnce();
    void switchingTheLookKeepsTheTopTrade_data();
    void switchingTheLookKeepsTheTopTrade();
    void daysApart_data();
    void daysApart();
    void dayHeadersFollowTheRows_data();
    void dayHeadersFollowTheRows();
    void editedTradeIsMarked();
    void failedScreenshotTriesOnceMoreByItself();
    void failedScreenshotOffersAnotherTry();
};

void StreamScreenCardsTest::cardsAndDrawer()
{
    // Two trades cover both cases of the optional fields: the first has them null, the second has
    // its texts filled in.
    server->setStanding(TestServer::Answer::json(
                            R"({"trades":[{"id":1,"screenshot":null,"position_info":null,"timestamp":null},)"
                            R"({"id":2,"screenshot":null,"position_info":"KUPNO","timestamp":"2026-12-15 10:00"}]})"),
                        "/trades");
    AppFixture app;
    // The drawer header spins until the saved user name is known.
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    auto *first = app.item("tradeCard0");
    QVERIFY(first);
    QCOMPARE(first->findChild<QQuickItem *>("positionText")->property("text").toString(),
             QStringLiteral("Brak informacji"));
    // The null fields differ in what the card shows for them: a missing position gets a
    // placeholder text, a missing timestamp an empty one, and a missing screenshot leaves the
    // picture item hidden.
    QCOMPARE(first->findChild<QQuickItem *>("timestampText")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(first->findChild<QQuickItem *>("screenshot")));
    auto *second = app.item("tradeCard1");
    QCOMPARE(second->findChild<QQuickItem *>("positionText")->property("text").toString(), QStringLiteral("KUPNO"));

    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("drawerUsername")));
    QCOMPARE(app.item("drawerUsername")->property("text").toString(), QStringLiteral("anna"));
    QVERIFY(!AppFixture::shown(app.item("usernameSpinner")));
}

void StreamScreenCardsTest::cardsDecodeScreenshotsAtTheirWidth()
{
    TestServer::Answer big;
    big.contentType = "image/png";
    // Twice as wide as high and wider than the card, so the decoded height must come out as half
    // the decoded width.
    big.body = pngOf({3000, 1500});
    server->setStanding(big, "/uploads/big.png");
    TestServer::Answer small = big;
    small.body = pngOf({200, 50});
    server->setStanding(small, "/uploads/small.png");
    server->setStanding(
        TestServer::Answer::json(R"({"trades":[{"id":1,"screenshot":"big.png","position_info":"A","timestamp":null},)"
                                 R"({"id":2,"screenshot":"small.png","position_info":"B","timestamp":null}]})"),
        "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(app.item("tradeCard1"));
    const qreal ratio = app.window->devicePixelRatio();

    // A card as wide as the window decodes the big one at its own width, not at 3000.
    QQuickItem *card = app.item("tradeCard0");
    auto *shot = card->findChild<QQuickItem *>("screenshot");
    // Status 1 is Image.Ready. The sizes below mean nothing until the picture has been loaded and
    // decoded.
    QTRY_COMPARE(shot->property("status").toInt(), 1);
    // `width()` is in logical pixels and `sourceSize` in device pixels, hence the factor. A card
    // 400 wide on a screen with ratio 1.5 decodes at 600, and the 3000 by 1500 picture then
    // becomes 600 by 300.
    const int cardPixels = qRound(card->width() * ratio);
    QCOMPARE(shot->property("sourceSize").toSize().width(), cardPixels);
    QCOMPARE(qRound(shot->implicitWidth()), cardPixels);
    QCOMPARE(qRound(shot->implicitHeight()), cardPixels / 2);
    QVERIFY(AppFixture::shown(shot));

    // A small one is never enlarged.
    auto *smallShot = app.item("tradeCard1")->findChild<QQuickItem *>("screenshot");
    QTRY_COMPARE(smallShot->property("status").toInt(), 1);
    QCOMPARE(smallShot->implicitWidth(), 200.0);
    QCOMPARE(smallShot->implicitHeight(), 50.0);
}

void StreamScreenCardsTest::onlyShownCardsAreAnnounced()
{
    // The page runs from the highest id down: eight trades are #100 to #93, so card 7 shows #93.
    // The page of four further down starts at 50 and ends at #47.
    server->setStanding(TestServer::Answer::json(tradesPage(8)), "/trades");
    // Accessibility is switched on before the application is built, so that the items report to it
    // from their creation on.
    QAccessible::setActive(true);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.cardText(7, "positionText"), QStringLiteral("KUPNO EURUSD #93"));
    QTRY_VERIFY(announcedNames(app.window).contains(QStringLiteral("KUPNO EURUSD #93")));

    // A live reload brings four cards; the other four go out of sight.
    server->setStanding(TestServer::Answer::json(tradesPage(4, 50)), "/trades");
    // The message makes the list fetch /trades again, which is why the new answer has to stand
    // before it is sent.
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 4);
    QTRY_COMPARE(app.cardText(0, "positionText"), QStringLiteral("KUPNO EURUSD #50"));
    QTRY_VERIFY(announcedNames(app.window).contains(QStringLiteral("KUPNO EURUSD #47")));
    // The cards out of sight leave the screen reader's tree a moment later,
    // which a busy machine (or Wine) makes longer.
    const auto stillAnnounced = [&] {
        const QStringList names = announcedNames(app.window);
        // Looks for the ids of the first page, 93 to 100, and gives back the first one still
        // announced. A failing comparison then prints which card is left over; 0 can mean none, as
        // no trade here has that id.
        for (int id = 93; id <= 100; ++id) {
            if (names.contains(QStringLiteral("KUPNO EURUSD #%1").arg(id)))
                return id;
        }
        return 0;
    };
    QTRY_COMPARE(stillAnnounced(), 0);
    // The trades carry the same timestamp text, so its count is the number of cards announced:
    // four for the reloaded page. A card left over, or one announced twice, would raise it.
    QCOMPARE(announcedNames(app.window).count(QStringLiteral("2026-12-15 14:32:05")), 4);
    // The switch belongs to the whole process, not to this AppFixture, so it is put back for the
    // tests that follow.
    QAccessible::setActive(false);
}

void StreamScreenCardsTest::pooledCardsTakeNoFocus()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(8)), "/trades");
    server->setStanding(png());
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 8);
    // With card 5 on screen more than four cards have been made, so the reload of four has cards
    // to set aside. Without this wait the test could pass with nothing pooled.
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard5")));

    // A reload of four: the other four cards are kept aside for reuse, drawn nowhere.
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(4)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 4);

    auto cardOf = [](QQuickItem *item) {
        // Climbs from the focused item to the nearest ancestor that has a `pooled` property, which
        // marks a card. Focus on a button inside a card thus counts as that card; no focus, or
        // focus outside the cards, gives null.
        while (item && !item->property("pooled").isValid())
            item = item->parentItem();
        return item;
    };
    // Tab into the list, then the arrows through it, both ways.
    for (int presses = 0; presses < 10 && !cardOf(app.window->activeFocusItem()); ++presses)
        QTest::keyClick(app.window, Qt::Key_Tab);
    QSet<QQuickItem *> reached;
    for (int presses = 0; presses < 24; ++presses) {
        // Six presses down, then six up, and the same again. Four cards need three steps from end
        // to end, so the further presses push against the ends, where a pooled card could wrongly
        // be entered.
        QTest::keyClick(app.window, presses % 12 < 6 ? Qt::Key_Down : Qt::Key_Up);
        QQuickItem *card = cardOf(app.window->activeFocusItem());
        // A press may carry the focus out of the cards; such a step has nothing to check.
        if (!card)
            continue;
        QVERIFY2(!card->property("pooled").toBool(), qPrintable(QString::number(presses)));
        reached.insert(card);
    }
    // Four distinct cards were reached: with the check in the loop, that is each card of the new
    // page and none of the pooled ones.
    QCOMPARE(reached.size(), 4);
}

void StreamScreenCardsTest::screenshotOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    // Qt has separate codes for the main Return key and the keypad's Enter, so each needs its own
    // row. The column holds an int, which the test casts back to Qt::Key.
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void StreamScreenCardsTest::screenshotOpensFromTheKeyboard()
{
    QFETCH(int, key);
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(3)), "/trades");
    server->setStanding(png());
    QAccessible::setActive(true);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 3);
    // The focus sits on the `tradeRow` items here, not on the `tradeCard` ones that other tests
    // look up. The item is found anew on each call, so the lambda holds no pointer across a change
    // of the list.
    auto cardOf = [&](int index) { return app.item(QStringLiteral("tradeRow%1").arg(index)); };
    QTRY_VERIFY(AppFixture::shown(cardOf(2)));

    // Tab reaches the first card, then the arrows move from card to card.
    for (int presses = 0; presses < 10 && !cardOf(0)->hasActiveFocus(); ++presses)
        QTest::keyClick(app.window, Qt::Key_Tab);
    QVERIFY(cardOf(0)->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Down);
    QTRY_VERIFY(cardOf(1)->hasActiveFocus());
    // The ring must move with the focus: shown on the card just reached and gone from the one
    // before.
    QVERIFY(AppFixture::shown(cardOf(1)->findChild<QQuickItem *>("focusRing")));
    QVERIFY(!AppFixture::shown(cardOf(0)->findChild<QQuickItem *>("focusRing")));

    // A screen reader hears the card as one item, its screenshot as a button in it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(cardOf(1));
    QVERIFY(accessible);
    // The spoken name joins the position text and the timestamp with a comma, so the reader need
    // not visit the two texts separately. Row 1 is trade #2, as these trades count up from 1.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("KUPNO #2, 2026-12-15 14:32:05"));
    QVERIFY(accessible->state().focusable);
    QVERIFY(accessible->state().focused);
    QAccessibleInterface *shot =
        QAccessible::queryAccessibleInterface(cardOf(1)->findChild<QQuickItem *>("screenshotButton"));
    QCOMPARE(shot->text(QAccessible::Name), QStringLiteral("Zrzut ekranu"));
    QCOMPARE(shot->role(), QAccessible::Button);

    // The key goes to the window while the card itself has the focus, not its screenshot button:
    // the card must pass the key on to its picture.
    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    // Row 1 holds trade #2, so the viewer must get shot2.png. A first card opened by mistake would
    // show up here as shot1.png.
    QCOMPARE(app.currentPage()->property("imageUrl").toString(), server->url() + "/uploads/shot2.png");
    QAccessible::setActive(false);
}

void StreamScreenCardsTest::cardTextLimit_data()
{
    // The limit counts UTF-16 code units and includes the ellipsis, which takes one of them. A cut
    // text therefore keeps at most limit - 1 units of the field.
    const qsizetype limit = TradeListModel::maximumTextLength;
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    const QString atLimit(limit, u'x');
    QTest::newRow("short") << QStringLiteral("KUPNO") << QStringLiteral("KUPNO");
    QTest::newRow("at the limit") << atLimit << atLimit;
    // The field has limit + 1 units. The first limit - 1 stay and the ellipsis follows, so the
    // result is exactly as long as the limit, and both the last 'x' and the 'y' are gone.
    QTest::newRow("one past") << atLimit + u'y' << QString(limit - 1, u'x') + QChar(0x2026);
    // A character of two code units is kept whole or left out whole.
    const QString pair = QStringLiteral("\U0001F600");
    // The emoji takes units limit - 2 and limit - 1, counted from 0, and the 'z' brings the field
    // to limit + 1. A plain cut after limit - 1 units would fall between the two halves of the
    // pair, so the whole pair goes and the result is limit - 1 units long, one short of the limit.
    QTest::newRow("pair across the cut") << QString(limit - 2, u'x') + pair + u'z'
                                         << QString(limit - 2, u'x') + QChar(0x2026);
    QTest::newRow("five million") << QString(5'000'000, u'a') << QString(limit - 1, u'a') + QChar(0x2026);
}

void StreamScreenCardsTest::cardTextLimit()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    // The model is driven directly, without application or server. Both text fields get the same
    // value, so one row of data checks the cut in both roles.
    TradeListModel model;
    TradeRecord trade;
    trade["position_info"] = field.toStdString();
    trade["timestamp"] = field.toStdString();
    model.replace({trade});
    QCOMPARE(model.data(model.index(0), TradeListModel::PositionTextRole).toString(), shown);
    QCOMPARE(model.data(model.index(0), TradeListModel::TimestampTextRole).toString(), shown);
    // The record keeps the whole value, for the log and anything else that reads it.
    QCOMPARE(model.trades().front()["position_info"].get<std::string>().size(), size_t(field.toStdString().size()));
}

void StreamScreenCardsTest::hugeFieldsShowCut()
{
    Json trade;
    trade["id"] = 1;
    trade["screenshot"] = nullptr;
    // One word without a space: the layout gets no word boundary at which to break the line, which
    // makes it the hardest case for the width check at the end.
    trade["position_info"] = std::string(5'000'000, 'p');
    trade["timestamp"] = std::string(1'000'000, '1');
    Json body;
    body["trades"] = Json::array({trade});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(body.dump())), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    // Six megabytes to receive and parse: the list shows before its first card
    // is in, and that takes its time on a busy machine (or under Wine).
    QTRY_VERIFY_WITH_TIMEOUT(AppFixture::shown(app.item("tradeCard0")), 60000);
    const QString position = app.cardText(0, "positionText");
    // Exactly the limit, ellipsis included: the five million letters were cut before they reached
    // the text item, not merely hidden by it.
    QCOMPARE(position.size(), TradeListModel::maximumTextLength);
    QVERIFY(position.endsWith(QChar(0x2026)));
    QCOMPARE(app.cardText(0, "timestampText").size(), TradeListModel::maximumTextLength);
    // Laid out within the card's width.
    QQuickItem *card = app.item("tradeCard0");
    QVERIFY(card->width() <= app.window->width());
}

void StreamScreenCardsTest::compactCardsShowMoreAtOnce()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(10)), "/trades");
    server->setStanding(png({1600, 900})); // a typical chart
    AppFixture app;
    // Low enough that a first page of cards still without their screenshots
    // (their text alone) runs past the view: the list then pages on only when
    // asked. High enough for four compact cards under the day's header.
    app.window->resize(1280, 760);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    QQuickItem *list = app.item("tradeList");
    QTRY_COMPARE(list->property("count").toInt(), 10);
    // Cards wholly in view; the ones the list keeps aside for reuse are drawn nowhere.
    const auto cardsInView = [list] {
        int whole = 0;
        // The list's delegates are children of its content item, but not its only possible
        // children. Having a `compact` property is what tells a card from the rest.
        const auto cards = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *card : cards) {
            if (!card->isVisible() || card->property("pooled").toBool() || !card->property("compact").isValid())
                continue;
            // Mapped into the list's own coordinates, the view runs from 0 to its height however
            // far it is scrolled. A card counts when both its top and bottom edge lie within that,
            // so one cut off by an edge adds nothing.
            const QRectF inList = card->mapRectToItem(list, card->boundingRect());
            whole += inList.top() >= 0 && inList.bottom() <= list->height();
        }
        return whole;
    };
    const auto cardAt = [&](int row) -> QQuickItem * {
        // Looks the card up afresh each time, since the list may give a row another card when it
        // reuses them. A pooled card can still carry an old index and is skipped. Null means the
        // row has no card at the moment; `shotOf` needs a row that has one.
        const auto cards = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *card : cards) {
            if (card->property("index").toInt() == row && !card->property("pooled").toBool() &&
                card->property("compact").isValid())
                return card;
        }
        return nullptr;
    };
    const auto shotOf = [&](int row) { return cardAt(row)->findChild<QQuickItem *>("screenshotButton"); };
    // Off by default: a screenshot as wide as the card.
    QVERIFY(!state->compactCards());
    // 400 lies well between the two looks: a 16:9 picture as wide as the 1280 px window would be
    // 720 high, while a thumbnail is at most 160.
    QTRY_VERIFY(shotOf(0)->height() > 400);

    app.click(app.item(QStringLiteral("menuButton")));
    QTRY_VERIFY(app.popupOpened("drawer"));
    // Position 1.0 is the drawer fully open. While it still slides, the switch moves along and a
    // click at its place could miss.
    QTRY_VERIFY(app.find(QStringLiteral("drawer"))->property("position").toReal() == 1.0);
    QQuickItem *toggle = app.item(QStringLiteral("compactCardsSwitch"));
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Widok kompaktowy"));
    QCOMPARE(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name),
             QStringLiteral("Widok kompaktowy"));
    // Waits until pending layout work is done, as the click goes to the position the switch has at
    // that moment.
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    app.click(toggle);
    QTRY_VERIFY(state->compactCards());
    // Read back from the store and not from the state object, to prove that the choice was written
    // and would outlast this screen. The switch is kept as an integer, 1 for on.
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(StreamScreenState::compactCardsKey),
             std::optional<qint64>(1));
    // Closed by a click beside it, onto the page.
    QTest::mouseClick(app.window, Qt::LeftButton, {}, QPoint(app.window->width() - 20, app.window->height() / 2));
    QTRY_VERIFY(!app.popupOpened("drawer"));
    // Also waits for the end of the closing animation: a drawer still on its way out could take
    // the click meant for the thumbnail.
    QTRY_VERIFY(!app.find(QStringLiteral("drawer"))->property("visible").toBool());

    // A thumbnail at most 160 px high, in the screenshot's proportions, beside the texts.
    QTRY_VERIFY(shotOf(0)->height() > 0 && shotOf(0)->height() <= 160);
    QQuickItem *thumbnail = cardAt(0)->findChild<QQuickItem *>("screenshot");
    QVERIFY(thumbnail->width() <= shotOf(0)->width() && thumbnail->height() <= shotOf(0)->height());
    // 1600 by 900 is 1.778. The tolerance leaves room for rounding to whole pixels: 284 by 160,
    // for example, is 1.775, off by 0.003.
    QVERIFY(qAbs(thumbnail->width() / thumbnail->height() - 1600.0 / 900.0) < 0.02);
    QQuickItem *position = cardAt(0)->findChild<QQuickItem *>("positionText");
    QCOMPARE(position->property("text").toString(), QStringLiteral("KUPNO #1"));
    QVERIFY(position->property("font").value<QFont>().bold());
    QVERIFY(AppFixture::shown(cardAt(0)->findChild<QQuickItem *>("timestampText")));
    QTRY_VERIFY(cardsInView() >= 4);

    // The thumbnail still opens the viewer.
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    // The click goes to the button around the thumbnail, the same item that opens the full-width
    // picture.
    app.click(shotOf(0));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QCOMPARE(app.currentPage()->property("imageUrl").toString(), server->url() + "/uploads/shot1.png");
}

void StreamScreenCardsTest::switchingTheLookKeepsTheTopTrade_data()
{
    QTest::addColumn<int>("topRow");
    // Two depths, because the view has to place the top row above cards it has not made and whose
    // heights it can but estimate. Row 14 has many cards before it; row 2 lies so near the start
    // that the content above it is short.
    QTest::newRow("far down") << 14;
    QTest::newRow("a little down") << 2;
}

// "Widok kompaktowy" while scrolled, and back: the trade at the top of the view
// stays there, and the cards stand one under the other in their order, with
// no gap and no overlap, filling the view.
void StreamScreenCardsTest::switchingTheLookKeepsTheTopTrade()
{
    QFETCH(int, topRow);
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    Json trades = Json::parse(tradesWithScreenshots(30).toStdString())["trades"];
    for (int page = 0; page < 3; ++page) {
        // Cuts the thirty trades into three pages of ten, each served under its own query. Page 1,
        // for example, is rows 10 to 19, trades #11 to #20, at offset 10.
        Json body{{"trades", Json(trades.begin() + page * 10, trades.begin() + page * 10 + 10)}};
        server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(body.dump())),
                            "/trades?limit=10&offset=" + QByteArray::number(page * 10) + "&strategy_id=1");
    }
    server->setStanding(png({1600, 900}));
    AppFixture app;
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    QQuickItem *list = app.item("tradeList");
    QTRY_VERIFY(state->tradeModel()->count() >= 10);
    // Loads one page at a time, 10 to 20 to 30. Waiting for the count to grow before the next
    // click keeps a second click from falling into a load still under way.
    for (int loaded = state->tradeModel()->count(); loaded < 30; loaded = state->tradeModel()->count()) {
        app.click(app.item("loadMoreButton"));
        QTRY_VERIFY(state->tradeModel()->count() > loaded);
    }
    QTRY_COMPARE(state->tradeModel()->count(), 30);

    // The made cards that show a row, by row.
    const auto cardsShown = [list] {
        // Keyed by row, because the content item's children stand in no promised order, while the
        // layout check below walks the cards from top to bottom.
        std::map<int, QQuickItem *> cards;
        for (QQuickItem *card : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (card->isVisible() && !card->property("pooled").toBool() && card->property("compact").isValid())
                cards[card->property("index").toInt()] = card;
        }
        return cards;
    };
    const auto topRowShown = [&] {
        // Cards and `contentY` share the content item's coordinates. One pixel is added so that a
        // card ending right at the view's edge is not taken for the top one: with cards at 0 to
        // 450 and 450 to 900 and the view at 450, the answer is row 1. -1 means that no card
        // covers the top.
        const qreal top = list->property("contentY").toReal() + 1;
        for (const auto &[row, card] : cardsShown()) {
            if (card->y() <= top && card->y() + card->height() > top)
                return row;
        }
        return -1;
    };
    // What is wrong with the cards in view, empty when nothing is.
    const auto layoutFault = [&]() -> QString {
        // Walks the cards that touch the view in row order and stops at the first fault: a row
        // left out, a gap or overlap of more than half a pixel, no card at all, or an end above
        // the view's bottom. A card covering the top edge is left to `topRowShown`. The fault
        // comes back as text, so the failing comparison prints it.
        const qreal top = list->property("contentY").toReal();
        const qreal bottom = top + list->height();
        const auto cards = cardsShown();
        qreal reached = -1;
        int previous = -1;
        for (const auto &[row, card] : cards) {
            if (card->y() + card->height() <= top || card->y() >= bottom)
                continue;
            if (previous >= 0 && row != previous + 1)
                return QStringLiteral("row %1 follows row %2").arg(row).arg(previous);
            if (previous >= 0 && qAbs(card->y() - reached) > 0.5)
                return QStringLiteral("row %1 starts at %2, the card above ends at %3")
                    .arg(row)
                    .arg(card->y())
                    .arg(reached);
            previous = row;
            reached = card->y() + card->height();
        }
        if (previous < 0)
            return QStringLiteral("no card in view");
        // Row 29 is the last of the thirty. Below it the view may rightly be empty, so an end
        // above the bottom is a fault after other rows alone.
        if (reached < bottom - 0.5 && previous != 29)
            return QStringLiteral("the cards end at %1, above the view's bottom %2").arg(reached).arg(bottom);
        return {};
    };

    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, topRow), Q_ARG(int, 0 /* ListView.Beginning */));
    QTRY_COMPARE(topRowShown(), topRow);
    // `count` goes first because `at` throws for a row without a card. The picture must be loaded
    // before measuring, as the card's height depends on it.
    QTRY_VERIFY(cardsShown().count(topRow) &&
                cardsShown().at(topRow)->findChild<QQuickItem *>("screenshot")->property("status").toInt() == 1);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    // Placed a second time, because pictures that arrived after the first call changed the heights
    // of cards and may have moved the row.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, topRow), Q_ARG(int, 0 /* ListView.Beginning */));
    QTRY_COMPARE(topRowShown(), topRow);
    // Scrolled into the card as a wheel leaves it, far more than a compact card is high.
    QQuickItem *topCard = cardsShown().at(topRow);
    QVERIFY(topCard->height() > 400);
    // At 0.6 of more than 400 px the view starts over 240 px into the card, while a compact card's
    // thumbnail is at most 160 high. Keeping that distance after the switch would put a later row
    // on top, so the position has to be worked out from the row.
    list->setProperty("contentY", topCard->y() + topCard->height() * 0.6);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QCOMPARE(topRowShown(), topRow);

    // Starts from the default full look, so each of the three values is a real change. The last
    // one repeats the switch on a list that has already been through both looks.
    for (bool compact : {true, false, true}) {
        state->setCompactCards(compact);
        // Waits until the cards have taken the new look. Without it the checks below could pass on
        // the old layout, before anything had moved.
        QTRY_VERIFY(!cardsShown().empty() && cardsShown().begin()->second->property("compact").toBool() == compact);
        QTRY_COMPARE(topRowShown(), topRow);
        QTRY_COMPARE(layoutFault(), QString());
        // And it stays so once the screenshots around it have their new size.
        QVERIFY(holdsFor([&] { return topRowShown() == topRow && layoutFault().isEmpty(); }, 300));
    }
}

void StreamScreenCardsTest::daysApart_data()
{
    QTest::addColumn<bool>("compact");
    QTest::newRow("cards") << false;
    QTest::newRow("compact cards") << true;
}

void StreamScreenCardsTest::daysApart()
{
    QFETCH(bool, compact);
    const QDate today = QDate::currentDate();
    const auto at = [](QDate day, const char *time) { return day.toString(u"yyyy-MM-dd").toStdString() + time; };
    // A day in March of last year can be neither today nor yesterday, whatever day the test runs,
    // not even on 1 January. Its header must therefore be a full date with the year.
    const QDate longAgo(today.year() - 1, 3, 7);
    // Timestamps as the backend writes them, and two that are no date.
    const std::vector<Json> timestamps = {at(today, " 10:00:00"),
                                          at(today, " 09:00:00"),
                                          at(today.addDays(-1), " 18:00:00"),
                                          at(longAgo, " 12:00:00"),
                                          "wczoraj wieczorem",
                                          at(longAgo.addDays(-1), " 08:00:00"),
                                          nullptr};
    Json trades = Json::array();
    // Ids run from 1 to 7, which keeps them apart from the trade with id 100 that arrives later.
    for (size_t i = 0; i < timestamps.size(); ++i)
        trades.push_back(Json{
            {"id", int(i + 1)}, {"screenshot", nullptr}, {"position_info", "KUPNO"}, {"timestamp", timestamps[i]}});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(Json{{"trades", trades}}.dump())),
                        "/trades");
    AppFixture app;
    // The loop below looks up all seven cards without scrolling, so the view must be high enough
    // for the list to make them all.
    app.window->resize(800, 1000);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    app.streamState()->setCompactCards(compact);
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), int(timestamps.size()));
    const QString longAgoText = QStringLiteral("7 marca %1").arg(longAgo.year());
    // Over the top group, and between cards of different days only; not around
    // a timestamp that reads as no date.
    const QStringList expected = {u"Dzisiaj"_qs, QString(), u"Wczoraj"_qs, longAgoText,
                                  QString(),     QString(), QString()};
    // Row 1 shares its day with row 0 and gets no header. Row 5 gets none either, though it is a
    // day older than row 3: the card right above it, row 4, has no readable date to differ from.
    for (int row = 0; row < int(expected.size()); ++row) {
        QTRY_VERIFY(app.item(QStringLiteral("tradeCard%1").arg(row)));
        QQuickItem *card = app.item(QStringLiteral("tradeCard%1").arg(row));
        // The header stands beside the card under a common parent, not inside it, so the search
        // starts one level up. The item exists for each row, and just its visibility tells whether
        // the day is headed.
        auto *header = card->parentItem()->findChild<QQuickItem *>("dayHeader");
        QVERIFY(header);
        QCOMPARE(AppFixture::shown(header), !expected[row].isEmpty());
        if (expected[row].isEmpty())
            continue;
        QCOMPARE(header->property("text").toString(), expected[row]);
        QCOMPARE(QAccessible::queryAccessibleInterface(header)->text(QAccessible::Name), expected[row]);
        // The header stands above its card, below the card before.
        if (row > 0) {
            // Scene coordinates are used because the two cards have different parents, whose own y
            // values cannot be compared.
            QQuickItem *above = app.item(QStringLiteral("tradeCard%1").arg(row - 1));
            QVERIFY(header->mapToScene({0, 0}).y() >= above->mapToScene({0, above->height()}).y());
        }
        QVERIFY(header->mapToScene({0, header->height()}).y() <= card->mapToScene({0, 0}).y());
    }

    // A trade that arrives on top of another day's gets its own header in the one below it.
    Json newest = Json{{"id", 100},
                       {"screenshot", nullptr},
                       {"position_info", "NOWA"},
                       {"timestamp", at(today.addDays(1), " 01:00:00")}};
    // Dated tomorrow, so its day differs from that of the trade that was on top until now. It goes
    // in front because the list shows the trades in the order the server sends them.
    trades.insert(trades.begin(), newest);
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(Json{{"trades", trades}}.dump())),
                        "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), int(timestamps.size()) + 1);
    // Row 1 is now the trade that was row 0. The role is asked of the model itself, so this checks
    // the header apart from how the view draws it.
    QTRY_COMPARE(
        app.streamState()->tradeModel()->data(app.streamState()->tradeModel()->index(1), TradeListModel::DayHeaderRole),
        QVariant(u"Dzisiaj"_qs));
}

namespace {

// A page of trades: their ids, each on the day so many days ago.
QByteArray tradesOnDays(const QList<int> &ids, const QList<int> &daysAgo)
{
    // The two lists are read by the same index and must be equally long: ids {3, 2} with days {0,
    // 1} give #3 today and #2 yesterday. Each trade is set at noon.
    Json trades = Json::array();
    for (qsizetype i = 0; i < ids.size(); ++i)
        trades.push_back(Json{
            {"id", ids[i]},
            {"strategy_id", 1},
            {"screenshot", nullptr},
            {"position_info", "KUPNO #" + std::to_string(ids[i])},
            {"timestamp", QDate::currentDate().addDays(-daysAgo[i]).toString(u"yyyy-MM-dd 12:00:00").toStdString()}});
    return QByteArray::fromStdString(Json{{"trades", trades}}.dump());
}

} // namespace

void StreamScreenCardsTest::dayHeadersFollowTheRows_data()
{
    QTest::addColumn<QList<int>>("firstIds");
    QTest::addColumn<QList<int>>("firstDays");
    // "new_trade" or "delete_trade": a reload; "live": a trade over the feed; "more": "Załaduj więcej".
    QTest::addColumn<QString>("change");
    // What these two columns mean depends on `change`: the whole new first page for a reload, the
    // single trade sent for "live", and the second page for "more".
    QTest::addColumn<QList<int>>("nextIds");
    QTest::addColumn<QList<int>>("nextDays");
    // One entry for each row of the final list, empty where a card has no header. Its length is
    // also the number of trades the test waits for.
    QTest::addColumn<QStringList>("headers");

    const QString today = QStringLiteral("Dzisiaj");
    const QString yesterday = QStringLiteral("Wczoraj");
    QTest::newRow("two of a new day on top")
        << QList<int>{3, 2, 1} << QList<int>{1, 1, 1} << u"new_trade"_qs << QList<int>{5, 4, 3, 2, 1}
        << QList<int>{0, 0, 1, 1, 1} << QStringList{today, {}, yesterday, {}, {}};
    QTest::newRow("the top one deleted") << QList<int>{4, 3, 2} << QList<int>{0, 1, 1} << u"delete_trade"_qs
                                         << QList<int>{3, 2} << QList<int>{1, 1} << QStringList{yesterday, {}};
    // The trade from the feed is expected in the last row, below #2, although it is the newer one.
    // Its header "Dzisiaj" therefore stands under the one for yesterday.
    QTest::newRow("one of another day over the feed")
        << QList<int>{3, 2} << QList<int>{1, 1} << u"live"_qs << QList<int>{9} << QList<int>{0}
        << QStringList{yesterday, {}, today};
    QList<int> page, pageDays;
    QStringList pageHeaders{today};
    for (int id = 20; id > 10; --id) {
        page << id;
        pageDays << 0;
        pageHeaders << QString();
    }
    // The list began with one header and got ten blanks, eleven entries for ten trades. Dropping
    // one leaves "Dzisiaj" and nine blanks, to which the row below adds two entries for the second
    // page.
    pageHeaders.removeLast();
    QTest::newRow("a further page of the day before") << page << pageDays << u"more"_qs << QList<int>{10, 9}
                                                      << QList<int>{1, 1} << (pageHeaders + QStringList{yesterday, {}});
}

// Each day's first card, the top one included, is headed in the view, and the
// headers move with the rows however they change.
void StreamScreenCardsTest::dayHeadersFollowTheRows()
{
    QFETCH(QList<int>, firstIds);
    QFETCH(QList<int>, firstDays);
    QFETCH(QString, change);
    QFETCH(QList<int>, nextIds);
    QFETCH(QList<int>, nextDays);
    QFETCH(QStringList, headers);
    const QByteArray firstPage = "/trades?limit=10&offset=0&strategy_id=1";
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->setStanding(TestServer::Answer::json(tradesOnDays(firstIds, firstDays)), firstPage);
    // The next page may come by itself, as the end of a short list shows.
    if (change == u"more")
        server->setStanding(TestServer::Answer::json(tradesOnDays(nextIds, nextDays)),
                            "/trades?limit=10&offset=10&strategy_id=1");
    AppFixture app;
    app.window->resize(800, 1000);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    TradeListModel *model = app.streamState()->tradeModel();
    QTRY_VERIFY(model->count() >= int(firstIds.size()));
    QQuickItem *list = app.item("tradeList");

    // The header the view shows over the card of that row; "-" without a card.
    const auto shownHeader = [&](int row) -> QString {
        // The list makes cards for rows in or near the view, so the row is brought in before its
        // card is looked for. Contain scrolls no further than needed. Reading a header therefore
        // moves the list.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* ListView.Contain */));
        const auto cards = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *card : cards) {
            if (!card->property("dayHeader").isValid() || card->property("pooled").toBool() ||
                card->property("index").toInt() != row)
                continue;
            auto *header = card->findChild<QQuickItem *>("dayHeader");
            return AppFixture::shown(header) ? header->property("text").toString() : QString();
        }
        return QStringLiteral("-");
    };
    const auto shownHeaders = [&] {
        QStringList all;
        for (int row = 0; row < model->count(); ++row)
            all << shownHeader(row);
        return all;
    };
    // The top card's header is checked before the change as well. The data starts on day 0 or day
    // 1, so two words cover it.
    QCOMPARE(shownHeader(0), firstDays[0] == 0 ? u"Dzisiaj"_qs : u"Wczoraj"_qs);

    if (change == u"live") {
        const QByteArray trade = tradesOnDays(nextIds, nextDays);
        // The feed carries a bare trade record, without the "trades" wrapper of a page, so the one
        // record is taken out of the page that was built.
        const Json record = Json::parse(trade.toStdString())["trades"][0];
        server->sendText(QString::fromStdString(record.dump()));
    } else if (change == u"more") {
        QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
        // Clicks just when the second page has not come by itself; with it already there, a click
        // would ask for a page beyond it.
        if (model->count() == int(firstIds.size()))
            app.click(app.item("loadMoreButton"));
    } else {
        server->setStanding(TestServer::Answer::json(tradesOnDays(nextIds, nextDays)), firstPage);
        server->sendText(QStringLiteral(R"({"message":"%1"})").arg(change));
    }
    QTRY_COMPARE(model->count(), int(headers.size()));
    // The headers are collected again on each attempt, scrolling through all the rows, until the
    // view has caught up with the model.
    QTRY_COMPARE(shownHeaders(), headers);
}

void StreamScreenCardsTest::editedTradeIsMarked()
{
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 3);
    // Found by row on each call, since a reload may hand the row to another card. The card must
    // exist, hence the wait right after this lambda.
    const auto markOf = [&](int row) {
        return app.item(QStringLiteral("tradeCard%1").arg(row))->findChild<QQuickItem *>("editedMark");
    };
    QTRY_VERIFY(app.item("tradeCard1"));
    QVERIFY(!AppFixture::shown(markOf(1)));

    // The stop-loss of the second trade moves.
    QByteArray page = tradesPage(3);
    // Row 1 is #99, as the page starts at #100. Its id stays and its text changes, which is what
    // makes it an edit and not a new trade.
    page.replace("KUPNO EURUSD #99", "KUPNO EURUSD #99 SL 1.0850");
    server->setStanding(TestServer::Answer::json(page), "/trades");
    server->sendText(QStringLiteral(R"({"message":"update_trade"})"));
    // The new text shows that the reload has arrived, so the mark can be checked at once
    // afterwards. Row 0, whose trade came back unchanged, must stay unmarked.
    QTRY_COMPARE(app.cardText(1, "positionText"), u"KUPNO EURUSD #99 SL 1.0850"_qs);
    QVERIFY(AppFixture::shown(markOf(1)));
    QCOMPARE(markOf(1)->property("text").toString(), u"edytowano"_qs);
    QVERIFY(!AppFixture::shown(markOf(0)));
    // Tinted as an arrival is.
    QVERIFY(AppFixture::shown(app.item("tradeCard1")->parentItem()->findChild<QQuickItem *>("arrivalTint")));
    // The mark stays, across further reloads, while the list is open.
    server->sendText(QStringLiteral(R"({"message":"update_trade"})"));
    // This reload brings the very same page, so no field differs any more. The mark must come from
    // the earlier edit and not from a fresh comparison; 300 ms gives the reload time to do its
    // harm.
    QVERIFY(holdsFor([&] { return AppFixture::shown(markOf(1)); }, 300));
}

void StreamScreenCardsTest::failedScreenshotTriesOnceMoreByItself()
{
    // A 408, as a server that had just closed its kept-alive connection sends, then the picture.
    server->enqueue(TestServer::Answer::json(R"({"error":"timeout"})", 408, "Request Timeout"), "/uploads/shot1.png");
    // The queued 408 serves the first request, and this standing answer those after it.
    server->setStanding(png({200, 100}), "/uploads/shot1.png");
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(app.item("tradeCard0"));
    auto *card = app.item("tradeCard0");
    auto *screenshot = card->findChild<QQuickItem *>("screenshot");
    // The failure has to be seen on the card first; then, with no click from the test, the picture
    // must follow.
    QTRY_VERIFY(AppFixture::shown(card->findChild<QQuickItem *>("screenshotError")));
    QTRY_VERIFY_WITH_TIMEOUT(AppFixture::shown(screenshot), 10000);
    // Two requests: the one that failed and a single repeat. More would mean that the card goes on
    // asking after it has its picture.
    QCOMPARE(server->requests("/uploads/shot1.png").size(), 2);
    QVERIFY(!AppFixture::shown(card->findChild<QQuickItem *>("screenshotError")));
}

void StreamScreenCardsTest::failedScreenshotOffersAnotherTry()
{
    // A standing answer, so each try fails until the test replaces it near the end.
    server->setStanding(TestServer::Answer::json(R"({"error":"busy"})", 503, "Service Unavailable"),
                        "/uploads/shot1.png");
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(app.item("tradeCard0"));
    auto *card = app.item("tradeCard0");
    auto *screenshot = card->findChild<QQuickItem *>("screenshot");
    auto *button = card->findChild<QQuickItem *>("screenshotRetryButton");
    // Once by itself, then no more until asked.
    QTRY_COMPARE_WITH_TIMEOUT(server->requests("/uploads/shot1.png").size(), 2, 10000);
    QTRY_VERIFY(AppFixture::shown(button));
    // Nothing may be asked for during 2.5 seconds. Checking the count once would miss a further
    // automatic try that comes with a delay.
    QVERIFY(holdsFor([&] { return server->requests("/uploads/shot1.png").size() == 2; }, 2500));
    QCOMPARE(button->property("text").toString(), u"Spróbuj ponownie"_qs);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(face->text(QAccessible::Name), u"Spróbuj ponownie"_qs);

    // From the keyboard (Space on the card, which has the focus), and as a screen reader presses it.
    card->parentItem()->forceActiveFocus(Qt::TabFocusReason);
    // The focus is on the card's parent, the item that handles the keys, and not on the retry
    // button. With a failed picture Space must retry instead of opening the viewer.
    QVERIFY(card->parentItem()->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Space);
    QTRY_COMPARE(server->requests("/uploads/shot1.png").size(), 3);
    // The button must be back, which means that this try has failed too, before the next one is
    // started. Otherwise the press could fall into the running request.
    QTRY_VERIFY(AppFixture::shown(button));
    // Asked for again, because the interface obtained before the last try need not have outlived
    // the events handled since then.
    face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(server->requests("/uploads/shot1.png").size(), 4);
    QTRY_VERIFY(AppFixture::shown(button));

    // The viewer gets the picture: the card shows it too.
    server->setStanding(png({200, 100}), "/uploads/shot1.png");
    // A click on the error area opens the viewer, unlike the button, which tries again. The good
    // answer is set just before, so the viewer's own request is the first to succeed.
    app.click(card->findChild<QQuickItem *>("screenshotError"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    // Checks the status and not the visibility, as the viewer's page now lies over the list. The
    // card must take up the picture without a further try of its own.
    QTRY_COMPARE(screenshot->property("status").toInt(), 1 /* Image.Ready */);
}

QTEST_MAIN(StreamScreenCardsTest)
#include "tst_stream_screen_cards.moc"

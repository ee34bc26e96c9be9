// The trade cards: their texts, screenshots, keyboard and screen reader.

#include "stream_screen_fixture.h"

// Checks the trade cards by running the app against a test server and reading the items it builds.
// Most tests first give the server its standing answers, then create the app, log in and poll with
// the QTRY macros, since the list fills only some time after login. Two of them later swap the
// trades answer and push a text message that makes the list reload. One test leaves out the server
// and the window and asks TradeListModel directly.
class StreamScreenCardsTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void cardsAndDrawer();
    void cardsDecodeScreenshotsAtTheirWidth();
    void onlyShownCardsAreAnnounced();
    void pooledCardsTakeNoFocus();
    void screenshotOpensFromTheKeyboard_data();
    void screenshotOpensFromTheKeyboard();
    void cardTextLimit_data();
    void cardTextLimit();
    void hugeFieldsShowCut();
};

void StreamScreenCardsTest::cardsAndDrawer()
{
    // The first trade has null in each field a card displays, the second has text, so one page
    // covers both the fallbacks and the real values.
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
    // A null position shows a placeholder, while a null timestamp shows as empty text.
    QCOMPARE(first->findChild<QQuickItem *>("positionText")->property("text").toString(),
             QStringLiteral("Brak informacji"));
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
    // The 2:1 shape makes the expected height half of whatever width the card turns out to have.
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
    // Item widths are in device-independent units and decoded images in pixels, so the two compare
    // only after scaling by this ratio.
    const qreal ratio = app.window->devicePixelRatio();

    // A card as wide as the window decodes the big one at its own width, not at 3000.
    QQuickItem *card = app.item("tradeCard0");
    auto *shot = card->findChild<QQuickItem *>("screenshot");
    // Status 1 is Image.Ready; the sizes below mean nothing until the image has loaded.
    QTRY_COMPARE(shot->property("status").toInt(), 1);
    // For example, a card 400 wide at a ratio of 2 expects a decode 800 pixels wide and 400 high.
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
    server->setStanding(TestServer::Answer::json(tradesPage(8)), "/trades");
    // This switch is global to the process, so the test turns it off again at its end.
    QAccessible::setActive(true);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    // Ids run downwards from 100, so the eighth card, at index 7, is #93. Once it has its text,
    // the page has reached the last row.
    QTRY_COMPARE(app.cardText(7, "positionText"), QStringLiteral("KUPNO EURUSD #93"));
    QTRY_VERIFY(announcedNames(app.window).contains(QStringLiteral("KUPNO EURUSD #93")));

    // A live reload brings four cards; the other four go out of sight.
    server->setStanding(TestServer::Answer::json(tradesPage(4, 50)), "/trades");
    // The message only prompts a new request, so the shorter page has to be in place before it is
    // sent.
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 4);
    QTRY_COMPARE(app.cardText(0, "positionText"), QStringLiteral("KUPNO EURUSD #50"));
    // The new page runs from #50 down to #47, so this waits for its last card to be announced.
    QTRY_VERIFY(announcedNames(app.window).contains(QStringLiteral("KUPNO EURUSD #47")));
    const QStringList names = announcedNames(app.window);
    for (int id = 93; id <= 100; ++id)
        QVERIFY2(!names.contains(QStringLiteral("KUPNO EURUSD #%1").arg(id)), qPrintable(QString::number(id)));
    // Every card carries the same timestamp, so the count shows how many cards are announced:
    // four, with none left over from the earlier eight.
    QCOMPARE(names.count(QStringLiteral("2026-12-15 14:32:05")), 4);
    QAccessible::setActive(false);
}

void StreamScreenCardsTest::pooledCardsTakeNoFocus()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(8)), "/trades");
    server->setStanding(png());
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 8);
    // Index 5 lies beyond the four trades of the next page, so at least this card has been built
    // and must go out of use.
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard5")));

    // A reload of four: the other four cards are kept aside for reuse, drawn nowhere.
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(4)), "/trades");
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 4);

    // Climbs from the focused item to the nearest ancestor that declares a "pooled" property,
    // which marks a card's root. The result is null when focus is outside the cards or nowhere.
    auto cardOf = [](QQuickItem *item) {
        while (item && !item->property("pooled").isValid())
            item = item->parentItem();
        return item;
    };
    // A set, because Tab may come round to the same card more than once.
    QSet<QQuickItem *> reached;
    for (int presses = 0; presses < 24; ++presses) {
        QTest::keyClick(app.window, Qt::Key_Tab);
        QQuickItem *card = cardOf(app.window->activeFocusItem());
        if (!card)
            continue;
        QVERIFY2(!card->property("pooled").toBool(), qPrintable(QString::number(presses)));
        reached.insert(card);
    }
    // Without this count the loop would also pass if Tab never entered a card.
    QCOMPARE(reached.size(), 4);
}

void StreamScreenCardsTest::screenshotOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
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
    // Looks the card up again on each call instead of holding a pointer, and gives null while the
    // card does not exist.
    auto shotOf = [&](int index) {
        QQuickItem *card = app.item(QStringLiteral("tradeCard%1").arg(index));
        return card ? card->findChild<QQuickItem *>("screenshotButton") : nullptr;
    };
    QTRY_VERIFY(AppFixture::shown(shotOf(2)));

    // Tab reaches the first screenshot, then moves from card to card.
    for (int presses = 0; presses < 10 && !shotOf(0)->hasActiveFocus(); ++presses)
        QTest::keyClick(app.window, Qt::Key_Tab);
    // The loop above also ends when its ten presses run out, so focus has to be confirmed here.
    QVERIFY(shotOf(0)->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Tab);
    QTRY_VERIFY(shotOf(1)->hasActiveFocus());
    QVERIFY(AppFixture::shown(shotOf(1)->findChild<QQuickItem *>("screenshotFocusFrame")));
    QVERIFY(!AppFixture::shown(shotOf(0)->findChild<QQuickItem *>("screenshotFocusFrame")));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shotOf(1));
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Zrzut ekranu"));
    QCOMPARE(accessible->role(), QAccessible::Button);
    QVERIFY(accessible->state().focusable);
    QVERIFY(accessible->state().focused);

    // Focus is on the second card, so the key must open shot2.png and not the first screenshot.
    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QCOMPARE(app.currentPage()->property("imageUrl").toString(), server->url() + "/uploads/shot2.png");
    QAccessible::setActive(false);
}

void StreamScreenCardsTest::cardTextLimit_data()
{
    // The limit counts UTF-16 code units and includes the ellipsis.
    const qsizetype limit = TradeListModel::maximumTextLength;
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    const QString atLimit(limit, u'x');
    QTest::newRow("short") << QStringLiteral("KUPNO") << QStringLiteral("KUPNO");
    QTest::newRow("at the limit") << atLimit << atLimit;
    // One unit too many costs two characters: limit - 1 are kept and the ellipsis fills the last
    // place.
    QTest::newRow("one past") << atLimit + u'y' << QString(limit - 1, u'x') + QChar(0x2026);
    // A character of two code units is kept whole or left out whole.
    const QString pair = QStringLiteral("\U0001F600");
    // The field is limit + 1 units long. Keeping limit - 1 of them would split the pair, so both
    // halves go and the result is limit - 1 units with its ellipsis.
    QTest::newRow("pair across the cut") << QString(limit - 2, u'x') + pair + u'z'
                                         << QString(limit - 2, u'x') + QChar(0x2026);
    QTest::newRow("five million") << QString(5'000'000, u'a') << QString(limit - 1, u'a') + QChar(0x2026);
}

void StreamScreenCardsTest::cardTextLimit()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    TradeListModel model;
    TradeRecord trade;
    trade["position_info"] = field.toStdString();
    trade["timestamp"] = field.toStdString();
    model.replace({trade});
    QCOMPARE(model.data(model.index(0), TradeListModel::PositionTextRole).toString(), shown);
    // Both roles are held to the same limit, each cutting its own field.
    QCOMPARE(model.data(model.index(0), TradeListModel::TimestampTextRole).toString(), shown);
    // The record keeps the whole value, for the log and anything else that reads it.
    QCOMPARE(model.trades().front()["position_info"].get<std::string>().size(), size_t(field.toStdString().size()));
}

// Takes oversized fields the whole way, from the server's JSON through the model to the text
// items, where cardTextLimit stops at the model.
void StreamScreenCardsTest::hugeFieldsShowCut()
{
    Json trade;
    trade["id"] = 1;
    trade["screenshot"] = nullptr;
    // One unbroken run of letters, with no space at which a line could wrap.
    trade["position_info"] = std::string(5'000'000, 'p');
    trade["timestamp"] = std::string(1'000'000, '1');
    Json body;
    body["trades"] = Json::array({trade});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(body.dump())), "/trades");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeList")));
    const QString position = app.cardText(0, "positionText");
    // The length equals the limit exactly because the ellipsis is counted in it.
    QCOMPARE(position.size(), TradeListModel::maximumTextLength);
    QVERIFY(position.endsWith(QChar(0x2026)));
    QCOMPARE(app.cardText(0, "timestampText").size(), TradeListModel::maximumTextLength);
    // Laid out within the card's width.
    QQuickItem *card = app.item("tradeCard0");
    QVERIFY(card->width() <= app.window->width());
}

// Supplies main(). The moc output is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(StreamScreenCardsTest)
#include "tst_stream_screen_cards.moc"

// The strategy list, the remembered selection and the selector.

#include "support/stream_screen_fixture.h"

// Checks how the trade stream screen picks, stores and shows a strategy, with the fixture's local
// server standing in for the backend. Some slots drive the state object that startScreen()
// returns, others click and type in a whole window through AppFixture. Where the choice matters it
// is read back from the /trades requests the server recorded, as their query carries the
// strategy's id. Those records add up until clearRequests(), so a slot clears them before a step
// whose requests it compares exactly. A changed answer has to be set before the screen starts,
// because that is when the strategies are fetched.
class StreamScreenStrategiesTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
    void noStrategies();
    void failedStrategyRequest();
    void forgedIdStaysInItsLine();
    void choosingStoresAndReloads();
    void selectorLabelsAndOwnerButtons();
    void longNamesElide();
    void closedSelectorKeysOnlyOpenTheList_data();
    void closedSelectorKeysOnlyOpenTheList();
};

void StreamScreenStrategiesTest::selection_data()
{
    // 0 stands for nothing stored: selection() writes the preference only for a value other than
    // 0.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("followAll");
    QTest::newRow("nothing stored") << 0 << 1 << false;
    QTest::newRow("stored strategy") << 2 << 2 << false;
    // 99 is not among the three strategies, so strategy 1 is selected just as if nothing were
    // stored.
    QTest::newRow("stored strategy is gone") << 99 << 1 << false;
    QTest::newRow("stored strategy, every strategy followed") << 2 << 2 << true;
}

void StreamScreenStrategiesTest::selection()
{
    QFETCH(int, stored);
    QFETCH(int, selected);
    QFETCH(bool, followAll);
    // Both preparations have to be done before startScreen(), which sets off the requests that
    // depend on them.
    if (followAll)
        followAllStrategies();
    // The inner wait yields the store, the outer one lasts until the value is written. Without it
    // the screen could read the preference too early.
    if (stored)
        awaitTask(awaitTask(PreferencesStore::obtain())->setInt(PreferencesStore::lastSelectedStrategyId, stored));

    ApiService api;
    logIn(api);
    // Created after the login, so that the exact comparison of lines below starts with the
    // screen's own.
    LogCapture log;
    auto state = startScreen(api);
    QVERIFY(state->isLoadingStrategies());
    // Trades are requested only once a strategy is selected, so three rows here mean that both
    // answers have been handled.
    QTRY_COMPARE(state->tradeModel()->count(), 3);

    QVERIFY(!state->isLoadingStrategies());
    QCOMPARE(state->strategies().size(), size_t(3));
    // Compared as optionals, so a record without an id fails instead of passing as some number.
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(selected));
    // The whole list is compared: a first request for strategy 1, followed by one for the stored
    // strategy 2, would fail.
    QCOMPARE(tradeTargets(*server),
             QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=" + QByteArray::number(selected)});
    QStringList lines{QStringLiteral("Pobieranie strategii..."),
                      QStringLiteral("Pobieranie transakcji dla strategii ID: %1").arg(selected)};
    if (followAll) {
        // The top of every strategy is read beside the list: where news starts.
        QTRY_COMPARE(combinedRequests(*server).size(), 1);
        lines << QStringLiteral("Pobieranie transakcji wszystkich strategii, offset: 0");
    } else {
        // That nothing is sent cannot be waited for, so the condition has to stay true for 300 ms
        // while events are handled.
        QVERIFY(holdsFor([&] { return combinedRequests(*server).isEmpty(); }, 300));
    }
    QCOMPARE(log.lines(), lines);
    // The stored choice is not corrected until the user picks one.
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
             stored ? std::optional<qint64>(stored) : std::nullopt);
}

void StreamScreenStrategiesTest::noStrategies()
{
    server->setStanding(TestServer::Answer::json(R"({"strategies":[]})"), "/strategies");
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_VERIFY(!state->isLoadingStrategies());
    QVERIFY(!state->selectedStrategy());
    // With no strategy selected there is nothing to ask for: the call must neither send a request
    // nor move the offset on, for example from 0 to 10.
    state->tradeModel()->loadMoreTrades();
    // The 50 ms give a request sent with a delay the time to show up.
    QVERIFY(holdsFor([&] { return state->tradeModel()->tradeOffset() == 0 && tradeTargets(*server).isEmpty(); }, 50));
    QCOMPARE(state->tradeModel()->tradeOffset(), 0);
    QVERIFY(tradeTargets(*server).isEmpty());
}

void StreamScreenStrategiesTest::failedStrategyRequest()
{
    // The body is valid JSON, so the request has to count as failed without any parse error to
    // help.
    server->setStanding(TestServer::Answer::json("{}", 500, "Internal Server Error"), "/strategies");
    ApiService api;
    logIn(api);
    LogCapture log;
    auto state = startScreen(api);
    QTRY_VERIFY(!state->isLoadingStrategies());
    // A failed list must end the loading state without a trades request for a strategy that was
    // never received.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 50));
    QVERIFY(state->strategies().empty());
    QVERIFY(!state->selectedStrategy());
    QVERIFY(tradeTargets(*server).isEmpty());
    QVERIFY(log.lines().contains(
        QStringLiteral("Błąd podczas pobierania strategii: Exception: Fehler beim Abrufen der Strategien.")));
}

void StreamScreenStrategiesTest::forgedIdStaysInItsLine()
{
    // An id that holds a line end of its own and the text of another line.
    server->setStanding(
        TestServer::Answer::json(
            R"({"strategies":[{"id":"7\nSesja wygasła. Erneute Anmeldung erforderlich.\r\u2028x","name":"F","user_id":1}]})"),
        "/strategies");
    ApiService api;
    logIn(api);
    LogCapture log;
    auto state = startScreen(api);
    const QString selected = QStringLiteral("Pobieranie transakcji dla strategii ID: 7\\nSesja wygasła. Erneute "
                                            "Anmeldung erforderlich.\\r\\u2028x");
    QTRY_VERIFY(log.lines().contains(selected));
    for (const QString &line : log.lines()) {
        // U+2028 is Unicode's line separator and can break a line in a viewer just as \n and \r
        // do.
        QVERIFY2(!line.contains(u'\n') && !line.contains(u'\r') && !line.contains(QChar(0x2028)), qPrintable(line));
        // An unescaped id would have put this text at the start of a line, where it reads like a
        // message of the client's own.
        QVERIFY(!line.startsWith(QStringLiteral("Sesja wygasła")));
    }
}

void StreamScreenStrategiesTest::choosingStoresAndReloads()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    // Drops the request made at the start, so that the lists below hold only what selectStrategy()
    // causes.
    server->clearRequests();

    // The argument is a position in the list, not an id: position 1 holds the strategy with id 2.
    state->selectStrategy(1);
    // Read without waiting: the selection changes within the call, and the request follows.
    QCOMPARE(records::memberInt(*state->selectedStrategy(), "id"), std::optional<qint64>(2));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=2"});
    QCOMPARE(awaitTask(PreferencesStore::obtain())->getInt(PreferencesStore::lastSelectedStrategyId),
             std::optional<qint64>(2));

    // The entry already chosen is stored and loaded again.
    state->selectStrategy(1);
    // Counted since clearRequests(): one request for the first choice and one for repeating it.
    QTRY_COMPARE(tradeTargets(*server).size(), 2);
}

void StreamScreenStrategiesTest::selectorLabelsAndOwnerButtons()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    // The item is looked up anew on every try, since the screen may not have created it yet.
    QTRY_VERIFY(AppFixture::shown(app.item("strategySelector")));
    auto *selector = app.item("strategySelector");
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));
    QVERIFY(selector->isEnabled());
    // The closed selector shows the chosen entry with its buttons.
    auto *selected = app.item("selectedEntry");
    QVERIFY(AppFixture::shown(selected));
    QVERIFY(AppFixture::shown(selected->findChild<QQuickItem *>("shareButton")));

    app.click(selector, {selector->width() / 3, selector->height() / 2});
    // Once the last of the three options is shown, the loop below can look up all of them.
    QTRY_VERIFY(AppFixture::shown(app.item("strategyOption2")));
    // The brackets hold "Moja" for the user's own strategy and the owner's name for somebody
    // else's.
    const QStringList labels = {QStringLiteral("Alfa (Moja)"), QStringLiteral("Beta (bartek)"),
                                QStringLiteral("Gamma (null)")};
    for (int i = 0; i < 3; ++i) {
        auto *option = app.item(QStringLiteral("strategyOption%1").arg(i));
        QCOMPARE(option->property("text").toString(), labels[i]);
        auto *share = option->findChild<QQuickItem *>("shareButton");
        auto *remove = option->findChild<QQuickItem *>("deleteButton");
        // Sharing and deleting are offered only for the user's own strategy, which is option 0.
        QCOMPARE(AppFixture::shown(share), i == 0);
        QCOMPARE(AppFixture::shown(remove), i == 0);
        if (i == 0) {
            QCOMPARE(share->property("tooltip").toString(), QStringLiteral("Udostępnij"));
            QCOMPARE(remove->property("tooltip").toString(), QStringLiteral("Usuń"));
        }
    }
    server->clearRequests();
    app.click(app.item("strategyOption1"));
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Beta (bartek)"));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=2"});
    // The closed selector follows the new choice: Beta belongs to somebody else, so the button
    // shown for Alfa has to be gone.
    QVERIFY(!AppFixture::shown(app.item("selectedEntry")->findChild<QQuickItem *>("shareButton")));
}

void StreamScreenStrategiesTest::longNamesElide()
{
    // 200 wide letters cannot fit into the 360 pixels the window is given below, whatever the
    // font.
    const QString longName = QStringLiteral("Strategia z bardzo długą nazwą, ") + QString(200, u'W');
    Json strategies;
    strategies["strategies"] = Json::array(
        {Json{{"id", 1}, {"name", longName.toStdString()}, {"user_id", 1}, {"is_public", 0}},
         Json{{"id", 2}, {"name", "Beta"}, {"user_id", 2}, {"owner_username", "bartek"}, {"is_public", 1}}});
    // Set before the login, since the strategies are requested when the screen opens.
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(strategies.dump())), "/strategies");
    const QString longUser = QStringLiteral("użytkownik_") + QString(120, u'M');
    AppFixture app;
    app.window->resize(360, 480);
    QVERIFY(app.showStreamScreenLoggedIn(longUser, QStringLiteral("tajne")));

    // The drawer's header keeps the name within the drawer.
    app.click(app.item("menuButton"));
    QTRY_VERIFY(app.popupOpened("drawer"));
    QQuickItem *name = app.item("drawerUsername");
    QTRY_VERIFY(AppFixture::shown(name));
    QCOMPARE(name->property("text").toString(), longUser);
    // The text property keeps the full name even when it is cut; only truncated tells that it was
    // elided.
    QVERIFY(name->property("truncated").toBool());
    QQuickItem *header = app.item("drawerHeader");
    // Maps the name's right edge into the header. This catches a label that is elided but still
    // laid out past the drawer.
    QVERIFY(name->mapToItem(header, QPointF(name->width(), 0)).x() <= header->width());
    QVERIFY(header->width() <= app.window->width());
    QMetaObject::invokeMethod(app.find("drawer"), "close");
    // The drawer has to be gone completely, or it would lie over the selector and take the hover
    // below.
    QTRY_VERIFY(!app.find("drawer")->property("visible").toBool());

    // The selector's entry is cut, and hovering it shows the whole label.
    QQuickItem *selected = app.item("selectedEntry");
    QTRY_VERIFY(AppFixture::shown(selected));
    QQuickItem *label = selected->findChild<QQuickItem *>("entryLabel");
    const QString fullLabel = longName + QStringLiteral(" (Moja)");
    QCOMPARE(label->property("text").toString(), fullLabel);
    QVERIFY(label->property("truncated").toBool());
    QVERIFY(label->mapToScene(QPointF(label->width(), 0)).x() <= app.window->width());
    QTest::mouseMove(app.window, label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint());
    // The tooltip's popup item sits in the window's overlay, below the popup it shows.
    std::function<bool(QQuickItem *)> toolTipShown = [&](QQuickItem *item) {
        // The visual item of a popup has the popup itself as its QObject parent. The class name is
        // searched for a part, because types defined in QML carry a generated suffix.
        QObject *popup = item->parent();
        if (AppFixture::shown(item) && popup && QByteArray(popup->metaObject()->className()).contains("ToolTip") &&
            popup->property("text").toString() == fullLabel)
            return true;
        // Searches the whole item tree. The lambda is held in a std::function so that it can call
        // itself.
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), toolTipShown);
    };
    QTRY_VERIFY(toolTipShown(app.window->contentItem()));
    // Accessibility is switched on only for this query and off again, so that later slots run
    // without it.
    QAccessible::setActive(true);
    // A screen reader has to get the full label, not the elided one.
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), fullLabel);
    QAccessible::setActive(false);
}

void StreamScreenStrategiesTest::closedSelectorKeysOnlyOpenTheList_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens"); // else the key is the trade list's
    QTest::newRow("Down") << int(Qt::Key_Down) << true;
    QTest::newRow("Up") << int(Qt::Key_Up) << true;
    QTest::newRow("Home") << int(Qt::Key_Home) << false;
    QTest::newRow("End") << int(Qt::Key_End) << false;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << false;
}

void StreamScreenStrategiesTest::closedSelectorKeysOnlyOpenTheList()
{
    QFETCH(int, key);
    QFETCH(bool, opens);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("strategySelector")));
    auto *selector = app.item("strategySelector");
    // The selector's drop-down, whose opened and visible properties are used below.
    auto *list = selector->property("popup").value<QObject *>();
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Alfa (Moja)"));

    // A choice with the mouse leaves the focus on the selector, and it shows.
    app.click(selector, {selector->width() / 4, selector->height() / 2});
    // opened turns true only after the opening transition has ended, so the option does not move
    // away under the next click.
    QTRY_VERIFY(list->property("opened").toBool());
    app.click(app.item("strategyOption1"));
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Beta (bartek)"));
    // Waits until the list is fully closed; otherwise the key below could still go to the list
    // instead of the selector.
    QTRY_VERIFY(!list->property("visible").toBool());
    QVERIFY(selector->hasActiveFocus());
    QVERIFY(AppFixture::shown(app.item("selectorFocusFrame")));
    // One request from the start and one for Beta. Clearing before the second has come in would
    // let it count against the key.
    QTRY_COMPARE(tradeTargets(*server).size(), 2);
    server->clearRequests();

    // The key opens the list and chooses nothing; a paging key neither opens
    // nor chooses (it is the trade list's).
    QTest::keyClick(app.window, Qt::Key(key));
    // A paging key has to leave the list closed for 200 ms. The focus is then put back and Down
    // opens the list, so that every row ends with the same steps in an open list.
    if (!opens) {
        QVERIFY(holdsFor([&] { return !list->property("visible").toBool(); }, 200));
        QVERIFY(tradeTargets(*server).isEmpty());
        QCOMPARE(selector->property("displayText").toString(), QStringLiteral("Beta (bartek)"));
        selector->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window, Qt::Key_Down);
    }
    QTRY_VERIFY(list->property("opened").toBool());
    // Opening alone must not choose: no strategy is requested and the text stays on Beta.
    QVERIFY(holdsFor([&] { return tradeTargets(*server).isEmpty(); }, 200));
    QCOMPARE(selector->property("displayText").toString(), QStringLiteral("Beta (bartek)"));

    // In the open list the keys move, and Enter chooses.
    QTest::keyClick(app.window, Qt::Key_Down);
    // From Beta at position 1, one Down leads to Gamma at position 2, which has id 3. Had the
    // opening key moved the highlight as well, another entry would be chosen.
    QTest::keyClick(app.window, Qt::Key_Return);
    QTRY_COMPARE(selector->property("displayText").toString(), QStringLiteral("Gamma (null)"));
    QTRY_COMPARE(tradeTargets(*server), QList<QByteArray>{"/trades?limit=10&offset=0&strategy_id=3"});
}

// The class with Q_OBJECT is defined in this .cpp, so its generated code has to be included after
// it.
QTEST_MAIN(StreamScreenStrategiesTest)
#include "tst_stream_screen_strategies.moc"

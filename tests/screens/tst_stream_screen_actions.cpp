// The actions on the screen: deleting, the viewer on top, the drawer, the message bar and logout.

#include "desktop/background_tray.h"
#include "support/stream_screen_fixture.h"

#include <QScopeGuard>

#include <map>

// The tests work at two levels. Some build an ApiService and the screen's state by hand, to look
// at the token, the feed and the signals without a window; the rest start the whole application
// through AppFixture and act as a user would. The server and the helpers for its answers come from
// the base class.
class StreamScreenActionsTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void logout();
    void logoutLeadsToFreshLoginScreen();
    void nothingStartsOnceLogoutBegins();
    void deletingTheSelectedStrategyAsksForAnother();
    void viewerStartsWithTheCardsScreenshot();
    void viewerFetchesAgainAfterFailedCardImage();
    void viewerKeepsTheCardsPictureWhenTheServerFails();
    void drawerStaysShutOverTheViewer();
    void drawerOpensFromTheKeyboard_data();
    void drawerOpensFromTheKeyboard();
    void drawerChoicesAnswerToggleAndPress_data();
    void drawerChoicesAnswerToggleAndPress();
    void messageBarStaysOffTheViewer();
    void screenshotCacheClearedAtLogout();
};

void StreamScreenActionsTest::logout()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    // Attached before logout() is called, so the signal is counted however soon it comes.
    QSignalSpy loggedOut(state.get(), &StreamScreenState::loggedOut);
    state->logout();
    QTRY_COMPARE(loggedOut.size(), 1);
    // Leaving the screen is not enough: the live connection must really end, as seen from the
    // server's side.
    QVERIFY(server->waitForWebSocketEnds(1));
    // Reads through a new CredentialStore, so the answer comes from the store itself and not from
    // anything the state still remembers.
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedUsername)), std::nullopt);
    QVERIFY(!api.token);
}

void StreamScreenActionsTest::logoutLeadsToFreshLoginScreen()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("logoutEntry")));
    QTRY_VERIFY(app.popupOpened("drawer")); // clicks land where the items rest once it has opened
    app.click(app.item("logoutEntry"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
    // An empty user name shows that the form did not take over the last login.
    QCOMPARE(app.item("usernameFieldInput")->property("text").toString(), QString());
    QVERIFY(!AppFixture::shown(app.item("loginError")));
    QVERIFY(server->waitForWebSocketEnds(1));
}

// Once logout has begun, the feed delivers nothing: no announcement starts a
// reload, the reload that was still wanted does not go out (with no token),
// the strip does not show, and "Połącz teraz" opens nothing.
void StreamScreenActionsTest::nothingStartsOnceLogoutBegins()
{
    ApiService api;
    logIn(api);
    auto state = startScreen(api);
    QTRY_COMPARE(state->tradeModel()->count(), 3);
    // A held answer keeps the reload unfinished for as long as the test wants, so that logout can
    // begin in the middle of it.
    TestServer::Answer held = TestServer::Answer::json(tradesPage(3));
    held.held = true;
    server->enqueue(held, "/trades");
    const QString announcement = QStringLiteral(R"({"message":"new_trade"})");
    server->sendText(announcement);
    // Makes sure the first announcement has started its reload and the server is holding it,
    // before the second one is sent.
    QTRY_COMPARE(server->heldCount(), 1);
    server->sendText(announcement); // wanted once the held one is answered
    // Gives the second announcement time to arrive. It causes no request that could be waited for,
    // as the reload before it is still running.
    QTest::qWait(100);
    // Both counts are taken just before logout and already include the held request, so any growth
    // afterwards comes from something that started too late.
    const qsizetype tradeRequests = listRequests(*server).size();
    const qsizetype accepted = server->acceptedWebSocketCount();

    QSignalSpy loggedOut(state.get(), &StreamScreenState::loggedOut);
    QList<bool> openOrStopped; // what the strip reads, at every change
    // Declared after the list it helps to fill, so it is destroyed first. That ends the connection
    // before the list goes and before the state and the service are torn down.
    QObject listening;
    connect(api.liveFeed(), &LiveFeed::stateChanged, &listening,
            [&] { openOrStopped << (api.liveFeed()->isOpen() || api.liveFeed()->isStopped()); });
    // Straight after logout begins, three things try to start work: a new announcement, the end of
    // the held reload with another one still wanted, and a request to connect at once.
    state->logout();
    server->sendText(announcement);
    server->releaseHeld();
    api.liveFeed()->connectNow();
    QTRY_COMPARE(loggedOut.size(), 1);
    // Leaves time for a late request or connection to reach the server before the counts are
    // compared.
    QTest::qWait(200);

    QCOMPARE(listRequests(*server).size(), tradeRequests);
    QCOMPARE(server->acceptedWebSocketCount(), accepted);
    // An entry of false would mean that the feed was at some moment neither open nor stopped, the
    // state in which the strip shows.
    QVERIFY(!openOrStopped.contains(false));
    QVERIFY(!api.token);
}

void StreamScreenActionsTest::deletingTheSelectedStrategyAsksForAnother()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 3);
    // Set only after the screen is up, so the first load still has strategy 1 and the reload after
    // the deletion finds Beta alone.
    server->setStanding(TestServer::Answer::json("{}"), "/strategies/1");
    server->setStanding(TestServer::Answer::json(R"({"strategies":[
        {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1}]})"),
                        "/strategies");
    QVERIFY(app.pressEntryButton(0, "deleteButton"));
    app.click(app.item("dialogAction"));
    // Beta is still there but is not chosen by itself: the screen asks for a choice, with neither
    // the old trades nor a spinner.
    QTRY_VERIFY(AppFixture::shown(app.item("noStrategyText")));
    QVERIFY(!AppFixture::shown(app.item("tradesSpinner")));
    QVERIFY(!AppFixture::shown(app.item("tradeList")));
}

// A big screenshot takes a while to decode whole; meanwhile the viewer shows the
// version the card holds, from the image cache, without asking for it again.
void StreamScreenActionsTest::viewerStartsWithTheCardsScreenshot()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    TestServer::Answer forTheCard = png({1600, 400});
    // Keeps the picture out of the HTTP cache. The viewer's full version must then come from the
    // server, where it can be held and counted.
    forTheCard.headers = {{"Cache-Control", "no-store"}};
    // The queued answer serves the card's request, the first one. The held standing answer is left
    // for the request the viewer makes.
    server->enqueue(forTheCard, "/uploads/shot1.png");
    server->setStanding(held(png({1600, 400})), "/uploads/shot1.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    // Looked up once the card is there: the trades may still be on their way.
    QTRY_VERIFY(AppFixture::shown(app.item("screenshot")));
    QQuickItem *cardImage = app.item("screenshot");
    // The card decodes the picture smaller than its 1600 pixels. This width later tells whether
    // the viewer shows the very same version.
    const int cardWidth = cardImage->property("sourceSize").toSize().width();
    QVERIFY(cardWidth > 0 && cardWidth < 1600);

    app.click(app.item("screenshotButton"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QQuickItem *viewer = app.currentPage();
    auto *thumbnail = viewer->findChild<QQuickItem *>("imageViewThumbnail");
    auto *image = viewer->findChild<QQuickItem *>("imageViewImage");
    QTRY_VERIFY(AppFixture::shown(thumbnail));
    QCOMPARE(thumbnail->property("sourceSize").toSize().width(), cardWidth);
    // One request for the card and one for the full picture. A third would mean that the thumbnail
    // had been fetched again.
    QTRY_COMPARE(server->requests("/uploads/shot1.png").size(), 2);
    QVERIFY(!AppFixture::shown(image));
    QVERIFY(!AppFixture::shown(viewer->findChild<QQuickItem *>("imageViewSpinner")));
    QVERIFY(!AppFixture::shown(viewer->findChild<QQuickItem *>("imageViewError")));
    // Noted while the full picture is still held back, as the thumbnail is hidden once that
    // arrives.
    const QRectF placed(thumbnail->position(), thumbnail->size());

    // The sharper version takes the thumbnail's place, where it was.
    server->releaseHeld();
    QTRY_VERIFY(AppFixture::shown(image));
    QVERIFY(!AppFixture::shown(thumbnail));
    const QRectF sharp(image->position(), image->size());
    // Each edge and size may differ by up to one pixel, which leaves room for rounding: from 100
    // to 101 passes, to 102 does not. On failure the message gives both rectangles.
    QVERIFY2(qAbs(sharp.x() - placed.x()) <= 1 && qAbs(sharp.y() - placed.y()) <= 1 &&
                 qAbs(sharp.width() - placed.width()) <= 1 && qAbs(sharp.height() - placed.height()) <= 1,
             qPrintable(QStringLiteral("%1,%2 %3x%4 then %5,%6 %7x%8")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.width())
                            .arg(placed.height())
                            .arg(sharp.x())
                            .arg(sharp.y())
                            .arg(sharp.width())
                            .arg(sharp.height())));
    QCOMPARE(server->requests("/uploads/shot1.png").size(), 2);
}

void StreamScreenActionsTest::viewerFetchesAgainAfterFailedCardImage()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    // Only the first request fails. The viewer's request gets the held picture, so the spinner can
    // be checked without a race against the answer.
    server->enqueue(TestServer::Answer::empty(404, "Not Found"), "/uploads/shot1.png");
    server->setStanding(held(png()), "/uploads/shot1.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("screenshotError")));
    QCOMPARE(server->requests("/uploads/shot1.png").size(), 1);

    // The error icon opens the viewer; "Spróbuj ponownie" beside it is the card's own.
    app.click(app.item("screenshotError"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QQuickItem *viewer = app.currentPage();
    auto *spinner = viewer->findChild<QQuickItem *>("imageViewSpinner");
    auto *error = viewer->findChild<QQuickItem *>("imageViewError");
    auto *image = viewer->findChild<QQuickItem *>("imageViewImage");
    // A new request, and the spinner while it runs, never the card's old failure.
    QTRY_VERIFY(server->requests("/uploads/shot1.png").size() >= 2);
    // The answer is still held, so this state cannot pass before it is looked at.
    QVERIFY(AppFixture::shown(spinner));
    QVERIFY(!AppFixture::shown(error));
    server->releaseHeld();
    QTRY_VERIFY(AppFixture::shown(image));
    QVERIFY(!AppFixture::shown(error));
    QVERIFY(!AppFixture::shown(spinner));
}

void StreamScreenActionsTest::viewerKeepsTheCardsPictureWhenTheServerFails()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    TestServer::Answer forTheCard = png({1600, 400});
    // Without this the viewer could take the picture from the HTTP cache and never meet the
    // server's failure.
    forTheCard.headers = {{"Cache-Control", "no-store"}};
    server->enqueue(forTheCard, "/uploads/shot1.png");
    // Every request after the card's fails until the answer is replaced further down.
    server->setStanding(TestServer::Answer::empty(503, "Service Unavailable"), "/uploads/shot1.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("screenshot")));

    app.click(app.item("screenshotButton"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QQuickItem *viewer = app.currentPage();
    auto child = [&](const char *name) { return viewer->findChild<QQuickItem *>(QLatin1String(name)); };
    // The second request is the viewer's own, the one that gets the 503.
    QTRY_COMPARE(server->requests("/uploads/shot1.png").size(), 2);
    // The card's picture stays, with a word on what is missing and a way to try again.
    QTRY_VERIFY(AppFixture::shown(child("imageViewFailedBar")));
    QVERIFY(AppFixture::shown(child("imageViewThumbnail")));
    QCOMPARE(child("imageViewFailedText")->property("text").toString(),
             QStringLiteral("Nie udało się pobrać pełnego obrazu."));
    QCOMPARE(child("imageViewRetryButton")->property("text").toString(), QStringLiteral("Spróbuj ponownie"));
    QVERIFY(!AppFixture::shown(child("imageViewError")));
    QVERIFY(!AppFixture::shown(child("imageViewSpinner")));

    // Replaced before the retry button is clicked, so that the next request succeeds.
    server->setStanding(png({1600, 400}), "/uploads/shot1.png");
    // The viewer must have come to rest first, or the click could miss a button that is still
    // moving.
    QVERIFY(app.waitForNavigation());
    app.click(child("imageViewRetryButton"));
    QTRY_VERIFY(AppFixture::shown(child("imageViewImage")));
    // The card's request, the failed one and the retry make three; a retry that asked twice would
    // give four.
    QCOMPARE(server->requests("/uploads/shot1.png").size(), 3);
    QVERIFY(!AppFixture::shown(child("imageViewFailedBar")));
    QVERIFY(!AppFixture::shown(child("imageViewThumbnail")));
    QVERIFY(!AppFixture::shown(child("imageViewError")));
}

void StreamScreenActionsTest::drawerStaysShutOverTheViewer()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QObject *drawer = app.find("drawer");
    // On its own screen the drag brings the drawer out.
    dragFromLeftEdge(app.window);
    QTRY_VERIFY(drawer->property("opened").toBool());
    // Closed and waited for, so that the check over the viewer starts from a drawer that is fully
    // away.
    QMetaObject::invokeMethod(drawer, "close");
    QTRY_VERIFY(!drawer->property("visible").toBool());

    // Opens the viewer directly through the page's QML function, so no card with a screenshot is
    // needed.
    QMetaObject::invokeMethod(app.currentPage(), "openViewer", Q_ARG(QVariant, server->url() + "/uploads/x.png"),
                              Q_ARG(QVariant, 0));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QVERIFY(app.waitForNavigation());
    dragFromLeftEdge(app.window);
    // The position leaves 0 as soon as the drawer starts to slide, so even a short peek during the
    // 300 ms fails the test.
    QVERIFY(holdsFor([&] { return drawer->property("position").toReal() == 0; }, 300));
    QVERIFY(!drawer->property("visible").toBool());
    QVERIFY(!AppFixture::shown(app.item("logoutEntry")));
}

void StreamScreenActionsTest::drawerOpensFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void StreamScreenActionsTest::drawerOpensFromTheKeyboard()
{
    QFETCH(int, key);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *menu = app.item("menuButton");
    QTRY_VERIFY(AppFixture::shown(menu));
    auto *ring = menu->findChild<QQuickItem *>("iconButtonFocusRing");
    QVERIFY(ring);
    // Hidden at first, so that the ring seen after tabbing is known to come from the focus.
    QVERIFY(!AppFixture::shown(ring));

    // At most 20 presses, and none once the button has the focus. If Tab never gets there, the
    // check after the loop fails.
    for (int presses = 0; presses < 20 && !menu->hasActiveFocus(); ++presses)
        QTest::keyClick(app.window, Qt::Key_Tab);
    QVERIFY(menu->hasActiveFocus());
    QVERIFY(AppFixture::shown(ring));

    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_VERIFY(app.popupOpened("drawer"));
}

void StreamScreenActionsTest::drawerChoicesAnswerToggleAndPress_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("action");
    const QStringList controls{u"notificationsSwitch"_qs, u"compactCardsSwitch"_qs, u"backgroundSwitch"_qs,
                               u"theme_dark"_qs,          u"theme_system"_qs,       u"theme_light"_qs};
    // Crosses every control with both actions: six controls by two actions give twelve rows.
    for (const QString &control : controls) {
        for (const QString &action :
             {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()})
            QTest::newRow(qPrintable(control + u' ' + action)) << control << action;
    }
}

// A screen reader flips a switch or chooses a radio entry by its own action,
// Toggle; Press does the same. The screen's state follows either, and a second
// action undoes the first.
void StreamScreenActionsTest::drawerChoicesAnswerToggleAndPress()
{
    QFETCH(QString, control);
    QFETCH(QString, action);
    // Makes the result independent of the desktop the test runs on, so that the background switch
    // is enabled like the others.
    BackgroundTray::setAvailableForTesting(true);
    // A failing check returns from the function early, so the setting is put back by a guard. It
    // is declared before the application, which is therefore gone by the time the setting is
    // restored.
    const auto restore = qScopeGuard([] { BackgroundTray::setAvailableForTesting(std::nullopt); });
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    app.click(app.item("menuButton"));
    QTRY_VERIFY(app.popupOpened("drawer"));

    QQuickItem *item = app.item(control);
    QVERIFY(AppFixture::shown(item));
    QVERIFY(item->isEnabled());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    QVERIFY(accessible && accessible->actionInterface());
    QVERIFY2(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()),
             qPrintable(accessible->actionInterface()->actionNames().join(u',')));
    // Asks for the action interface anew at each call and uses the row's action, so both the radio
    // entries and the switches go through the same path.
    const auto act = [&] { accessible->actionInterface()->doAction(action); };

    // A radio entry cannot be switched off by a second action, so the themes take their own path
    // and leave the test here. For theme_dark the other entry is theme_light, and for theme_light
    // it is theme_dark.
    if (control.startsWith(u"theme_"_qs)) {
        // Chosen away first, so that the action has something to choose.
        const QString other = control == u"theme_light"_qs ? u"theme_dark"_qs : u"theme_light"_qs;
        app.click(app.item(other));
        QTRY_VERIFY(app.item(other)->property("checked").toBool());
        QVERIFY(!item->property("checked").toBool());
        act();
        QTRY_VERIFY(item->property("checked").toBool());
        QVERIFY(!app.item(other)->property("checked").toBool());
        // The tick must also reach the accessibility state, which is what a screen reader reads
        // out.
        QCOMPARE(accessible->state().checked, true);
        // Choosing the chosen entry again keeps it.
        act();
        QVERIFY(holdsFor([&] { return item->property("checked").toBool(); }, 100));
        app.click(app.item("theme_light"));
        QTRY_VERIFY(app.item("theme_light")->property("checked").toBool());
        return;
    }

    // Pairs each switch with the value it controls, so that the state is checked as well as the
    // look of the switch. The functions hold a plain pointer to the state and are valid only while
    // the application lives.
    const std::map<QString, std::function<bool()>> values{
        {u"notificationsSwitch"_qs, [state] { return state->alerts()->enabled(); }},
        {u"followAllStrategiesSwitch"_qs, [state] { return state->followAllStrategies(); }},
        {u"compactCardsSwitch"_qs, [state] { return state->compactCards(); }},
        {u"backgroundSwitch"_qs, [state] { return state->runInBackground(); }}};
    // Throws for a name that is not in the map, so a new switch in the data rows needs an entry
    // here too.
    const std::function<bool()> stateValue = values.at(control);
    const bool before = item->property("checked").toBool();
    // Switch and state must agree at the start. The test does not rely on a default: a switch that
    // starts off goes on and off again, and one that starts on goes the other way.
    QCOMPARE(stateValue(), before);
    act();
    QTRY_COMPARE(item->property("checked").toBool(), !before);
    QCOMPARE(stateValue(), !before);
    QCOMPARE(accessible->state().checked, !before);
    act();
    QTRY_COMPARE(item->property("checked").toBool(), before);
    QCOMPARE(stateValue(), before);
}

void StreamScreenActionsTest::messageBarStaysOffTheViewer()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    QQuickItem *page = app.currentPage();
    const QString message = QStringLiteral("Błąd podczas usuwania strategii.");
    // Emitted straight from the state, which brings up the bar without a real failed deletion.
    emit state->actionFailed(message);
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));

    QMetaObject::invokeMethod(page, "openViewer", Q_ARG(QVariant, server->url() + "/uploads/x.png"),
                              Q_ARG(QVariant, 0));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QTRY_VERIFY(!AppFixture::shown(app.item("messageBar")));
    // Nor does a message that arrives meanwhile cover the viewer.
    emit state->actionFailed(message);
    QVERIFY(holdsFor([&] { return !AppFixture::shown(app.item("messageBar")); }, 200));
    // Escape would be lost if it were pressed while the viewer is still sliding in.
    QVERIFY(app.waitForNavigation()); // only the page at rest on top closes
    QTest::keyClick(app.window, Qt::Key_Escape);
    // Compares the pointer and not only the name: the viewer lay on top of the same page, which
    // was not rebuilt.
    QTRY_COMPARE(app.currentPage(), page);
    // The message was kept back and not dropped, so it shows once the stream screen is on top
    // again.
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
}

void StreamScreenActionsTest::screenshotCacheClearedAtLogout()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(2)), "/trades");
    // Set without a path, so it answers the requests for both screenshots.
    server->setStanding(png());
    // Left by an earlier run of the client.
    const QString stray = ImageCacheFactory::cacheRoot() + QStringLiteral("/999/data8");
    QVERIFY(QDir().mkpath(stray));
    QFile leftover(stray + QStringLiteral("/old.d"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("old screenshot");
    // Closed so that the content is on disk, and because an open file cannot be deleted on every
    // platform.
    leftover.close();

    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard1")->findChild<QQuickItem *>("screenshot")));
    // The stray file and the two screenshots make at least three. Waiting for them ensures that
    // logout has something of both kinds to remove.
    QTRY_VERIFY(cachedFiles().size() >= 3);

    app.click(app.item("menuButton"));
    QTRY_VERIFY(app.popupOpened("drawer"));
    app.click(app.item("logoutEntry"));
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
    // Compares names rather than a count, so a failure shows a file that was left. The files may
    // still be there when the login page appears, hence the wait.
    QTRY_COMPARE(cachedFiles(), QStringList());
}

QTEST_MAIN(StreamScreenActionsTest)
#include "tst_stream_screen_actions.moc"

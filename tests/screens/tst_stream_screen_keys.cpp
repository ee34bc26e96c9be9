// The stream screen from the keyboard alone: the drawer, the order of Tab, the
// delete dialog, the keys of the list, copying a trade and its menu; and how
// the cards stand in a wide window.

#include "support/stream_screen_fixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

class StreamScreenKeysTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void drawerFromTheKeyboard_data();
    void drawerFromTheKeyboard();
    void tabFollowsTheReadingOrder();
    void chipComesBeforeTheList();
    void deleteDialogStartsOnCancel();
    void listKeys();
    void copyFocusedCard();
    void openSelectorFromTheKeyboard_data();
    void openSelectorFromTheKeyboard();
    void pagingKeysOnTheClosedSelector_data();
    void pagingKeysOnTheClosedSelector();
    void f5WorksWhereverTheFocusIs_data();
    void f5WorksWhereverTheFocusIs();
    void cardMenu_data();
    void cardMenu();
    void compactCardShowsCutTextWhole();
    void wideWindowCentresReadableCards();
    void compactTextsLineUp();
};

namespace {

constexpr auto kTimestamp = "2026-12-15 14:32:05";

// What a stop of Tab is called: its own name, or, for a card, "tradeRow" and its row.
QString nameOf(QQuickItem *item)
{
    return item ? item->objectName() : QStringLiteral("(none)");
}

// The ring an item shows while it has the keyboard's focus.
QQuickItem *ringOf(QQuickItem *item)
{
    for (const char *name : {"selectorFocusFrame", "focusRing", "iconButtonFocusRing"}) {
        if (auto *ring = item->findChild<QQuickItem *>(QLatin1String(name)))
            return ring;
    }
    return nullptr;
}

// Presses Tab (or Shift+Tab) until the focus is on that item; false after 40 presses.
bool tabTo(AppFixture &app, QQuickItem *item, bool backwards = false)
{
    for (int presses = 0; presses < 40 && item && !item->hasActiveFocus(); ++presses) {
        if (backwards)
            QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(app.window, Qt::Key_Tab);
    }
    return item && item->hasActiveFocus();
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

QString description(int id)
{
    return QStringLiteral("KUPNO EURUSD #%1\n%2").arg(id).arg(QLatin1String(kTimestamp));
}

} // namespace

void StreamScreenKeysTest::drawerFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
}

// Tab and Shift+Tab go round the drawer's controls and never leave it; the key
// toggles a switch, Esc gives the focus back to the menu button, and Return on
// "Wyloguj się" logs out.
void StreamScreenKeysTest::drawerFromTheKeyboard()
{
    QFETCH(int, key);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    QQuickItem *menu = app.item("menuButton");
    QVERIFY(tabTo(app, menu));
    QTest::keyClick(app.window, Qt::Key_Return);
    QTRY_VERIFY(app.popupOpened("drawer"));

    QQuickItem *alerts = app.item("notificationsSwitch");
    QQuickItem *follow = app.item("followAllStrategiesSwitch");
    QQuickItem *compact = app.item("compactCardsSwitch");
    QQuickItem *logout = app.item("logoutEntry");
    QTRY_VERIFY(alerts->hasActiveFocus());
    QVERIFY(AppFixture::shown(ringOf(alerts)));
    QList<QQuickItem *> order{alerts, follow, compact};
    // Only where there is a notification area to run in.
    if (app.item("backgroundSwitch")->isEnabled())
        order << app.item("backgroundSwitch");
    order << app.item("theme_light") << app.item("theme_dark") << app.item("theme_system") << logout << alerts
          << follow;
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(app.window, Qt::Key_Tab);
        QVERIFY2(order[i]->hasActiveFocus(), qPrintable(nameOf(app.window->activeFocusItem())));
        QVERIFY(AppFixture::shown(ringOf(order[i])));
        QVERIFY(!AppFixture::shown(ringOf(order[i - 1])));
    }
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(alerts->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Tab);
    QTest::keyClick(app.window, Qt::Key_Tab);
    QVERIFY(compact->hasActiveFocus());

    QVERIFY(!state->compactCards());
    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_VERIFY(state->compactCards());
    QVERIFY(compact->property("checked").toBool());
    QVERIFY(app.popupOpened("drawer"));
    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_VERIFY(!state->compactCards());

    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_VERIFY(!app.find("drawer")->property("visible").toBool());
    QTRY_VERIFY(menu->hasActiveFocus());
    QVERIFY(AppFixture::shown(ringOf(menu)));

    // Again, to the way out.
    QTest::keyClick(app.window, Qt::Key_Return);
    QTRY_VERIFY(app.popupOpened("drawer"));
    QTRY_VERIFY(alerts->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(logout->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Return);
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
}

// From the app bar to the selector and its buttons, to the list, one stop
// however many cards it holds, and to "Załaduj więcej", each stop with its
// ring; a second round goes the same way, and Shift+Tab goes it back. A
// screen reader hears each stop once, in that order.
void StreamScreenKeysTest::tabFollowsTheReadingOrder()
{
    server->setStanding(TestServer::Answer::json(tradesPage(12)), "/trades");
    AppFixture app;
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *list = app.item("tradeList");
    QTRY_COMPARE(list->property("count").toInt(), 12);
    QTRY_VERIFY(AppFixture::shown(app.item("loadMoreButton")));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QAccessible::setActive(true);
    const auto guard = qScopeGuard([] { QAccessible::setActive(false); });
    const auto heard = [&] {
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(app.window)->focusChild();
        return focused ? focused->text(QAccessible::Name) : QStringLiteral("(none)");
    };

    const QStringList stops{"menuButton",   "strategySelector", "shareButton",
                            "deleteButton", "tradeRow0",        "loadMoreButton"};
    const QStringList names{u"Open navigation menu"_qs,
                            u"Alfa (Moja)"_qs,
                            u"Udostępnij"_qs,
                            u"Usuń"_qs,
                            u"KUPNO EURUSD #100, 2026-12-15 14:32:05"_qs,
                            u"Załaduj więcej"_qs};
    QVERIFY(tabTo(app, app.item("menuButton")));
    for (int round = 0; round < 2; ++round) {
        QStringList forwards{nameOf(app.window->activeFocusItem())};
        QStringList spoken{heard()};
        for (qsizetype i = 1; i < stops.size(); ++i) {
            QTest::keyClick(app.window, Qt::Key_Tab);
            QQuickItem *focused = app.window->activeFocusItem();
            forwards << nameOf(focused);
            spoken << heard();
            QVERIFY2(AppFixture::shown(ringOf(focused)), qPrintable(nameOf(focused)));
        }
        QCOMPARE(forwards, stops);
        QCOMPARE(spoken, names);
        // Round again, from the last control to the first.
        QTest::keyClick(app.window, Qt::Key_Tab);
        QCOMPARE(nameOf(app.window->activeFocusItem()), stops.first());
    }
    // No page was loaded on the way.
    QCOMPARE(list->property("count").toInt(), 12);

    // Backwards from "Załaduj więcej" the list is entered at the bottom of the view.
    QVERIFY(tabTo(app, app.item("loadMoreButton")));
    QStringList backwards{nameOf(app.window->activeFocusItem())};
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
        QQuickItem *focused = app.window->activeFocusItem();
        backwards << (nameOf(focused).startsWith(u"tradeRow") ? u"tradeRow0"_qs : nameOf(focused));
        QVERIFY2(AppFixture::shown(ringOf(focused)), qPrintable(nameOf(focused)));
    }
    QStringList reversed = stops;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(backwards, reversed);

    // Inside the list the arrows go from card to card; Tab leaves it from any of them.
    QTest::keyClick(app.window, Qt::Key_Home);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow0"));
    for (int row = 1; row <= 3; ++row) {
        QTest::keyClick(app.window, Qt::Key_Down);
        QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow%1").arg(row));
    }
    QTest::keyClick(app.window, Qt::Key_Tab);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("loadMoreButton"));
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(nameOf(app.window->activeFocusItem()).startsWith(u"tradeRow"));
    QTest::keyClick(app.window, Qt::Key_Up);
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("deleteButton"));

    // Scrolled down with the wheel, Tab from the selector's buttons starts at the top of the view.
    QVERIFY(tabTo(app, app.item("deleteButton"), true));
    list->setProperty("contentY", list->property("contentY").toReal() + 250);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QQuickItem *first = app.window->activeFocusItem();
    QVERIFY(nameOf(first).startsWith(u"tradeRow"));
    QVERIFY(nameOf(first) != u"tradeRow0");
    const QRectF inList = first->mapRectToItem(list, first->boundingRect());
    QVERIFY(inList.top() >= -1 && inList.top() < first->height());
}

// The chip over the top of the list, for cards that came above the reader's
// place, is reached before the list, as it reads.
void StreamScreenKeysTest::chipComesBeforeTheList()
{
    // Nothing further: the end of the list shows, and the page after it is empty.
    const QByteArray firstPage = "/trades?limit=10&offset=0&strategy_id=1";
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    server->setStanding(TestServer::Answer::json(tradesPage(12)), firstPage);
    AppFixture app;
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *list = app.item("tradeList");
    QTRY_COMPARE(list->property("count").toInt(), 12);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 6), Q_ARG(int, 0 /* ListView.Beginning */));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QTRY_VERIFY(!list->property("atTop").toBool());
    server->setStanding(TestServer::Answer::json(tradesPage(14, 102)), firstPage);
    server->sendText(QStringLiteral(R"({"message":"new_trade"})"));
    QQuickItem *chip = app.item("newTradesAboveChip");
    QTRY_COMPARE(app.streamState()->tradeModel()->count(), 14);
    QTRY_VERIFY(AppFixture::shown(chip));
    QCOMPARE(chip->property("text").toString(), QStringLiteral("Nowe transakcje: 2"));

    QVERIFY(tabTo(app, app.item("deleteButton")));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("newTradesAboveChip"));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QVERIFY(nameOf(app.window->activeFocusItem()).startsWith(u"tradeRow"));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("loadMoreButton"));
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("newTradesAboveChip"));
}

// Focus starts on "Anuluj" and Tab keeps it inside; the action reads in the
// colour of danger, unlike "Anuluj".
void StreamScreenKeysTest::deleteDialogStartsOnCancel()
{
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("selectedEntry")));
    QVERIFY(tabTo(app, app.item("selectedEntry")->findChild<QQuickItem *>("deleteButton")));
    QTest::keyClick(app.window, Qt::Key_Return);
    QObject *dialog = app.find("strategyDialog");
    QTRY_VERIFY(dialog->property("opened").toBool());

    QQuickItem *cancel = app.item("dialogCancel");
    QQuickItem *action = app.item("dialogAction");
    QCOMPARE(action->property("text").toString(), QStringLiteral("Usuń"));
    QTRY_VERIFY(cancel->hasActiveFocus());
    QVERIFY(AppFixture::shown(ringOf(cancel)));
    for (int presses = 0; presses < 6; ++presses) {
        QTest::keyClick(app.window, presses % 2 ? Qt::Key_Backtab : Qt::Key_Tab,
                        presses % 2 ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::keyClick(app.window, Qt::Key_Tab);
        QQuickItem *focused = app.window->activeFocusItem();
        QVERIFY2(focused == cancel || focused == action, qPrintable(nameOf(focused)));
        QVERIFY(AppFixture::shown(ringOf(focused)));
    }

    const auto colourOf = [](QQuickItem *button) {
        return button->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
    };
    const QColor danger = colourOf(action);
    QVERIFY(danger != colourOf(cancel));
    QVERIFY2(danger.hsvHue() <= 10 || danger.hsvHue() >= 350, qPrintable(danger.name()));
    QVERIFY(danger.hsvSaturation() > 128);

    // Return where the focus started changes nothing.
    QVERIFY(tabTo(app, cancel));
    QTest::keyClick(app.window, Qt::Key_Return);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(holdsFor([&] { return server->requests("/strategies/1").isEmpty(); }, 200));
}

// Home and End go to the newest and the last loaded trade, Page Down and Page
// Up by a screen, and the focus follows into view.
void StreamScreenKeysTest::listKeys()
{
    // Thirty trades, and no more when the end comes into view.
    server->enqueue(TestServer::Answer::json(tradesPage(30)), "/trades");
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    AppFixture app;
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *list = app.item("tradeList");
    QTRY_COMPARE(list->property("count").toInt(), 30);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QVERIFY(tabTo(app, app.item("deleteButton")));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow0"));

    const auto contentY = [list] { return list->property("contentY").toReal(); };
    // The view shows the top of the first card. The origin moves as the list
    // makes cards of other heights than it guessed (the day's header over the
    // first), so the top is where the origin is now.
    const auto atTop = [list] {
        return qAbs(list->property("contentY").toReal() - list->property("originY").toReal()) < 0.5;
    };
    const auto focusedInView = [&] {
        QQuickItem *focused = app.window->activeFocusItem();
        const QRectF inList = focused->mapRectToItem(list, focused->boundingRect());
        return nameOf(focused).startsWith(u"tradeRow") && inList.bottom() > 0 && inList.top() < list->height();
    };
    QVERIFY(atTop());

    QTest::keyClick(app.window, Qt::Key_End);
    QTRY_COMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow29"));
    QTRY_VERIFY(list->property("atYEnd").toBool());

    QTest::keyClick(app.window, Qt::Key_Home);
    QTRY_COMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow0"));
    QTRY_VERIFY(atTop());
    const qreal top = contentY();

    QTest::keyClick(app.window, Qt::Key_PageDown);
    QTRY_VERIFY(qAbs(contentY() - top - list->height()) < 1);
    QVERIFY(focusedInView());
    QVERIFY(nameOf(app.window->activeFocusItem()) != u"tradeRow0");
    QTest::keyClick(app.window, Qt::Key_PageDown);
    QTRY_VERIFY(qAbs(contentY() - top - 2 * list->height()) < 1);
    QVERIFY(focusedInView());
    QTest::keyClick(app.window, Qt::Key_PageUp);
    QTRY_VERIFY(qAbs(contentY() - top - list->height()) < 1);
    QVERIFY(focusedInView());
    QTest::keyClick(app.window, Qt::Key_PageUp);
    QTRY_VERIFY(atTop());
    QCOMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow0"));
    // Not past the top.
    QTest::keyClick(app.window, Qt::Key_PageUp);
    QTRY_VERIFY(atTop());

    // From the app bar too, and the focus comes into the list.
    QVERIFY(tabTo(app, app.item("menuButton")));
    QTest::keyClick(app.window, Qt::Key_End);
    QTRY_COMPARE(nameOf(app.window->activeFocusItem()), QStringLiteral("tradeRow29"));
    QTRY_VERIFY(list->property("atYEnd").toBool());
}

void StreamScreenKeysTest::copyFocusedCard()
{
    server->setStanding(
        TestServer::Answer::json(
            R"({"trades":[{"id":1,"screenshot":null,"position_info":"KUPNO EURUSD #1","timestamp":"2026-12-15 14:32:05"},)"
            R"({"id":2,"screenshot":null,"position_info":null,"timestamp":null}]})"),
        "/trades");
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_COMPARE(app.item("tradeList")->property("count").toInt(), 2);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QVERIFY(tabTo(app, app.item("tradeRow0")));
    QVERIFY(!AppFixture::shown(app.item("messageBar")));
    QTest::keyClick(app.window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), description(1));
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
    QCOMPARE(app.item("messageBarText")->property("text").toString(), QStringLiteral("Skopiowano opis."));

    QTest::keyClick(app.window, Qt::Key_Down);
    QTest::keyClick(app.window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), QStringLiteral("Brak informacji"));

    // A card clicked takes the keys too, without a ring.
    app.click(app.item("tradeCard0"));
    QTRY_VERIFY(app.item("tradeRow0")->hasActiveFocus());
    QVERIFY(!AppFixture::shown(ringOf(app.item("tradeRow0"))));
    QTest::keyClick(app.window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), description(1));
}

void StreamScreenKeysTest::cardMenu_data()
{
    QTest::addColumn<bool>("fromKeyboard");
    QTest::newRow("right click") << false;
    QTest::newRow("menu key") << true;
}

// "Kopiuj opis" copies the position and time; "Otwórz zrzut" is there only for
// a card with a screenshot, and opens it.
void StreamScreenKeysTest::cardMenu()
{
    QFETCH(bool, fromKeyboard);
    server->setStanding(TestServer::Answer::json(R"({"trades":[
        {"id":1,"screenshot":"shot1.png","position_info":"KUPNO EURUSD #1","timestamp":"2026-12-15 14:32:05"},
        {"id":2,"screenshot":null,"position_info":"KUPNO EURUSD #2","timestamp":"2026-12-15 14:32:05"}]})"),
                        "/trades");
    server->setStanding(png());
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard1")));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QObject *menu = app.find("cardMenu");
    QVERIFY(menu);
    const auto openMenuOn = [&](int row) {
        if (fromKeyboard) {
            // Tab into the list, the arrows to the card.
            QVERIFY(tabTo(app, app.item(QStringLiteral("tradeRow0"))));
            for (int down = 0; down < row; ++down)
                QTest::keyClick(app.window, Qt::Key_Down);
            QVERIFY(app.item(QStringLiteral("tradeRow%1").arg(row))->hasActiveFocus());
            QTest::keyClick(app.window, Qt::Key_Menu);
        } else {
            QQuickItem *text =
                app.item(QStringLiteral("tradeCard%1").arg(row))->findChild<QQuickItem *>("positionText");
            QTest::mouseClick(app.window, Qt::RightButton, {},
                              text->mapToScene(QPointF(text->width() / 2, text->height() / 2)).toPoint());
        }
        QTRY_VERIFY(menu->property("opened").toBool());
    };

    // Without a screenshot, only the copy.
    openMenuOn(1);
    QQuickItem *copy = app.item("copyDescriptionItem");
    QQuickItem *open = app.item("openScreenshotItem");
    QCOMPARE(copy->property("text").toString(), QStringLiteral("Kopiuj opis"));
    QVERIFY(AppFixture::shown(copy));
    QVERIFY(!AppFixture::shown(open));
    if (fromKeyboard) {
        QTest::keyClick(app.window, Qt::Key_Down);
        QTest::keyClick(app.window, Qt::Key_Return);
    } else {
        app.click(copy);
    }
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(clipboardText(), description(2));
    // Said as "Kopiuj obraz" says it.
    QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
    QCOMPARE(app.item("messageBarText")->property("text").toString(), QStringLiteral("Skopiowano opis."));
    if (fromKeyboard)
        QTRY_VERIFY(app.item("tradeRow1")->hasActiveFocus());

    // With one, both; the second opens the viewer.
    openMenuOn(0);
    QVERIFY(AppFixture::shown(copy));
    QVERIFY(AppFixture::shown(open));
    QCOMPARE(open->property("text").toString(), QStringLiteral("Otwórz zrzut"));
    if (fromKeyboard) {
        QTest::keyClick(app.window, Qt::Key_Down);
        QTest::keyClick(app.window, Qt::Key_Down);
        QTest::keyClick(app.window, Qt::Key_Return);
    } else {
        QTRY_VERIFY(menu->property("opened").toBool());
        app.click(open);
    }
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QCOMPARE(app.currentPage()->property("imageUrl").toString(), server->url() + "/uploads/shot1.png");
    QCOMPARE(clipboardText(), description(2));
}

// A text cut in a compact card shows whole in a tooltip, under the pointer and
// on the focused card; a text that is not cut shows none.
void StreamScreenKeysTest::compactCardShowsCutTextWhole()
{
    const QString longText = QStringLiteral("KUPNO EURUSD ") + QString(40, u'x') + QStringLiteral(" SL ") +
                             QString(400, u'y') + QStringLiteral(" koniec");
    Json trades = Json::array();
    trades.push_back(
        {{"id", 1}, {"screenshot", nullptr}, {"position_info", longText.toStdString()}, {"timestamp", kTimestamp}});
    trades.push_back({{"id", 2}, {"screenshot", nullptr}, {"position_info", "KUPNO"}, {"timestamp", kTimestamp}});
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(Json{{"trades", trades}}.dump())),
                        "/trades");
    AppFixture app;
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    app.streamState()->setCompactCards(true);
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard1")));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QQuickItem *cut = app.item("tradeCard0")->findChild<QQuickItem *>("positionText");
    QQuickItem *whole = app.item("tradeCard1")->findChild<QQuickItem *>("positionText");
    QTRY_VERIFY(cut->property("truncated").toBool());
    QVERIFY(!whole->property("truncated").toBool());

    // A tooltip showing that text: its popup's item sits in the window's overlay.
    std::function<bool(QQuickItem *, const QString &)> shownUnder = [&](QQuickItem *item, const QString &text) {
        QObject *popup = item->parent();
        if (AppFixture::shown(item) && popup && QByteArray(popup->metaObject()->className()).contains("ToolTip") &&
            popup->property("visible").toBool() && popup->property("text").toString() == text)
            return true;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(),
                           [&](QQuickItem *child) { return shownUnder(child, text); });
    };
    const auto tooltipShows = [&](const QString &text) { return shownUnder(app.window->contentItem(), text); };
    QTest::mouseMove(app.window, whole->mapToScene(QPointF(10, whole->height() / 2)).toPoint());
    QVERIFY(holdsFor([&] { return !tooltipShows(QStringLiteral("KUPNO")); }, 300));
    QTest::mouseMove(app.window, cut->mapToScene(QPointF(10, cut->height() / 2)).toPoint());
    QTRY_VERIFY(tooltipShows(longText));
    QTest::mouseMove(app.window, QPoint(app.window->width() - 5, app.window->height() - 5));
    QTRY_VERIFY(!tooltipShows(longText));

    QVERIFY(tabTo(app, app.item("tradeRow0")));
    QTRY_VERIFY(tooltipShows(longText));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QTRY_VERIFY(!tooltipShows(longText));
}

// At 1920 the cards keep a width that reads, in the middle of the window, their
// screenshots within them.
void StreamScreenKeysTest::wideWindowCentresReadableCards()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(2)), "/trades");
    server->setStanding(png({1600, 900}));
    AppFixture app;
    app.window->resize(1920, 1080);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *list = app.item("tradeList");
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard1")));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    for (const char *name : {"tradeCard0", "tradeCard1"}) {
        QQuickItem *card = app.item(QLatin1String(name));
        const QRectF inList = card->mapRectToItem(list, card->boundingRect());
        QVERIFY2(inList.width() < list->width() / 2 && inList.width() > 400,
                 qPrintable(QString::number(inList.width())));
        QVERIFY(qAbs(inList.left() - (list->width() - inList.right())) <= 1);
        auto *shot = card->findChild<QQuickItem *>("screenshot");
        QTRY_VERIFY(AppFixture::shown(shot));
        QVERIFY(shot->width() <= inList.width());
    }
}

// Thumbnails of any proportions, and none at all, leave every compact card's
// text starting at the same x.
void StreamScreenKeysTest::compactTextsLineUp()
{
    server->setStanding(TestServer::Answer::json(R"({"trades":[
        {"id":1,"screenshot":"wide.png","position_info":"A","timestamp":null},
        {"id":2,"screenshot":"tall.png","position_info":"B","timestamp":null},
        {"id":3,"screenshot":null,"position_info":"C","timestamp":null},
        {"id":4,"screenshot":"missing.png","position_info":"D","timestamp":null}]})"),
                        "/trades");
    server->setStanding(png({1600, 300}), "/uploads/wide.png");
    server->setStanding(png({300, 900}), "/uploads/tall.png");
    server->setStanding(TestServer::Answer::empty(404, "Not Found"), "/uploads/missing.png");
    AppFixture app;
    app.window->resize(1280, 800);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    app.streamState()->setCompactCards(true);
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard3")));
    QTRY_VERIFY(AppFixture::shown(app.item("tradeCard3")->findChild<QQuickItem *>("screenshotError")));
    for (const char *name : {"tradeCard0", "tradeCard1"})
        QTRY_COMPARE(app.item(QLatin1String(name))->findChild<QQuickItem *>("screenshot")->property("status").toInt(),
                     1);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));

    QList<qreal> starts;
    for (int row = 0; row < 4; ++row) {
        QQuickItem *text = app.item(QStringLiteral("tradeCard%1").arg(row))->findChild<QQuickItem *>("positionText");
        starts << text->mapToScene(QPointF(0, 0)).x();
    }
    QVERIFY2(std::all_of(starts.cbegin(), starts.cend(), [&](qreal x) { return qAbs(x - starts.first()) < 0.5; }),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(starts[0]).arg(starts[1]).arg(starts[2]).arg(starts[3])));
    // Each picture within the box, in its own proportions.
    for (const auto &[name, ratio] :
         {std::pair{"tradeCard0", 1600.0 / 300.0}, std::pair{"tradeCard1", 300.0 / 900.0}}) {
        QQuickItem *card = app.item(QLatin1String(name));
        QQuickItem *box = card->findChild<QQuickItem *>("screenshotButton");
        QQuickItem *shot = card->findChild<QQuickItem *>("screenshot");
        QVERIFY(shot->width() <= box->width() + 0.5 && shot->height() <= box->height() + 0.5);
        QVERIFY(qAbs(shot->width() / shot->height() - ratio) < 0.05);
    }
}

namespace {
// What a screen reader says has the keys.
QString focusedName(QQuickWindow *window)
{
    QQuickItem *focused = window->activeFocusItem();
    QAccessibleInterface *accessible = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
    return accessible && accessible->state().focused ? accessible->text(QAccessible::Name) : QString();
}
} // namespace

void StreamScreenKeysTest::openSelectorFromTheKeyboard_data()
{
    QTest::addColumn<bool>("followAll");      // the bells, and "Wszystkie strategie" above the strategies
    QTest::addColumn<QStringList>("buttons"); // the own strategy's, in the order Tab reaches them
    QTest::newRow("the strategies alone") << false << QStringList{u"Udostępnij"_qs, u"Usuń"_qs};
    QTest::newRow("following every strategy")
        << true << QStringList{u"Udostępnij"_qs, u"Usuń"_qs, u"Wycisz powiadomienia"_qs};
}

// In the open selector the arrows move between the entries, Tab and Shift+Tab
// go round the highlighted entry's buttons and back to it, and the list stays
// open the while; Escape closes it, from an entry's button too. Nothing of it
// chooses a strategy.
void StreamScreenKeysTest::openSelectorFromTheKeyboard()
{
    QFETCH(bool, followAll);
    QFETCH(QStringList, buttons);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    StreamScreenState *state = app.streamState();
    state->setFollowAllStrategies(followAll);
    QTRY_COMPARE(state->followAllStrategies(), followAll);
    QTRY_VERIFY(app.item("tradeCard0"));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QQuickItem *selector = app.item("strategySelector");
    QObject *popup = selector->property("popup").value<QObject *>();
    QVERIFY(tabTo(app, selector));
    server->clearRequests();

    QTest::keyClick(app.window, Qt::Key_Down);
    QTRY_VERIFY(popup->property("opened").toBool());
    const int alfa = state->selectedIndex();
    QCOMPARE(selector->property("highlightedIndex").toInt(), alfa);

    // Round the buttons and back, both ways.
    QStringList forwards;
    for (int i = 0; i < buttons.size(); ++i) {
        QTest::keyClick(app.window, Qt::Key_Tab);
        forwards << focusedName(app.window);
    }
    QCOMPARE(forwards, buttons);
    QVERIFY(app.item("strategyOption0")->isAncestorOf(app.window->activeFocusItem()));
    QTest::keyClick(app.window, Qt::Key_Tab);
    QVERIFY(selector->hasActiveFocus());
    QVERIFY(popup->property("visible").toBool());
    QStringList backwards;
    for (int i = 0; i < buttons.size(); ++i) {
        QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
        backwards << focusedName(app.window);
    }
    std::reverse(backwards.begin(), backwards.end());
    QCOMPARE(backwards, buttons);
    QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(selector->hasActiveFocus());
    QVERIFY(popup->property("visible").toBool());

    // The arrows, from the entry and from one of its buttons.
    QTest::keyClick(app.window, Qt::Key_Down);
    QCOMPARE(selector->property("highlightedIndex").toInt(), alfa + 1);
    QTest::keyClick(app.window, Qt::Key_Tab);
    // Beta is another user's: a bell at most.
    if (followAll) {
        QCOMPARE(focusedName(app.window), u"Wycisz powiadomienia"_qs);
        QVERIFY(app.item("strategyOption1")->isAncestorOf(app.window->activeFocusItem()));
    } else {
        QVERIFY(selector->hasActiveFocus());
    }
    QVERIFY(popup->property("visible").toBool());
    QTest::keyClick(app.window, Qt::Key_Up);
    QVERIFY(selector->hasActiveFocus());
    QCOMPARE(selector->property("highlightedIndex").toInt(), alfa);

    // Escape from a button closes the list, and the keys stay on the selector.
    QTest::keyClick(app.window, Qt::Key_Tab);
    QCOMPARE(focusedName(app.window), buttons.first());
    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());
    QTRY_VERIFY(selector->hasActiveFocus());
    QCOMPARE(focusedName(app.window), u"Alfa (Moja)"_qs);
    // And from the entry.
    QTest::keyClick(app.window, Qt::Key_Down);
    QTRY_VERIFY(popup->property("opened").toBool());
    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());

    QCOMPARE(state->selectedIndex(), alfa);
    QCOMPARE(selector->property("displayText").toString(), u"Alfa (Moja)"_qs);
    QVERIFY(listRequests(*server).isEmpty());
    QVERIFY(!app.find("strategyDialog")->property("visible").toBool());
}

void StreamScreenKeysTest::pagingKeysOnTheClosedSelector_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("fromTheEnd"); // the list is scrolled to its end first
    QTest::newRow("End") << int(Qt::Key_End) << false;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << false;
    QTest::newRow("Home") << int(Qt::Key_Home) << true;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << true;
}

// Home, End, Page Up and Page Down on the closed selector are the trade
// list's, as anywhere else: they neither open the selector nor choose.
void StreamScreenKeysTest::pagingKeysOnTheClosedSelector()
{
    QFETCH(int, key);
    QFETCH(bool, fromTheEnd);
    server->enqueue(TestServer::Answer::json(tradesPage(30)), "/trades");
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    AppFixture app;
    app.window->resize(800, 600);
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *list = app.item("tradeList");
    QTRY_COMPARE(list->property("count").toInt(), 30);
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    const auto contentY = [list] { return list->property("contentY").toReal(); };
    if (fromTheEnd) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(list->property("atYEnd").toBool());
    }
    const qreal before = contentY();
    QQuickItem *selector = app.item("strategySelector");
    QObject *popup = selector->property("popup").value<QObject *>();
    selector->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(selector->hasActiveFocus());
    const int selected = app.streamState()->selectedIndex();
    server->clearRequests();

    QTest::keyClick(app.window, Qt::Key(key));
    switch (key) {
    case Qt::Key_End:
        QTRY_VERIFY(list->property("atYEnd").toBool());
        break;
    case Qt::Key_Home:
        // At the list's beginning, whose origin moves as cards of other heights are laid out.
        QTRY_COMPARE(contentY(), list->property("originY").toReal());
        break;
    case Qt::Key_PageDown:
        QTRY_VERIFY(contentY() > before);
        break;
    default:
        QTRY_VERIFY(contentY() < before);
    }
    QVERIFY(holdsFor([&] { return !popup->property("visible").toBool(); }, 200));
    QCOMPARE(app.streamState()->selectedIndex(), selected);
    QCOMPARE(selector->property("displayText").toString(), u"Alfa (Moja)"_qs);
    QCOMPARE(selector->property("currentIndex").toInt(), selected);
    // No choice was made: no first page was asked for. (The end of the list
    // in view asks for the next page, as it does however it got there.)
    for (const auto &request : listRequests(*server)) {
        QVERIFY2(!request.target.contains("offset=0&"), request.target.constData());
        QVERIFY2(request.target.endsWith("strategy_id=1"), request.target.constData());
    }
}

void StreamScreenKeysTest::f5WorksWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("where");
    for (const char *where : {"card", "closed selector", "open selector", "drawer", "card menu", "app bar"})
        QTest::newRow(where) << QString::fromLatin1(where);
}

// F5 reads the strategies and the open list again wherever the keys are:
// also inside the open selector, the drawer or a card's menu, which hold the
// keys while they are open.
void StreamScreenKeysTest::f5WorksWhereverTheFocusIs()
{
    QFETCH(QString, where);
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(app.item("tradeCard0"));
    QVERIFY(QQuickTest::qWaitForPolish(app.window));
    QQuickItem *selector = app.item("strategySelector");
    if (where == u"card") {
        app.click(app.item("tradeCard0"));
        QTRY_VERIFY(app.window->activeFocusItem() && nameOf(app.window->activeFocusItem()).startsWith(u"tradeRow"));
    } else if (where == u"closed selector" || where == u"open selector") {
        QVERIFY(tabTo(app, selector));
        if (where == u"open selector") {
            QTest::keyClick(app.window, Qt::Key_Space);
            QTRY_VERIFY(selector->property("popup").value<QObject *>()->property("opened").toBool());
        }
    } else if (where == u"drawer") {
        QVERIFY(tabTo(app, app.item("menuButton")));
        QTest::keyClick(app.window, Qt::Key_Space);
        QTRY_VERIFY(app.popupOpened("drawer"));
        QTRY_VERIFY(app.item("notificationsSwitch")->hasActiveFocus());
    } else if (where == u"card menu") {
        QQuickItem *text = app.item("tradeCard0")->findChild<QQuickItem *>("positionText");
        QTest::mouseClick(app.window, Qt::RightButton, {},
                          text->mapToScene(QPointF(text->width() / 2, text->height() / 2)).toPoint());
        QTRY_VERIFY(app.find("cardMenu")->property("opened").toBool());
    } else {
        QVERIFY(tabTo(app, app.item("menuButton")));
    }
    const QString focused = nameOf(app.window->activeFocusItem());
    server->clearRequests();
    QTest::keyClick(app.window, Qt::Key_F5);
    QTRY_COMPARE(server->requests("/strategies").size(), 1);
    QTRY_VERIFY(!listRequests(*server).isEmpty());
    QCOMPARE(listRequests(*server).first().target, QByteArray("/trades?limit=10&offset=0&strategy_id=1"));
    // The key did nothing else where it was pressed.
    QCOMPARE(nameOf(app.window->activeFocusItem()), focused);
}

QTEST_MAIN(StreamScreenKeysTest)
#include "tst_stream_screen_keys.moc"

// Text from the backend, and from the user, is text on every screen: markup in
// a position, a strategy's name, an owner, a user name or a file name is shown
// as written, never drawn, and never fetches what it points at.

#include "screenshots/screenshot_loader.h"
#include "support/stream_screen_fixture.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

#define CHECK_TEXTS(step)                                                                                              \
    do {                                                                                                               \
        checkTexts(app, step);                                                                                         \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

class MarkupIsTextTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void everyScreenShowsMarkupAsText();

private:
    // Every text of the window that holds markup: shown as plain text, no
    // wider than its words. Failures name the item.
    void checkTexts(AppFixture &app, const QString &step);
    // How often the scripted server was asked for the tracking picture.
    qsizetype trackFetches() const;

    QString track;           // markup that fetches a picture from the scripted server
    QString localFile;       // markup that shows a local file
    QString wide;            // markup that takes 60,000 pixels
    QStringList shownMarkup; // what a step found, for the steps that must find something
};

void MarkupIsTextTest::checkTexts(AppFixture &app, const QString &step)
{
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
            const QString text = item->property("text").toString();
            if (text.contains(u'<')) {
                const QString where = step + u": "_s + item->objectName() + u" \""_s + text.left(80) + u'"';
                // Text.PlainText is 0.
                QVERIFY2(item->property("textFormat").toInt() == 0, qPrintable(where));
                QVERIFY2(item->implicitWidth() < 20000, qPrintable(where));
                shownMarkup << text;
            }
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(app.window->contentItem());
}

qsizetype MarkupIsTextTest::trackFetches() const
{
    return std::count_if(server->requests().cbegin(), server->requests().cend(),
                         [](const TestServer::Request &request) { return request.path().endsWith("track.png"); });
}

void MarkupIsTextTest::everyScreenShowsMarkupAsText()
{
    // The list of every strategy is one of the screens the markup goes through.
    followAllStrategies();
    track = u"<b>KUPNO</b><img src=\""_s + server->url() + u"/track.png\">"_s;
    localFile = u"<img src=\"file:///"_s + QDir::rootPath().mid(1) + u"etc/hostname\">x"_s;
    wide = u"<img width=\"60000\" height=\"10\" src=\""_s + server->url() + u"/track.png\">"_s;
    server->setStanding(png(), "/track.png");
    server->setStanding(png(), "/uploads/shot1.png");
    server->setStanding(png(), "/uploads/shot2.png");

    Json own{{"id", 1},      {"name", track.toStdString()}, {"description", wide.toStdString()},
             {"user_id", 1}, {"owner_username", "anna"},    {"is_public", 0}};
    Json other{{"id", 2},
               {"name", wide.toStdString()},
               {"user_id", 2},
               {"owner_username", localFile.toStdString()},
               {"is_public", 1}};
    server->setStanding(
        TestServer::Answer::json(QByteArray::fromStdString(Json{{"strategies", Json::array({own, other})}}.dump())),
        "/strategies");
    Json trades = Json::array();
    trades.push_back({{"id", 2},
                      {"strategy_id", 2},
                      {"screenshot", "shot2.png"},
                      {"position_info", wide.toStdString()},
                      {"timestamp", localFile.toStdString()}});
    trades.push_back({{"id", 1},
                      {"strategy_id", 1},
                      {"screenshot", "shot1.png"},
                      {"position_info", track.toStdString()},
                      {"timestamp", track.toStdString()}});
    const auto page = TestServer::Answer::json(QByteArray::fromStdString(Json{{"trades", trades}}.dump()));
    server->setStanding(page, "/trades");
    server->setStanding(page, allStrategiesFirstPage);

    AppFixture app;
    // Narrow, so that labels are cut and their tooltips show.
    app.window->resize(360, 640);
    const QString user = u"<i>anna</i>"_s + track;
    QVERIFY(app.showStreamScreenLoggedIn(user, u"tajne"_s));

    // The cards.
    QTRY_VERIFY(AppFixture::shown(app.item(u"tradeCard1"_s)));
    QCOMPARE(app.cardText(0, "positionText"), wide);
    QCOMPARE(app.cardText(1, "timestampText"), track);
    shownMarkup.clear();
    CHECK_TEXTS(u"cards"_s);
    QVERIFY(shownMarkup.contains(track));
    QVERIFY(shownMarkup.contains(localFile));

    // The drawer's header.
    app.click(app.item(u"menuButton"_s));
    QTRY_VERIFY(AppFixture::shown(app.item(u"drawerUsername"_s)));
    QCOMPARE(app.item(u"drawerUsername"_s)->property("text").toString(), user);
    CHECK_TEXTS(u"drawer"_s);
    QMetaObject::invokeMethod(app.find(u"drawer"_s), "close");
    QTRY_VERIFY(!AppFixture::shown(app.item(u"drawerUsername"_s)));
    QVERIFY(app.waitForNavigation());

    // The selector, its entries, and the tooltip of a cut label.
    QQuickItem *selected = app.item(u"selectedEntry"_s);
    QTRY_VERIFY(AppFixture::shown(selected));
    QQuickItem *label = selected->findChild<QQuickItem *>(u"entryLabel"_s);
    QCOMPARE(label->property("text").toString(), track + u" (Moja)"_s);
    QTRY_VERIFY(label->property("truncated").toBool());
    QTest::mouseMove(app.window, label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint());
    // The label and its tooltip.
    const auto tooltipShown = [&] {
        shownMarkup.clear();
        checkTexts(app, u"tooltip"_s);
        return shownMarkup.count(track + u" (Moja)"_s) >= 2;
    };
    QTRY_VERIFY(tooltipShown() || QTest::currentTestFailed());
    if (QTest::currentTestFailed())
        return;
    QTest::mouseMove(app.window, QPoint(app.window->width() - 5, app.window->height() - 5));
    QQuickItem *selector = app.item(u"strategySelector"_s);
    app.click(selector, {selector->width() / 4, selector->height() / 2});
    QTRY_VERIFY(AppFixture::shown(app.item(u"strategyOption1"_s)));
    shownMarkup.clear();
    CHECK_TEXTS(u"selector"_s);
    QVERIFY(shownMarkup.contains(wide + u" ("_s + localFile + u')'));
    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_VERIFY(!AppFixture::shown(app.item(u"strategyOption1"_s)));

    // The delete dialog's title and question.
    QVERIFY(app.pressEntryButton(0, "deleteButton"));
    shownMarkup.clear();
    CHECK_TEXTS(u"dialog"_s);
    QVERIFY(std::any_of(shownMarkup.cbegin(), shownMarkup.cend(), [&](const QString &t) { return t.contains(track); }));
    app.click(app.item(u"dialogCancel"_s));
    QTRY_VERIFY(!app.popupOpened("strategyDialog"));

    // The list of every strategy: each card names its strategy.
    app.streamState()->selectAllStrategies();
    QTRY_VERIFY(app.streamState()->tradeModel()->showsAllStrategies());
    QTRY_VERIFY(AppFixture::shown(app.item(u"tradeCard0"_s)->findChild<QQuickItem *>(u"strategyLabelText"_s)));
    shownMarkup.clear();
    CHECK_TEXTS(u"combined cards"_s);
    QVERIFY(shownMarkup.contains(wide + u" ("_s + localFile + u')'));

    // The viewer's caption, and a message bar with a file name the user chose.
    QQuickItem *card = app.item(u"tradeCard0"_s);
    auto *shot = card->findChild<QQuickItem *>(u"screenshot"_s);
    QTRY_COMPARE(shot->property("status").toInt(), 1);
    // The cards settle as their pictures arrive; a click aimed before lands elsewhere.
    for (int tries = 0; tries < 40; ++tries) {
        const QPointF place = card->mapToScene({0, 0});
        if (holdsFor([&] { return card->mapToScene({0, 0}) == place; }, 300))
            break;
    }
    app.click(card->findChild<QQuickItem *>(u"screenshotButton"_s));
    QTRY_COMPARE(app.currentPage()->objectName(), u"imageViewScreen"_s);
    QVERIFY(app.waitForNavigation());
    auto *loader = app.currentPage()->findChild<ScreenshotLoader *>(u"screenshotLoader"_s);
    QTRY_COMPARE(loader->status(), ScreenshotLoader::Status::Ready);
    QTRY_VERIFY(AppFixture::shown(app.currentPage()->findChild<QQuickItem *>(u"captionStrategy"_s)));
    shownMarkup.clear();
    CHECK_TEXTS(u"viewer"_s);
    QVERIFY(shownMarkup.contains(wide));
    QVERIFY(shownMarkup.contains(localFile));
#ifndef Q_OS_WIN
    // Windows' file names cannot hold < > or ", so there the saved name carries no markup to show.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = u"<b>zrzut<br><img width=\"60000\" src=\"track.png\">.png"_s;
    loader->saveTo(QUrl::fromLocalFile(folder.filePath(fileName)));
    QObject *bar = app.currentPage()->findChild<QObject *>(u"imageViewMessageBar"_s);
    QTRY_COMPARE(bar->property("text").toString(), u"Zapisano: "_s + fileName);
    shownMarkup.clear();
    CHECK_TEXTS(u"message bar"_s);
    QVERIFY(shownMarkup.contains(u"Zapisano: "_s + fileName));
#endif

    // Nothing the markup points at was ever asked for.
    QVERIFY(holdsFor([&] { return trackFetches() == 0; }, 300));
}

QTEST_MAIN(MarkupIsTextTest)

#include "tst_markup_is_text.moc"

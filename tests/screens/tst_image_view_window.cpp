// The viewer over the list through the real window: keys and edge buttons,
// the caption, pictures decoded ahead, back to the card, saving and copying.

#include "screenshots/image_viewport.h"
#include "screenshots/screenshot_loader.h"
#include "support/stream_screen_fixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int x = 0; x < size.width(); x += 40)
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, qRgb(255, 220, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class ImageViewWindowTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void stepsWithKeysAndButtons();
    void aDoubleClickOpensOneViewer();
    void captionNamesTheStrategyInTheCombinedList();
    void aDeletedTradeIsNotLeftOnShow_data();
    void aDeletedTradeIsNotLeftOnShow();
    void saveWritesTheBytesServed_data();
    void saveWritesTheBytesServed();
    void theWindowHasTheKeyboardBackAfterTheSaveDialog();
    void copyPutsTheWholePictureOnTheClipboard_data();
    void copyPutsTheWholePictureOnTheClipboard();

private:
    // The stream screen with these trades (logged in unless it shows already),
    // and the viewer opened on the card at row: clicked, or focused and opened with Return.
    QQuickItem *openViewer(AppFixture &app, int row, bool byKeyboard = false);
    QString barText(AppFixture &app) const
    {
        QObject *bar = app.currentPage()->findChild<QObject *>(QStringLiteral("imageViewMessageBar"));
        return bar && bar->property("showing").toBool() && bar->property("active").toBool()
                   ? bar->property("text").toString()
                   : QString();
    }
};

QQuickItem *ImageViewWindowTest::openViewer(AppFixture &app, int row, bool byKeyboard)
{
    const bool onTheList = app.currentPage() && app.currentPage()->objectName() == QLatin1String("streamScreen");
    if (!onTheList && !app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")))
        return nullptr;
    auto *list = app.item(QStringLiteral("tradeList"));
    if (!QTest::qWaitFor([&] { return AppFixture::shown(list); }))
        return nullptr;
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* ListView.Beginning */));
    QQuickItem *card = nullptr;
    if (!QTest::qWaitFor([&] { return (card = app.item(QStringLiteral("tradeCard%1").arg(row))) != nullptr; }))
        return nullptr;
    // Until its screenshot is there, the card has nothing to click.
    auto *shot = card->findChild<QQuickItem *>(QStringLiteral("screenshot"));
    if (!QTest::qWaitFor([&] { return shot->property("status").toInt() == 1; }, 30000))
        return nullptr;
    // The cards around it grow as their screenshots arrive: a click aimed
    // before they settle lands on a neighbour.
    for (int tries = 0; tries < 40; ++tries) {
        // Brought into view again as they grow: the last cards cannot sit at the top.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* ListView.Contain */));
        const QPointF place = card->mapToScene({0, 0});
        if (holdsFor([&] { return card->mapToScene({0, 0}) == place; }, 300))
            break;
    }
    if (byKeyboard) {
        card->parentItem()->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window, Qt::Key_Return);
    } else {
        app.click(card->findChild<QQuickItem *>(QStringLiteral("screenshotButton")));
    }
    if (!QTest::qWaitFor([&] { return app.currentPage()->objectName() == QLatin1String("imageViewScreen"); }, 30000) ||
        !app.waitForNavigation())
        return nullptr;
    return app.currentPage();
}

void ImageViewWindowTest::stepsWithKeysAndButtons()
{
    server->enqueue(TestServer::Answer::json(tradesWithScreenshots(10)), "/trades");
    server->setStanding(TestServer::Answer::json(R"({"trades":[]})"), "/trades");
    for (int id = 1; id <= 10; ++id)
        server->setStanding(png({400 + 10 * id, 300}), QByteArray("/uploads/shot") + QByteArray::number(id) + ".png");
    AppFixture app;
    QQuickItem *viewer = openViewer(app, 0);
    QVERIFY(viewer);
    auto *loader = viewer->findChild<ScreenshotLoader *>(QStringLiteral("screenshotLoader"));
    auto *nextLoader = viewer->findChild<ScreenshotLoader *>(QStringLiteral("nextLoader"));
    auto *viewport = viewer->findChild<ImageViewport *>(QStringLiteral("imageViewport"));
    auto *caption = viewer->findChild<QQuickItem *>(QStringLiteral("captionPosition"));
    auto *next = viewer->findChild<QQuickItem *>(QStringLiteral("nextShotButton"));
    auto *previous = viewer->findChild<QQuickItem *>(QStringLiteral("previousShotButton"));
    QVERIFY(loader && nextLoader && viewport && caption && next && previous);
    QTRY_COMPARE(loader->status(), ScreenshotLoader::Status::Ready);
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #1"));
    QCOMPARE(viewer->findChild<QQuickItem *>(QStringLiteral("captionTime"))->property("text").toString(),
             QStringLiteral("2026-12-15 14:32:05"));
    QCOMPARE(viewer->findChild<QQuickItem *>(QStringLiteral("imageViewTitle"))->property("text").toString(),
             QStringLiteral("ScreenShot"));
    // The screen reader's names are the tooltips.
    const QStringList names = announcedNames(app.window);
    for (const char *name : {"Następny zrzut", "Poprzedni zrzut", "Zapisz obraz", "Kopiuj obraz"})
        QVERIFY2(names.contains(QString::fromUtf8(name)), name);
    QVERIFY(!previous->isEnabled());

    // The next picture was decoded ahead: a step shows it at once, before
    // the event loop runs again.
    QTRY_COMPARE(nextLoader->status(), ScreenshotLoader::Status::Ready);
    const int fetched = int(server->requests("/uploads/shot2.png").size());
    viewport->zoomIn();
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Free);
    QTest::keyClick(app.window, Qt::Key_Right);
    QCOMPARE(loader->status(), ScreenshotLoader::Status::Ready);
    QCOMPARE(loader->imageSize(), QSizeF(420, 300));
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #2"));
    QCOMPARE(server->requests("/uploads/shot2.png").size(), fetched);
    // Each picture opens contained.
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Contained);

    QTest::keyClick(app.window, Qt::Key_PageDown);
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #3"));
    QTest::keyClick(app.window, Qt::Key_PageUp);
    QTest::keyClick(app.window, Qt::Key_Left);
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #1"));
    app.click(next);
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #2"));
    QTRY_VERIFY(previous->isEnabled());
    app.click(previous);
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #1"));

    // "+", "-" and "0": one step of the keyboard's zoom, and back to contained.
    QTRY_COMPARE(loader->status(), ScreenshotLoader::Status::Ready);
    const qreal contained = viewport->scale();
    QTest::keyClick(app.window, Qt::Key_Plus);
    QCOMPARE(viewport->scale(), contained * ImageViewport::keyZoomStep);
    QTest::keyClick(app.window, Qt::Key_Minus);
    QTest::keyClick(app.window, Qt::Key_Minus);
    QVERIFY(qAbs(viewport->scale() - contained / ImageViewport::keyZoomStep) < 1e-9);
    QTest::keyClick(app.window, Qt::Key_0);
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Contained);

    // To the last card, past the ones on screen, then the end of the data.
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(app.window, Qt::Key_Right);
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #10"));
    QTest::keyClick(app.window, Qt::Key_Right);
    QTRY_COMPARE(barText(app), QStringLiteral("To już ostatni zrzut."));
    QVERIFY(!next->isEnabled());
    QCOMPARE(caption->property("text").toString(), QStringLiteral("KUPNO #10"));

    // Backspace closes, on the last picture's card.
    QTest::keyClick(app.window, Qt::Key_Backspace);
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
    QVERIFY(app.waitForNavigation());
    auto *list = app.item(QStringLiteral("tradeList"));
    // The last card cannot rise to the top of the view: it shows at the bottom, whole.
    const auto rowAt = [&](qreal y) {
        int row = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, list->property("contentY").toReal() + y));
        return row;
    };
    QTRY_COMPARE(rowAt(list->height() - 1), 9);
    QVERIFY(rowAt(1) < 9);
}

// Clicks that come faster than the page change (a double click, or a click
// that the system delivers twice) open one viewer, which one Back closes.
void ImageViewWindowTest::aDoubleClickOpensOneViewer()
{
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    server->setStanding(png(), "/uploads/shot1.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QQuickItem *card = nullptr;
    QTRY_VERIFY((card = app.item(QStringLiteral("tradeCard0"))) != nullptr);
    auto *shot = card->findChild<QQuickItem *>(QStringLiteral("screenshot"));
    QTRY_COMPARE_WITH_TIMEOUT(shot->property("status").toInt(), 1, 30000);
    auto *button = card->findChild<QQuickItem *>(QStringLiteral("screenshotButton"));
    app.click(button);
    app.click(button);
    app.doubleClick(button);
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("imageViewScreen"));
    QVERIFY(app.waitForNavigation());
    QCOMPARE(app.find(QStringLiteral("navigator"))->property("depth").toInt(), 2);
    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
}

void ImageViewWindowTest::captionNamesTheStrategyInTheCombinedList()
{
    followAllStrategies();
    const TestServer::Answer trades = TestServer::Answer::json(
        R"({"trades":[{"id":2,"strategy_id":2,"screenshot":"shot2.png","position_info":"B","timestamp":null},)"
        R"({"id":1,"strategy_id":1,"screenshot":"shot1.png","position_info":"A","timestamp":null}]})");
    server->setStanding(trades, "/trades");
    server->setStanding(trades, allStrategiesFirstPage);
    server->setStanding(png(), "/uploads/shot1.png");
    server->setStanding(png(), "/uploads/shot2.png");
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("anna"), QStringLiteral("tajne")));
    QTRY_VERIFY(app.item(QStringLiteral("tradeCard1")));

    // A strategy's own list names no strategy.
    QQuickItem *viewer = openViewer(app, 0);
    QVERIFY(viewer);
    auto *strategy = viewer->findChild<QQuickItem *>(QStringLiteral("captionStrategy"));
    QVERIFY(!AppFixture::shown(strategy));
    QTest::keyClick(app.window, Qt::Key_Escape);
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
    QVERIFY(app.waitForNavigation());

    app.streamState()->selectAllStrategies();
    QTRY_VERIFY(app.streamState()->tradeModel()->showsAllStrategies());
    QTRY_COMPARE(app.streamState()->tradeModel()->data(app.streamState()->tradeModel()->index(0),
                                                       TradeListModel::StrategyLabelRole),
                 QVariant(QStringLiteral("Beta (bartek)")));
    viewer = openViewer(app, 0);
    QVERIFY(viewer);
    strategy = viewer->findChild<QQuickItem *>(QStringLiteral("captionStrategy"));
    QTRY_VERIFY(AppFixture::shown(strategy));
    QCOMPARE(strategy->property("text").toString(), QStringLiteral("Beta (bartek)"));
    QTest::keyClick(app.window, Qt::Key_Right);
    QCOMPARE(strategy->property("text").toString(), QStringLiteral("Alfa (Moja)"));
    QCOMPARE(viewer->findChild<QQuickItem *>(QStringLiteral("captionPosition"))->property("text").toString(),
             QStringLiteral("A"));
}

void ImageViewWindowTest::aDeletedTradeIsNotLeftOnShow_data()
{
    QTest::addColumn<int>("row");          // the viewer opens on it
    QTest::addColumn<QList<int>>("after"); // the ids the reload after "delete_trade" brings
    QTest::addColumn<QString>("shown");    // the caption then; empty: back on the list
    QTest::addColumn<bool>("told");        // "Ta transakcja została usunięta."

    QTest::newRow("the next picture takes its place") << 0 << QList<int>{2, 3} << u"KUPNO #2"_qs << true;
    QTest::newRow("one in the middle") << 1 << QList<int>{1, 3} << u"KUPNO #3"_qs << true;
    QTest::newRow("none after it: back to the list") << 2 << QList<int>{1, 2} << QString() << true;
    QTest::newRow("another trade deleted") << 0 << QList<int>{1, 3} << u"KUPNO #1"_qs << false;
}

// A trade deleted while its picture is open is not left there as if it were
// still in the list: the viewer says so and shows the next picture, or goes
// back to the list, which says it there.
void ImageViewWindowTest::aDeletedTradeIsNotLeftOnShow()
{
    QFETCH(int, row);
    QFETCH(QList<int>, after);
#ifdef Q_OS_WIN
    // Under Wine the list lays the last of three cards out below the window, where no click reaches it.
    if (row == 2)
        QSKIP("The last card cannot be clicked under Wine.");
#endif
    QFETCH(QString, shown);
    QFETCH(bool, told);
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(3)), "/trades");
    server->setStanding(png({400, 300}));
    AppFixture app;
    QQuickItem *viewer = openViewer(app, row);
    QVERIFY(viewer);
    auto *caption = viewer->findChild<QQuickItem *>(QStringLiteral("captionPosition"));
    QTRY_COMPARE(caption->property("text").toString(), u"KUPNO #"_qs + QString::number(row + 1));
    QTRY_VERIFY(app.api.liveFeed()->isOpen());

    Json page = Json::parse(tradesWithScreenshots(3).toStdString());
    Json kept = Json::array();
    for (const Json &trade : page["trades"]) {
        if (after.contains(int(trade["id"].get<int>())))
            kept.push_back(trade);
    }
    page["trades"] = kept;
    server->setStanding(TestServer::Answer::json(QByteArray::fromStdString(page.dump())), "/trades");
    server->sendText(QStringLiteral(R"({"message":"delete_trade"})"));
    auto *trades = qobject_cast<TradeListModel *>(viewer->property("trades").value<QObject *>());
    QVERIFY(trades);
    QTRY_COMPARE(trades->count(), 2);

    const QString deleted = u"Ta transakcja została usunięta."_qs;
    if (shown.isEmpty()) {
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
        QVERIFY(app.waitForNavigation());
        QTRY_VERIFY(AppFixture::shown(app.item("messageBar")));
        QCOMPARE(app.item("messageBarText")->property("text").toString(), deleted);
        return;
    }
    QTRY_COMPARE(caption->property("text").toString(), shown);
    if (told)
        QTRY_COMPARE(barText(app), deleted);
    else
        QVERIFY(holdsFor([&] { return barText(app).isEmpty(); }, 300));
    QCOMPARE(app.currentPage(), viewer);
    // What it shows now is the list's: the steps go on from there.
    const auto *state = viewer->findChild<QObject *>(QStringLiteral("imageViewState"));
    QVERIFY(state);
    QCOMPARE(state->property("row").toInt(), after.indexOf(shown.mid(7).toInt()));
}

void ImageViewWindowTest::saveWritesTheBytesServed_data()
{
    QTest::addColumn<QByteArray>("screenshot"); // the last part of the picture's URL, as sent
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("timestamp"); // JSON
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("target");  // "new", "existing", "read-only folder", "no folder"
    QTest::addColumn<bool>("replace");    // the answer to the question, where one is asked
    QTest::addColumn<QString>("outcome"); // the message bar's text; {folder} stands for the folder

    const QByteArray png = "PNG";
    const QByteArray time = R"("2026-12-15T14:32:05")";
    const QString named = u"Alfa 2026-12-15 14-32-05.png"_s;
    const QString saved = u"Zapisano: picture.png"_s;
    // The name is the trade's, whatever the URL's last part holds: a
    // direction mark that shows "xath.png", a line end, a device name, a
    // stream, folders to climb out of.
    QTest::newRow("PNG") << QByteArray("chart.png") << png << "image/png" << time << named << "new" << false << saved;
    QTest::newRow("JPEG under a PNG's name") << QByteArray("chart.png") << QByteArray("JPEG") << "image/jpeg" << time
                                             << u"Alfa 2026-12-15 14-32-05.jpg"_s << "new" << false << saved;
    QTest::newRow("no time") << QByteArray("chart.png") << png << "image/png" << QByteArray("null") << u"Alfa.png"_s
                             << "new" << false << saved;
    QTest::newRow("a direction mark in the URL")
        << QByteArray("x%E2%80%AEgnp.hta") << png << "image/png" << time << named << "new" << false << saved;
    QTest::newRow("a line end in the URL")
        << QByteArray("a%0Ab.png") << png << "image/png" << time << named << "new" << false << saved;
    QTest::newRow("a device name in the URL")
        << QByteArray("NUL.png") << png << "image/png" << time << named << "new" << false << saved;
    QTest::newRow("a stream in the URL") << QByteArray("x.png:stream") << png << "image/png" << time << named << "new"
                                         << false << saved;
    QTest::newRow("folders to climb in the URL")
        << QByteArray("..%5C..%5Cevil.png") << png << "image/png" << time << named << "new" << false << saved;
    // A file that is there already stays until the user agrees.
    QTest::newRow("replacing, agreed") << QByteArray("chart.png") << png << "image/png" << time << named << "existing"
                                       << true << saved;
    QTest::newRow("replacing, refused") << QByteArray("chart.png") << png << "image/png" << time << named << "existing"
                                        << false << QString();
    // Failures say why, in Polish, with the folder.
    QTest::newRow("a folder that refuses") << QByteArray("chart.png") << png << "image/png" << time << named
                                           << "read-only folder" << false << u"Brak uprawnień do zapisu w {folder}"_s;
    QTest::newRow("a folder that is not there")
        << QByteArray("chart.png") << png << "image/png" << time << named << "no folder" << false
        << u"Nie udało się zapisać obrazu: folder {folder} nie istnieje."_s;
}

void ImageViewWindowTest::saveWritesTheBytesServed()
{
    QFETCH(QByteArray, screenshot);
    QFETCH(QByteArray, format);
    QFETCH(QString, contentType);
    QFETCH(QByteArray, timestamp);
    QFETCH(QString, proposed);
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QFETCH(QString, outcome);
#ifdef Q_OS_WIN
    // Under Wine the message of a replaced file never showed; a real Windows has yet to show whether it does.
    if (target == u"existing" && replace)
        QSKIP("Replacing an existing file is not shown under Wine.");
#endif
    server->setStanding(TestServer::Answer::json(R"({"trades":[{"id":1,"screenshot":")" + screenshot +
                                                 R"(","position_info":"KUPNO","timestamp":)" + timestamp + "}]}"),
                        "/trades");
    TestServer::Answer picture;
    picture.contentType = contentType.toUtf8();
    picture.body = encoded({640, 360}, format.constData());
    server->setStanding(picture, "/uploads/" + QUrl::fromPercentEncoding(screenshot).toUtf8());
    server->setStanding(picture, "/uploads/" + screenshot);

    AppFixture app;
    QQuickItem *viewer = openViewer(app, 0);
    QVERIFY(viewer);
    auto *loader = viewer->findChild<ScreenshotLoader *>(QStringLiteral("screenshotLoader"));
    QTRY_COMPARE(loader->status(), ScreenshotLoader::Status::Ready);

    // Ctrl+S offers the trade's name, in the user's pictures; the dialog
    // leaves the question of replacing to the client.
    QTest::keyClick(app.window, Qt::Key_S, Qt::ControlModifier);
    QObject *dialog = app.find(QStringLiteral("saveDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    const QUrl offered = dialog->property("selectedFile").toUrl();
    QCOMPARE(offered.fileName(), proposed);
    QCOMPARE(QFileInfo(offered.toLocalFile()).absolutePath(),
             QFileInfo(ScreenshotLoader::saveFolder().toLocalFile()).absoluteFilePath());
    constexpr int dontConfirmOverwrite = 0x4; // QFileDialogOptions::DontConfirmOverwrite
    QVERIFY(dialog->property("options").toInt() & dontConfirmOverwrite);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QString folder = root.path();
    if (target == u"read-only folder") {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QFile probe(QDir(folder).filePath(u"probe"_s));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("Permissions do not hold for this user (root): no folder refuses it.");
        }
    } else if (target == u"no folder") {
        folder = root.filePath(u"gone"_s);
    }
    const QString file = QDir(folder).filePath(u"picture.png"_s);
    if (target == u"existing") {
        QFile before(file);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("notes the user keeps");
    }
    // The user's choice, as the dialog takes one in: chosen, then accepted.
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(file));
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));

    if (target == u"existing") {
        QTRY_VERIFY(app.popupOpened("replaceDialog"));
        auto *question = app.item(QStringLiteral("replaceDialogText"));
        QVERIFY(question);
        QCOMPARE(question->property("text").toString(), u"Plik „picture.png” już istnieje w "_s +
                                                            QDir::toNativeSeparators(folder) +
                                                            u". Czy chcesz go zastąpić?"_s);
        // Nothing is written while the question stands.
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("notes the user keeps"));
        app.click(app.item(replace ? QStringLiteral("replaceDialogAccept") : QStringLiteral("replaceDialogCancel")));
        QTRY_VERIFY(!app.popupOpened("replaceDialog"));
    }
    if (outcome.isEmpty()) {
        QVERIFY(holdsFor([&] { return barText(app).isEmpty(); }, 200));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("notes the user keeps"));
        return;
    }
    QTRY_COMPARE(barText(app), QString(outcome).replace(u"{folder}"_s, QDir::toNativeSeparators(folder)));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (target == u"read-only folder" || target == u"no folder") {
        QVERIFY(!QFile::exists(file));
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList());
        return;
    }
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), picture.body);
    // Nothing is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"picture.png"_s});
}

void ImageViewWindowTest::theWindowHasTheKeyboardBackAfterTheSaveDialog()
{
    server->setStanding(
        TestServer::Answer::json(
            R"({"trades":[{"id":1,"screenshot":"chart.png","position_info":"KUPNO","timestamp":null}]})"),
        "/trades");
    TestServer::Answer picture;
    picture.contentType = "image/png";
    picture.body = encoded({640, 360}, "PNG");
    server->setStanding(picture, "/uploads/chart.png");

    AppFixture app;
    QQuickItem *viewer = openViewer(app, 0);
    QVERIFY(viewer);
    auto *loader = viewer->findChild<ScreenshotLoader *>(QStringLiteral("screenshotLoader"));
    QTRY_COMPARE(loader->status(), ScreenshotLoader::Status::Ready);
    QObject *dialog = app.find(QStringLiteral("saveDialog"));
    QVERIFY(dialog);
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(app.window, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(dialog->property("visible").toBool());
        // A native dialog is a window of its own, which takes the activation.
        QWindow native;
        native.resize(300, 200);
        native.show();
        native.requestActivate();
        QTRY_VERIFY(native.isActive());
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        // Still there, as a native dialog may be while it goes: the window is active again all the same.
        QTRY_VERIFY(app.window->isActive());
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }
}

void ImageViewWindowTest::copyPutsTheWholePictureOnTheClipboard_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("opened by a click") << false;
    // The card keeps the focus underneath, and its own Ctrl+C copies its text:
    // over the viewer the key is the viewer's.
    QTest::newRow("opened from the focused card") << true;
}

void ImageViewWindowTest::copyPutsTheWholePictureOnTheClipboard()
{
    QFETCH(bool, byKeyboard);
    server->setStanding(TestServer::Answer::json(tradesWithScreenshots(1)), "/trades");
    // Larger than any screen, so the viewer shows a scaled-down version.
    server->setStanding(png({5000, 1200}), "/uploads/shot1.png");
    AppFixture app;
    QQuickItem *viewer = openViewer(app, 0, byKeyboard);
    QVERIFY(viewer);
    auto *loader = viewer->findChild<ScreenshotLoader *>(QStringLiteral("screenshotLoader"));
    QTRY_COMPARE(loader->status(), ScreenshotLoader::Status::Ready);
    QVERIFY(loader->previewScale() < 1);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(app.window, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(barText(app), QStringLiteral("Skopiowano obraz."));
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(5000, 1200));
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
}

QTEST_MAIN(ImageViewWindowTest)
#include "tst_image_view_window.moc"

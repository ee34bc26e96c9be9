/*
 * Opens the screenshot viewer in the real application window and checks what it shows, how input
 * moves the image and how much of a large image is decoded. A small HTTP server on the test's own
 * thread delivers the images, so it answers only while a test waits and lets events run. init()
 * builds server, API, engine and window afresh, and openViewer() pushes the page. The slots then
 * find items by object name and compare their geometry with the numbers of ImageViewport and
 * ScreenshotLoader. The decoding slots skip the window's page and call the screenshots functions
 * on bytes made here.
 */
#include "app_engine.h"
#include "backend/api_service.h"
#include "screenshots/image_viewport.h"
#include "screenshots/screenshot_decode.h"
#include "screenshots/screenshot_loader.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>

namespace {

// Answers GET requests from a fixed table, one request per connection. While
// `hold` is set, answers wait until release(), so a test can look at the page
// before the image arrives.
class TinyImageServer : public QObject
{
public:
    // status is the code with its reason, such as "200 OK", and goes into the status line as it
    // stands.
    struct Answer
    {
        QByteArray status;
        QByteArray contentType;
        QByteArray body;
    };

    TinyImageServer()
    {
        // Without a port given the system picks a free one, so runs side by side do not collide;
        // url() reads it back.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        // Takes every connection that is pending, since several may have come in by the time the
        // signal is handled.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // The target may carry a query, which reaches requests() unchanged but plays no part in
    // finding the answer.
    QString url(const QString &target) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(target);
    }

    // The path is given without a query. A second call for the same path replaces the answer, even
    // while a viewer is open.
    void setAnswer(const QByteArray &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        // The list is emptied before the first answer goes out. A socket whose client has hung up
        // has been deleted meanwhile, its QPointer is null, and it is skipped.
        for (const auto &[socket, path] : std::exchange(m_held, {}))
            if (socket)
                answer(socket, path);
    }
    // Each request's head as it came in: request line and header lines.
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket)
    {
        // The socket deletes itself after disconnecting, whether the server or the client closed
        // the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray &buffer = m_buffers[socket];
            // A request's head may arrive in pieces, so they are gathered per socket until the
            // blank line that ends it.
            buffer += socket->readAll();
            const auto end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            // buffer refers to this very entry. The head has been copied out above, and buffer
            // must not be touched after this.
            m_buffers.remove(socket);
            m_requests.append(head);
            // "GET /shots/wide.png?v=1 HTTP/1.1" splits into three parts, and the second is the
            // target. value(1) yields an empty target for a malformed line, which then gets a 404.
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray target = requestLine.value(1);
            if (m_holding)
                m_held.append({QPointer<QTcpSocket>(socket), target});
            else
                answer(socket, target);
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &target)
    {
        // "/shots/wide.png?v=1" is looked up as "/shots/wide.png"; a path not in the table gets a
        // 404 with a plain text body.
        const Answer found =
            m_answers.value(target.split('?').first(), {"404 Not Found", "text/plain", QByteArrayLiteral("not here")});
        socket->write("HTTP/1.1 " + found.status + "\r\nContent-Type: " + found.contentType + "\r\nContent-Length: " +
                      QByteArray::number(found.body.size()) + "\r\nConnection: close\r\n\r\n" + found.body);
        // Closes only after the bytes written above have been sent, so large images arrive whole.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Requests that came in during hold(), in order. QPointer, because a client may give up before
    // release().
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
    QList<QByteArray> m_requests;
    bool m_holding = false;
};

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QPainter painter(&image);
    // Stripes 50 pixels wide at every 100, so the picture is not one flat colour.
    for (int x = 0; x < size.width(); x += 100)
        painter.fillRect(x, 0, 50, size.height(), Qt::yellow);
    // Painting has to be finished before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The checksum that ends each PNG chunk, computed bit by bit without a table.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // char may be signed: without the cast a byte from 0x80 up would be sign-extended and flip
        // the upper bits too.
        crc ^= quint8(byte);
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that is all header: it claims its size, but holds no pixels. Whoever
// believes the size and allocates first has lost already.
QByteArray pngHeaderOnly(QSize size)
{
    // Type and data are gathered in one array because a chunk's checksum covers both, but not the
    // length in front of them.
    QByteArray chunk = "IHDR";
    const auto big = [&](quint32 value) {
        // PNG stores numbers with the highest byte first: 100000 becomes 00 01 86 a0.
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((value >> shift) & 0xff));
    };
    big(quint32(size.width()));
    big(quint32(size.height()));
    // The length is passed because the bytes contain zeros, at which a plain string would end.
    chunk.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone: 4 bytes of width, 4 of height and the 5 above make 13.
    png.append("\x00\x00\x00\x0d", 4);
    png.append(chunk);
    // The checksum is correct, so the header is a valid one and its size is what a reader has to
    // deal with.
    const quint32 crc = crc32(chunk);
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(char((crc >> shift) & 0xff));
    return png;
}

// Finds a descendant at any depth by its object name. A null root or an unknown name gives null,
// which the callers check before they use it.
template <typename T = QQuickItem>
T *child(QObject *root, const char *name)
{
    return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
}

// isVisible() takes hidden ancestors into account, while the opacity is the item's own. A missing
// item counts as not shown.
bool shows(QQuickItem *item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// In scene coordinates, which are also those of the mouse events sent to the window.
QPointF centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

} // namespace

// init() and cleanup() run around every slot and every data row, so request counts start at zero
// and no page is left over from the row before.
class ImageViewScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsSpinnerThenTheImage();
    void inputReachesTheViewport();
    void pinchZoomsFreely();
    void failedImageShowsTheErrorIcon_data();
    void failedImageShowsTheErrorIcon();
    void reopeningTriesAgain();
    void bigScreenshotShowsAWindowSizedVersionFirst();
    void oversizedScreenshotShowsTheErrorIcon_data();
    void oversizedScreenshotShowsTheErrorIcon();
    void decodesUpToTheLargestSide_data();
    void decodesUpToTheLargestSide();
    void decodesAPartAsTheWholeImageHasIt_data();
    void decodesAPartAsTheWholeImageHasIt();
    void screenshotBeyondTheBudgetDecodesOnlyWhatTheViewShows();

private:
    // Pushes the viewer as the trade stream screen does and waits until it is on top.
    QQuickItem *openViewer(const QString &imageUrl);
    QQuickItem *currentPage() const { return m_window->property("currentPage").value<QQuickItem *>(); }
    // True while a page is on the move. Clicks and keys wait for it to end, as items are not in
    // their final place before.
    bool navigatorBusy() const { return m_window->property("navigating").toBool(); }

    std::unique_ptr<ApiService> m_api;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QQmlComponent> m_viewerComponent;
    // Belongs to the engine, so it is valid only as long as m_engine is.
    QQuickWindow *m_window = nullptr;
    // The page shown before the viewer. Comparing with it proves that closing leads back to the
    // same object and not to a fresh copy.
    QPointer<QQuickItem> m_pageBelow;
    std::unique_ptr<TinyImageServer> m_server;
};

void ImageViewScreenTest::init()
{
    m_server = std::make_unique<TinyImageServer>();
    // Six times as wide as high, so the width limits the scale when the whole image is shown.
    m_server->setAnswer("/shots/wide.png", {"200 OK", "image/png", pngOf({3000, 500})});
    // Labelled as a PNG but not decodable, while the next entry is already wrong by its content
    // type.
    m_server->setAnswer("/shots/garbage.png", {"200 OK", "image/png", QByteArrayLiteral("\x89PNG but not really")});
    m_server->setAnswer("/shots/page.html", {"200 OK", "text/html", QByteArrayLiteral("<html>no image</html>")});

    // The API object exists before the window that is given it and, by the order in cleanup(),
    // outlives it.
    m_api = std::make_unique<ApiService>();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_window = varn::loadAppWindow(*m_engine, *m_api);
    QCOMPARE(m_engine->rootObjects().size(), 1);
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_pageBelow = currentPage();
    QVERIFY(m_pageBelow);

    // Named the way a screen of the module names it, from beside the module's files.
    m_viewerComponent = std::make_unique<QQmlComponent>(m_engine.get());
    m_viewerComponent->setData("import Varn\nImageViewScreen {}\n", QUrl(QStringLiteral("qrc:/Varn/Opener.qml")));
    QVERIFY2(m_viewerComponent->isReady(), qPrintable(m_viewerComponent->errorString()));
}

// Takes things down in reverse: the component before its engine, the engine with its window before
// the API the window uses, and the server last.
void ImageViewScreenTest::cleanup()
{
    m_viewerComponent.reset();
    m_engine.reset();
    m_window = nullptr;
    m_api.reset();
    m_server.reset();
}

// Returns null if the call fails or the viewer is not on top afterwards, so callers verify the
// result. The transition may still be running then; slots that send input wait for navigatorBusy()
// to end.
QQuickItem *ImageViewScreenTest::openViewer(const QString &imageUrl)
{
    QVariant pushed;
    const QVariantMap properties{{QStringLiteral("imageUrl"), imageUrl}};
    // A function written in QML takes its arguments and gives its result as QVariant, so the call
    // has to name exactly these types.
    const bool called = QMetaObject::invokeMethod(
        m_window, "push", Q_RETURN_ARG(QVariant, pushed),
        Q_ARG(QVariant, QVariant::fromValue<QObject *>(m_viewerComponent.get())), Q_ARG(QVariant, properties));
    if (!called)
        return nullptr;
    QQuickItem *page = currentPage();
    // The current page changes within the call, so the name can be checked without waiting.
    if (!page || page->objectName() != QLatin1String("imageViewScreen"))
        return nullptr;
    return page;
}

void ImageViewScreenTest::showsSpinnerThenTheImage()
{
    // Has to come before the viewer opens: otherwise the image could be there before the spinner
    // is looked at.
    m_server->hold();
    const QString url = m_server->url(QStringLiteral("/shots/wide.png?v=1"));
    QQuickItem *page = openViewer(url);
    QVERIFY(page);
    QCOMPARE(page->property("imageUrl").toString(), url);
    QCOMPARE(child<QQuickItem>(page, "imageViewTitle")->property("text").toString(), QStringLiteral("ScreenShot"));

    auto *spinner = child(page, "imageViewSpinner");
    auto *image = child(page, "imageViewImage");
    auto *error = child(page, "imageViewError");
    QVERIFY(spinner && image && error);

    // Until the answer comes, only the spinner, in the middle of the body.
    QTRY_COMPARE(m_server->requests().size(), 1);
    // Watched for 50 ms rather than seen once, so a brief flash of the image or the error icon
    // would fail.
    QVERIFY(holdsFor([&] { return shows(spinner) && !shows(image) && !shows(error); }, 50));
    QVERIFY(shows(spinner));
    QVERIFY(spinner->property("running").toBool());
    QVERIFY(!shows(image));
    QVERIFY(!shows(error));
    auto *view = child(page, "imageView");
    QCOMPARE(centreOf(spinner), centreOf(view));

    // A plain GET of the URL as given, with nothing of the session on it.
    const QByteArray head = m_server->requests().first();
    // Includes the line end, so the whole request line is compared, with the query in it.
    QVERIFY2(head.startsWith("GET /shots/wide.png?v=1 HTTP/1.1\r\n"), head.constData());
    // Header names ignore case, hence the lowering; the line end in front ties the match to the
    // start of a header.
    QVERIFY2(!head.toLower().contains("\r\nauthorization:"), head.constData());

    m_server->release();
    QTRY_VERIFY(shows(image));
    // Checked without waiting: spinner and image have to change places together.
    QVERIFY(!shows(spinner));
    QVERIFY(!shows(error));

    // First shown whole: width fitted (the body is 1024 wide), centred on the height.
    auto *viewport = child<ImageViewport>(page, "imageViewport");
    QVERIFY(viewport);
    QCOMPARE(viewport->imageSize(), QSizeF(3000, 500));
    QCOMPARE(viewport->viewSize(), QSizeF(view->width(), view->height()));
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Contained);
    // With a view 1024 wide the scale is 1024 / 3000, about 0.341, and the 500 rows become about
    // 171, centred in the height below.
    QCOMPARE(viewport->scale(), view->width() / 3000);
    QCOMPARE(image->width(), view->width());
    QCOMPARE(image->x(), 0.0);
    QCOMPARE(image->y(), (view->height() - image->height()) / 2);
    // Neither smoothing nor mipmaps: the image is drawn from its pixels without blending them.
    QCOMPARE(image->property("smooth").toBool(), false);
    QCOMPARE(image->property("mipmap").toBool(), false);
    QCOMPARE(page->property("background").value<QQuickItem *>()->property("color").value<QColor>(), QColor(Qt::black));

    // The back arrow returns to the screen underneath, which was never replaced.
    QTRY_VERIFY(!navigatorBusy());
    auto *back = child(page, "backButton");
    QVERIFY(back);
    // The button has to carry a name that a screen reader can speak.
    QAccessibleInterface *backAccessible = QAccessible::queryAccessibleInterface(back);
    QVERIFY(backAccessible);
    QCOMPARE(backAccessible->text(QAccessible::Name), QStringLiteral("Back"));
    // Turns null when the page is destroyed: closing has to free the viewer, not merely hide it.
    QPointer<QQuickItem> viewer(page);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(back).toPoint());
    QTRY_COMPARE(currentPage(), m_pageBelow.data());
    QTRY_VERIFY(!viewer);
}

void ImageViewScreenTest::inputReachesTheViewport()
{
    QQuickItem *page = openViewer(m_server->url(QStringLiteral("/shots/wide.png")));
    QVERIFY(page);
    auto *image = child(page, "imageViewImage");
    auto *view = child(page, "imageView");
    auto *viewport = child<ImageViewport>(page, "imageViewport");
    QTRY_VERIFY(shows(image));
    QTRY_VERIFY(!navigatorBusy());
    // Kept to compare with after the keys have led back to the whole image.
    const qreal contained = viewport->containedScale();

    // Double-click: from the whole image to the image filling the height.
    const QPoint middle = centreOf(view).toPoint();
    QTest::mouseDClick(m_window, Qt::LeftButton, {}, middle);
    QTRY_COMPARE(viewport->fit(), ImageViewport::Fit::Covered);
    // The 500 rows now fill the height, and the much wider image runs over at the sides, which
    // leaves room for the drag below.
    QCOMPARE(image->height(), view->height());

    // Dragging moves the image with the pointer, sideways only, since the height fits.
    const qreal xBefore = viewport->contentX();
    QTest::mousePress(m_window, Qt::LeftButton, {}, middle);
    // Ten steps of 10 to the left and 7 down, ending 100 to the left and 70 below the start.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_window, middle + QPoint(-10 * step, 7 * step));
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, middle + QPoint(-100, 70));
    // The full 100 pixels count, with nothing lost to a drag threshold. The 70 downwards have no
    // effect, as the image is exactly as high as the view.
    QCOMPARE(viewport->contentX(), xBefore - 100);
    QCOMPARE(viewport->contentY(), 0.0);
    QCOMPARE(image->x(), viewport->contentX());

    // The wheel zooms about the pointer: the image point under it stays put.
    const QPointF at = centreOf(view) + QPointF(-200, 50);
    // The event is sent in window coordinates, but contentX and contentY count from the view's
    // corner.
    const QPointF local = view->mapFromScene(at);
    // Undoes the drawing: a point p of the image lies at content + p * scale, so the content
    // offset is taken off and the rest divided by the scale.
    const auto imagePoint = [&] {
        return QPointF((local.x() - viewport->contentX()) / viewport->scale(),
                       (local.y() - viewport->contentY()) / viewport->scale());
    };
    const QPointF before = imagePoint();
    const qreal scaleBefore = viewport->scale();
    // An angle of 120 is one notch of an ordinary wheel. The pointer is off the centre on purpose:
    // zooming about the middle of the view would move the point under it.
    QWheelEvent wheel(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(m_window, &wheel);
    QTRY_VERIFY(viewport->scale() > scaleBefore);
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Free);
    // QCOMPARE compares floating-point points with a small tolerance, so rounding in the zoom does
    // not matter.
    QCOMPARE(imagePoint(), before);

    // Keys: zoom out, zoom in, back to the whole image, and Esc closes.
    const qreal zoomed = viewport->scale();
    QTest::keyClick(m_window, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(viewport->scale(), zoomed * 0.8);
    QTest::keyClick(m_window, Qt::Key_Equal, Qt::ControlModifier);
    // 0.8 * 1.25 is 1, so one step out and one step in lead back to the scale before.
    QCOMPARE(viewport->scale(), zoomed * 0.8 * 1.25);
    QTest::keyClick(m_window, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Contained);
    QCOMPARE(viewport->scale(), contained);

    QPointer<QQuickItem> viewer(page);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_COMPARE(currentPage(), m_pageBelow.data());
    QTRY_VERIFY(!viewer);
}

void ImageViewScreenTest::pinchZoomsFreely()
{
    QQuickItem *page = openViewer(m_server->url(QStringLiteral("/shots/wide.png")));
    QVERIFY(page);
    auto *view = child(page, "imageView");
    auto *viewport = child<ImageViewport>(page, "imageViewport");
    QTRY_VERIFY(shows(child(page, "imageViewImage")));
    QTRY_VERIFY(!navigatorBusy());
    const qreal contained = viewport->scale();

    // Two fingers 100 apart move to 400 apart, about the middle of the view.
    QPointingDevice *touch = QTest::createTouchDevice();
    const QPoint middle = centreOf(view).toPoint();
    // Both presses belong to one statement and so go out as one event; the same holds for the
    // moves and the releases.
    QTest::touchEvent(m_window, touch).press(0, middle - QPoint(50, 0)).press(1, middle + QPoint(50, 0));
    // After 15 steps each finger is 50 + 150 = 200 from the middle, so the distance has grown from
    // 100 to 400.
    for (int step = 1; step <= 15; ++step)
        QTest::touchEvent(m_window, touch)
            .move(0, middle - QPoint(50 + 10 * step, 0))
            .move(1, middle + QPoint(50 + 10 * step, 0));
    QTest::touchEvent(m_window, touch).release(0, middle - QPoint(200, 0)).release(1, middle + QPoint(200, 0));

    QCOMPARE(viewport->fit(), ImageViewport::Fit::Free);
    // The gesture takes over only after the fingers have moved a little, so
    // not all of the spread counts.
    const qreal grown = viewport->scale() / contained;
    // 400 / 100 gives at most a factor of 4; the tiny addition allows for rounding.
    QVERIFY2(grown > 1.5 && grown <= 4 + 1e-9, qPrintable(QString::number(grown)));

    // A double-click after the free zoom shows the whole image again.
    QTest::mouseDClick(m_window, Qt::LeftButton, {}, middle);
    // A double-click on the contained image would have led to Covered. From a free scale it leads
    // back to the whole image first.
    QTRY_COMPARE(viewport->fit(), ImageViewport::Fit::Contained);
    QCOMPARE(viewport->scale(), contained);
}

void ImageViewScreenTest::failedImageShowsTheErrorIcon_data()
{
    // An empty target stands for a server that cannot be reached; the slot then makes up its own
    // URL.
    QTest::addColumn<QString>("target");

    QTest::newRow("file the server does not have") << QStringLiteral("/shots/missing.png");
    // Fails only in decoding, since status and content type are those of an image.
    QTest::newRow("data that is no image") << QStringLiteral("/shots/garbage.png");
    QTest::newRow("an answer that is no image") << QStringLiteral("/shots/page.html");
    QTest::newRow("server unreachable") << QString();
}

void ImageViewScreenTest::failedImageShowsTheErrorIcon()
{
    QFETCH(QString, target);

    QString url;
    if (target.isEmpty()) {
        // A port that was just free and is closed again.
        QTcpServer closed;
        // The system picks a free port. The server closes at the end of this block, before the
        // viewer opens, so the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/shots/wide.png").arg(closed.serverPort());
    } else {
        url = m_server->url(target);
    }
    QQuickItem *page = openViewer(url);
    QVERIFY(page);
    auto *spinner = child(page, "imageViewSpinner");
    auto *image = child(page, "imageViewImage");
    auto *error = child(page, "imageViewError");
    // Right after opening the page is still loading, so the error must not be there from the
    // start.
    QVERIFY(shows(spinner));
    QVERIFY(!shows(error));

    QTRY_VERIFY(shows(error));
    QVERIFY(!shows(spinner));
    QVERIFY(!shows(image));
    QCOMPARE(error->property("size").toReal(), 50.0);
    // Material's red, as every colour of the window comes from its palette.
    QCOMPARE(error->property("color").value<QColor>(), QColor(0xF4, 0x43, 0x36));
    QCOMPARE(error->property("text").toString(), QStringLiteral("\ue000"));
    QCOMPARE(centreOf(error), centreOf(child(page, "imageView")));

    // A double-click on nothing changes nothing and breaks nothing.
    QTRY_VERIFY(!navigatorBusy());
    // With no image there is no size to scale by, yet the page has to take the input and still
    // close afterwards.
    QTest::mouseDClick(m_window, Qt::LeftButton, {}, centreOf(error).toPoint());

    QPointer<QQuickItem> viewer(page);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(child(page, "backButton")).toPoint());
    QTRY_COMPARE(currentPage(), m_pageBelow.data());
    QTRY_VERIFY(!viewer);
}

void ImageViewScreenTest::reopeningTriesAgain()
{
    // No retry while open, and nothing of a failure kept once closed.
    const QString url = m_server->url(QStringLiteral("/shots/late.png"));
    QQuickItem *page = openViewer(url);
    QVERIFY(page);
    QTRY_VERIFY(shows(child(page, "imageViewError")));
    QTRY_VERIFY(!navigatorBusy());
    // From now on a second request would succeed. The error that stays and the request count of 1
    // show that the open viewer sends none.
    m_server->setAnswer("/shots/late.png", {"200 OK", "image/png", pngOf({40, 30})});
    QVERIFY(holdsFor([&] { return shows(child(page, "imageViewError")) && m_server->requests().size() == 1; }, 200));
    QVERIFY(shows(child(page, "imageViewError")));
    QCOMPARE(m_server->requests().size(), 1);

    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(child(page, "backButton")).toPoint());
    QTRY_COMPARE(currentPage(), m_pageBelow.data());
    QTRY_VERIFY(!navigatorBusy());

    page = openViewer(url);
    QVERIFY(page);
    QTRY_VERIFY(shows(child(page, "imageViewImage")));
    QVERIFY(!shows(child(page, "imageViewError")));
    // The new page asks the server again, which makes two requests in all: the failure was not
    // remembered.
    QCOMPARE(m_server->requests().size(), 2);
}

void ImageViewScreenTest::bigScreenshotShowsAWindowSizedVersionFirst()
{
    // Fitted into 1024 x 768 this is scaled by 0.256 and becomes exactly 1024 x 768.
    m_server->setAnswer("/shots/big.png", {"200 OK", "image/png", pngOf({4000, 3000})});
    QQuickItem *page = openViewer(m_server->url(QStringLiteral("/shots/big.png")));
    QVERIFY(page);
    auto *image = child(page, "imageViewImage");
    auto *detail = child(page, "imageViewDetail");
    auto *loader = child<ScreenshotLoader>(page, "screenshotLoader");
    auto *viewport = child<ImageViewport>(page, "imageViewport");
    QVERIFY(image && detail && loader && viewport);
    QTRY_VERIFY(shows(image));
    QTRY_VERIFY(!navigatorBusy());

    // The whole screenshot is known by its size, but only a version no larger
    // than the window (1024 x 768) is decoded, and it is enough for the whole view.
    QCOMPARE(viewport->imageSize(), QSizeF(4000, 3000));
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Contained);
    // The implicit size is that of the decoded pixels, whatever size the item is drawn at.
    QVERIFY2(image->implicitWidth() <= 1024 && image->implicitHeight() <= 768,
             qPrintable(QStringLiteral("%1x%2").arg(image->implicitWidth()).arg(image->implicitHeight())));
    // At least as many pixels as the view draws, less one for rounding; fewer would have to be
    // enlarged.
    QVERIFY2(image->implicitWidth() >= viewport->contentWidth() - 1,
             qPrintable(QStringLiteral("%1 %2").arg(image->implicitWidth()).arg(viewport->contentWidth())));
    // Gives the loader time to start decoding the full image, which it must not do while the
    // smaller version is enough.
    QTest::qWait(100);
    QVERIFY(loader->detailUrl().isEmpty());
    QVERIFY(!shows(detail));

    // At the natural size the full image is decoded and takes over, in the same place.
    QTest::mouseDClick(m_window, Qt::LeftButton, {}, centreOf(child(page, "imageView")).toPoint());
    // Double-clicks go from Contained to Covered to Natural. Each step is awaited, so the second
    // click starts from a settled state.
    QTRY_COMPARE(viewport->fit(), ImageViewport::Fit::Covered);
    QTest::mouseDClick(m_window, Qt::LeftButton, {}, centreOf(child(page, "imageView")).toPoint());
    QTRY_COMPARE(viewport->fit(), ImageViewport::Fit::Natural);
    QTRY_VERIFY(shows(detail));
    QCOMPARE(detail->implicitWidth(), 4000.0);
    QCOMPARE(detail->implicitHeight(), 3000.0);
    // Drawn width and decoded width are both 4000: one image pixel to one unit of the view.
    QCOMPARE(detail->width(), 4000.0);
    QCOMPARE(detail->x(), viewport->contentX());
    QCOMPARE(detail->property("smooth").toBool(), false);
}

void ImageViewScreenTest::oversizedScreenshotShowsTheErrorIcon_data()
{
    QTest::addColumn<QByteArray>("png");
    // One pixel past the limit, with only 4 in the other direction, so it is the side that is
    // refused and not the number of pixels.
    QTest::newRow("wider than 8192") << pngOf({8193, 4});
    QTest::newRow("taller than 8192") << pngOf({4, 8193});
    // At four bytes a pixel this would take 40 billion bytes, while the file itself is a few
    // dozen.
    QTest::newRow("header of a 100000 x 100000 image") << pngHeaderOnly({100000, 100000});
}

void ImageViewScreenTest::oversizedScreenshotShowsTheErrorIcon()
{
    QFETCH(QByteArray, png);
    m_server->setAnswer("/shots/huge.png", {"200 OK", "image/png", png});
    QQuickItem *page = openViewer(m_server->url(QStringLiteral("/shots/huge.png")));
    QVERIFY(page);
    QTRY_VERIFY(shows(child(page, "imageViewError")));
    QVERIFY(!shows(child(page, "imageViewImage")));
    QVERIFY(!shows(child(page, "imageViewSpinner")));
    // Refused from the header, not after an attempt at the pixels.
    QVERIFY(screenshots::decode(png, {}).image.isNull());
}

void ImageViewScreenTest::decodesUpToTheLargestSide_data()
{
    // A default QSize as fitInto asks for the image at its full size.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("fitInto");
    QTest::addColumn<QSize>("decoded");
    // 256 MiB of pixels: past Qt's own limit of 128 MB.
    QTest::newRow("8192 x 8192 whole") << QSize(8192, 8192) << QSize() << QSize(8192, 8192);
    // The height decides: 768 / 8192 applied to both sides gives 768 x 768.
    QTest::newRow("8192 x 8192 fitted") << QSize(8192, 8192) << QSize(1024, 768) << QSize(768, 768);
    // Filling the box would take a factor of 2.56; the image has to keep its own size instead.
    QTest::newRow("small, never enlarged") << QSize(400, 100) << QSize(1024, 768) << QSize(400, 100);
    // 1024 / 8000 is 0.128, which turns 2 rows into 0.256. Rounded to 0 that would be an empty
    // image, so one row has to stay.
    QTest::newRow("thin strip keeps a row") << QSize(8000, 2) << QSize(1024, 768) << QSize(1024, 1);
}

void ImageViewScreenTest::decodesUpToTheLargestSide()
{
    QFETCH(QSize, size);
    QFETCH(QSize, fitInto);
    QFETCH(QSize, decoded);
    // Has to run before the decoding, because Qt's image reader refuses the largest row under its
    // default limit.
    screenshots::allowLargestScreenshot();
    const screenshots::Decoded result = screenshots::decode(pngOf(size), fitInto);
    QCOMPARE(result.image.size(), decoded);
    // The size of the file's image is reported even when a smaller version was decoded; the
    // viewport needs it to lay the image out.
    QCOMPARE(result.originalSize, size);
}

namespace {

// A picture whose every pixel differs from its neighbours, so that a part cut
// or sampled from the wrong place cannot match.
QImage patterned(QSize size, QImage::Format format)
{
    // Filled in a format with known pixel layout and converted at the end, so that all formats
    // start from the same values.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Red grows by 7 a column, green by 5 a row, blue by 1 for both: pixel (2, 3) gets 14, 15,
        // 5 and alpha 249. Alpha stays from 128 to 255, since the colour of a fully transparent
        // pixel could be lost on the way.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgba((x * 7) & 0xff, (y * 5) & 0xff, (x + y) & 0xff, 0xff - ((x * y) & 0x7f));
    }
    return image.convertToFormat(format);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

void ImageViewScreenTest::decodesAPartAsTheWholeImageHasIt_data()
{
    // The region asked for, the step between pixels taken, and the region expected back. A null
    // region means that nothing may be decoded.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<int>("step");
    QTest::addColumn<QRect>("expectedRegion");
    // Small enough to compare pixel by pixel, and odd in both directions so that sizes do not
    // divide evenly.
    const QSize size(301, 203);
    const QByteArray rgb = encoded(patterned(size, QImage::Format_RGB32), "PNG");
    const QByteArray rgba = encoded(patterned(size, QImage::Format_ARGB32), "PNG");
    const QByteArray grey = encoded(patterned(size, QImage::Format_Grayscale8), "PNG");
    const QByteArray deep = encoded(patterned(size, QImage::Format_RGBA64), "PNG");
    const QByteArray indexed =
        encoded(patterned(size, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8), "PNG");
    QTest::newRow("RGB, inside") << rgb << QRect(40, 30, 100, 60) << 1 << QRect(40, 30, 100, 60);
    // 200 columns at every third give 67 and 100 rows give 34, both rounded up.
    QTest::newRow("RGB, every third pixel") << rgb << QRect(10, 20, 200, 100) << 3 << QRect(10, 20, 200, 100);
    // 250 + 100 runs past 301 and 150 + 100 past 203, so 301 - 250 = 51 columns and 203 - 150 = 53
    // rows are left.
    QTest::newRow("RGB, over the edge, cut") << rgb << QRect(250, 150, 100, 100) << 2 << QRect(250, 150, 51, 53);
    QTest::newRow("RGB, the whole image") << rgb << QRect(QPoint(0, 0), size) << 1 << QRect(QPoint(0, 0), size);
    // The rows from here on vary the pixel format, as the number of bytes a pixel takes and their
    // meaning differ in each.
    QTest::newRow("RGBA keeps its alpha") << rgba << QRect(5, 5, 80, 80) << 1 << QRect(5, 5, 80, 80);
    QTest::newRow("greyscale") << grey << QRect(100, 0, 50, 203) << 2 << QRect(100, 0, 50, 203);
    QTest::newRow("16 bits a channel") << deep << QRect(0, 100, 301, 20) << 1 << QRect(0, 100, 301, 20);
    QTest::newRow("palette") << indexed << QRect(33, 44, 55, 66) << 4 << QRect(33, 44, 55, 66);
    // Formats without a reader of rows of their own are cut after decoding, on every system.
    const QByteArray bmp = encoded(patterned(size, QImage::Format_RGB32), "BMP");
    QTest::newRow("BMP, inside") << bmp << QRect(40, 30, 100, 60) << 1 << QRect(40, 30, 100, 60);
    QTest::newRow("BMP, every third pixel") << bmp << QRect(10, 20, 200, 100) << 3 << QRect(10, 20, 200, 100);
    QTest::newRow("BMP, over the edge, cut") << bmp << QRect(250, 150, 100, 100) << 2 << QRect(250, 150, 51, 53);
    QTest::newRow("outside the image: nothing") << rgb << QRect(400, 300, 10, 10) << 1 << QRect();
    // The region lies low in the image while the file breaks off half way. A failed read must give
    // no image rather than one with missing rows.
    QTest::newRow("broken data: nothing") << rgb.left(rgb.size() / 2) << QRect(0, 150, 50, 50) << 1 << QRect();
}

void ImageViewScreenTest::decodesAPartAsTheWholeImageHasIt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, region);
    QFETCH(int, step);
    QFETCH(QRect, expectedRegion);
    const screenshots::DecodedRegion part = screenshots::decodeRegion(bytes, region, step);
    if (expectedRegion.isNull()) {
        QVERIFY(part.image.isNull());
        return;
    }
    QCOMPARE(part.region, expectedRegion);
    // The reference is the same file decoded whole by Qt, so the part is held against an
    // independent result.
    const QImage whole = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
    const QImage got = part.image.convertToFormat(QImage::Format_ARGB32);
    // Rounded up, since the first pixel of an incomplete step still counts: 51 x 53 at step 2
    // gives 26 x 27.
    QCOMPARE(got.size(),
             QSize((expectedRegion.width() + step - 1) / step, (expectedRegion.height() + step - 1) / step));
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            // Each pixel of the part stands for the first of its step: with the region at (10, 20)
            // and step 3, pixel (1, 1) is compared with (13, 23) of the whole.
            const QPoint at = expectedRegion.topLeft() + QPoint(x, y) * step;
            // Premultiplied on the way: a translucent pixel may be off by one.
            const QRgb want = whole.pixel(at);
            const QRgb have = got.pixel(x, y);
            // Only the colours get this tolerance; alpha has to match exactly.
            const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
            if (!near(qRed(want), qRed(have)) || !near(qGreen(want), qGreen(have)) || !near(qBlue(want), qBlue(have)) ||
                qAlpha(want) != qAlpha(have))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                     .arg(at.x())
                                     .arg(at.y())
                                     .arg(have, 8, 16)
                                     .arg(want, 8, 16)));
        }
    }
}

void ImageViewScreenTest::screenshotBeyondTheBudgetDecodesOnlyWhatTheViewShows()
{
    // Just past the budget: its whole image would take more than it allows.
    const QSize size(6000, 6000);
    // Guards the premise of this slot: each side is within 8192, so the image is not refused, but
    // at four bytes a pixel it takes 144 million bytes. Should the budget grow past that, the
    // steps below would no longer test partial decoding.
    QVERIFY(!screenshots::fitsDecodeBudget(size));
    m_server->setAnswer("/shots/huge.png", {"200 OK", "image/png", pngOf(size)});
    QQuickItem *page = openViewer(m_server->url(QStringLiteral("/shots/huge.png")));
    QVERIFY(page);
    auto *image = child(page, "imageViewImage");
    auto *detail = child(page, "imageViewDetail");
    auto *view = child(page, "imageView");
    auto *loader = child<ScreenshotLoader>(page, "screenshotLoader");
    auto *viewport = child<ImageViewport>(page, "imageViewport");
    QVERIFY(image && detail && view && loader && viewport);
    // Decoding 36 million pixels can outlast the usual wait, hence the 30 seconds here and below.
    QTRY_VERIFY_WITH_TIMEOUT(shows(image), 30000);
    QTRY_VERIFY(!navigatorBusy());
    QVERIFY(image->implicitWidth() <= 1024);

    // At the natural size only the part around the view is decoded, at full
    // resolution, and lies where those pixels of the whole image lie.
    viewport->cycleScale({view->width() / 2, view->height() / 2});
    // The first call leads from Contained to Covered, this one on to Natural.
    viewport->cycleScale({view->width() / 2, view->height() / 2});
    QCOMPARE(viewport->fit(), ImageViewport::Fit::Natural);
    // (On the way, covered may have wanted a coarser part already.)
    QTRY_VERIFY_WITH_TIMEOUT(shows(detail) && detail->implicitWidth() == loader->detailRect().width(), 30000);
    // Given in pixels of the whole image. At the natural scale of 1 these are also units of the
    // view, so the positions below need no factor.
    const QRectF part = loader->detailRect();
    // Smaller than the image in both directions: whole rows or whole columns would already be more
    // than the view needs.
    QVERIFY2(part.width() < size.width() && part.height() < size.height(),
             qPrintable(QStringLiteral("%1x%2").arg(part.width()).arg(part.height())));
    QCOMPARE(detail->implicitWidth(), part.width());
    QCOMPARE(detail->implicitHeight(), part.height());
    QCOMPARE(detail->x(), viewport->contentX() + part.x());
    QCOMPARE(detail->y(), viewport->contentY() + part.y());
    QCOMPARE(detail->width(), part.width());
    QCOMPARE(detail->property("smooth").toBool(), false);
    // The part may reach past the view, but must not leave any of the visible area without pixels.
    QVERIFY(part.contains(loader->visibleArea()));
    QVERIFY(loader->detailCoversView());
    // The screen-sized version is hidden as long as the part covers the view.
    QVERIFY(!shows(image));

    // Panned far away, the screen-sized version shows until the part there is decoded.
    viewport->panBy(2500, 2500);
    // Checked right after the pan, before any event is handled: the switch back must not wait for
    // the decoder, or the view would be empty in between.
    QVERIFY(!loader->detailCoversView());
    QVERIFY(shows(image));
    QTRY_VERIFY_WITH_TIMEOUT(loader->detailCoversView(), 30000);
    // A new part was decoded for the new place; the old one has not been stretched or kept.
    QVERIFY(loader->detailRect() != part);
    QVERIFY(loader->detailRect().contains(loader->visibleArea()));
    QCOMPARE(detail->x(), viewport->contentX() + loader->detailRect().x());
    QTRY_VERIFY(!shows(image));

    // Zoomed out to the whole image, the part taken has a coarser grain.
    viewport->zoomBy(0.3, {view->width() / 2, view->height() / 2});
    // At a scale of 0.3 about three image pixels fall on one unit of the view, so fewer than half
    // of the region's columns have to be decoded.
    QTRY_VERIFY_WITH_TIMEOUT(loader->detailCoversView() && detail->implicitWidth() < loader->detailRect().width() / 2,
                             30000);
    // The item is still drawn at the region's size times the scale, so the coarser part covers the
    // same place with fewer pixels.
    QCOMPARE(detail->width(), loader->detailRect().width() * viewport->scale());
}

QTEST_MAIN(ImageViewScreenTest)
#include "tst_image_view_screen.moc"

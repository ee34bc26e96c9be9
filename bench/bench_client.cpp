// The client's side of the benchmark suite: one scenario per process, so each
// starts from a clean heap. It drives the real window (the same QML module and
// state classes as varn-client) against varn-bench-server, which it starts
// itself, and prints its figures as "BENCH name value" lines for bench/run.sh.
//
//   start              start to the first frame that shows the login form
//   memory             resident memory, logged in with 25 trades on screen
//   append N           N live trades appended: messages per second
//   announce N         N "new_trade" announcements: requests, time to idle, CPU, memory
//   card small|big     a card's screenshot: time to shown, longest stall, memory
//   viewer small|big|huge   the same for the viewer
//   natural small|big|huge  the viewer zoomed to natural size: time to the detail, stall, memory
//   step small|big     a step to the next screenshot in the viewer, decoded ahead

#include "app_engine.h"
#include "backend/api_service.h"
#include "backend/live_stream.h"
#include "base/log.h"
#include "desktop/platform_registration.h"
#include "desktop/single_instance.h"
#include "desktop/window_geometry.h"
#include "proc_status.h"
#include "screens/stream_screen.h"
#include "screenshots/image_viewport.h"
#include "screenshots/screenshot_loader.h"
#include "stores/config.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <cstdlib>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

void report(const char *name, double value)
{
    std::fprintf(stderr, "BENCH %s %.3f\n", name, value);
    std::fflush(stderr);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "BENCH-FAILED %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

double cpuSeconds()
{
#ifdef Q_OS_WIN
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME &t) {
        return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; // 100 ns units
    };
    return seconds(kernel) + seconds(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

// The longest time the event loop went without serving a short timer: what a
// user sees as a frozen window.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// varn-bench-server as a child process, driven one line at a time.
class Backend
{
public:
    Backend()
    {
        m_process.setProgram(QStringLiteral(VARN_BENCH_SERVER));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        const QByteArray line = readLine(120000);
        if (!line.startsWith("port "))
            fail("the bench server did not start");
        port = line.mid(5).trimmed().toInt();
    }
    ~Backend()
    {
        m_process.write("quit\n");
        m_process.waitForFinished(5000);
    }
    QByteArray command(const QByteArray &text, int timeoutMs = 120000)
    {
        m_process.write(text + '\n');
        return readLine(timeoutMs);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    int port = 0;

private:
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine()) {
            if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Waits for the next frame the window puts on screen; the time it came.
qint64 nextFrame(QQuickWindow *window, const QElapsedTimer &clock)
{
    qint64 at = -1;
    auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (at < 0)
            at = clock.elapsed();
    });
    window->update();
    waitFor([&] { return at >= 0; }, 10000);
    QObject::disconnect(connection);
    return at;
}

// Pages and popups hang below their visual parents only.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The first start of the real window, as main() makes it, until the frame that
// first shows the login form; the process then leaves at once, so that the
// driver's clock stops there.
int startScenario(int argc, char *argv[])
{
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    Q_UNUSED(argc);
    varn::setApplicationIdentity();
    varn::openLogFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Secondary)
        fail("another client runs");
    registerPlatformBackends();
    QCoro::waitFor(Config::loadConfig());
    ApiService apiService;
    QQmlApplicationEngine engine;
    WindowGeometry windowGeometry;
    QQuickWindow *window = varn::loadAppWindow(engine, apiService, windowGeometry.initialProperties());
    if (!window)
        fail("no window");
    windowGeometry.keep(window);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
        QQuickItem *form = findItem(window->contentItem(), QStringLiteral("loginForm"));
        if (form && AppFixture::shown(form)) {
            report("first_frame", 1);
            std::_Exit(0);
        }
    });
    return app.exec();
}

void pointAt(const Backend &backend)
{
    Config::apiUrl = backend.url();
    Config::webSocketUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(backend.port);
    Config::imageBaseUrl = backend.url() + QStringLiteral("/uploads/");
}

struct Session
{
    Session()
    {
        pointAt(backend);
        // A first start: the login screen must not log in with what an earlier run stored.
        clearStoredSession();
        fixturePointer = std::make_unique<AppFixture>();
    }

    Backend backend;
    std::unique_ptr<AppFixture> fixturePointer;
    AppFixture &fixture() { return *fixturePointer; }
    StreamScreenState *state = nullptr;
    TradeListModel *model = nullptr;

    // Logged in on the trade stream screen, with `pages` queued at the backend
    // before the first page is asked for.
    void logIn(const QList<QByteArray> &pages)
    {
        for (const QByteArray &page : pages)
            backend.command(page);
        // As the fixture's own login, but without its model testers: they
        // would weigh on every figure.
        AppFixture &app = fixture();
        if (!waitFor([&] { return AppFixture::shown(app.item(QStringLiteral("loginForm"))); }, 30000))
            fail("login form");
        if (!awaitTask(app.api.login(QStringLiteral("bench"), QStringLiteral("bench"))))
            fail("login");
        app.callWindow("replaceNamed", QStringLiteral("/stream"));
        if (!waitFor([&] { return app.currentPage()->objectName() == u"streamScreen"; }, 30000) ||
            !app.waitForNavigation())
            fail("stream screen");
        state = app.streamState();
        if (!state)
            fail("no stream screen state");
        model = state->tradeModel();
        if (!waitFor([&] { return model->count() >= 10; }, 30000))
            fail("first page");
    }
};

int memoryScenario(Session &session)
{
    session.logIn({"page small", "queue small 10", "queue small 10", "queue small 5"});
    session.state->tradeModel()->loadMoreTrades();
    waitFor([&] { return session.model->count() >= 20; }, 30000);
    session.state->tradeModel()->loadMoreTrades();
    if (!waitFor([&] { return session.model->count() >= 25; }, 30000))
        fail("25 trades");
    QTest::qWait(3000);
    report("memory_mib", residentMiB());
    keepMemoryMap();
    return 0;
}

int appendScenario(Session &session, int count)
{
    session.logIn({"page none"});
    QTest::qWait(1000);
    const int base = session.model->count();
    QElapsedTimer clock;
    qint64 first = -1;
    QObject::connect(session.fixture().api.liveStream.get(), &LiveStream::messageReceived, session.model,
                     [&](const LiveMessage &) {
                         if (first < 0)
                             first = clock.elapsed();
                     });
    clock.start();
    session.backend.command("append " + QByteArray::number(count));
    if (!waitFor([&] { return session.model->count() >= base + count; }, 600000))
        fail("appended trades");
    const qint64 done = clock.elapsed();
    report("append_messages", count);
    report("append_per_second", count * 1000.0 / double(std::max<qint64>(1, done - first)));
    return 0;
}

int announceScenario(Session &session, int count)
{
    session.logIn({"page small", "queue small 10", "queue small 10", "queue small 5"});
    session.state->tradeModel()->loadMoreTrades();
    waitFor([&] { return session.model->count() >= 20; }, 30000);
    session.state->tradeModel()->loadMoreTrades();
    waitFor([&] { return session.model->count() >= 25; }, 30000);
    QTest::qWait(3000);
    const double before = residentMiB();

    QElapsedTimer clock;
    clock.start();
    int received = 0;
    qint64 lastMessage = 0;
    int requests = 0;
    int combinedRequests = 0;
    int ended = 0;
    qint64 lastEnd = 0;
    QObject::connect(session.fixture().api.liveStream.get(), &LiveStream::messageReceived, session.model,
                     [&](const LiveMessage &) {
                         ++received;
                         lastMessage = clock.elapsed();
                     });
    // Every request the screen makes has its line, and every one ends with the
    // list loaded or failed; an answer equal to the rows shown changes none of
    // them, so the rows cannot tell.
    varn::setLogSink([&](const QString &line) {
        if (line.startsWith(u"Pobieranie transakcji dla strategii"))
            ++requests;
        if (line.startsWith(u"Pobieranie transakcji wszystkich strategii"))
            ++combinedRequests;
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
    });
    QObject::connect(session.state->tradeModel(), &TradeListModel::statusChanged, session.model, [&] {
        const TradeListModel::Status status = session.state->tradeModel()->status();
        if (status == TradeListModel::Status::Loaded || status == TradeListModel::Status::Failed) {
            ++ended;
            lastEnd = clock.elapsed();
        }
    });
    const double cpuBefore = cpuSeconds();
    session.backend.command("announce " + QByteArray::number(count));
    if (!waitFor([&] { return received >= count && ended >= requests; }, 900000))
        fail("announcements");
    // Settled: nothing more started for a while.
    const int settledRequests = requests;
    QTest::qWait(500);
    if (requests != settledRequests || ended < requests)
        waitFor([&] { return ended >= requests; }, 600000);
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 idle = std::max<qint64>(0, lastEnd - lastMessage);
    QTest::qWait(3000);
    report("announce_messages", count);
    // Every /trades request: the list's and those of every strategy at once.
    // Less the setting up: the first page, two further pages and the top of every strategy.
    report("announce_requests", session.backend.command("count").toDouble() - 4);
    report("announce_combined_requests", combinedRequests);
    report("announce_idle_ms", double(idle));
    report("announce_cpu_s", cpu);
    report("announce_memory_before_mib", before);
    report("announce_memory_after_mib", residentMiB());
    report("announce_threads_after", threadCount());
    varn::setLogSink({});
    return 0;
}

bool isShown(QQuickItem *image)
{
    return image && image->property("status").toInt() == 1 && AppFixture::shown(image);
}

// The figures of one screenshot on its way to the screen: from the moment the
// client is asked for it to the first frame that shows it.
void imageFigures(const char *prefix, Session &session, const std::function<void()> &ask,
                  const std::function<QQuickItem *()> &image, const std::function<QQuickItem *()> &sharpImage = {})
{
    QTest::qWait(2000);
    const double before = residentMiB();
    resetPeakResident();
    StallWatch stalls;
    QElapsedTimer clock;
    stalls.start();
    clock.start();
    ask();
    if (!waitFor([&] { return isShown(image()); }, 120000))
        fail("image not shown");
    const qint64 shown = nextFrame(session.fixture().window, clock);
    const QByteArray name(prefix);
    if (sharpImage) {
        if (!waitFor([&] { return isShown(sharpImage()); }, 120000))
            fail("sharp image not shown");
        report((name + "_sharp_ms").constData(), double(nextFrame(session.fixture().window, clock)));
    }
    QTest::qWait(1500);
    report((name + "_shown_ms").constData(), double(shown));
    report((name + "_stall_ms").constData(), double(stalls.longest()));
    report((name + "_memory_mib").constData(), residentMiB() - before);
    report((name + "_peak_mib").constData(), peakResidentMiB() - before);
}

// The screenshot item of the first trade card, once the list has one.
QQuickItem *firstCardScreenshot(Session &session)
{
    QQuickItem *card = session.fixture().item(QStringLiteral("tradeCard0"));
    return card ? card->findChild<QQuickItem *>(QStringLiteral("screenshot")) : nullptr;
}

int cardScenario(Session &session, const QByteArray &kind)
{
    session.logIn({"queue none 10", "page " + kind});
    // An announcement reloads the first page, whose trades now have screenshots.
    imageFigures(
        "card", session, [&] { session.backend.command("announce 1"); }, [&] { return firstCardScreenshot(session); });
    return 0;
}

// Opened from a card, as a user opens it: the card's screenshot is on screen.
// "shown" is the first frame with the screenshot in the viewer, whichever
// version it is; "sharp" the first with the viewer's own decode.
int viewerScenario(Session &session, const QByteArray &kind)
{
    session.logIn({"page " + kind});
    if (!waitFor([&] { return AppFixture::shown(firstCardScreenshot(session)); }, 120000))
        fail("card screenshot");
    auto viewerPart = [&](const QString &name) -> QQuickItem * {
        QQuickItem *page = session.fixture().currentPage();
        if (!page || page->objectName() != u"imageViewScreen")
            return nullptr;
        return page->findChild<QQuickItem *>(name);
    };
    imageFigures(
        "viewer", session,
        [&] {
            QQuickItem *card = session.fixture().item(QStringLiteral("tradeCard0"))->parentItem();
            QMetaObject::invokeMethod(card, "openScreenshot");
        },
        [&]() -> QQuickItem * {
            QQuickItem *thumbnail = viewerPart(QStringLiteral("imageViewThumbnail"));
            return thumbnail && AppFixture::shown(thumbnail) ? thumbnail : viewerPart(QStringLiteral("imageViewImage"));
        },
        [&]() -> QQuickItem * { return viewerPart(QStringLiteral("imageViewImage")); });
    return 0;
}

// Zoomed to one screenshot pixel a screen pixel by the double-click cycle
// (contained, covered, natural), once the viewer shows its own screen-sized
// version: from the clicks to the first frame that shows the detail.
int naturalScenario(Session &session, const QByteArray &kind)
{
    session.logIn({"page " + kind});
    if (!waitFor([&] { return AppFixture::shown(firstCardScreenshot(session)); }, 120000))
        fail("card screenshot");
    QQuickItem *card = session.fixture().item(QStringLiteral("tradeCard0"))->parentItem();
    QMetaObject::invokeMethod(card, "openScreenshot");
    QQuickItem *page = nullptr;
    if (!waitFor(
            [&] {
                page = session.fixture().currentPage();
                return page && page->objectName() == u"imageViewScreen" &&
                       !session.fixture().window->property("navigating").toBool();
            },
            30000))
        fail("viewer");
    auto *image = page->findChild<QQuickItem *>(QStringLiteral("imageViewImage"));
    auto *detail = page->findChild<QQuickItem *>(QStringLiteral("imageViewDetail"));
    auto *view = page->findChild<QQuickItem *>(QStringLiteral("imageView"));
    QObject *viewport = page->findChild<QObject *>(QStringLiteral("imageViewport"));
    QObject *loader = page->findChild<QObject *>(QStringLiteral("screenshotLoader"));
    if (!image || !detail || !view || !viewport || !loader)
        fail("viewer parts");
    if (!waitFor([&] { return isShown(image); }, 120000))
        fail("screen-sized version");
    imageFigures(
        "natural", session,
        [&] {
            const QPointF centre(view->width() / 2, view->height() / 2);
            QMetaObject::invokeMethod(viewport, "cycleScale", Q_ARG(QPointF, centre));
            QMetaObject::invokeMethod(viewport, "cycleScale", Q_ARG(QPointF, centre));
        },
        [&]() -> QQuickItem * {
            if (viewport->property("fit").toInt() != int(ImageViewport::Fit::Natural))
                return nullptr;
            if (detail->isVisible())
                return detail;
            return loader->property("detailWanted").toBool() ? nullptr : image;
        });
    // VARN_BENCH_GRAB=file keeps what the window shows then, to look at.
    const QString grab = qEnvironmentVariable("VARN_BENCH_GRAB");
    if (!grab.isEmpty())
        session.fixture().window->grabWindow().save(grab);
    return 0;
}

// A step in the viewer to the next trade's screenshot, which the viewer
// decoded ahead while it showed the one before: from the key press to the
// first frame that shows it, beside opening the viewer on a card (the viewer
// scenario of the same kind).
int stepScenario(Session &session, const QByteArray &kind)
{
    session.logIn({"page " + kind});
    if (!waitFor([&] { return AppFixture::shown(firstCardScreenshot(session)); }, 120000))
        fail("card screenshot");
    QQuickItem *card = session.fixture().item(QStringLiteral("tradeCard0"))->parentItem();
    QMetaObject::invokeMethod(card, "openScreenshot");
    QQuickItem *page = nullptr;
    if (!waitFor(
            [&] {
                page = session.fixture().currentPage();
                return page && page->objectName() == u"imageViewScreen" &&
                       !session.fixture().window->property("navigating").toBool();
            },
            30000))
        fail("viewer");
    auto *image = page->findChild<QQuickItem *>(QStringLiteral("imageViewImage"));
    auto *next = page->findChild<ScreenshotLoader *>(QStringLiteral("nextLoader"));
    QObject *place = page->findChild<QObject *>(QStringLiteral("imageViewState"));
    if (!image || !next || !place)
        fail("viewer parts");
    if (!waitFor([&] { return isShown(image) && next->status() == ScreenshotLoader::Status::Ready; }, 120000))
        fail("picture decoded ahead");
    // Keys go to the active window only.
    session.fixture().window->requestActivate();
    if (!QTest::qWaitForWindowActive(session.fixture().window))
        fail("window not active");
    QTest::qWait(1000);
    const int before = place->property("row").toInt();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(session.fixture().window, Qt::Key_Right);
    if (!waitFor([&] { return place->property("row").toInt() != before && isShown(image); }, 120000))
        fail("step");
    report("step_shown_ms", double(nextFrame(session.fixture().window, clock)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray argument = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (mode == "start")
        return startScenario(argc, argv);

    QGuiApplication app(argc, argv);
    varn::setApplicationIdentity();
    registerPlatformBackends();
    // Each run fetches its screenshots afresh.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images"))
        .removeRecursively();

    auto session = std::make_unique<Session>();

    int status = 2;
    if (mode == "memory")
        status = memoryScenario(*session);
    else if (mode == "append")
        status = appendScenario(*session, argument.toInt());
    else if (mode == "announce")
        status = announceScenario(*session, argument.toInt());
    else if (mode == "card")
        status = cardScenario(*session, argument);
    else if (mode == "viewer")
        status = viewerScenario(*session, argument);
    else if (mode == "natural")
        status = naturalScenario(*session, argument);
    else if (mode == "step")
        status = stepScenario(*session, argument);
    else
        fail("unknown scenario");
    std::fflush(stdout);
    // Tearing the window down is no part of any figure.
    std::_Exit(status);
}

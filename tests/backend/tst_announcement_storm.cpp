// A storm of announcements against a slow backend, in a process that may open
// only 1,024 descriptors, as a desktop session often allows. The suite runs
// itself again under `prlimit --nofile=1024` and does the storm there, so a
// client that runs out of descriptors takes down the child, not the suite.

#include "backend/live_stream.h"
#include "base/log.h"
#include "support/app_fixture.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

const char *const childVariable = "VARN_STORM_CHILD";

QByteArray tradePage(int count)
{
    QByteArray trades;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            trades += ',';
        trades += QByteArray(R"({"id":)") + QByteArray::number(i + 1) +
                  R"(,"screenshot":null,"position_info":"KUPNO EURUSD","timestamp":"2026-12-15 14:32:05"})";
    }
    return R"({"trades":[)" + trades + "]}";
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

class AnnouncementStormTest : public QObject
{
    Q_OBJECT

private slots:
    void survivesAStormWithFewRequestsAlive();

private:
    void storm();
};

void AnnouncementStormTest::survivesAStormWithFewRequestsAlive()
{
#ifndef Q_OS_LINUX
    QSKIP("The descriptor limit is set by util-linux's prlimit and the descriptors counted in /proc: Linux only.");
#endif
    if (qEnvironmentVariableIsSet(childVariable)) {
        storm();
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("prlimit"),
                {QStringLiteral("--nofile=1024:1024"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("survivesAStormWithFewRequestsAlive")});
    QVERIFY2(child.waitForStarted(), "prlimit (util-linux) could not be started");
    const bool finished = child.waitForFinished(240000);
    const QByteArray output = child.readAll();
    if (!finished)
        child.kill();
    QVERIFY2(finished, output.right(4000).constData());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(4000).constData());
}

void AnnouncementStormTest::storm()
{
    TestServer server;
    pointConfigAt(server);
    clearStoredSession();
    // The top of every strategy is read for news too: the storm's requests are bounded with it.
    followAllStrategies();
    server.setStanding(TestServer::Answer::json(R"({"token":"storm-token","user_id":1})"), "/auth/login");
    server.setStanding(TestServer::Answer::json(R"({"strategies":[{"id":1,"name":"Burza","description":null,)"
                                                R"("user_id":1,"owner_username":"jan","is_public":0}]})"),
                       "/strategies");
    server.enqueue(TestServer::Answer::json(tradePage(1)), "/trades");
    // The top of every strategy, read beside the list for news.
    server.setStanding(TestServer::Answer::json(tradePage(1)), allStrategiesFirstPage);

    // A hundred thousand lines would only slow the storm down; they are counted.
    int lines = 0;
    varn::setLogSink([&](const QString &) { ++lines; });

    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(QStringLiteral("jan"), QStringLiteral("pw")));
    QQuickItem *list = app.item(QStringLiteral("tradeList"));
    QVERIFY(list);
    QTRY_COMPARE(list->property("count").toInt(), 1);
    QCOMPARE(listRequests(server).size(), 1);
    QTRY_COMPARE(combinedRequests(server).size(), 1);
    server.clearRequests();

    // From now on every first page takes 3 s to answer.
    TestServer::Answer slow = TestServer::Answer::json(tradePage(2));
    slow.held = true;
    server.setStanding(slow, "/trades");
    server.setStanding(slow, allStrategiesFirstPage);
    QTimer answering;
    answering.setInterval(3000);
    QObject::connect(&answering, &QTimer::timeout, &server, [&] { server.releaseHeld(); });
    answering.start();

    int mostAlive = 0;
    int mostDescriptors = 0;
    QTimer sampling;
    sampling.setInterval(10);
    QObject::connect(&sampling, &QTimer::timeout, &server, [&] {
        mostAlive = std::max(mostAlive, server.heldCount());
        mostDescriptors = std::max(mostDescriptors, openDescriptors());
    });
    sampling.start();

    int received = 0;
    QObject::connect(app.api.liveStream.get(), &LiveStream::messageReceived, &server,
                     [&](const LiveMessage &) { ++received; });

    const int storm = 100000;
    for (int i = 0; i < storm; ++i)
        server.sendText(QStringLiteral(R"({"message":"new_trade","trade_id":%1})").arg(i + 2));
    QTRY_COMPARE_WITH_TIMEOUT(received, storm, 180000);

    // Once the storm is over, the reloads still to come (one in flight, one
    // pending at most) bring the backend's page, and then nothing is left
    // alive: no request held, and none made for longer than an answer takes.
    // A moment with nothing held is not enough: the pending reload starts as
    // the one before it ends, and reaches the server a moment later.
    qsizetype requests = server.requests("/trades").size();
    QElapsedTimer quiet;
    quiet.start();
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const qsizetype now = server.requests("/trades").size();
                                 if (now != requests || server.heldCount() != 0) {
                                     requests = now;
                                     quiet.restart();
                                 }
                                 return quiet.elapsed() > 3500;
                             }()),
                             30000);
    QCOMPARE(list->property("count").toInt(), 2);

    varn::setLogSink({});
    const qsizetype combined = combinedRequests(server).size();
    qInfo("storm: %d announcements, %lld first-page requests (%lld of every strategy), at most %d alive, at most %d "
          "descriptors open",
          storm, qlonglong(requests), qlonglong(combined), mostAlive, mostDescriptors);
    // One list's page and the top of every strategy, each one at a time.
    QVERIFY2(mostAlive <= 4, qPrintable(QString::number(mostAlive)));
    // Every request waits 3 s: the storm spans a few of them at most, for each.
    QVERIFY2(requests <= 20, qPrintable(QString::number(requests)));
    QVERIFY2(combined >= 1 && combined <= 10, qPrintable(QString::number(combined)));
    QVERIFY(lines >= storm);
}

QTEST_MAIN(AnnouncementStormTest)
#include "tst_announcement_storm.moc"

// The varn-demo-backend program as a user runs it: the server process with its
// demo data, and the command line posting trades to it.

#include "backend_test_support.h"
#include "demo_seed.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using demo::Json;

namespace {

// A server process on a free port.
class ServerProcess
{
public:
    // A descriptor limit runs the server under "ulimit -n" (a POSIX shell's;
    // the only caller skips itself elsewhere).
    bool start(const QString &dataDir, const QStringList &extra = {}, int descriptorLimit = 0)
    {
        // Port 0 lets the system pick a free port, so the number is known only from the ready line
        // that the loop below parses.
        const QStringList arguments = QStringList{"--data", dataDir, "--port", "0"} + extra;
        if (descriptorLimit > 0) {
#ifndef Q_OS_UNIX
            return false;
#endif
            m_process.setProgram(QStringLiteral("/bin/sh"));
            // The shell takes the first word after the script as $0 and the rest as $@, so the
            // quoted forms pass the executable and its arguments through unchanged, spaces
            // included. The && keeps the server from starting without its limit, and exec puts it
            // in the shell's place under the same process id, so that terminate() in stop()
            // reaches the server and not a shell around it.
            m_process.setArguments(
                QStringList{"-c", QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(descriptorLimit),
                            QStringLiteral(DEMO_BACKEND_EXECUTABLE)} +
                arguments);
        } else {
            m_process.setProgram(QStringLiteral(DEMO_BACKEND_EXECUTABLE));
            m_process.setArguments(arguments);
        }
        // With both streams in one channel, the ready line is found on either, and error text
        // lands in output for the failure messages.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        // The demo data is made on the first start; under the sanitizers that takes a while.
        static const QRegularExpression ready(
            QStringLiteral("^varn-demo-backend ready on http://127\\.0\\.0\\.1:(\\d+)$"));
        QElapsedTimer clock;
        clock.start();
        // Ends early when the process exits, so a refused start does not cost the full two
        // minutes. Waiting in slices of 500 ms lets both conditions be looked at again.
        while (clock.elapsed() < 120000 && m_process.state() != QProcess::NotRunning) {
            // Only complete lines are read: half of a ready line could otherwise pass for a
            // shorter port number. Buffered lines are checked first, since waitForReadyRead waits
            // for new data and would not return for what has already arrived.
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(500))
                continue;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                output << line;
                const QRegularExpressionMatch match = ready.match(line);
                if (match.hasMatch()) {
                    port = quint16(match.captured(1).toUInt());
                    return true;
                }
            }
        }
        return false;
    }

    // Asks the server to end and returns its exit code. A death by signal is reported as CrashExit
    // and becomes -1, so it can't be taken for a clean 0.
    int stop()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Covers a test that fails before its own stop(): the server is asked to finish and waited for
    // while m_process still exists.
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
            stop();
    }

    // Stays 0 until start() has matched the ready line.
    quint16 port = 0;
    // Filled by start() alone, up to and including the ready line; what the server prints later is
    // not added.
    QStringList output;

private:
    QProcess m_process;
};

struct CommandResult
{
    int exitCode = -1;
    QString output;
};

// Runs the program once to its end, with input as its whole standard input, and returns both
// output streams as one text. It also serves for server starts that are expected to be refused.
CommandResult runCommand(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(DEMO_BACKEND_EXECUTABLE), arguments);
    process.write(input);
    // Gives the command an end of file once the input is written; one that reads to the end of its
    // input would otherwise hang.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Logs in over HTTP and returns the bearer token. An answer object without a token gives an empty
// array, which callers can test instead of the status.
QByteArray loginAs(quint16 port, const demo::DemoUser &user)
{
    const HttpResult result =
        httpRequest(port, "POST", QStringLiteral("/auth/login"),
                    demo::toBytes(Json{{"username", user.username}, {"password", user.password}}));
    return QByteArray::fromStdString(result.json().value("token", std::string()));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they depend on it: initTestCase
// starts the shared server and logs in, the demo data test fills m_strategyIds for later ones, and
// the last slot stops and replaces the server.
class BackendProgramTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_server and so destroyed after it: the server has stopped before its folder
    // is removed.
    QTemporaryDir m_dir;
    QString m_data;
    std::unique_ptr<ServerProcess> m_server;
    QByteArray m_jan;
    QByteArray m_anna;
    QHash<QString, qint64> m_strategyIds; // by name, as jan sees them

    // Puts the shared data folder in front, so that each command works on the same data as
    // m_server.
    QStringList cli(const QStringList &arguments) const { return QStringList{"--data", m_data} + arguments; }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_UNIX
        // A skip in initTestCase skips the whole class, so no slot runs with a null m_server.
        QSKIP("The server is stopped with SIGTERM and its clean stop checked: a Windows console program has no such "
              "signal, and QProcess::terminate does not reach it.");
#endif
        m_data = m_dir.path() + QStringLiteral("/data");
        m_server = std::make_unique<ServerProcess>();
        QVERIFY2(m_server->start(m_data), qPrintable(m_server->output.join(QLatin1Char('\n'))));
        m_jan = loginAs(m_server->port, demo::kDemoUsers[0]);
        m_anna = loginAs(m_server->port, demo::kDemoUsers[1]);
        QVERIFY(!m_jan.isEmpty() && !m_anna.isEmpty());
    }

    void demoDataCoversOwnSharedAndPublic()
    {
        const Json strategies =
            httpRequest(m_server->port, "GET", QStringLiteral("/strategies"), {}, bearer(m_jan)).json()["strategies"];
        QHash<QString, QString> kinds;
        for (const Json &s : strategies) {
            const QString name = QString::fromStdString(s["name"].get<std::string>());
            m_strategyIds[name] = s["id"].get<qint64>();
            // Ownership is tested first, so jan's own strategy counts as own even if it is public.
            // One that is neither his nor public can be in his list only because it was shared
            // with him.
            kinds[name] = s["owner_username"] == "jan.kowalski" ? QStringLiteral("own")
                          : s["is_public"] == 1                 ? QStringLiteral("public")
                                                                : QStringLiteral("shared");
        }
        QCOMPARE(kinds.value(QStringLiteral("Scalping EURUSD")), QStringLiteral("own"));
        QCOMPARE(kinds.value(QStringLiteral("Wybicia GBPJPY")), QStringLiteral("shared"));
        QCOMPARE(kinds.value(QStringLiteral("Trend złota XAUUSD")), QStringLiteral("public"));
        QVERIFY(!kinds.contains(QStringLiteral("Arbitraż BTC"))); // anna's private one

        // The long history, with incomplete trades and charts of several sizes.
        const Json trades = httpRequest(m_server->port, "GET",
                                        QStringLiteral("/trades?limit=100&offset=0&strategy_id=%1")
                                            .arg(m_strategyIds[QStringLiteral("Scalping EURUSD")]),
                                        {}, bearer(m_jan))
                                .json()["trades"];
        QVERIFY(trades.size() >= 25);
        // Each flag is OR-ed over the trades, so a single example of each kind is enough.
        bool noScreenshot = false, noPosition = false, noTimestamp = false, veryWide = false;
        QSet<QPair<int, int>> sizes;
        for (const Json &t : trades) {
            noScreenshot |= t["screenshot"].is_null();
            noPosition |= t["position_info"].is_null();
            noTimestamp |= t["timestamp"].is_null();
            if (t["screenshot"].is_null())
                continue;
            // Images are fetched without a token, as the client does.
            const HttpResult image =
                httpRequest(m_server->port, "GET",
                            QStringLiteral("/uploads/") + QString::fromStdString(t["screenshot"].get<std::string>()));
            QCOMPARE(image.status, 200);
            QCOMPARE(image.contentType, QByteArray("image/png"));
            const QImage chart = QImage::fromData(image.body, "PNG");
            QVERIFY(!chart.isNull());
            sizes.insert({chart.width(), chart.height()});
            // At least five times as wide as high: 1500 x 300 counts, 1499 x 300 does not.
            veryWide |= chart.width() >= 5 * chart.height();
        }
        QVERIFY(noScreenshot && noPosition && noTimestamp && veryWide);
        QVERIFY(sizes.size() >= 4);
        // Accepts "KUPNO EURUSD 0.5 lot @ 1.0845", for example: the price needs a leading 1 and
        // exactly four decimals.
        QVERIFY(QRegularExpression(QStringLiteral("^(KUPNO|SPRZEDAŻ) EURUSD [0-9.]+ lot @ 1\\.[0-9]{4}$"))
                    .match(QString::fromStdString(trades[0]["position_info"].get<std::string>()))
                    .hasMatch());

        // The secrets of the data folder are its owner's alone.
        QCOMPARE(QFile::permissions(m_data) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(m_data + QStringLiteral("/admin.json")) & 0x0077, QFileDevice::Permissions());
    }

    // The order of the rows matters: the trade that "post" adds becomes the newest of Swing DAX,
    // "update" then changes it and "delete" removes it.
    void commandLineChangesAreAnnouncedLive_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("post") << "post-trade"
                              << "new_trade";
        QTest::newRow("update") << "update-trade"
                                << "update_trade";
        QTest::newRow("delete") << "delete-trade"
                                << "delete_trade";
    }
    void commandLineChangesAreAnnouncedLive()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        const qint64 janOnly = m_strategyIds.value(QStringLiteral("Swing DAX"));
        const qint64 shared = m_strategyIds.value(QStringLiteral("Scalping EURUSD"));
        // value() gives 0 for a name that is not in the hash, so this also catches a run in which
        // the demo data test did not fill it.
        QVERIFY(janOnly && shared);
        LiveClient jan;
        LiveClient anna;
        // Both must be listening before the command runs, since the message counts below include
        // its announcement.
        QVERIFY(jan.open(m_server->port, m_jan));
        QVERIFY(anna.open(m_server->port, m_anna));

        // Relies on the listing giving the newest trade first, so that a limit of 1 returns just
        // that one. It asks the server on each call and so sees the command's effect.
        auto newest = [&](qint64 strategy) {
            return httpRequest(m_server->port, "GET",
                               QStringLiteral("/trades?limit=1&offset=0&strategy_id=%1").arg(strategy), {},
                               bearer(m_jan))
                .json()["trades"][0];
        };
        QStringList arguments;
        if (command == QLatin1String("post-trade"))
            arguments = {command,       "--strategy",         QString::number(janOnly),
                         "--chart",     "--position",         "KUPNO DAX 0.5 lot @ 18234.5",
                         "--timestamp", "2026-12-15 14:32:05"};
        else if (command == QLatin1String("update-trade"))
            arguments = {command, QString::number(newest(janOnly)["id"].get<qint64>()), "--position",
                         "SPRZEDAŻ DAX 0.5 lot @ 18240.0"};
        else
            arguments = {command, QString::number(newest(janOnly)["id"].get<qint64>())};
        const CommandResult result = runCommand(cli(arguments));
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // Tells a change that went through the running server from one stored directly, where the
        // output says "nobody was told".
        QVERIFY2(result.output.contains(QLatin1String("announced")), qPrintable(result.output));

        // Then one that both see: anna, who may not see the first, gets only this.
        QCOMPARE(runCommand(cli({"post-trade", "--strategy", QString::number(shared)})).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(jan.messages.size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(anna.messages.size(), 1, 20000);
        QCOMPARE(QString::fromStdString((*demo::parseBody(jan.messages[0].toUtf8()))["message"].get<std::string>()),
                 message);
        // The count alone could be met by the wrong message. Had the first change leaked to anna,
        // it would be her messages[0] and carry the id of Swing DAX.
        QCOMPARE((*demo::parseBody(anna.messages[0].toUtf8()))["strategy_id"].get<qint64>(), shared);

        if (command == QLatin1String("post-trade")) {
            const Json trade = newest(janOnly);
            QCOMPARE(trade["position_info"], Json("KUPNO DAX 0.5 lot @ 18234.5"));
            QCOMPARE(trade["timestamp"], Json("2026-12-15 14:32:05"));
            const HttpResult image = httpRequest(m_server->port, "GET",
                                                 QStringLiteral("/uploads/") +
                                                     QString::fromStdString(trade["screenshot"].get<std::string>()));
            QCOMPARE(image.status, 200);
        }
    }

    // The second server asks for any free port, so a port conflict can't be the cause of its exit;
    // only the data folder is shared.
    void oneServerPerDataFolder()
    {
        const CommandResult second = runCommand(cli({"--port", "0"}));
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.output.contains(QLatin1String("another server")), qPrintable(second.output));
    }

    void demoPasswordsStayOnLoopback()
    {
        const CommandResult exposed = runCommand(cli({"--host", "0.0.0.0", "--port", "0"}));
        QCOMPARE(exposed.exitCode, 1);
        // m_server still holds this data folder, so exit code 1 alone would not show which refusal
        // came. The text tells it from the "another server" one.
        QVERIFY2(exposed.output.contains(QLatin1String("set-password")), qPrintable(exposed.output));
    }

    void slowLorisLeavesOthersAnswering()
    {
        // 1,100 connections that never finish their request, against a server
        // with the usual 1,024 descriptors, from 25 addresses so that no one
        // address's cap is what stops them.
#ifndef Q_OS_UNIX
        QSKIP("Descriptor limits (ulimit, setrlimit) and the 127.0.0.x addresses are POSIX's and Linux's.");
#else
        // Raises this process's soft limit to its hard one, as it must hold 1,100 sockets itself.
        // The server inherits the raised limit, and the shell's ulimit then lowers it to 1,024.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 1400)
            QSKIP("this test needs 1,400 descriptors of its own");
        // Has its own process and data folder, so using up its descriptors leaves m_server alone.
        ServerProcess server;
        QVERIFY2(server.start(m_dir.path() + QStringLiteral("/loris"), {}, 1024),
                 qPrintable(server.output.join(QLatin1Char('\n'))));

        std::vector<std::unique_ptr<QTcpSocket>> loris;
        int connected = 0;
        for (int i = 0; i < 1100; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 25))));
            QTcpSocket *raw = socket.get();
            // The lambda holds the plain pointer because the unique_ptr is moved into the vector
            // below; the socket itself stays where it is.
            connect(raw, &QTcpSocket::connected, this, [raw, &connected] {
                ++connected;
                // The blank line that ends a request head is left out, so the server goes on
                // waiting for more headers.
                raw->write("GET /trades HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            });
            raw->connectToHost(QHostAddress::LocalHost, server.port);
            loris.push_back(std::move(socket));
        }
        // Not asserted: a server out of descriptors takes no more of them.
        const bool all = QTest::qWaitFor([&] { return connected == 1100; }, 20000);
        qInfo("%d of 1100 half-open connections were taken%s", connected, all ? "" : " in 20 s");

        // Each round logs in anew and reads trades, so the server has to accept and answer fresh
        // connections repeatedly while the others are held open.
        for (int i = 0; i < 3; ++i) {
            const QByteArray jan = loginAs(server.port, demo::kDemoUsers[0]);
            QVERIFY2(!jan.isEmpty(), qPrintable(server.output.join(QLatin1Char('\n'))));
            QCOMPARE(httpRequest(server.port, "GET", QStringLiteral("/trades?limit=10"), {}, bearer(jan)).status, 200);
        }
        loris.clear();
        QCOMPARE(server.stop(), 0);
#endif
    }

    // Has to stay the last slot: it stops the server that the others use and starts another on the
    // same data, with a new port.
    void commandsWorkWithoutServerAndTickerPosts()
    {
        QCOMPARE(m_server->stop(), 0);
        // The file belongs to a running server and must be gone after a clean stop.
        QVERIFY(!QFile::exists(m_data + QStringLiteral("/admin.json")));

        // Stored directly while no server runs.
        const CommandResult posted = runCommand(
            cli({"post-trade", "--strategy", QString::number(m_strategyIds.value(QStringLiteral("Swing DAX")))}));
        QVERIFY2(posted.exitCode == 0 && posted.output.contains(QLatin1String("nobody was told")),
                 qPrintable(posted.output));
        // The password goes in through standard input, not as an argument, and the output must not
        // repeat it.
        const CommandResult added = runCommand(cli({"add-user", "ewa.wisniewska"}), "tajne-haslo-9\n");
        QVERIFY2(added.exitCode == 0, qPrintable(added.output));
        QVERIFY(!added.output.contains(QLatin1String("tajne-haslo-9")));

        // The next start keeps the data and, with the ticker, posts on its own.
        m_server = std::make_unique<ServerProcess>();
        QVERIFY(m_server->start(m_data, {"--demo-ticker", "1"}));
        // Works because output holds the lines printed before the ready line, the phase in which a
        // first start makes its demo data.
        QVERIFY(!m_server->output.join(QLatin1Char('\n')).contains(QLatin1String("Demo data created")));
        const HttpResult login = httpRequest(m_server->port, "POST", QStringLiteral("/auth/login"),
                                             R"({"username":"ewa.wisniewska","password":"tajne-haslo-9"})");
        // Shows that the user added while no server ran was stored and can log in after the start.
        QCOMPARE(login.status, 200);
        LiveClient jan;
        QVERIFY(jan.open(m_server->port, loginAs(m_server->port, demo::kDemoUsers[0])));
        QTRY_VERIFY_WITH_TIMEOUT(!jan.messages.isEmpty(), 20000);
        // No command posts anything after this start, so a new_trade message can only come from
        // the ticker.
        QCOMPARE((*demo::parseBody(jan.messages[0].toUtf8()))["message"], Json("new_trade"));
    }
};

// QCoreApplication is enough here: the sockets and processes need an event loop, and QImage
// decodes PNG without a GUI application.
QTEST_GUILESS_MAIN(BackendProgramTest)
#include "tst_backend_program.moc"

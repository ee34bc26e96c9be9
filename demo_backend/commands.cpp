/*
 * Turns a command line into one action on a data folder: running the server, or a single change to
 * its users, strategies or trades. runProgram parses the options, picks the command and hands it
 * to serve or manage; both report trouble by throwing, which runProgram turns into a message on
 * stderr and exit code 1. manage opens the database itself, but passes trade changes to
 * throughServer, which first tries the server named by the admin file and writes directly only
 * when that server cannot be reached. runToEnd drives the asynchronous request, so the commands
 * read as plain sequential code.
 */
#include "commands.h"

#include "admin.h"
#include "backend.h"
#include "charts.h"
#include "demo_seed.h"
#include "live_hub.h"
#include "log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace demo {

namespace {

// Shown in the --help text and after an unknown command. It is text only: the comparisons in
// runProgram and manage decide which commands exist, so a new command has to be added there and
// here.
const char *const kUsage =
    "Commands:\n"
    "  serve (default)       run the server\n"
    "  add-user USER         add a user; the password is read from standard input\n"
    "  set-password USER     change a user's password (read from standard input)\n"
    "  add-strategy          --owner USER --name NAME [--description TEXT] [--public]\n"
    "  list-strategies       list every strategy with its id and number of trades\n"
    "  post-trade            --strategy ID [--screenshot FILE | --chart] [--position TEXT]\n"
    "                        [--timestamp TEXT]\n"
    "  update-trade ID       [--screenshot FILE | --chart] [--position TEXT] [--timestamp TEXT]\n"
    "  delete-trade ID\n"
    "Trades posted, changed or deleted while the server runs are announced live.";

// A failure the user can act on: printed as it is, exit code 1.
class CommandError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void printOut(const QString &text)
{
    logLine(text);
}

// Also evaluated while Options is built, because the help text of --data quotes it.
QString defaultDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/varn-demo-backend");
}

// Runs a coroutine to its end in a local event loop, rethrowing its failure.
template <typename T>
T runToEnd(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    // The runner catches everything the task throws and keeps it in error, so that the failure can
    // be rethrown on the caller's stack after the loop has ended. It captures the locals by
    // reference, so they have to outlive it.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    // QCoro starts a coroutine at once, so the task may already be finished when this call
    // returns.
    auto running = runner();
    // A task that finished without waiting has called quit() on a loop that was not running yet,
    // which has no effect. Entering exec() after that would block forever, hence the test.
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

#ifdef Q_OS_UNIX
// Index 1 is written by the signal handler and index 0 is watched by the event loop. This carries
// a signal into normal code.
int signalSockets[2] = {-1, -1};

// A signal handler may only make async-signal-safe calls. write() is one of them and
// QCoreApplication::quit() is not, so the handler only sends a byte.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the server removes its admin
// file and lock on the way out.
void quitOnTerminationSignals(QCoreApplication &app)
{
    // Without the socket pair no handler is installed, and the signals keep their default effect
    // of ending the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return;
    // Owned by app through the parent, so it is not deleted here.
    auto *notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // The byte has to be taken out: the notifier fires for as long as there is something to
        // read.
        [[maybe_unused]] const auto read = ::read(signalSockets[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void quitOnTerminationSignals(QCoreApplication &) {}
#endif

// The password from standard input: typed without echo at a terminal, or the
// first line of a pipe. Never taken from the command line, where other users
// could read it in the process list.
QString readPassword(const QString &username)
{
#ifdef Q_OS_UNIX
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved = {};
    if (terminal) {
        // The prompt goes to stderr, so redirected standard output does not contain it.
        std::fprintf(stderr, "Password for %s: ", qPrintable(username));
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        // saved stays untouched, because it is what restores the terminal after the line is read.
        termios silent = saved;
        // Only the echo is switched off. Line editing stays on, so Backspace still works while
        // typing.
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
#elif defined(Q_OS_WIN)
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // GetConsoleMode fails for a pipe or a file, so its result doubles as the test for a terminal.
    const bool terminal = ::GetConsoleMode(input, &saved) != 0;
    if (terminal) {
        std::fprintf(stderr, "Password for %s: ", qPrintable(username));
        std::fflush(stderr);
        ::SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
    }
#else
    Q_UNUSED(username)
#endif
    std::string line;
    // At the end of input, line stays empty and the length check below rejects it.
    std::getline(std::cin, line);
#ifdef Q_OS_UNIX
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed either, so the cursor is still on the line of the
        // prompt.
        std::fputc('\n', stderr);
    }
#elif defined(Q_OS_WIN)
    if (terminal) {
        ::SetConsoleMode(input, saved);
        std::fputc('\n', stderr);
    }
#endif
    QString password = QString::fromStdString(line);
    // getline removes only the line feed. A pipe with Windows line ends leaves a carriage return,
    // which would otherwise become part of the password.
    if (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two.
    if (password.size() < 8 || password.size() > 1024)
        throw CommandError("the password must have 8 to 1024 characters");
    return password;
}

// Applied to the name given to add-user and set-password, which comes back unchanged. The --owner
// option skips this check and is simply looked up in the database.
QString checkedUsername(const QString &username)
{
    // \p{L} and \p{N} admit letters and digits of every script, not just ASCII, while a name with
    // a space or a slash fails. Being static, the expression is built only once.
    static const QRegularExpression plain(QStringLiteral("^[\\p{L}\\p{N}._@-]{1,64}$"));
    if (!plain.match(username).hasMatch())
        throw CommandError("a user name has 1 to 64 letters, digits or . _ @ -");
    return username;
}

// toLongLong reports failure for empty text, for trailing characters as in "12x" and for numbers
// beyond 64 bits. Zero and negative numbers are refused separately, since the database hands out
// ids from 1 upwards. what begins the error message.
qint64 idArgument(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id <= 0)
        throw CommandError(std::string(what) + " must be a positive number");
    return id;
}

// The same option objects serve for registration and for later lookups. The parser has one set of
// options for all commands, so an option that the chosen command does not read is accepted and
// ignored.
struct Options
{
    QCommandLineOption host{QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
                            QStringLiteral("address"), QStringLiteral("127.0.0.1")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Port to listen on (default 8080; 0: any free one)."),
                            QStringLiteral("port"), QStringLiteral("8080")};
    QCommandLineOption data{QStringLiteral("data"), QStringLiteral("Data folder (default: %1).").arg(defaultDataDir()),
                            QStringLiteral("dir")};
    // It has no default value: serve runs the ticker only when the option is set.
    QCommandLineOption ticker{QStringLiteral("demo-ticker"),
                              QStringLiteral("Post a new demo trade every this many seconds."),
                              QStringLiteral("seconds")};
    QCommandLineOption empty{QStringLiteral("empty"), QStringLiteral("Start a new data folder without the demo data.")};
    QCommandLineOption owner{QStringLiteral("owner"), QStringLiteral("Owner of the new strategy."),
                             QStringLiteral("user")};
    QCommandLineOption name{QStringLiteral("name"), QStringLiteral("Name of the new strategy."),
                            QStringLiteral("text")};
    QCommandLineOption description{QStringLiteral("description"), QStringLiteral("Description of the new strategy."),
                                   QStringLiteral("text")};
    QCommandLineOption isPublic{QStringLiteral("public"), QStringLiteral("Make the new strategy public.")};
    QCommandLineOption strategy{QStringLiteral("strategy"), QStringLiteral("Strategy of the trade."),
                                QStringLiteral("id")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"), QStringLiteral("Screenshot image of the trade."),
                                  QStringLiteral("file")};
    QCommandLineOption chart{QStringLiteral("chart"), QStringLiteral("Draw a chart as the trade's screenshot.")};
    QCommandLineOption position{QStringLiteral("position"),
                                QStringLiteral("Position text, e.g. \"KUPNO EURUSD 1.0 lot @ 1.0842\"."),
                                QStringLiteral("text")};
    QCommandLineOption timestamp{QStringLiteral("timestamp"),
                                 QStringLiteral("Time text of the trade (default: now, as 2026-12-15 14:32:05)."),
                                 QStringLiteral("text")};

    // An option has to be listed here as well as declared above, otherwise the parser does not
    // recognise it.
    void addTo(QCommandLineParser &parser)
    {
        parser.addOptions({host, port, data, ticker, empty, owner, name, description, isPublic, strategy, screenshot,
                           chart, position, timestamp});
    }
};

// Checks its options before it creates the Backend, so a mistyped value is reported before any
// work on the data folder. The steps after that depend on their order: demo data, password check,
// start, ticker, signals.
int serve(QCoreApplication &app, const QCommandLineParser &parser, const Options &o, const QString &dataDir)
{
    const QString hostText = parser.value(o.host);
    const QHostAddress host =
        hostText == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(hostText);
    if (host.isNull())
        throw CommandError("--host must be an IP address");
    bool ok = false;
    // Read as a wider type and range-checked before the cast to quint16 below: 65536 would wrap to
    // 0 there, which asks for any free port.
    const uint port = parser.value(o.port).toUInt(&ok);
    if (!ok || port > 65535)
        throw CommandError("--port must be 0 to 65535");
    // Zero stands for no ticker. The accepted range starts at 1, so the two cannot be confused.
    int tickerSeconds = 0;
    if (parser.isSet(o.ticker)) {
        tickerSeconds = parser.value(o.ticker).toInt(&ok);
        if (!ok || tickerSeconds < 1 || tickerSeconds > 86400)
            throw CommandError("--demo-ticker must be 1 to 86400 seconds");
    }

    Backend backend(dataDir);
    // The test is for users, not for a new folder: a folder that has no user yet is filled on any
    // start without --empty, and one that has a user is left as it is.
    if (!backend.database().hasUsers() && !parser.isSet(o.empty)) {
        seedDemo(backend.database(), backend.paths().uploads);
        printOut(QStringLiteral("Demo data created in %1 (users jan.kowalski and anna.nowak, passwords in the README)")
                     .arg(backend.paths().dir));
    }
    // Comes after the seeding, so users created a moment ago are covered too, and before start().
    // Loopback addresses are exempt, so the demo can be tried locally without changing passwords.
    if (!host.isLoopback() && demoPasswordsInUse(backend.database()))
        throw CommandError("refusing to listen on " + hostText.toStdString() +
                           ": the demo users still have the passwords published in the README; change them with "
                           "'set-password USER' first");
    backend.start(host, quint16(port));

    QTimer ticker;
    // The timer's lambda captures this by reference. That works because serve stays inside
    // app.exec() for as long as ticks arrive.
    quint32 sequence = 0;
    if (tickerSeconds > 0) {
        QObject::connect(&ticker, &QTimer::timeout, &backend, [&] {
            // An exception must not escape from a slot into Qt's event loop. Caught here, a failed
            // tick costs one message and the next tick tries again with the next sequence number.
            try {
                ++sequence;
                if (const std::optional<Strategy> strategy = tickerStrategy(backend.database(), sequence)) {
                    const std::optional<qint64> id =
                        backend.addTrade(tickerTrade(backend.paths().uploads, *strategy, sequence));
                    if (id)
                        printOut(QStringLiteral("Demo ticker posted trade %1").arg(*id));
                }
            } catch (const std::exception &error) {
                printOut(QStringLiteral("Demo ticker failed: %1").arg(QString::fromUtf8(error.what())));
            }
        });
        // The largest accepted value gives 86400 * 1000 = 86400000 milliseconds, which still fits
        // in an int.
        ticker.start(tickerSeconds * 1000);
    }

    quitOnTerminationSignals(app);
    const QString shownHost = host.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]").arg(host.toString())
                                  : host.toString();
    // Asks the backend for its port instead of printing the option, because port 0 leaves the
    // choice to the system.
    printOut(QStringLiteral("varn-demo-backend ready on http://%1:%2").arg(shownHost).arg(backend.port()));
    // When the loop ends, the locals go in reverse order, so the ticker is gone before the backend
    // it posts to.
    return app.exec();
}

// A trade's changes go through the running server when there is one, so that
// it announces them; otherwise straight into the database.
template <typename Direct>
void throughServer(const DataPaths &paths, const QByteArray &method, const QString &path, std::optional<Json> body,
                   Direct direct, const QString &doneLive, const QString &doneQuietly)
{
    // An admin file does not prove that its server still runs. When the request does not reach
    // one, control falls through to the direct write at the end.
    if (const std::optional<AdminEndpoint> endpoint = readAdminFile(paths.adminFile)) {
        const AdminReply reply = runToEnd(adminRequest(*endpoint, method, path, std::move(body)));
        if (reply.reached) {
            // An answer other than 200 is final. It throws instead of falling through, so a change
            // the server has refused is not written behind its back.
            if (reply.status != 200) {
                // value() throws on JSON that is not an object, hence the check. The server's own
                // error text is preferred, and the bare status number is shown when there is none.
                const Json error = reply.body.is_object() ? reply.body.value("error", Json()) : Json();
                throw CommandError("the server refused: " +
                                   (error.is_string() ? error.get<std::string>() : std::to_string(reply.status)));
            }
            const Json id = reply.body.value("id", Json());
            printOut(doneLive.arg(id.is_number_integer() ? id.get<qint64>() : 0));
            return;
        }
    }
    // direct runs only on this path, so a change is not made twice. It returns the id that goes
    // into the message.
    printOut(doneQuietly.arg(direct()));
}

// Writes the image into the uploads folder at once and returns its new name. An empty result means
// that neither option was given: post-trade then stores no screenshot, and update-trade keeps the
// present one.
std::optional<QString> screenshotOption(const QCommandLineParser &parser, const Options &o, const DataPaths &paths)
{
    if (parser.isSet(o.screenshot) && parser.isSet(o.chart))
        throw CommandError("give either --screenshot or --chart");
    if (parser.isSet(o.screenshot))
        return importScreenshot(paths.uploads, parser.value(o.screenshot));
    // A fresh random seed for each call, so repeated posts get different charts.
    if (parser.isSet(o.chart))
        return saveChart(paths.uploads, QSize(960, 540), QRandomGenerator::global()->generate());
    return std::nullopt;
}

// All three fields are present in the result, with the missing ones passed through textOrNull. The
// strategy id is not among them: post-trade adds it, and an update names its trade in the path.
Json tradeBody(const Trade &trade)
{
    return Json{{"screenshot", textOrNull(trade.screenshot)},
                {"position_info", textOrNull(trade.positionInfo)},
                {"timestamp", textOrNull(trade.timestamp)}};
}

// Opens its own database connection even while a server uses the same file. The busy timeout and
// WAL mode set by Database make the two get along.
int manage(const QString &command, const QStringList &arguments, const QCommandLineParser &parser, const Options &o,
           const QString &dataDir)
{
    const DataPaths paths(dataDir);
    prepareDataDir(paths);
    Database database(paths.database);
    // The folder is filled in here. The text is later appended to a message whose own %1 is left
    // for throughServer to replace with the id.
    const QString quietly = QStringLiteral(" (no server is running for %1, so nobody was told)").arg(paths.dir);

    if (command == QLatin1String("add-user") || command == QLatin1String("set-password")) {
        if (arguments.size() != 1)
            throw CommandError(command.toStdString() + " takes one user name");
        const QString username = checkedUsername(arguments.first());
        const QString password = readPassword(username);
        if (command == QLatin1String("set-password")) {
            if (!database.setPassword(username, password, kPasswordIterations))
                throw CommandError("no user " + username.toStdString());
            printOut(QStringLiteral("Password of %1 changed").arg(username));
            return 0;
        }
        // The UNIQUE column would refuse the name anyway, but with an SQL error text. The lookup
        // ignores ASCII case, so "Anna" is taken once "anna" exists.
        if (database.userIdByName(username))
            throw CommandError("there already is a user " + username.toStdString());
        printOut(QStringLiteral("User %1 added with id %2")
                     .arg(username)
                     .arg(database.addUser(username, password, kPasswordIterations)));
        return 0;
    }

    if (command == QLatin1String("add-strategy")) {
        // A name of nothing but spaces is refused, yet an accepted name is stored as typed,
        // without trimming.
        if (!parser.isSet(o.owner) || !parser.isSet(o.name) || parser.value(o.name).trimmed().isEmpty())
            throw CommandError("add-strategy needs --owner and --name");
        const std::optional<qint64> owner = database.userIdByName(parser.value(o.owner));
        if (!owner)
            throw CommandError("no user " + parser.value(o.owner).toStdString());
        // Keeps "no description given" apart from a text: without the option the column becomes
        // NULL.
        const std::optional<QString> description =
            parser.isSet(o.description) ? std::optional<QString>(parser.value(o.description)) : std::nullopt;
        const qint64 id = database.addStrategy(*owner, parser.value(o.name), description, parser.isSet(o.isPublic));
        printOut(QStringLiteral("Strategy %1 added").arg(id));
        return 0;
    }

    if (command == QLatin1String("list-strategies")) {
        for (const Strategy &s : database.allStrategies()) {
            // The strategy's name is filled in last, so that a sequence like %4 inside it is not
            // replaced by a later arg().
            printOut(QStringLiteral("%1\t%2\t%3\t%4 trades\t%5")
                         .arg(s.id)
                         .arg(s.ownerUsername, s.isPublic ? QStringLiteral("public") : QStringLiteral("private"))
                         .arg(database.tradeCount(s.id))
                         .arg(s.name));
        }
        return 0;
    }

    if (command == QLatin1String("post-trade")) {
        if (!parser.isSet(o.strategy))
            throw CommandError("post-trade needs --strategy ID");
        Trade trade;
        trade.strategyId = idArgument(parser.value(o.strategy), "--strategy");
        // audience() serves as the test for existence. Doing it before screenshotOption means a
        // wrong id is reported before an image is written.
        if (!database.audience(trade.strategyId))
            throw CommandError("no strategy " + std::to_string(trade.strategyId));
        trade.screenshot = screenshotOption(parser, o, paths);
        if (parser.isSet(o.position))
            trade.positionInfo = parser.value(o.position);
        // The timestamp is free text and is not parsed. The default is the local time of this
        // computer.
        trade.timestamp = parser.isSet(o.timestamp)
                              ? parser.value(o.timestamp)
                              : QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        Json body = tradeBody(trade);
        body["strategy_id"] = trade.strategyId;
        // The lambda may capture trade by reference, because throughServer calls it before
        // returning or not at all.
        throughServer(
            paths, "POST", QStringLiteral("/admin/trades"), body, [&] { return database.addTrade(trade); },
            QStringLiteral("Trade %1 posted and announced"), QStringLiteral("Trade %1 stored") + quietly);
        return 0;
    }

    if (command == QLatin1String("update-trade") || command == QLatin1String("delete-trade")) {
        if (arguments.size() != 1)
            throw CommandError(command.toStdString() + " takes one trade id");
        const qint64 id = idArgument(arguments.first(), "the trade id");
        // The stored trade is the starting point, since an update replaces all three fields. With
        // only --position given, for example, the old screenshot and timestamp are sent along
        // unchanged.
        std::optional<Trade> trade = database.trade(id);
        if (!trade)
            throw CommandError("no trade " + std::to_string(id));
        const QString path = QStringLiteral("/admin/trades/%1").arg(id);
        if (command == QLatin1String("delete-trade")) {
            throughServer(
                paths, "DELETE", path, std::nullopt, [&] { return database.deleteTrade(id) ? id : 0; },
                QStringLiteral("Trade %1 deleted and announced"), QStringLiteral("Trade %1 deleted") + quietly);
            return 0;
        }
        if (const std::optional<QString> screenshot = screenshotOption(parser, o, paths))
            trade->screenshot = screenshot;
        if (parser.isSet(o.position))
            trade->positionInfo = parser.value(o.position);
        if (parser.isSet(o.timestamp))
            trade->timestamp = parser.value(o.timestamp);
        throughServer(
            paths, "PUT", path, tradeBody(*trade), [&] { return database.updateTrade(*trade) ? id : 0; },
            QStringLiteral("Trade %1 updated and announced"), QStringLiteral("Trade %1 updated") + quietly);
        return 0;
    }

    // Reached only by a name that matched nothing, because each branch above returns or throws.
    throw CommandError("unknown command " + command.toStdString() + "\n" + kUsage);
}

} // namespace

// Parsing happens outside the try block, because QCommandLineParser deals with its own errors.
int runProgram(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The VARN demo backend.\n\n") + QString::fromLatin1(kUsage));
    parser.addHelpOption();
    Options options;
    options.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (default: serve)."),
                                 QStringLiteral("[command] [arguments]"));
    // For --help and for unknown options, process() prints its text and ends the program itself,
    // so the code below sees only valid options.
    parser.process(app);

    // The first positional argument is the command and the rest belong to it: "update-trade 7
    // --chart" gives the command update-trade and the arguments {"7"}.
    QStringList arguments = parser.positionalArguments();
    const QString command = arguments.isEmpty() ? QStringLiteral("serve") : arguments.takeFirst();
    const QString dataDir = parser.isSet(options.data) ? parser.value(options.data) : defaultDataDir();
    // Everything the commands create lives inside this block, so the Backend or Database is
    // already destroyed when a handler prints its message.
    try {
        if (command == QLatin1String("serve")) {
            if (!arguments.isEmpty())
                throw CommandError("serve takes no arguments");
            return serve(app, parser, options, dataDir);
        }
        return manage(command, arguments, parser, options, dataDir);
    } catch (const CommandError &error) {
        std::fprintf(stderr, "varn-demo-backend: %s\n", error.what());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "varn-demo-backend: %s\n", error.what());
        return 1;
    }
}

} // namespace demo

// The strategy and trade requests against a scripted backend on 127.0.0.1:
// what goes over the wire, how answers are read, and what every failure writes
// and passes on.

#include "backend/api_service.h"
#include "backend/charsets.h"
#include "backend/records.h"
#include "base/failure.h"
#include "stores/config.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// One operation of the service, reduced to "run it and keep what it yields".
using Call = std::function<QCoro::Task<Json>(ApiService &)>;

// Takes the task by value, so the coroutine's own frame keeps it alive while it is awaited. A
// failure thrown inside the task leaves through co_await unchanged, which is how the tests get to
// catch it. The vector becomes a JSON array, ready to be dumped and compared.
QCoro::Task<Json> listOf(QCoro::Task<std::vector<Json>> task)
{
    const std::vector<Json> list = co_await std::move(task);
    co_return Json(list);
}

// Yields a null Json once the task is done, so that operations without a result fit the same Call
// type as the reading ones.
QCoro::Task<Json> nothingOf(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return Json();
}

// The request starts when the Call is invoked, not here. That matters because QtTest runs the
// _data functions before init() has made the service of a row; the service is therefore a
// parameter and not a capture.
Call strategies()
{
    return [](ApiService &api) { return listOf(api.fetchStrategies()); };
}
// The arguments are captured by value, since the Call is stored in a test row and outlives this
// function. Without an id the request carries no strategy_id.
Call trades(qint64 offset, std::optional<qint64> id)
{
    return [=](ApiService &api) { return listOf(api.fetchTrades(offset, id)); };
}
Call tradePage(qint64 offset, std::optional<qint64> id)
{
    return [=](ApiService &api) { return listOf(api.fetchTradesWithPagination(offset, id)); };
}
Call deletion(qint64 id)
{
    return [=](ApiService &api) { return nothingOf(api.deleteStrategy(id)); };
}
Call sharing(qint64 id, QString user)
{
    return [=](ApiService &api) { return nothingOf(api.shareStrategy(id, user)); };
}
// A missing description is not left out of the body but sent as null; see the "update without
// description" row.
Call update(qint64 id, std::optional<QString> description, QString name)
{
    return [=](ApiService &api) { return nothingOf(api.updateStrategy(id, description, name)); };
}

// An operation with the texts it fails with: prefix opens its log lines, and message is what the
// failure says, after "Exception: ", when the backend answers with a status other than 200.
struct Operation
{
    const char *name;
    Call call;
    QString prefix;
    QString message;
};

// One entry for each kind of request, reading and writing. The failure, timeout and unparsable
// address tests all loop over this list, so an operation added here is covered by the three of
// them. The texts must match the service's to the letter.
QList<Operation> operations()
{
    return {
        {"strategies", strategies(), u"Fehler beim Abrufen der Strategien: "_qs,
         u"Fehler beim Abrufen der Strategien."_qs},
        {"trades", trades(0, 3), u"Fehler beim Abrufen der Trades: "_qs, u"Fehler beim Abrufen der Trades."_qs},
        {"trade page", tradePage(10, std::nullopt), u"Fehler beim Abrufen der Trades: "_qs,
         u"Fehler beim Abrufen der Trades."_qs},
        {"delete", deletion(4), u"Fehler beim Löschen der Strategie: "_qs, u"Fehler beim Löschen der Strategie."_qs},
        {"share", sharing(4, u"ola"_qs), u"Fehler beim Teilen der Strategie: "_qs,
         u"Fehler beim Teilen der Strategie."_qs},
        {"update", update(4, std::nullopt, u"n"_qs), u"Fehler beim Aktualisieren der Strategie: "_qs,
         u"Fehler beim Aktualisieren der Strategie."_qs},
    };
}

// levels arrays, one inside the other, around a 1.
QByteArray nestedArrays(int levels)
{
    // For example, nestedArrays(2) is [[1]]. The caller adds the levels of whatever it puts around
    // the arrays.
    return QByteArray(levels, '[') + '1' + QByteArray(levels, ']');
}

const QString tooDeep = u"The JSON text is nested deeper than 256 levels"_qs;

} // namespace

// Lets a Call be a QTest column and be fetched again with QFETCH, both of which go through the
// meta-type system.
Q_DECLARE_METATYPE(Call)

class ApiRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wire_data();
    void wire();
    void everyRequestHasAConnectionOfItsOwn();
    void answersAreReadByTheirCharset_data();
    void answersAreReadByTheirCharset();
    void polishLettersReadAlikeOnEveryPlatform_data();
    void polishLettersReadAlikeOnEveryPlatform();
    void singleByteTablesAgreeWithIcu_data();
    void singleByteTablesAgreeWithIcu();
    void writingRequestsSucceedOn200Alone_data();
    void writingRequestsSucceedOn200Alone();
    void failures_data();
    void failures();
    void unparsableBaseFailsBeforeAnyRequest();
    void redirects_data();
    void redirects();
    void requestsAskForHttp11AndATransferTimeout();
    void answerThatNeverComesFailsAfterTheTransferTimeout_data();
    void answerThatNeverComesFailsAfterTheTransferTimeout();
    void nestingLimit_data();
    void nestingLimit();

private:
    // Both are replaced for each row, so recorded requests, queued answers and the token of one
    // row do not reach the next.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ApiService> api;
};

// QtTest calls this before every row. Config::apiUrl is shared by the whole process, so setting it
// here points it at the new server and also undoes what the row before did to it.
void ApiRequestsTest::init()
{
    server = std::make_unique<TestServer>();
    api = std::make_unique<ApiService>();
    api->token = u"tok-1"_qs;
    Config::apiUrl = server->url() + u"/api"_qs;
}

void ApiRequestsTest::cleanup()
{
    // The timeout is static and outlives the service. Without this the 150 ms of the timeout test
    // would apply to every test after it, even when that test fails halfway, since cleanup() runs
    // then too.
    ApiService::setTransferTimeout(ApiService::defaultTransferTimeout);
    // The service goes first, while the server it may still be connected to exists.
    api.reset();
    server.reset();
}

// Each row pairs a call with the exact request it must produce. Bodies are compared byte by byte,
// so the order of the members and the absence of spaces are part of what is fixed here.
void ApiRequestsTest::wire_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("base"); // what follows the server's address in apiUrl
    QTest::addColumn<QVariant>("token");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("contentType"); // null: no such header
    QTest::addColumn<QByteArray>("body");

    const QVariant tok(u"tok-1"_qs);
    // Left null on purpose: wire() tells "no such header" from an empty one by isNull().
    const QByteArray none;
    const QByteArray json = "application/json";
    const QByteArray jsonUtf8 = "application/json; charset=utf-8";

    QTest::newRow("strategies") << strategies() << u"/api"_qs << tok << QByteArray("GET")
                                << QByteArray("/api/strategies") << none << QByteArray();
    // Without a token the header is still sent, as "Bearer null".
    QTest::newRow("no token held") << strategies() << u"/api"_qs << QVariant() << QByteArray("GET")
                                   << QByteArray("/api/strategies") << none << QByteArray();
    QTest::newRow("first page, no strategy") << trades(0, std::nullopt) << u"/api"_qs << tok << QByteArray("GET")
                                             << QByteArray("/api/trades?limit=10&offset=0") << none << QByteArray();
    QTest::newRow("page of a strategy") << trades(20, 7) << u"/api"_qs << tok << QByteArray("GET")
                                        << QByteArray("/api/trades?limit=10&offset=20&strategy_id=7") << none
                                        << QByteArray();
    // The id is 2^53 + 1, the first whole number a double cannot hold. Had it passed through one
    // on its way into the address, it would end in 992 instead of 993.
    QTest::newRow("further page") << tradePage(10, 9007199254740993) << u"/api"_qs << tok << QByteArray("GET")
                                  << QByteArray("/api/trades?limit=10&offset=10&strategy_id=9007199254740993") << none
                                  << QByteArray();
    // The path is appended to the base as it stands, so a trailing slash there gives a double one.
    QTest::newRow("base with a trailing slash") << strategies() << u"/api/"_qs << tok << QByteArray("GET")
                                                << QByteArray("/api//strategies") << none << QByteArray();
    // The request has no body and yet names a content type, here without a charset, unlike the
    // requests that send JSON.
    QTest::newRow("delete") << deletion(3) << u"/api"_qs << tok << QByteArray("DELETE")
                            << QByteArray("/api/strategies/3") << json << QByteArray();
    QTest::newRow("share") << sharing(4, u"Zażółć gęślą"_qs) << u"/api"_qs << tok << QByteArray("POST")
                           << QByteArray("/api/strategies/4/share") << jsonUtf8
                           << QByteArray("{\"username\":\"Zażółć gęślą\"}");
    QTest::newRow("update without description")
        << update(5, std::nullopt, u"Ölfeld ß"_qs) << u"/api"_qs << tok << QByteArray("PUT")
        << QByteArray("/api/strategies/5") << jsonUtf8
        << QByteArray("{\"name\":\"Ölfeld ß\",\"description\":null,\"is_public\":1}");
    QTest::newRow("update with description")
        << update(6, u"Opis \"x\"\n€"_qs, u"n"_qs) << u"/api"_qs << tok << QByteArray("PUT")
        << QByteArray("/api/strategies/6") << jsonUtf8
        << QByteArray("{\"name\":\"n\",\"description\":\"Opis \\\"x\\\"\\n€\",\"is_public\":1}");
}

void ApiRequestsTest::wire()
{
    QFETCH(Call, call);
    QFETCH(QString, base);
    QFETCH(QVariant, token);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    Config::apiUrl = server->url() + base;
    // A null variant stands for a service that holds no token, which is not the same as an empty
    // string.
    api->token = token.isNull() ? std::nullopt : std::optional<QString>(token.toString());
    // One body with both lists serves every call: each reading request picks its own list, and the
    // writing ones go by the status.
    server->setStanding(TestServer::Answer::json(R"({"strategies":[],"trades":[]})"));

    awaitTask(call(*api));

    // Exactly one request: nothing is asked beforehand and nothing is repeated.
    QCOMPARE(server->requests().size(), 1);
    const TestServer::Request &request = server->requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    QCOMPARE(request.header("Authorization"), "Bearer " + (token.isNull() ? QByteArray("null") : token.toByteArray()));
    // QCOMPARE takes a null and an empty byte array as equal, so whether the header is there needs
    // a check of its own.
    QCOMPARE(request.hasHeader("Content-Type"), !contentType.isNull());
    QCOMPARE(request.header("Content-Type"), contentType);
    QCOMPARE(request.body, body);
}

// The server numbers its connections. Two requests made one after the other would normally share a
// kept-alive connection, so differing numbers show that the second did not reuse the first.
void ApiRequestsTest::everyRequestHasAConnectionOfItsOwn()
{
    server->setStanding(TestServer::Answer::json(R"({"strategies":[]})"));
    awaitTask(api->fetchStrategies());
    awaitTask(api->fetchStrategies());
    QCOMPARE(server->requests().size(), 2);
    QVERIFY(server->requests().at(0).connection != server->requests().at(1).connection);
}

// The rows pair an answer's Content-Type and raw bytes with the records expected from them. Where
// no usable charset is named, the answer is read as Latin-1.
void ApiRequestsTest::answersAreReadByTheirCharset_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("records"); // the list as compact JSON

    QTest::newRow("utf-8") << strategies() << QByteArray("application/json; charset=utf-8")
                           << QByteArray(R"({"strategies":[{"name":"Zażółć"}]})") << u"[{\"name\":\"Zażółć\"}]"_qs;
    // These two bytes are "ż" in UTF-8. Read as Latin-1 they are two characters, "Å" and "¼",
    // which shows that the charset is not guessed from the content.
    QTest::newRow("no charset reads Latin-1")
        << trades(0, std::nullopt) << QByteArray("application/json")
        << QByteArray("{\"trades\":[{\"position_info\":\"\xc5\xbc\"}]}") << u"[{\"position_info\":\"Å¼\"}]"_qs;
    QTest::newRow("no Content-Type reads Latin-1")
        << trades(0, std::nullopt) << QByteArray() << QByteArray("{\"trades\":[{\"p\":\"\xe9\"}]}")
        << u"[{\"p\":\"é\"}]"_qs;
    QTest::newRow("unknown charset reads Latin-1")
        << trades(0, std::nullopt) << QByteArray("application/json; charset=x-no-such-set")
        << QByteArray("{\"trades\":[{\"p\":\"\xe9\"}]}") << u"[{\"p\":\"é\"}]"_qs;
    // Latin-1 would turn these bytes into "¿³", so the row passes only if the charset is honoured.
    // It also has no space after the semicolon.
    QTest::newRow("iso-8859-2") << strategies() << QByteArray("application/json;charset=ISO-8859-2")
                                << QByteArray("{\"strategies\":[{\"name\":\"\xbf\xb3\"}]}")
                                << u"[{\"name\":\"żł\"}]"_qs;
    // The parameter's name has a capital letter and its value is quoted; neither may keep the
    // charset from being found.
    QTest::newRow("windows-1250, quoted")
        << strategies() << QByteArray("application/json; Charset=\"windows-1250\"")
        << QByteArray("{\"strategies\":[{\"name\":\"\x9c\xb9\"}]}") << u"[{\"name\":\"śą\"}]"_qs;
    static constexpr char16_t utf16[] = u"{\"strategies\":[{\"n\":\"ż\"}]}";
    // The array's memory is used as the body, which is little-endian on the machines the row is
    // meant for. One char16_t is taken off for the terminating zero, which would otherwise follow
    // the JSON as a stray character.
    QTest::newRow("utf-16") << strategies() << QByteArray("application/json; charset=utf-16le")
                            << QByteArray(reinterpret_cast<const char *>(utf16), sizeof(utf16) - sizeof(char16_t))
                            << u"[{\"n\":\"ż\"}]"_qs;
    QTest::newRow("empty list") << trades(0, 1) << QByteArray("application/json") << QByteArray(R"({"trades":[]})")
                                << u"[]"_qs;
    // Members beside the list are dropped, but the records stay as they came: the order of their
    // members, the null, and 7.0, which must not turn into 7.
    QTest::newRow("records as received")
        << strategies() << QByteArray("application/json")
        << QByteArray(
               R"({"total":2,"strategies":[{"z":1,"a":7.0,"id":3,"description":null},{"is_public":true}],"x":0})")
        << u"[{\"z\":1,\"a\":7.0,\"id\":3,\"description\":null},{\"is_public\":true}]"_qs;
}

void ApiRequestsTest::answersAreReadByTheirCharset()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, records);

    TestServer::Answer answer = TestServer::Answer::json(body);
    // Replaces the type that Answer::json sets. In the row without a Content-Type this is a null
    // array.
    answer.contentType = contentType;
    server->enqueue(answer);

    LogCapture log;
    const Json list = awaitTask(call(*api));
    // dump() writes members in the order they are held and adds no spaces, so comparing texts also
    // checks order and number format, which comparing values would not.
    QCOMPARE(QString::fromStdString(list.dump()), records);
    // A reading request that succeeds writes nothing to the log, unlike the writing ones, which
    // report their success.
    QCOMPARE(log.lines(), QStringList());
}

void ApiRequestsTest::polishLettersReadAlikeOnEveryPlatform_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("letters"); // "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ" in that charset

    // The client's own tables, not Qt's converters, which know neither charset
    // where Qt has no ICU (Windows).
    const QByteArray iso8859_2 = "\xb1\xe6\xea\xb3\xf1\xf3\xb6\xbc\xbf \xa1\xc6\xca\xa3\xd1\xd3\xa6\xac\xaf";
    // The two charsets agree on most of these letters and differ in ą, ś and ź and their capitals.
    // Those are the letters that show a mix-up of the two tables.
    const QByteArray windows1250 = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf \xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";
    // The rows vary the case, the alias and the quoting of the names; every spelling of a charset
    // has to lead to the same table.
    QTest::newRow("ISO-8859-2") << QByteArray("ISO-8859-2") << iso8859_2;
    QTest::newRow("iso-8859-2") << QByteArray("iso-8859-2") << iso8859_2;
    QTest::newRow("latin2") << QByteArray("latin2") << iso8859_2;
    QTest::newRow("ISO_8859-2:1987, quoted") << QByteArray("\"ISO_8859-2:1987\"") << iso8859_2;
    QTest::newRow("windows-1250") << QByteArray("windows-1250") << windows1250;
    QTest::newRow("Windows-1250") << QByteArray("Windows-1250") << windows1250;
    QTest::newRow("cp1250") << QByteArray("cp1250") << windows1250;
}

void ApiRequestsTest::polishLettersReadAlikeOnEveryPlatform()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, letters);

    TestServer::Answer answer = TestServer::Answer::json("{\"trades\":[{\"position_info\":\"" + letters + "\"}]}");
    answer.contentType = "application/json; charset=" + charset;
    server->enqueue(answer);

    LogCapture log;
    const Json list = awaitTask(trades(0, std::nullopt)(*api));
    QCOMPARE(QString::fromStdString(list.dump()), u"[{\"position_info\":\"ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ\"}]"_qs);
    QCOMPARE(log.lines(), QStringList());
}

// Here the tables are checked byte by byte against Qt's own converters, where Qt has them; the
// test before this one covers the Polish letters on every platform.
void ApiRequestsTest::singleByteTablesAgreeWithIcu_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("ISO-8859-2") << QByteArray("ISO-8859-2");
    QTest::newRow("windows-1250") << QByteArray("windows-1250");
}

void ApiRequestsTest::singleByteTablesAgreeWithIcu()
{
    QFETCH(QByteArray, charset);
    // Stateless, because every byte is decoded as a text of its own and nothing may carry over
    // from one to the next.
    QStringDecoder icu(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!icu.isValid())
        QSKIP("this Qt has no ICU to compare the tables with");
    const std::optional<wire::TextDecoder> own = wire::TextDecoder::forName(charset);
    QVERIFY(own);
    // The decoder reports the charset's name as it was asked for in these two rows.
    QCOMPARE(own->name(), QString::fromLatin1(charset));
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray one(1, char(byte));
        const QString expected = icu.decode(one);
        // An unassigned byte can show up as an error, as the replacement character or as the
        // substitute character U+001A. Such bytes are skipped, so the test says nothing about how
        // the client's tables treat them.
        if (icu.hasError() || expected == u"\ufffd"_qs || expected == u"\u001a"_qs) {
            // The error stays set on the decoder until it is reset; left as it is, it would make
            // the loop skip the bytes that follow as well.
            icu.resetState();
            continue; // a byte the charset leaves unassigned
        }
        // If the client's table rejects a byte that ICU knows, the placeholder makes the
        // comparison fail with a readable message instead of reading an empty optional.
        const QString decoded = own->decode(one).value_or(u"<not valid>"_qs);
        QVERIFY2(decoded == expected,
                 qPrintable(u"byte 0x%1: %2 instead of %3"_qs.arg(byte, 2, 16).arg(decoded, expected)));
    }
}

// The success lines of the three writing requests. That other 2xx statuses do not count as success
// is shown by the 201 and 204 rows of failures().
void ApiRequestsTest::writingRequestsSucceedOn200Alone_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("line");
    QTest::newRow("delete") << deletion(1) << u"Strategie erfolgreich gelöscht."_qs;
    QTest::newRow("share") << sharing(1, u"ola"_qs) << u"Strategie erfolgreich geteilt."_qs;
    QTest::newRow("update") << update(1, u"d"_qs, u"n"_qs) << u"Strategie erfolgreich aktualisiert."_qs;
}

void ApiRequestsTest::writingRequestsSucceedOn200Alone()
{
    QFETCH(Call, call);
    QFETCH(QString, line);
    // The answer's body is never read, so one that is not JSON does no harm.
    server->enqueue(TestServer::Answer::json("<html>done</html>"));
    LogCapture log;
    awaitTask(call(*api));
    // Exactly one line, without a prefix: the success message itself.
    QCOMPARE(log.lines(), QStringList{line});
}

// Two groups of rows. First every operation meets 17 statuses other than 200 and a backend that
// cannot be reached; then the two reading requests meet 15 bodies that a 200 answer should not
// have. The columns lines and failure keep apart what is logged and what the caller gets, since
// the two differ.
void ApiRequestsTest::failures_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("failure");

    const QByteArray json = "application/json; charset=utf-8";
    // Qt reports some of these as protocol or proxy errors (400, 407, 418); an
    // answer is an answer whatever Qt calls it. A 401 renews the session
    // instead (tst_live_feed); 403 stands for the refusals that do not.
    const QList<QPair<int, QByteArray>> statuses = {{201, "Created"},
                                                    {204, "No Content"},
                                                    {400, "Bad Request"},
                                                    {403, "Forbidden"},
                                                    {402, "Payment Required"},
                                                    {405, "Method Not Allowed"},
                                                    {407, "Proxy Authentication Required"},
                                                    {409, "Conflict"},
                                                    {410, "Gone"},
                                                    {418, "I'm a teapot"},
                                                    {422, "Unprocessable Entity"},
                                                    {429, "Too Many Requests"},
                                                    {451, "Unavailable For Legal Reasons"},
                                                    {500, "Internal Server Error"},
                                                    {502, "Bad Gateway"},
                                                    {503, "Service Unavailable"},
                                                    {504, "Gateway Timeout"}};

    for (const Operation &op : operations()) {
        for (const auto &[status, reason] : statuses) {
            // A refusal is logged twice: with its status, then as the exception passed on. A 403
            // to "delete" gives "Fehler beim Löschen der Strategie: 403 - Forbidden" and then the
            // prefix with "Exception: Fehler beim Löschen der Strategie.". The caller gets the
            // text from "Exception: " on and so does not learn the status.
            const QString exception = u"Exception: "_qs + op.message;
            QTest::addRow("%s, %d", op.name, status)
                << op.call << false << status << reason << json << QByteArray(R"({"strategies":[],"trades":[]})")
                << QStringList{op.prefix + QString::number(status) + u" - "_qs + QString::fromLatin1(reason),
                               op.prefix + exception}
                << exception;
        }
        // With no answer at all there is no status line: Qt's own error text is logged once and
        // passed on without "Exception: ".
        QTest::addRow("%s, unreachable", op.name)
            << op.call << true << 0 << QByteArray() << QByteArray() << QByteArray()
            << QStringList{op.prefix + u"Connection refused"_qs} << u"Connection refused"_qs;
    }

    // What only the reading requests look at: the body of a 200 answer.
    struct Body
    {
        const char *name;
        QByteArray contentType;
        QByteArray body;
        QString failure;
    };
    // The third element is the member the list is read from; it goes into the bodies and into the
    // expected texts alike.
    for (const auto &[name, call, list] : {std::tuple{"strategies", strategies(), QByteArray("strategies")},
                                           std::tuple{"trades", trades(10, std::nullopt), QByteArray("trades")}}) {
        const QString prefix =
            list == "trades" ? u"Fehler beim Abrufen der Trades: "_qs : u"Fehler beim Abrufen der Strategien: "_qs;
        // A list that is missing, null or of another type gives this one text; a bad element
        // inside a proper list is reported with its index instead.
        const QString unexpected = u"Exception: Unerwartetes Datenformat erhalten"_qs;
        // The reader's own text, as the lines must carry it; the column is where the body ends.
        const QString truncated = u"[json.exception.parse_error.101] parse error at line 1, column "_qs +
                                  (list == "trades" ? u"13"_qs : u"17"_qs) +
                                  u": syntax error while parsing object key - unexpected end of input; "
                                  u"expected string literal"_qs;
        // The truncated body {"trades":[{ has 12 characters, so the reader stops at column 13;
        // with "strategies" it has 16 and stops at 17. Elements are counted from 0, so the 2 in
        // [{"id":1},2,{"id":3}] is element 1. In the last row the object, the list and the record
        // add three levels to the 254 arrays, which makes 257, one too many.
        const QList<Body> bodies = {
            {"not JSON", json, "<html>oops</html>",
             u"[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
             u"invalid literal; last read: '<'"_qs},
            {"truncated JSON", json, "{\"" + list + "\":[{", truncated},
            {"an array", json, "[]", u"A JSON object was expected, but the answer is array"_qs},
            {"a string", json, "\"x\"", u"A JSON object was expected, but the answer is string"_qs},
            {"a number", json, "7", u"A JSON object was expected, but the answer is number"_qs},
            {"null", json, "null", u"A JSON object was expected, but the answer is null"_qs},
            {"list missing", json, "{}", unexpected},
            {"list null", json, "{\"" + list + "\":null}", unexpected},
            {"list an object", json, "{\"" + list + "\":{}}", unexpected},
            {"list a string", json, "{\"" + list + "\":\"[]\"}", unexpected},
            {"a number among objects", json, "{\"" + list + "\":[{\"id\":1},2,{\"id\":3}]}",
             u"A JSON object was expected for element 1 of \""_qs + QString::fromLatin1(list) +
                 u"\", but got number"_qs},
            {"a string among objects", json, "{\"" + list + "\":[\"a\",{}]}",
             u"A JSON object was expected for element 0 of \""_qs + QString::fromLatin1(list) +
                 u"\", but got string"_qs},
            {"null among objects", json, "{\"" + list + "\":[{},null]}",
             u"A JSON object was expected for element 1 of \""_qs + QString::fromLatin1(list) + u"\", but got null"_qs},
            {"not UTF-8", json, "{\"" + list + "\":[{\"n\":\"\xff\"}]}", u"The answer is not valid UTF-8 text"_qs},
            {"nested too deep", json, "{\"" + list + "\":[{\"n\":" + nestedArrays(254) + "}]}", tooDeep},
        };
        // These failures are logged as a single line, the prefix followed by the very text the
        // caller gets.
        for (const Body &b : bodies)
            QTest::addRow("%s, %s", name, b.name) << call << false << 200 << QByteArray("OK") << b.contentType << b.body
                                                  << QStringList{prefix + b.failure} << b.failure;
    }
}

void ApiRequestsTest::failures()
{
    QFETCH(Call, call);
    QFETCH(bool, unreachable);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QString, failure);

    // The answer queued below then stays unused, as the request goes to another address.
    if (unreachable)
        Config::apiUrl = TestServer::unreachableUrl();
    TestServer::Answer answer = TestServer::Answer::json(body, status, reason);
    answer.contentType = contentType;
    server->enqueue(answer);

    LogCapture log;
    try {
        awaitTask(call(*api));
        // Reached if the call returns normally. QFAIL records the failure and returns, so the
        // checks after the try block do not run.
        QFAIL("the operation succeeded");
    } catch (const varn::Failure &f) {
        QCOMPARE(f.text(), failure);
    }
    // The whole log is compared, so an extra line or another order fails the row too.
    QCOMPARE(log.lines(), lines);
    // Nothing in the service changes on a failure.
    QCOMPARE(api->token, std::optional<QString>(u"tok-1"_qs));
    // No failure here may open the live connection.
    QVERIFY(!api->channel);
}

void ApiRequestsTest::unparsableBaseFailsBeforeAnyRequest()
{
    // The space makes the address one that cannot be parsed. init() sets a usable one again for
    // the next test.
    Config::apiUrl = u"http://127.0.0.1:%1/a b"_qs.arg(server->port());
    LogCapture log;
    for (const Operation &op : operations()) {
        try {
            awaitTask(op.call(*api));
            QFAIL(op.name);
        } catch (const varn::Failure &f) {
            // The text itself is left open; what counts is that there is one and that it is not
            // the kind that follows a backend's refusal.
            QVERIFY2(!f.text().isEmpty() && !f.text().startsWith(u"Exception: "_qs), qPrintable(f.text()));
        }
    }
    QCOMPARE(log.lines(), QStringList());
    // A request sent by mistake would take a moment to arrive, so the list is watched for 50 ms
    // while events are processed, instead of being looked at once.
    QVERIFY(holdsFor([&] { return server->requests().isEmpty(); }, 50));
    QCOMPARE(server->requests().size(), 0);
}

void ApiRequestsTest::redirects_data()
{
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("same origin is followed") << true;
    QTest::newRow("another origin is not") << false;
}

void ApiRequestsTest::redirects()
{
    QFETCH(bool, sameOrigin);
    // The token goes with the request it was set on; another host never sees it.
    TestServer other;
    TestServer &target = sameOrigin ? *server : other;
    TestServer::Answer moved = TestServer::Answer::empty(301, "Moved Permanently");
    // The address is absolute, so the same answer can point at either server. The new path lies
    // outside /api, which keeps the followed request apart from the first one.
    moved.headers.append({"Location", target.url().toLatin1() + "/moved/strategies"});
    server->enqueue(moved, "/api/strategies");
    target.setStanding(TestServer::Answer::json(R"({"strategies":[{"id":1}]})"), "/moved/strategies");

    LogCapture log;
    if (sameOrigin) {
        QCOMPARE(awaitTask(api->fetchStrategies()).size(), std::size_t(1));
        const QList<TestServer::Request> followed = server->requests("/moved/strategies");
        QCOMPARE(followed.size(), 1);
        // The token has to come along on the second request, or a moved backend would refuse it.
        QCOMPARE(followed.first().header("Authorization"), QByteArray("Bearer tok-1"));
    } else {
        // A redirect that is not followed ends as an answer like any other that is not 200: the
        // 301 is logged with its reason, and the usual failure follows.
        QVERIFY_THROWS_EXCEPTION(varn::Failure, awaitTask(api->fetchStrategies()));
        QCOMPARE(log.lines(), (QStringList{u"Fehler beim Abrufen der Strategien: 301 - Moved Permanently"_qs,
                                           u"Fehler beim Abrufen der Strategien: Exception: "
                                           u"Fehler beim Abrufen der Strategien."_qs}));
        // Gives a request to the other host time to arrive before it is taken as not sent.
        QVERIFY(holdsFor([&] { return other.requests().isEmpty(); }, 50));
        QCOMPARE(other.requests().size(), 0);
    }
}

void ApiRequestsTest::requestsAskForHttp11AndATransferTimeout()
{
    // Nothing is sent here; the settings are read off the request that the service would use.
    const QNetworkRequest request = ApiService::requestFor(QUrl(u"https://example.org/api/strategies"_qs));
    // Over HTTP/2 an answer has no reason phrase for the failure lines.
    QCOMPARE(request.attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool(), false);
    // Milliseconds, the default. It holds here because cleanup() undoes the short timeout of the
    // test below, whatever order the tests run in.
    QCOMPARE(request.transferTimeout(), 30000);
    QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::SameOriginRedirectPolicy));
}

// Every operation is held to the timeout, the writing ones included; the prefix is all that
// differs between their log lines.
void ApiRequestsTest::answerThatNeverComesFailsAfterTheTransferTimeout_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("prefix");
    for (const Operation &op : operations())
        QTest::newRow(op.name) << op.call << op.prefix;
}

void ApiRequestsTest::answerThatNeverComesFailsAfterTheTransferTimeout()
{
    QFETCH(Call, call);
    QFETCH(QString, prefix);

    // Short enough to keep the rows quick, and far below the 10 s after which the held answer is
    // released.
    ApiService::setTransferTimeout(std::chrono::milliseconds(150));
    TestServer::Answer held = TestServer::Answer::json(R"({"strategies":[],"trades":[]})");
    // The server takes the request in but keeps the answer back, so the connection stands and
    // nothing arrives on it.
    held.held = true;
    server->setStanding(held);
    // Should the request wait for ever, the answer comes after all and the test fails instead of hanging.
    QTimer::singleShot(10000, server.get(), [this] { server->releaseHeld(); });

    LogCapture log;
    try {
        awaitTask(call(*api));
        QFAIL("the operation succeeded");
    } catch (const varn::Failure &f) {
        QCOMPARE(f.text(), u"Operation canceled"_qs);
    }
    // As with an unreachable backend, one line and no status, because no answer came.
    QCOMPARE(log.lines(), QStringList{prefix + u"Operation canceled"_qs});
    // The request did arrive and its answer is still held, so the failure came from the timeout
    // and neither from the connection nor from the release after 10 s. A single request also shows
    // that there was no second try.
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->heldCount(), 1);
}

// The limit is tried from both sides: 253 arrays and the three levels around them make 256 and
// pass, while one more is refused.
void ApiRequestsTest::nestingLimit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");

    // The answer's object, its list and the record take three of the 256 levels.
    QTest::newRow("256 levels") << "{\"trades\":[{\"p\":" + nestedArrays(253) + "}]}" << true;
    // 3 + 254 = 257, the first depth that is refused.
    QTest::newRow("257 levels") << "{\"trades\":[{\"p\":" + nestedArrays(254) + "}]}" << false;
    // Each of the 300 braces becomes {"a": and so opens an object inside the one before. With the
    // outer object and the list that makes 302 levels without a single nested array.
    QTest::newRow("objects count too") << "{\"trades\":[" + QByteArray(300, '{').replace("{", "{\"a\":") + "1" +
                                              QByteArray(300, '}') + "]}"
                                       << false;
    // Deep enough that a reader calling itself for each level could run out of stack; it has to
    // end in the same ordinary failure as 257 levels.
    QTest::newRow("70000 levels") << "{\"trades\":[{\"p\":" + nestedArrays(70000) + "}]}" << false;
    // The escaped quote in the middle does not end the string. A count that took it for the end
    // would go on to see 300 opening braces and refuse a text that is only three levels deep.
    QTest::newRow("brackets in a string do not count")
        << "{\"trades\":[{\"p\":\"" + QByteArray(300, '[') + "\\\"" + QByteArray(300, '{') + "\"}]}" << true;
}

void ApiRequestsTest::nestingLimit()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);

    server->enqueue(TestServer::Answer::json(body));
    LogCapture log;
    if (accepted) {
        const Json list = awaitTask(api->fetchTrades(0, std::nullopt));
        // One record, however deep its member goes.
        QCOMPARE(list.size(), std::size_t(1));
        // What the card shows: the member written out as text.
        QVERIFY(!records::memberText(list[0], "p").isEmpty());
        QCOMPARE(log.lines(), QStringList());
    } else {
        try {
            awaitTask(api->fetchTrades(0, std::nullopt));
            QFAIL("the operation succeeded");
        } catch (const varn::Failure &f) {
            QCOMPARE(f.text(), tooDeep);
        }
        // The depth is reported like any other unreadable body: one line with the prefix, and the
        // same text for the caller.
        QCOMPARE(log.lines(), QStringList{u"Fehler beim Abrufen der Trades: "_qs + tooDeep});
    }
}

QTEST_GUILESS_MAIN(ApiRequestsTest)

#include "tst_api_requests.moc"

// The live feed against a scripted WebSocket backend on 127.0.0.1: opening it,
// the stream's broadcast rules, and how live messages are told apart.

#include "backend/api_service.h"
#include "backend/live_feed.h"
#include "backend/live_stream.h"
#include "backend/wire_format.h"
#include "base/failure.h"
#include "stores/config.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// Everything one listener saw, in order: "text:…", "binary:…", "error:…", "done".
struct Recorder
{
    // The lambdas made in listen() write here through this, so a Recorder must not be copied or
    // moved once it listens.
    QStringList events;

    // Listens for as long as context lives (the stream's own life when it is null).
    QList<QMetaObject::Connection> listen(LiveStream *stream, QObject *context)
    {
        // With the stream as its own context, the connections go when the stream is destroyed and
        // no sooner, unless the caller disconnects them.
        if (!context)
            context = stream;
        // The three connections are returned so that a test can cut them by hand; callers that
        // rely on the context's life ignore them.
        return {
            QObject::connect(stream, &LiveStream::messageReceived, context,
                             [this](const LiveMessage &m) {
                                 // get_if gives null when the message holds no text, and the other
                                 // branch then takes the bytes. They are written in hex, so the
                                 // two bytes 01 and ff are recorded as "binary:01ff".
                                 if (const QString *text = std::get_if<QString>(&m))
                                     events << u"text:"_qs + *text;
                                 else
                                     events << u"binary:"_qs + QString::fromLatin1(std::get<QByteArray>(m).toHex());
                             }),
            QObject::connect(stream, &LiveStream::errorOccurred, context,
                             [this](const QString &error) { events << u"error:"_qs + error; }),
            QObject::connect(stream, &LiveStream::ended, context, [this] { events << u"done"_qs; }),
        };
    }
};

// The expected log texts, compared whole. This one is only a beginning: the tests append the
// address they configured, because the server's own address is not known before init() has run.
const QString initLine = u"Initialisiere WebSocket-Verbindung zu: "_qs;
const QString initializedLine = u"WebSocket-Verbindung erfolgreich initialisiert."_qs;
const QString existsLine = u"WebSocket-Verbindung besteht bereits."_qs;
const QString noTokenLine =
    u"Fehler: Authentifizierungstoken ist leer. WebSocket-Verbindung kann nicht hergestellt werden."_qs;
const QString streamLine = u"Initialisiere WebSocket-Stream."_qs;

} // namespace

// QVariant has to know the type before classification_data() can have a LiveMessage column. The
// macro belongs outside any namespace and above its first use.
Q_DECLARE_METATYPE(LiveMessage)

class LiveStreamTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every row of a data-driven test, so no connection
    // or handshake count is carried from one row to the next.
    void init();
    void cleanup();

    void initializeWebSocket_data();
    void initializeWebSocket();
    void getStream_data();
    void getStream();
    void connectionUrlCarriesTheTokenInTheQueryOnly();
    void unusableBaseUrlFailsAtOnce_data();
    void unusableBaseUrlFailsAtOnce();

    void everyListenerGetsEveryMessage();
    void messagesBeforeTheFirstListenerAreHeldForIt();
    void failedOpeningDeliversOneErrorThenTheEnd_data();
    void failedOpeningDeliversOneErrorThenTheEnd();
    void backendEndsTheStream_data();
    void backendEndsTheStream();
    void listenerEndsWithItsContextOrDisconnect();
    void messageSizeLimit_data();
    void messageSizeLimit();
    void transferTimeoutLeavesTheFeedAlone();

    void classification_data();
    void classification();

private:
    // Opens the feed with a token and waits until the backend has accepted it.
    void open(const QString &token = u"tok-9"_qs);

    // Declared before api and so destroyed after it, the same order that cleanup() follows.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ApiService> api;
};

void LiveStreamTest::init()
{
    server = std::make_unique<TestServer>();
    api = std::make_unique<ApiService>();
    // One connection's rules are tested here; the feed's next connection would
    // come long after each case.
    api->liveFeed()->setBaseDelay(std::chrono::hours(1));
    // These settings are static and outlive the objects of a case. Some tests overwrite
    // webSocketUrl, so both are set anew for every row.
    Config::apiUrl = server->url();
    Config::webSocketUrl = server->webSocketUrl();
}

void LiveStreamTest::cleanup()
{
    // The time-out is static as well: transferTimeoutLeavesTheFeedAlone() shortens it, and without
    // this line the tests after it would run with 20 ms. Cleanup also runs after a failed test.
    ApiService::setTransferTimeout(ApiService::defaultTransferTimeout);
    // The client goes first, so that it never sees its server vanish during the teardown.
    api.reset();
    server.reset();
}

// A failed check in here returns from open() alone; the calling test is marked as failed but
// carries on with its next line.
void LiveStreamTest::open(const QString &token)
{
    api->token = token;
    LogCapture quiet;
    api->initializeWebSocket();
    // The tests send from the server right after open(), so the connection has to exist on the
    // server's side too, not just on the client's.
    QVERIFY(server->waitForWebSockets(1));
}

void LiveStreamTest::initializeWebSocket_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("connection");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("opens");

    // The rows fix the order of the two checks: an existing connection is reported first, whatever
    // the token. That is why "no token, connection" expects existsLine and not noTokenLine.
    QTest::newRow("token, no connection") << true << false << QStringList{initLine, initializedLine} << true;
    QTest::newRow("token, connection") << true << true << QStringList{existsLine} << false;
    QTest::newRow("no token, connection") << false << true << QStringList{existsLine} << false;
    QTest::newRow("no token, no connection") << false << false << QStringList{noTokenLine} << false;
}

void LiveStreamTest::initializeWebSocket()
{
    QFETCH(bool, token);
    QFETCH(bool, connection);
    QFETCH(QStringList, lines);
    QFETCH(bool, opens);

    if (connection)
        open();
    // Set after open(), which stores a token of its own; otherwise the row without a token but
    // with a connection would still have one.
    api->token = token ? std::optional<QString>(u"tok-9"_qs) : std::nullopt;
    // Comparing the addresses before and after the call shows that an existing connection is kept
    // and not replaced by an equal one.
    QWebSocket *const channelBefore = api->channel;
    LiveStream *const streamBefore = api->liveStream.get();

    LogCapture log;
    api->initializeWebSocket();
    // The _data function runs before init() has started the server, so the table cannot hold the
    // address. It is added to the one row that expects initLine.
    if (lines.first() == initLine)
        lines.first() += Config::webSocketUrl;
    QCOMPARE(log.lines(), lines);

    if (opens) {
        // Both objects exist as soon as the call returns, before the handshake is through; the
        // next line then waits for the backend to accept it.
        QVERIFY(api->channel && api->liveStream);
        QVERIFY(server->waitForWebSockets(1));
    } else {
        QCOMPARE(api->channel, channelBefore);
        QCOMPARE(api->liveStream.get(), streamBefore);
        // An unwanted connection would show up at the server only after some turns of the event
        // loop, so the count is watched for a while. One handshake is open()'s own. The comparison
        // below repeats the check to print the actual number.
        QVERIFY(holdsFor([&] { return server->handshakes().size() == (connection ? 1 : 0); }, 50));
        QCOMPARE(server->handshakes().size(), connection ? 1 : 0);
    }
}

void LiveStreamTest::getStream_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QStringList>("lines");

    // A held stream is handed out silently and without asking for a token. Without one,
    // getStream() writes its own line and then those of initializeWebSocket(), including the one
    // for a missing token.
    QTest::newRow("stream held") << true << true << QStringList();
    QTest::newRow("stream held, token gone") << false << true << QStringList();
    QTest::newRow("no stream, token") << true << false << QStringList{streamLine, initLine, initializedLine};
    QTest::newRow("no stream, no token") << false << false << QStringList{streamLine, noTokenLine};
}

void LiveStreamTest::getStream()
{
    QFETCH(bool, token);
    QFETCH(bool, stream);
    QFETCH(QStringList, lines);

    if (stream)
        open();
    api->token = token ? std::optional<QString>(u"tok-9"_qs) : std::nullopt;
    // Holding a shared pointer, not a bare address, keeps the old stream alive, so a new stream
    // could not appear at the same address and pass for the old one.
    const std::shared_ptr<LiveStream> before = api->liveStream;

    LogCapture log;
    const std::shared_ptr<LiveStream> got = api->getStream();
    // Here initLine is the second entry where it occurs at all, so the whole list is searched for
    // it.
    for (QString &line : lines) {
        if (line == initLine)
            line += Config::webSocketUrl;
    }
    QCOMPARE(log.lines(), lines);
    // This holds without a token too, where both pointers are null; the branch below tells the two
    // cases apart.
    QVERIFY(got == api->liveStream);
    if (stream)
        QVERIFY(got == before);
    else
        QCOMPARE(bool(got), token);
}

void LiveStreamTest::connectionUrlCarriesTheTokenInTheQueryOnly()
{
    // A path of its own shows that the query is appended to the configured address and the path is
    // left as it is.
    Config::webSocketUrl = server->webSocketUrl(u"/live/ws"_qs);
    // Dot, hyphen, underscore and tilde may stand in a query as they are, so the token must reach
    // the backend without any percent-encoding.
    api->token = u"eyJ0.e30-x_y~z"_qs;
    LogCapture log;
    api->initializeWebSocket();
    QVERIFY(server->waitForWebSockets(1));

    const TestServer::Request &handshake = server->handshakes().first();
    QCOMPARE(handshake.target, QByteArray("/live/ws?token=eyJ0.e30-x_y~z"));
    // No subprotocol, no origin, no credentials: the handshake's own headers alone.
    QCOMPARE(handshake.headerNames(),
             (QList<QByteArray>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version"}));
    // The logged address is the configured one, without the query, so this exact match also shows
    // that the token stays out of the log.
    QCOMPARE(log.lines(), (QStringList{initLine + Config::webSocketUrl, initializedLine}));
}

void LiveStreamTest::unusableBaseUrlFailsAtOnce_data()
{
    QTest::addColumn<QString>("base");
    // Four ways to be unusable: a scheme that is not WebSocket's, no scheme at all, no text, and
    // an IPv6 bracket that is never closed.
    QTest::newRow("http scheme") << u"http://127.0.0.1:1/ws"_qs;
    QTest::newRow("no scheme") << u"127.0.0.1/ws"_qs;
    QTest::newRow("empty") << QString();
    QTest::newRow("not a URL") << u"ws://[::1/ws"_qs;
}

void LiveStreamTest::unusableBaseUrlFailsAtOnce()
{
    QFETCH(QString, base);
    Config::webSocketUrl = base;
    api->token = u"secret-token"_qs;
    LogCapture log;
    try {
        api->initializeWebSocket();
        // Reached only if the call returns normally: such an address has to fail inside
        // initializeWebSocket(), not later through the stream.
        QFAIL("no failure");
    } catch (const varn::Failure &f) {
        // The connection address carries the token in its query, so an error text that quoted the
        // full address would give it away.
        QVERIFY2(!f.text().contains(u"secret-token"_qs), qPrintable(f.text()));
    }
    // The first line is written and the success line is not, which places the failure between the
    // two.
    QCOMPARE(log.lines(), QStringList{initLine + base});
    // Nothing half-made may stay behind, or a later call could take it for an existing connection.
    QVERIFY(!api->channel);
    QVERIFY(!api->liveStream);
}

void LiveStreamTest::everyListenerGetsEveryMessage()
{
    open();
    Recorder first, second;
    first.listen(api->liveStream.get(), this);
    second.listen(api->liveStream.get(), this);

    server->sendText(u"{\"message\":\"new_trade\"}"_qs);
    // The byte ff can never occur in valid UTF-8, so it shows that binary data is not passed
    // through a text conversion. The accented text after it checks the opposite path.
    server->sendBinary(QByteArray("\x01\xff", 2));
    server->sendText(u"zażółć"_qs);
    const QStringList expected{u"text:{\"message\":\"new_trade\"}"_qs, u"binary:01ff"_qs, u"text:zażółć"_qs};
    // Sockets deliver through the event loop, which QTRY_COMPARE keeps running until the lists
    // match or its time is up. Comparing whole lists checks the order as well as the content.
    QTRY_COMPARE(first.events, expected);
    QTRY_COMPARE(second.events, expected);
}

void LiveStreamTest::messagesBeforeTheFirstListenerAreHeldForIt()
{
    open();
    server->sendText(u"one"_qs);
    server->sendText(u"two"_qs);
    server->closeWebSockets();
    // The client has seen the messages and the close before anyone listens.
    QTRY_COMPARE(api->channel->state(), QAbstractSocket::UnconnectedState);
    // The stream counts as done as soon as the connection has ended, even though no listener has
    // been told yet.
    QVERIFY(api->liveStream->isDone());

    Recorder first, second;
    first.listen(api->liveStream.get(), this);
    QCOMPARE(first.events, QStringList()); // never inside connect()
    // The held messages come first and the end last, in the order in which they arrived.
    QTRY_COMPARE(first.events, (QStringList{u"text:one"_qs, u"text:two"_qs, u"done"_qs}));

    // Held messages are handed over once. The first listener has used them up, so a later one
    // hears of the end only.
    second.listen(api->liveStream.get(), this);
    QCOMPARE(second.events, QStringList());
    QTRY_COMPARE(second.events, QStringList{u"done"_qs});
}

void LiveStreamTest::failedOpeningDeliversOneErrorThenTheEnd_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("handshake refused") << true;
    QTest::newRow("nothing listening") << false;
}

void LiveStreamTest::failedOpeningDeliversOneErrorThenTheEnd()
{
    QFETCH(bool, refused);
    // A refused handshake reaches the server and is answered with 403; in the other row the
    // address has no listener, and its http: is changed to ws: so that it passes as a WebSocket
    // address.
    if (refused)
        server->refuseWebSockets(403, "Forbidden");
    else
        Config::webSocketUrl = TestServer::unreachableUrl().replace(u"http:"_qs, u"ws:"_qs) + u"/ws"_qs;
    api->token = u"secret-token-123"_qs;
    LogCapture log;
    // Unlike an unusable address, a failed connection does not throw: it is reported through the
    // stream, even to a listener that is attached after this call.
    api->initializeWebSocket();

    Recorder recorder;
    recorder.listen(api->liveStream.get(), this);
    QTRY_COMPARE(recorder.events.size(), 2);
    // Two events have arrived; the wait makes sure that no second error or second end follows
    // them.
    QVERIFY(holdsFor([&] { return recorder.events.size() == 2; }, 50));
    QCOMPARE(recorder.events.size(), 2);
    const QString error = recorder.events.first();
    // "error:" is six characters long, so anything longer carries a text of its own.
    QVERIFY2(error.startsWith(u"error:"_qs) && error.size() > 6, qPrintable(error));
    // Looking for the parameter's name as well catches an address that is quoted with its token
    // cut short or encoded.
    QVERIFY2(!error.contains(u"secret-token"_qs) && !error.contains(u"token="_qs), qPrintable(error));
    QCOMPARE(recorder.events.last(), u"done"_qs);
    // The refused attempt counts as a handshake because it got as far as the server; the other one
    // never did.
    QCOMPARE(server->handshakes().size(), refused ? 1 : 0);

    // The ended stream stays ended: late listeners get the end only, and
    // initializeWebSocket opens nothing (a new connection is the feed's to make).
    Recorder late;
    late.listen(api->liveStream.get(), this);
    QTRY_COMPARE(late.events, QStringList{u"done"_qs});
    // Emptied so that the comparisons below see only what the second call writes.
    log.clear();
    api->initializeWebSocket();
    QCOMPARE(log.lines(), QStringList{existsLine});
    QVERIFY(holdsFor([&] { return server->handshakes().size() == (refused ? 1 : 0); }, 50));
    QCOMPARE(server->handshakes().size(), refused ? 1 : 0);
    // Nothing of this is written to the log by the feed itself.
    QCOMPARE(log.lines(), QStringList{existsLine});
}

void LiveStreamTest::backendEndsTheStream_data()
{
    QTest::addColumn<bool>("closes");
    QTest::newRow("closed by the backend") << true;
    QTest::newRow("link broken") << false;
}

void LiveStreamTest::backendEndsTheStream()
{
    QFETCH(bool, closes);
    open();
    Recorder recorder;
    recorder.listen(api->liveStream.get(), this);
    // Sent just before the end on purpose: neither a close nor a broken link may swallow a message
    // that was already on its way.
    server->sendText(u"last"_qs);
    if (closes)
        server->closeWebSockets(QWebSocketProtocol::CloseCodeGoingAway, u"bye"_qs);
    else
        server->abortWebSockets();
    // Listeners cannot tell the two rows apart: a broken link ends an open stream just as a proper
    // close does, with no error event.
    QTRY_COMPARE(recorder.events, (QStringList{u"text:last"_qs, u"done"_qs}));
    QVERIFY(api->liveStream->isDone());
    QVERIFY(api->channel); // kept until the feed's next connection or logout
}

void LiveStreamTest::listenerEndsWithItsContextOrDisconnect()
{
    open();
    // One recorder for each way a listener can end: with the stream, by an explicit disconnect,
    // and with its context object.
    Recorder kept, dropped, orphaned;
    auto context = std::make_unique<QObject>();
    kept.listen(api->liveStream.get(), nullptr);
    const auto droppedConnections = dropped.listen(api->liveStream.get(), this);
    orphaned.listen(api->liveStream.get(), context.get());

    server->sendText(u"a"_qs);
    // The first message has to be through before the other two are cut off, as they are expected
    // to have seen exactly that one.
    QTRY_COMPARE(kept.events.size(), 1);
    for (const QMetaObject::Connection &connection : droppedConnections)
        QObject::disconnect(connection);
    // Qt drops a connection when its context object is destroyed, so no disconnect is needed here.
    context.reset();
    server->sendText(u"b"_qs);
    server->closeWebSockets();
    // Once kept has seen "b" and the end, both have gone out, so the shorter lists below are not
    // just late.
    QTRY_COMPARE(kept.events, (QStringList{u"text:a"_qs, u"text:b"_qs, u"done"_qs}));
    QCOMPARE(dropped.events, QStringList{u"text:a"_qs});
    QCOMPARE(orphaned.events, QStringList{u"text:a"_qs});
}

void LiveStreamTest::messageSizeLimit_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("delivered");
    // The limit itself is still allowed: a message of exactly this size is delivered, and one byte
    // more ends the stream. The largest row is eight times the limit, far more than the smallest
    // excess.
    const qint64 limit = ApiService::maxLiveMessageSize;
    QTest::newRow("text of 1 MiB") << false << limit << true;
    QTest::newRow("text over 1 MiB") << false << limit + 1 << false;
    QTest::newRow("binary over 1 MiB") << true << limit + 1 << false;
    QTest::newRow("text of 8 MiB") << false << 8 * limit << false;
}

void LiveStreamTest::messageSizeLimit()
{
    QFETCH(bool, binary);
    QFETCH(qint64, size);
    QFETCH(bool, delivered);

    open();
    Recorder recorder;
    recorder.listen(api->liveStream.get(), this);
    // Plain ASCII, so the number of characters and the number of bytes sent are the same for text
    // too.
    const QByteArray payload(size, 'a');
    if (binary)
        server->sendBinary(payload);
    else
        server->sendText(QString::fromLatin1(payload));
    // A second message shows what becomes of the stream: it arrives after a message within the
    // limit and is lost after one that is too big.
    server->sendText(u"after"_qs);

    if (delivered) {
        QTRY_COMPARE(recorder.events.size(), 2);
        // "text:" adds five characters, so a message of 1048576 is recorded with 1048581.
        QCOMPARE(recorder.events.first().size(), 5 + size);
        QCOMPARE(recorder.events.last(), u"text:after"_qs);
        QVERIFY(!api->liveStream->isDone());
    } else {
        // The client closes as the protocol says for a message too big, and the stream ends.
        QTRY_COMPARE(recorder.events, QStringList{u"done"_qs});
        QCOMPARE(api->channel->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        // The backend sees the end once it is through writing what it sent,
        // megabytes of it, which takes a while on a busy machine (or Wine).
        QVERIFY(server->waitForWebSocketEnds(1, 60000));
        // The backend may still be writing the rest when the closing frame comes, so
        // only the smallest message over the limit shows the close code on its side.
        if (size == ApiService::maxLiveMessageSize + 1)
            QCOMPARE(server->webSocketEnds().first().closeCode, QWebSocketProtocol::CloseCodeTooMuchData);
    }
}

void LiveStreamTest::transferTimeoutLeavesTheFeedAlone()
{
    // Set before the connection is made, so that it would apply to the feed if the feed used it at
    // all.
    ApiService::setTransferTimeout(std::chrono::milliseconds(20));
    open();
    Recorder recorder;
    recorder.listen(api->liveStream.get(), this);
    QTest::qWait(200); // ten times the requests' time-out without a byte on the feed
    server->sendText(u"still here"_qs);
    QTRY_COMPARE(recorder.events, QStringList{u"text:still here"_qs});
    QVERIFY(!api->liveStream->isDone());
}

void LiveStreamTest::classification_data()
{
    QTest::addColumn<LiveMessage>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail"); // the record for a trade, the error's start for the unusable

    // Kept as int so that the column and the comparison need no registration or printing support
    // for the enum.
    const int announcement = int(wire::LiveKind::Announcement);
    const int trade = int(wire::LiveKind::Trade);
    const int unusable = int(wire::LiveKind::Unusable);

    QTest::newRow("new_trade") << LiveMessage(u"{\"message\":\"new_trade\"}"_qs) << announcement << QString();
    QTest::newRow("delete_trade") << LiveMessage(u"{\"id\":4,\"message\":\"delete_trade\"}"_qs) << announcement
                                  << QString();
    // Further members do not matter: the word in "message" alone makes an announcement.
    QTest::newRow("update_trade with more")
        << LiveMessage(u"{\"message\":\"update_trade\",\"trade\":{}}"_qs) << announcement << QString();
    // The words are matched exactly, capitals included. An object whose "message" is missing, of
    // another type or not one of the words counts as a trade, as this row and the next ones show.
    QTest::newRow("capitals are a trade")
        << LiveMessage(u"{\"message\":\"NEW_TRADE\"}"_qs) << trade << u"{\"message\":\"NEW_TRADE\"}"_qs;
    QTest::newRow("no message member") << LiveMessage(u"{\"screenshot\":\"a.png\",\"timestamp\":null}"_qs) << trade
                                       << u"{\"screenshot\":\"a.png\",\"timestamp\":null}"_qs;
    // The value 7.0 must come back as 7.0 and not as 7: the record is passed on without changing
    // its numbers.
    QTest::newRow("message null") << LiveMessage(u"{\"message\":null,\"z\":7.0}"_qs) << trade
                                  << u"{\"message\":null,\"z\":7.0}"_qs;
    QTest::newRow("message a number") << LiveMessage(u"{\"message\":1}"_qs) << trade << u"{\"message\":1}"_qs;
    // An announcement inside an array is not unpacked; the outermost value has to be an object.
    QTest::newRow("array") << LiveMessage(u"[{\"message\":\"new_trade\"}]"_qs) << unusable
                           << u"A JSON object was expected, but the message is array"_qs;
    QTest::newRow("number") << LiveMessage(u"7"_qs) << unusable
                            << u"A JSON object was expected, but the message is number"_qs;
    QTest::newRow("null") << LiveMessage(u"null"_qs) << unusable
                          << u"A JSON object was expected, but the message is null"_qs;
    QTest::newRow("not JSON") << LiveMessage(u"new_trade"_qs) << unusable << u"[json.exception.parse_error"_qs;
    // The object is a level too: with 256 arrays inside it the text is 257 levels deep, one more
    // than allowed. The next row has 255 arrays and so reaches exactly 256.
    QTest::newRow("nested too deep") << LiveMessage(u"{\"message\":\"new_trade\",\"x\":"_qs + QString(256, u'[') +
                                                    QString(256, u']') + u'}')
                                     << unusable << u"The JSON text is nested deeper than 256 levels"_qs;
    QTest::newRow("nested to the limit") << LiveMessage(u"{\"x\":"_qs + QString(255, u'[') + QString(255, u']') + u'}')
                                         << trade << u"{\"x\":"_qs + QString(255, u'[') + QString(255, u']') + u'}';
    QTest::newRow("empty text") << LiveMessage(QString()) << unusable << u"[json.exception.parse_error"_qs;
    // The bytes would be a valid announcement as text, 23 characters long, but the frame's type
    // decides before the content is looked at.
    QTest::newRow("binary") << LiveMessage(QByteArray("{\"message\":\"new_trade\"}")) << unusable
                            << u"A text message was expected, but got 23 bytes of binary data"_qs;
}

void LiveStreamTest::classification()
{
    QFETCH(LiveMessage, message);
    QFETCH(int, kind);
    QFETCH(QString, detail);

    const wire::LiveItem item = wire::classifyLiveMessage(message);
    QCOMPARE(int(item.kind), kind);
    switch (item.kind) {
    case wire::LiveKind::Announcement:
        // The table has no detail for announcements, so only the shape of the value is checked
        // here.
        QVERIFY(item.value.is_object());
        QVERIFY(item.error.isEmpty());
        break;
    case wire::LiveKind::Trade:
        // dump() writes compact JSON, so the details in the table have no spaces.
        QCOMPARE(QString::fromStdString(item.value.dump()), detail);
        QVERIFY(item.error.isEmpty());
        break;
    case wire::LiveKind::Unusable:
        // Only the beginning is compared, because the rest of a parser's message, such as the
        // position, is the JSON library's wording.
        QVERIFY2(item.error.startsWith(detail), qPrintable(item.error));
        break;
    }
}

// The sockets need an event loop but no display, so the test runs with a QCoreApplication.
QTEST_GUILESS_MAIN(LiveStreamTest)

#include "tst_live_stream.moc"

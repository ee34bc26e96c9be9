// Baselines for the two paths every screen update goes through: reading a page
// of ten trades, and one live message from the backend's socket to a listener.
// Numbers only; nothing here fails on time.

#include "backend/api_service.h"
#include "backend/live_stream.h"
#include "backend/wire_format.h"
#include "stores/config.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// Builds a page in the shape wire::parseRecordList reads: the records under "trades", with a
// "total" beside them. The Polish letters take several bytes each in UTF-8, so the decoder has
// more than ASCII to convert.
QByteArray tradePage()
{
    Json trades = Json::array();
    for (int i = 0; i < 10; ++i) {
        Json trade = Json::object();
        trade["id"] = 1000 + i;
        trade["strategy_id"] = 7;
        trade["screenshot"] = "screenshots/2024/05/trade-" + std::to_string(1000 + i) + ".png";
        trade["position_info"] = "Long EUR/PLN 1.5 lota @ 4.3125, SL 4.2900, TP 4.3600 – zażółć gęślą jaźń";
        // The digit completes the minute, giving 14:30 to 14:39; with more than ten records it
        // would no longer be a valid time.
        trade["timestamp"] = "2024-05-17 14:3" + std::to_string(i) + ":00";
        trade["pnl"] = 12.5 * i;
        trades.push_back(trade);
    }
    Json page = Json::object();
    page["trades"] = trades;
    page["total"] = 120;
    return wire::compactJson(page);
}

} // namespace

class ApiBenchmark : public QObject
{
    Q_OBJECT

private slots:
    void decodeTradePage_data();
    void decodeTradePage();
    void classifyLiveMessage();
    void liveMessageToListener();
};

void ApiBenchmark::decodeTradePage_data()
{
    QTest::addColumn<QByteArray>("contentType");
    // Both rows time the same bytes. Without a charset they are read as Latin-1, so the second row
    // measures another decoder; its Polish letters come out garbled, but the count stays 10.
    QTest::newRow("utf-8") << QByteArray("application/json; charset=utf-8");
    QTest::newRow("no charset") << QByteArray("application/json");
}

void ApiBenchmark::decodeTradePage()
{
    QFETCH(QByteArray, contentType);
    // Built outside QBENCHMARK, so that making the page is not part of the measured time.
    const QByteArray body = tradePage();
    std::size_t count = 0;
    QBENCHMARK
    {
        count = wire::parseRecordList(body, contentType, "trades").size();
    }
    QCOMPARE(count, std::size_t(10));
}

void ApiBenchmark::classifyLiveMessage()
{
    const LiveMessage message(QString::fromUtf8(
        R"({"id":1001,"strategy_id":7,"screenshot":"a.png","position_info":"Long EUR/PLN","timestamp":"2024-05-17"})"));
    wire::LiveKind kind = wire::LiveKind::Unusable;
    QBENCHMARK
    {
        kind = wire::classifyLiveMessage(message).kind;
    }
    QCOMPARE(kind, wire::LiveKind::Trade);
}

void ApiBenchmark::liveMessageToListener()
{
    // From the backend's send over loopback, through the socket and the stream,
    // to a listener that classifies the message as a screen does.
    TestServer server;
    ApiService api;
    // The address and token have to be in place before initializeWebSocket, which connects with
    // them.
    Config::webSocketUrl = server.webSocketUrl();
    api.token = QStringLiteral("bench");
    {
        LogCapture quiet;
        api.initializeWebSocket();
    }
    // A message sent before the server holds the connection would reach nobody, and the loop below
    // would wait for it in vain.
    QVERIFY(server.waitForWebSockets(1));
    int received = 0;
    connect(api.liveStream.get(), &LiveStream::messageReceived, this, [&](const LiveMessage &m) {
        if (wire::classifyLiveMessage(m).kind == wire::LiveKind::Announcement)
            ++received;
    });
    const QString message = QStringLiteral(R"({"message":"new_trade","trade_id":1001})");
    QBENCHMARK
    {
        const int before = received;
        server.sendText(message);
        while (received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QVERIFY(received > 0);
}

QTEST_GUILESS_MAIN(ApiBenchmark)

#include "bench_api.moc"

// The backend the benchmarks talk to: the scripted test server in a process of
// its own, so that its sockets and buffers never count against the client's
// memory or CPU. It prints "port N" once it listens, then obeys one command a
// line on standard input and answers each with one line.
//
//   page none|small|big|huge    every page from now on: ten trades, without screenshots
//                               or each with the 400x100, the 5600x5600 or the 8000x8000 one
//   queue none|small|big|huge N the next page only: N trades
//   announce N             N "new_trade" announcements over the live feed
//   append N               N trades over the live feed, each appended by the client
//   count                  how many /trades requests arrived so far
//   quit

#include "support/test_server.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSocketNotifier>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

using Json = nlohmann::ordered_json;

// A chart-like picture, compressed as screenshots are: stripes and lines
// compress well, so the server makes even the big one in a moment, and a
// decoder still has to produce every pixel.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    for (int y = 0; y < height; y += 40)
        painter.fillRect(0, y, width, 1, QColor(220, 220, 230));
    painter.setPen(QPen(QColor(30, 100, 200), 3));
    for (int x = 0; x + 50 < width; x += 50)
        painter.drawLine(x, height / 2 + ((x / 50) % 7) * height / 20, x + 50,
                         height / 2 + (((x / 50) + 1) % 7) * height / 20);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

QByteArray tradeJson(int id, const char *screenshot)
{
    Json trade = Json::object();
    trade["id"] = id;
    trade["strategy_id"] = 1;
    trade["screenshot"] = screenshot ? Json(screenshot) : Json(nullptr);
    trade["position_info"] = "KUPNO EURUSD 1.0 lot @ 1.0842, SL 1.0800, TP 1.0900";
    trade["timestamp"] = "2026-12-15 14:32:05";
    return QByteArray::fromStdString(trade.dump());
}

QByteArray page(int first, int count, const char *screenshot)
{
    QByteArray body = R"({"trades":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += tradeJson(first + i, screenshot);
    }
    return body + "]}";
}

void reply(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Every reload of the client may open a connection of its own.
#ifdef Q_OS_UNIX
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    TestServer server;
    server.setStanding(TestServer::Answer::json(R"({"token":"bench-token","user_id":1})"), "/auth/login");
    server.setStanding(
        TestServer::Answer::json(R"({"strategies":[{"id":1,"name":"Benchmark","description":null,"user_id":1,)"
                                 R"("owner_username":"bench","is_public":0}]})"),
        "/strategies");
    server.setStanding(TestServer::Answer::json(page(1, 10, "small.png")), "/trades");
    // The top of every strategy, which the client reads for news, takes
    // nothing queued for the list's pages.
    server.setStanding(TestServer::Answer::json(page(1, 10, "small.png")), allStrategiesFirstPage);

    TestServer::Answer small;
    small.contentType = "image/png";
    small.body = png(400, 100);
    server.setStanding(small, "/uploads/small.png");
    TestServer::Answer big;
    big.contentType = "image/png";
    big.body = png(5600, 5600);
    server.setStanding(big, "/uploads/big.png");
    TestServer::Answer huge;
    huge.contentType = "image/png";
    huge.body = png(8000, 8000);
    server.setStanding(huge, "/uploads/huge.png");

    reply("port " + QByteArray::number(server.port()));

    int nextId = 1;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        const QList<QByteArray> words = QByteArray::fromStdString(line).split(' ');
        const QByteArray command = words.value(0);
        const int n = words.value(1).toInt();
        if (command == "page" || command == "queue") {
            const QByteArray which = words.value(1);
            const char *screenshot = which == "small"  ? "small.png"
                                     : which == "big"  ? "big.png"
                                     : which == "huge" ? "huge.png"
                                                       : nullptr;
            if (command == "page") {
                server.setStanding(TestServer::Answer::json(page(1, 10, screenshot)), "/trades");
                server.setStanding(TestServer::Answer::json(page(1, 10, screenshot)), allStrategiesFirstPage);
            } else {
                server.enqueue(TestServer::Answer::json(page(nextId, words.value(2).toInt(), screenshot)), "/trades");
                nextId += words.value(2).toInt();
            }
            reply("ok");
        } else if (command == "announce") {
            for (int i = 0; i < n; ++i)
                server.sendText(QStringLiteral(R"({"message":"new_trade","trade_id":%1})").arg(1000 + i));
            reply("ok");
        } else if (command == "append") {
            for (int i = 0; i < n; ++i)
                server.sendText(QString::fromUtf8(tradeJson(100000 + i, nullptr)));
            reply("ok");
        } else if (command == "count") {
            reply(QByteArray::number(server.requests("/trades").size()));
        } else if (command == "quit") {
            reply("ok");
            app.quit();
        } else {
            reply("unknown");
        }
    });
    return app.exec();
}

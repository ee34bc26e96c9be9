/*
 * Supplies canned JSON and PNG answers, probes for the window, the cache folder and the request
 * log, and a base class that gives each test a fresh server. A test calls logIn() first, which
 * drops the requests made so far, and then startScreen() with the same service.
 */
#pragma once

// What the stream screen's suites share: a scripted backend with three
// strategies and three trades, a logged-in session, the screen's state, and
// small helpers for the view.

#include "backend/live_stream.h"
#include "screens/stream_screen.h"
#include "screenshots/image_cache.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "stores/preferences_store.h"
#include "support/app_fixture.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "trades/trade_list_model.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// The entries differ in shape on purpose of coverage: a null description, a filled one and none at
// all, and the last has no owner name. The scripted login answers user 1, so only the first
// strategy is the user's own.
inline const QByteArray kStrategies = R"({"strategies":[
 {"id":1,"name":"Alfa","description":null,"user_id":1,"owner_username":"anna","is_public":0},
 {"id":2,"name":"Beta","description":"opis","user_id":2,"owner_username":"bartek","is_public":1},
 {"id":3,"name":"Gamma","user_id":3,"is_public":0}]})";

// Trades whose screenshots are "shot<id>.png".
inline QByteArray tradesWithScreenshots(int count)
{
    Json trades = Json::array();
    // Ids start at 1: a count of 2 gives "shot1.png" and "shot2.png". A count of 0 still gives an
    // empty list.
    for (int i = 0; i < count; ++i) {
        Json trade;
        trade["id"] = i + 1;
        trade["screenshot"] = "shot" + std::to_string(i + 1) + ".png";
        trade["position_info"] = "KUPNO #" + std::to_string(i + 1);
        trade["timestamp"] = "2026-12-15 14:32:05";
        trades.push_back(trade);
    }
    Json body;
    body["trades"] = trades;
    return QByteArray::fromStdString(body.dump());
}

inline QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline TestServer::Answer png(QSize size = {120, 80})
{
    TestServer::Answer answer;
    answer.contentType = "image/png";
    answer.body = pngOf(size);
    answer.headers = {{"Cache-Control", "max-age=3600"}};
    return answer;
}

// Works on a copy, so the answer passed in stays unheld. The server keeps the reply back until
// releaseHeld().
inline TestServer::Answer held(TestServer::Answer answer)
{
    answer.held = true;
    return answer;
}

// Every name a screen reader is offered, walking the window's accessibility tree.
inline QStringList announcedNames(QQuickWindow *window)
{
    QStringList names;
    // A std::function, because the lambda has to call itself. The depth limit bounds the walk, and
    // an invisible node loses only its own name, as its children are still visited.
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64)
            return;
        if (!node->state().invisible)
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return names;
}

// Files of every screenshot cache on disk.
inline QStringList cachedFiles()
{
    QStringList files;
    QDirIterator it(ImageCacheFactory::cacheRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

inline void dragFromLeftEdge(QQuickWindow *window)
{
    const int y = window->height() / 2;
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(1, y));
    // Thirteen moves, x = 10, 30 and so on up to 250, at 16 ms intervals, so that drag handling
    // sees a gradual path instead of one jump.
    for (int x = 10; x <= 250; x += 20)
        QTest::mouseMove(window, QPoint(x, y), 16);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(250, y), 16);
}

inline qsizetype linesStartingWith(const LogCapture &log, const QString &start)
{
    return std::count_if(log.lines().cbegin(), log.lines().cend(),
                         [&](const QString &line) { return line.startsWith(start); });
}

inline QList<QByteArray> tradeTargets(const TestServer &server)
{
    QList<QByteArray> targets;
    for (const auto &request : listRequests(server))
        targets << request.target;
    return targets;
}

class StreamScreenFixture : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these two by name and runs them around every test function, in derived suites
    // too.
    void init();
    void cleanup();

protected:
    // Logs in against the scripted server, so the live feed is open.
    void logIn(ApiService &api);
    // The caller owns the state, which is given the address of api, so api has to outlive it.
    std::unique_ptr<StreamScreenState> startScreen(ApiService &api);

    std::unique_ptr<TestServer> server;
};

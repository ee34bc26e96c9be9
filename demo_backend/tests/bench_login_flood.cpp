// How long GET /trades takes while 200 wrong logins, at the real password
// cost and with no limit on guessing, wait for their checks: the target is
// under 100 ms. Numbers only; nothing here fails on time.

#include "backend_test_support.h"
#include "passwords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The head must be a complete request line, with further headers if wanted, ending in CRLF. This
// adds Host, a Content-Length that matches the body, and the blank line.
QByteArray request(const QByteArray &head, const QByteArray &body = {})
{
    return head + "Host: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    demo::HttpLimits limits;
    // All four limits stand well above the 200 logins that follow, so each login reaches its
    // password check instead of being turned away.
    limits.login.failuresPerName = 1000;
    limits.login.failuresPerAddressAndName = 1000;
    limits.login.failuresPerAddress = 1000;
    limits.maxConnectionsPerAddress = 1000;
    TestServer server(limits);
    // Added straight to the database at the full iteration count, because TestServer::addUser
    // hashes cheaply and would make the wrong logins cost next to nothing.
    server.db().addUser(QStringLiteral("alice"), QStringLiteral("secret-alice"), demo::kPasswordIterations);
    const QByteArray token = server.login(QStringLiteral("alice"));
    const QByteArray get = "GET /trades?limit=10 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                           "\r\nConnection: close\r\n\r\n";

    auto measure = [&] {
        std::vector<qint64> times;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (rawStatus(rawExchange(server.port(), get, 20000)) != 200)
                qFatal("GET /trades failed");
            times.push_back(clock.elapsed());
        }
        std::sort(times.begin(), times.end());
        // With 20 sorted samples the median is times[10], the eleventh smallest; back() is the
        // slowest.
        return std::pair(times[times.size() / 2], times.back());
    };
    const auto [idleMedian, idleMax] = measure();

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 200; ++i) {
        // The sockets stay in flood until main ends, so no login is dropped by its client closing
        // early.
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        socket->write(request("POST /auth/login HTTP/1.1\r\n",
                              "{\"username\":\"alice\",\"password\":\"wrong-" + QByteArray::number(i) + "\"}"));
        flood.push_back(std::move(socket));
    }
    // Two refusals show that checking has begun. Waiting also runs the event loop, which sends the
    // queued logins.
    if (!QTest::qWaitFor([&] { return server.log().count(QStringLiteral("POST /auth/login 401")) >= 2; }, 60000))
        qFatal("the logins were never checked");
    const auto [floodMedian, floodMax] = measure();
    const int checked = int(server.log().count(QStringLiteral("POST /auth/login 401")));

    qInfo("GET /trades, 20 times: idle median %lld ms, max %lld ms", idleMedian, idleMax);
    qInfo("GET /trades, 20 times during 200 wrong logins: median %lld ms, max %lld ms (target: under 100 ms); "
          "%d logins checked meanwhile",
          floodMedian, floodMax, checked);
    return 0;
}

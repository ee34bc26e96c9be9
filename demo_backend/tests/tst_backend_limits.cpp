// The backend under hostile load: password guessing, connections that never
// finish a request, and live clients that send too much or read nothing.
// Everything stays on loopback; other client addresses are other addresses
// of 127.0.0.0/8.

#include "backend_test_support.h"
#include "live_hub.h"
#include "passwords.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using demo::Json;

Q_DECLARE_METATYPE(demo::LoginLimits)

namespace {

QHostAddress loopback(int last)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

QByteArray loginRequest(const QString &username, const QString &password)
{
    const QByteArray body =
        demo::toBytes(Json{{"username", username.toStdString()}, {"password", password.toStdString()}});
    return "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray getRequest(const QByteArray &target, const QByteArray &token)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nConnection: close\r\n\r\n";
}

QByteArray header(const QByteArray &response, const QByteArray &name)
{
    const QByteArray head = response.left(response.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// A raw connection that says what it is told and keeps what it hears.
struct RawClient
{
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;

    bool open(quint16 port, const QHostAddress &source = {})
    {
        if (!source.isNull() && !socket->bind(source))
            return false;
        QObject::connect(socket.get(), &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
        socket->connectToHost(QHostAddress::LocalHost, port);
        // With the event loop running: the server in this process must accept.
        return QTest::qWaitFor([this] { return socket->state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    bool closed() const { return socket->state() == QAbstractSocket::UnconnectedState; }
};

// The WebSocket handshake by hand, so that the test decides when (and
// whether) the client reads.
QByteArray handshake(const QByteArray &token)
{
    return "GET /ws?token=" + token +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// The close code of the first close frame among the server's frames (which
// are never masked) after the handshake answer; 0 when there is none.
int closeCodeIn(const QByteArray &stream)
{
    qsizetype at = stream.indexOf("\r\n\r\n");
    if (at < 0)
        return 0;
    at += 4;
    while (at + 2 <= stream.size()) {
        const int opcode = quint8(stream[at]) & 0x0f;
        quint64 length = quint8(stream[at + 1]) & 0x7f;
        at += 2;
        if (length == 126) {
            if (at + 2 > stream.size())
                return 0;
            length = (quint64(quint8(stream[at])) << 8) | quint8(stream[at + 1]);
            at += 2;
        } else if (length == 127) {
            if (at + 8 > stream.size())
                return 0;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(stream[at + i]);
            at += 8;
        }
        if (opcode == 0x8)
            return at + 2 <= stream.size() ? (quint8(stream[at]) << 8) | quint8(stream[at + 1]) : 0;
        at += qsizetype(length);
    }
    return 0;
}

} // namespace

class BackendLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void failedLoginsAreLimited_data()
    {
        // Failures fill a budget of the name, of the name at one address, or
        // of the address; then that waits, and nothing else does.
        QTest::addColumn<bool>("sameName");
        QTest::addColumn<bool>("sameAddress");
        QTest::addColumn<demo::LoginLimits>("limits");
        QTest::addColumn<int>("sameNameElsewhere"); // the right password's answer from another address
        demo::LoginLimits defaults;
        defaults.windowMs = 3000;
        demo::LoginLimits looseName = defaults;
        looseName.failuresPerName = 1000;
        // Small enough to reach with a handful of names.
        demo::LoginLimits tightAddress = defaults;
        tightAddress.failuresPerAddress = 5;
        QTest::newRow("one name from many addresses") << true << false << defaults << 429;
        QTest::newRow("one name from one address") << true << true << defaults << 429;
        QTest::newRow("one name from one address, loose name budget") << true << true << looseName << 200;
        QTest::newRow("many names from one address") << false << true << tightAddress << 200;
    }
    void failedLoginsAreLimited()
    {
        QFETCH(bool, sameName);
        QFETCH(bool, sameAddress);
        QFETCH(demo::LoginLimits, limits);
        QFETCH(int, sameNameElsewhere);
        demo::HttpLimits httpLimits;
        httpLimits.login = limits;
        TestServer server(httpLimits);
        const QStringList names{"alice", "bob", "carol", "dave", "erin", "frank", "grace"};
        for (const QString &name : names)
            server.addUser(name);
        auto attempt = [&](int i, const QString &password) {
            const QString name = sameName ? names[0] : names[i];
            return rawExchange(server.port(), loginRequest(name, password), 10000, loopback(sameAddress ? 2 : 2 + i));
        };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rawStatus(attempt(i, QStringLiteral("wrong"))), 401);

        // Even the right password waits now.
        const QString name = sameName ? names[0] : names[5];
        const QString right = TestServer::passwordOf(name);
        const QByteArray refused = attempt(5, right);
        QCOMPARE(rawStatus(refused), 429);
        const int retryAfter = header(refused, "Retry-After").toInt();
        QVERIFY2(retryAfter >= 1 && retryAfter <= 3, header(refused, "Retry-After").constData());
        QVERIFY(demo::parseBody(rawBody(refused)).value_or(Json())["error"].is_string());
        QVERIFY(server.log().contains(QStringLiteral("POST /auth/login 429")));

        // The same name from elsewhere waits only when the name's own budget is spent.
        QCOMPARE(rawStatus(rawExchange(server.port(), loginRequest(name, right), 10000, loopback(30))),
                 sameNameElsewhere);
        // Someone else, from elsewhere, is not held up.
        QCOMPARE(rawStatus(rawExchange(server.port(), loginRequest(names[6], TestServer::passwordOf(names[6])), 10000,
                                       loopback(20))),
                 200);
        // Once the failures leave the window, the right password works again.
        QTRY_COMPARE_WITH_TIMEOUT(rawStatus(attempt(5, right)), 200, 10000);
    }

    void oneUsersTyposDoNotLockOutTheOffice()
    {
        // Twenty users behind one address (NAT, a proxy); one of them
        // mistypes ten times while the others log in, all at once.
        TestServer server;
        QStringList names;
        for (int i = 1; i <= 20; ++i) {
            names << QStringLiteral("user%1").arg(i, 2, 10, QLatin1Char('0'));
            server.addUser(names.last());
        }
        const QString typist = names.takeFirst();
        std::vector<std::unique_ptr<RawClient>> typos;
        std::vector<std::unique_ptr<RawClient>> others;
        for (int i = 0; i < 10; ++i) {
            typos.push_back(std::make_unique<RawClient>());
            QVERIFY(typos.back()->open(server.port(), loopback(2)));
        }
        for (int i = 0; i < names.size(); ++i) {
            others.push_back(std::make_unique<RawClient>());
            QVERIFY(others.back()->open(server.port(), loopback(2)));
        }
        // Sent in one go, so that the checks overlap.
        for (int i = 0; i < 10; ++i)
            typos[i]->socket->write(loginRequest(typist, QStringLiteral("typo-%1").arg(i)));
        for (int i = 0; i < names.size(); ++i)
            others[i]->socket->write(loginRequest(names[i], TestServer::passwordOf(names[i])));
        auto answered = [](const auto &clients) {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto &c) { return rawStatus(c->received) != 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(typos) && answered(others), 30000);
        const auto count = [](const auto &clients, int status) {
            return std::count_if(clients.begin(), clients.end(),
                                 [status](const auto &c) { return rawStatus(c->received) == status; });
        };
        QCOMPARE(count(typos, 401), 5);
        QCOMPARE(count(typos, 429), 5);
        QCOMPARE(count(others, 200), qsizetype(names.size()));

        // With the typist's failures on record, everyone else still gets in
        // from that address, and only the typist waits.
        for (const QString &name : names)
            QCOMPARE(rawStatus(rawExchange(server.port(), loginRequest(name, TestServer::passwordOf(name)), 10000,
                                           loopback(2))),
                     200);
        const QByteArray refused =
            rawExchange(server.port(), loginRequest(typist, TestServer::passwordOf(typist)), 10000, loopback(2));
        QCOMPARE(rawStatus(refused), 429);
        const int retryAfter = header(refused, "Retry-After").toInt();
        QVERIFY2(retryAfter >= 1 && retryAfter <= 60, header(refused, "Retry-After").constData());
    }

    void correctLoginsInFlightDoNotHoldUpAnother()
    {
        // More simultaneous logins of one user than the name may fail: the
        // ones beyond wait for the checks in flight, which succeed. The check
        // costs what it really does, so that they are in flight together.
        TestServer server;
        server.db().addUser(QStringLiteral("alice"), QStringLiteral("secret-alice"), demo::kPasswordIterations);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 12; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            QVERIFY(clients.back()->open(server.port()));
        }
        for (auto &client : clients)
            client->socket->write(loginRequest(QStringLiteral("alice"), QStringLiteral("secret-alice")));
        for (auto &client : clients)
            QTRY_COMPARE_WITH_TIMEOUT(rawStatus(client->received), 200, 60000);
    }

    void simultaneousGuessesAreLimitedToo_data()
    {
        // Checks still running hold places: guesses at once get no more
        // checks than the budget they draw on.
        QTest::addColumn<bool>("oneName");
        QTest::addColumn<int>("guesses");
        QTest::addColumn<int>("addressBudget");
        QTest::addColumn<int>("checked");
        QTest::newRow("one name") << true << 50 << 100 << 5;
        QTest::newRow("many names from one address") << false << 30 << 10 << 10;
    }
    void simultaneousGuessesAreLimitedToo()
    {
        QFETCH(bool, oneName);
        QFETCH(int, guesses);
        QFETCH(int, addressBudget);
        QFETCH(int, checked);
        demo::HttpLimits limits;
        limits.login.failuresPerAddress = addressBudget;
        TestServer server(limits);
        // At the real cost (as unknown names have), so that the checks
        // overlap.
        server.db().addUser(QStringLiteral("alice"), QStringLiteral("secret-alice"), demo::kPasswordIterations);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < guesses; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            QVERIFY(clients.back()->open(server.port()));
        }
        for (int i = 0; i < guesses; ++i) {
            const QString name = oneName ? QStringLiteral("alice") : QStringLiteral("user%1").arg(i);
            clients[i]->socket->write(loginRequest(name, QStringLiteral("guess-%1").arg(i)));
        }
        auto answered = [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto &c) { return rawStatus(c->received) != 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
        const auto count = [&](int status) {
            return std::count_if(clients.begin(), clients.end(),
                                 [status](const auto &c) { return rawStatus(c->received) == status; });
        };
        QCOMPARE(count(401), checked);
        QCOMPARE(count(429), guesses - checked);
    }

    void aGuessAbandonedMidCheckStillCounts()
    {
        // The check costs what it really does, so that the client is gone
        // before it ends.
        TestServer server;
        server.db().addUser(QStringLiteral("alice"), QStringLiteral("secret-alice"), demo::kPasswordIterations);
        {
            RawClient gone;
            QVERIFY(gone.open(server.port()));
            gone.socket->write(loginRequest(QStringLiteral("alice"), QStringLiteral("guess")));
            QTRY_VERIFY(server.backend().openConnections() == 1 && gone.socket->bytesToWrite() == 0);
            QTest::qWait(10);
        }
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rawStatus(rawExchange(server.port(), loginRequest(QStringLiteral("alice"), QStringLiteral("x")),
                                           30000, loopback(2 + i))),
                     401);
        QCOMPARE(rawStatus(rawExchange(server.port(), loginRequest(QStringLiteral("alice"), QStringLiteral("y")), 30000,
                                       loopback(9))),
                 429);
    }

    void loginFloodLeavesOtherRequestsAnswering()
    {
        // Real password cost and no limit on guessing, so that every one of
        // the 200 logins is checked while the other request comes in.
        demo::HttpLimits limits;
        limits.login.failuresPerName = 1000;
        limits.login.failuresPerAddressAndName = 1000;
        limits.login.failuresPerAddress = 1000;
        limits.maxConnectionsPerAddress = 1000;
        TestServer server(limits);
        server.db().addUser(QStringLiteral("alice"), QStringLiteral("secret-alice"), demo::kPasswordIterations);
        const QByteArray token = server.login(QStringLiteral("alice"));
        QVERIFY(!token.isEmpty());

        // A baseline on the idle server, for the report.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rawStatus(rawExchange(server.port(), getRequest("/trades?limit=10", token))), 200);
        const qint64 idle = clock.elapsed();

        std::vector<std::unique_ptr<RawClient>> flood;
        for (int i = 0; i < 200; ++i) {
            flood.push_back(std::make_unique<RawClient>());
            QVERIFY(flood.back()->open(server.port()));
            flood.back()->socket->write(loginRequest(QStringLiteral("alice"), QStringLiteral("wrong-%1").arg(i)));
        }
        // Let the server take in the flood before the request that is timed.
        QTRY_VERIFY_WITH_TIMEOUT(server.log().count(QStringLiteral("POST /auth/login 401")) >= 2, 30000);

        clock.restart();
        const QByteArray answer = rawExchange(server.port(), getRequest("/trades?limit=10", token), 20000);
        const qint64 loaded = clock.elapsed();
        QCOMPARE(rawStatus(answer), 200);
        qInfo("GET /trades: %lld ms idle, %lld ms during 200 logins", idle, loaded);
        // Checked on the event loop, the logins would hold it for many
        // seconds; the strict figure (100 ms) is for a quiet machine, this
        // leaves room for a loaded CI machine and the sanitizers.
        QVERIFY2(loaded < 1000, qPrintable(QString::number(loaded)));
        // Every guess is answered in the end; none gets in.
        flood.resize(20);
        for (auto &client : flood)
            QTRY_COMPARE_WITH_TIMEOUT(rawStatus(client->received), 401, 60000);
    }

    void slowOrIdleConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status"); // the answer before the close; 0: just closed
        QTest::newRow("nothing at all") << QByteArray() << 0;
        QTest::newRow("half a head") << QByteArray("GET /trades HTTP/1.1\r\nHost: 127.0.0.1\r\n") << 408;
        QTest::newRow("half a body") << QByteArray("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                   "Content-Length: 40\r\n\r\n{\"username\":")
                                     << 408;
        QTest::newRow("idle after an answer") << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 404;
    }
    void slowOrIdleConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        demo::HttpLimits limits;
        limits.requestTimeoutMs = 300;
        limits.idleTimeoutMs = 300;
        TestServer server(limits);
        RawClient client;
        QVERIFY(client.open(server.port()));
        client.socket->write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(client.closed(), 10000);
        QCOMPARE(rawStatus(client.received), status);
        // One answer at most: an idle connection, fresh or kept alive, closes without a word.
        QCOMPARE(client.received.count("HTTP/1.1 "), status ? 1 : 0);
        if (status == 408)
            QVERIFY(server.log().last().endsWith(QLatin1String(" 408")));
        else
            QVERIFY(!server.log().join(u'\n').contains(QLatin1String(" 408")));
    }

    void aRequestInTimeIsNotCutOff()
    {
        // The time counts for the request in progress, not for the connection.
        demo::HttpLimits limits;
        limits.requestTimeoutMs = 1000;
        limits.idleTimeoutMs = 1000;
        TestServer server(limits);
        RawClient client;
        QVERIFY(client.open(server.port()));
        for (int i = 0; i < 3; ++i) {
            const qsizetype before = client.received.size();
            client.socket->write("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            QTest::qWait(400);
            client.socket->write("\r\n");
            QTRY_VERIFY(client.received.size() > before);
            QTest::qWait(400);
            QVERIFY(!client.closed());
        }
        QCOMPARE(client.received.count("HTTP/1.1 404"), 3);
    }

    void connectionsPerAddressAreCapped()
    {
        demo::HttpLimits limits;
        limits.maxConnectionsPerAddress = 3;
        TestServer server(limits);
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<RawClient>());
            QVERIFY(held.back()->open(server.port(), loopback(2)));
        }
        // The fourth from that address is refused; another address is served.
        QCOMPARE(rawStatus(rawExchange(server.port(), "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 5000, loopback(2))),
                 503);
        QCOMPARE(rawStatus(rawExchange(server.port(), "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 5000, loopback(3))),
                 404);
        // A closed one makes room again.
        held.front()->socket->abort();
        QTRY_COMPARE(
            rawStatus(rawExchange(server.port(), "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 5000, loopback(2))), 404);
    }

    void theOldestWaitingConnectionMakesRoom()
    {
        demo::HttpLimits limits;
        limits.maxConnections = 4;
        TestServer server(limits);
        std::vector<std::unique_ptr<RawClient>> halfOpen;
        for (int i = 0; i < 4; ++i) {
            halfOpen.push_back(std::make_unique<RawClient>());
            QVERIFY(halfOpen.back()->open(server.port(), loopback(2 + i)));
            halfOpen.back()->socket->write("GET /trades HTTP/1.1\r\n");
        }
        QTRY_COMPARE(server.backend().openConnections(), 4);
        QCOMPARE(rawStatus(rawExchange(server.port(), "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 5000, loopback(9))),
                 404);
        QTRY_VERIFY(halfOpen[0]->closed());
        for (int i = 1; i < 4; ++i)
            QVERIFY(!halfOpen[i]->closed());
    }

    void liveFeedRefusesBigMessages()
    {
        TestServer server;
        server.addUser(QStringLiteral("alice"));
        LiveClient client;
        QVERIFY(client.open(server.port(), server.login(QStringLiteral("alice"))));
        QSignalSpy closed(&client.socket, &QWebSocket::disconnected);
        client.socket.sendTextMessage(QString(1024 * 1024, u'x'));
        QVERIFY(closed.wait(10000));
        QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QTRY_COMPARE(server.backend().hub().clientCount(), 0);
    }

    void liveFeedDropsClientsThatDoNotRead()
    {
        demo::HttpLimits limits;
        limits.maxWebSocketBacklogBytes = 256 * 1024;
        TestServer server(limits);
        const qint64 alice = server.addUser(QStringLiteral("alice"));
        const qint64 strategy = server.db().addStrategy(alice, QStringLiteral("S"), std::nullopt, false);
        const std::optional<demo::Audience> audience = server.db().audience(strategy);
        QVERIFY(audience);

        // One client reads everything, one reads nothing once connected.
        LiveClient reader;
        QVERIFY(reader.open(server.port(), server.login(QStringLiteral("alice"))));
        RawClient stalled;
        stalled.socket->setReadBufferSize(4096);
        QVERIFY(stalled.open(server.port()));
        QObject::disconnect(stalled.socket.get(), &QTcpSocket::readyRead, nullptr, nullptr);
        stalled.socket->write(handshake(server.login(QStringLiteral("alice"))));
        QTRY_COMPARE(server.backend().hub().clientCount(), 2);

        // Announce until the stalled one is dropped, in rounds that let the
        // server write; the loopback buffers in between take a few MiB first.
        // The reader keeps up with every round.
        int announced = 0;
        while (server.backend().hub().clientCount() == 2 && announced < 400000) {
            for (int i = 0; i < 500; ++i)
                server.backend().hub().announce("new_trade", ++announced, strategy, *audience);
            QVERIFY(QTest::qWaitFor([&] { return reader.messages.size() == announced; }, 10000));
        }
        QCOMPARE(server.backend().hub().clientCount(), 1);
        QVERIFY(server.log().contains(QStringLiteral("live client dropped: 262144 bytes unsent")));

        // The reader got every announcement and stays.
        QCOMPARE(reader.messages.size(), announced);
        QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);

        // The stalled one, reading at last, finds a close with 1008 (policy
        // violation) behind what was queued.
        stalled.socket->setReadBufferSize(0);
        QObject::connect(stalled.socket.get(), &QTcpSocket::readyRead,
                         [&] { stalled.received += stalled.socket->readAll(); });
        stalled.received += stalled.socket->readAll();
        QTRY_COMPARE_WITH_TIMEOUT(closeCodeIn(stalled.received), 1008, 20000);
    }
};

QTEST_GUILESS_MAIN(BackendLimitsTest)
#include "tst_backend_limits.moc"

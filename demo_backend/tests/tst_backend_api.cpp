// The backend's HTTP API and live feed, over real connections on loopback.

#include "admin.h"
#include "backend_test_support.h"
#include "demo_seed.h"
#include "live_hub.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: aclapi.h needs its types.
#include <aclapi.h>

#include <string>
#include <vector>
#endif

using demo::Json;

namespace {

// A symbolic link at link to target; false where this user may not make one
// (Windows without Developer Mode or the privilege for it).
bool symbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // QFile::link makes a shortcut there, which is a file of its own.
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    // CreateSymbolicLinkW takes the link first and the target second, the reverse of QFile::link.
    // Both paths need backslashes, since Windows stores the target's text in the link as given.
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    return ::CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
    return QFile::link(target, link);
#endif
}

#ifdef Q_OS_WIN
// Wine's ntdll exports wine_get_version and the one of Windows does not, so finding the symbol
// tells the two apart. ntdll is loaded in every Windows process, which is why GetModuleHandleW is
// enough and nothing has to be released.
bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Why others than the user who runs this could open the file; empty when only
// that user can: its access list is its own (not inherited) and every entry
// that allows anything is that user's.
QString othersMayOpen(const QString &path)
{
    // The answer is built in two steps: first the user's SID is read from the process token, then
    // the file's access list is walked and compared with it. A failure to read either one returns
    // a reason too, so an empty string is returned only after the whole list was examined.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return QStringLiteral("the process's token cannot be read");
    // The first call has no buffer and only reports the size needed, because a SID varies in
    // length. If it reports nothing, size stays 0 and known becomes false without a second call.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool known = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!known)
        return QStringLiteral("the process's user is not known");
    // The SID lies inside buffer, so buffer has to outlive the comparisons in the loop below.
    const PSID user = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;

    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // GetNamedSecurityInfoW points acl into the memory it allocates for descriptor. Only
    // descriptor is freed, and acl must not be used after that.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return QStringLiteral("its access list cannot be read");
    QString why;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool readable = false;
    // A missing list and an empty one are opposites on Windows: no list grants access to everyone,
    // an empty list grants it to nobody. The empty one passes through the loop without a turn and
    // ends in the readable check.
    if (!acl) {
        why = QStringLiteral("it has no access list, which lets everyone in");
    } else if (!::GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED)) {
        why = QStringLiteral("it inherits its folder's access list");
    } else {
        for (DWORD i = 0; i < acl->AceCount && why.isEmpty(); ++i) {
            void *entry = nullptr;
            if (!::GetAce(acl, i, &entry)) {
                why = QStringLiteral("entry %1 cannot be read").arg(i);
                break;
            }
            const auto *header = static_cast<const ACE_HEADER *>(entry);
            // An entry that denies can only take access away, so it does not matter whose it is.
            if (header->AceType == ACCESS_DENIED_ACE_TYPE)
                continue;
            // Other entry types may have another layout, so the cast to ACCESS_ALLOWED_ACE below
            // would not hold for them. They count as a reason instead of being skipped.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
                why = QStringLiteral("entry %1 is of type %2").arg(i).arg(header->AceType);
                break;
            }
            auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            // SidStart is the first part of a SID stored in place at the end of the entry, so its
            // address is the address of the SID.
            if (!::EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), user))
                why = QStringLiteral("entry %1 lets another account in").arg(i);
            // One entry with a read right is enough. The generic rights are accepted beside
            // FILE_READ_DATA because an entry may hold them in their unmapped form.
            readable = readable || (allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL));
        }
        if (why.isEmpty() && !readable)
            why = QStringLiteral("not even its user may read it");
    }
    ::LocalFree(descriptor);
    return why;
}
#endif

// Four users and four strategies:
//   alicePrivate  alice's own, 3 trades
//   aliceShared   alice's, shared with bob, 25 trades
//   carolPublic   carol's, public, 2 trades
//   bobPrivate    bob's own, 1 trade
// dave owns nothing and is shared nothing.
struct World
{
    // The server is the first member, so it exists before the maps are filled and is destroyed
    // after them.
    TestServer server;
    // Filled by the constructor with the ids the database gave, under the names the tests use.
    // Reading with [] adds a missing key with id 0, so code that may ask for an unknown name
    // should use value().
    QHash<QString, qint64> users;
    QHash<QString, qint64> strategies;
    // Filled by token() on first use. A name without an entry has not logged in through this World
    // yet.
    QHash<QString, QByteArray> tokens;

    World()
    {
        // Users come first, since strategies need their owners' ids and the share needs bob's. The
        // strategies are then added in the order alicePrivate, aliceShared, carolPublic,
        // bobPrivate, and the tests that compare lists by ascending id build on that order.
        // Everything goes straight into the database, so no token is needed here.
        for (const char *name : {"alice", "bob", "carol", "dave"})
            users[QString::fromLatin1(name)] = server.addUser(QString::fromLatin1(name));
        demo::Database &db = server.db();
        strategies[QStringLiteral("alicePrivate")] =
            db.addStrategy(users[QStringLiteral("alice")], QStringLiteral("Prywatna Alicji"), std::nullopt, false);
        strategies[QStringLiteral("aliceShared")] = db.addStrategy(
            users[QStringLiteral("alice")], QStringLiteral("Wspólna"), QStringLiteral("Dla Boba"), false);
        db.share(strategies[QStringLiteral("aliceShared")], users[QStringLiteral("bob")]);
        strategies[QStringLiteral("carolPublic")] = db.addStrategy(
            users[QStringLiteral("carol")], QStringLiteral("Publiczna"), QStringLiteral("Dla wszystkich"), true);
        strategies[QStringLiteral("bobPrivate")] =
            db.addStrategy(users[QStringLiteral("bob")], QStringLiteral("Prywatna Boba"), std::nullopt, false);
        addTrades(QStringLiteral("alicePrivate"), 3);
        addTrades(QStringLiteral("aliceShared"), 25);
        addTrades(QStringLiteral("carolPublic"), 2);
        addTrades(QStringLiteral("bobPrivate"), 1);
    }

    void addTrades(const QString &strategy, int count)
    {
        // The loop index makes the trades distinct: for i = 7 the price reads 1.087 and the time
        // ends in :07. It is also the seconds field, so count has to stay at 60 or below for the
        // times to be real ones. The screenshot is left unset, which pagesAreNewestFirst relies on
        // when it expects null.
        for (int i = 0; i < count; ++i) {
            demo::Trade trade;
            trade.strategyId = strategies[strategy];
            trade.positionInfo = QStringLiteral("KUPNO EURUSD 1.0 lot @ 1.08%1").arg(i);
            trade.timestamp = QStringLiteral("2026-12-15 14:32:%1").arg(i, 2, 10, QLatin1Char('0'));
            server.db().addTrade(trade);
        }
    }

    // Logs in at most once per name, so repeated calls give the same token and add a single login
    // to the server's log. A test that needs a second session calls server.login() itself, as
    // loginAnswersTokenAndUserId does.
    QByteArray token(const QString &name)
    {
        if (!tokens.contains(name))
            tokens[name] = server.login(name);
        return tokens[name];
    }
    QByteArray auth(const QString &name) { return bearer(token(name)); }

    HttpResult get(const QString &name, const QString &path)
    {
        return httpRequest(server.port(), "GET", path, {}, auth(name));
    }

    // Ids of the strategies the user is shown.
    QList<qint64> visibleIds(const QString &name)
    {
        QList<qint64> ids;
        // The list is copied into a local first: json() returns a temporary, and looping over a
        // part of it directly would leave the loop with a dangling reference. The ids keep the
        // server's order, so comparing the result also checks the order.
        const Json strategies = get(name, QStringLiteral("/strategies")).json()["strategies"];
        for (const Json &s : strategies)
            ids << s["id"].get<qint64>();
        return ids;
    }

    // Sorted by id, whatever order the keys come in, to match the order expected of GET
    // /strategies. The keys have to be names from the strategies map; a misspelled one would be
    // added there with id 0.
    QList<qint64> idsOf(const QStringList &keys)
    {
        QList<qint64> ids;
        for (const QString &key : keys)
            ids << strategies[key];
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Replaces {name} with that user's token and {strategy} with its id.
    QString expand(QString text)
    {
        // The braces belong to the search text, so {alice} does not match inside {alicePrivate},
        // and a placeholder that names neither a strategy nor a user stays as it is.
        for (auto it = strategies.cbegin(); it != strategies.cend(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), QString::number(it.value()));
        // token() is called for each user whether the text mentions the name or not, so the first
        // call of expand() logs all four in. Later calls use the stored tokens.
        for (const QString &name : users.keys())
            text.replace(QLatin1Char('{') + name + QLatin1Char('}'), QString::fromLatin1(token(name)));
        return text;
    }
};

QByteArray jsonBytes(const Json &value)
{
    return demo::toBytes(value);
}

// A WebSocket handshake written by hand, to read the server's own answer.
QByteArray handshake(const QByteArray &target)
{
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Around every row, init() and cleanup() build and destroy a World, so a
// row may delete, share or rename what it likes and the next one starts from the same users,
// strategies and trades. Requests go over real sockets, while effects are checked over HTTP,
// directly in the database or in the log.
class BackendApiTest : public QObject
{
    Q_OBJECT

private:
    // Set only between init() and cleanup(). The _data functions must not touch it, because QtTest
    // calls them before init(); that is why their rows carry placeholders such as {alice}, which
    // the test expands later.
    std::unique_ptr<World> w;

private slots:
    void init() { w = std::make_unique<World>(); }
    void cleanup() { w.reset(); }

    void demoTickerPostsToEveryStrategyInTurn()
    {
        demo::Database &db = w->server.db();
        const qint64 ticker = db.addStrategy(w->users[QStringLiteral("bob")],
                                             QString::fromUtf8(demo::kTickerStrategyName), std::nullopt, false);
        const std::vector<demo::Strategy> all = db.allStrategies();
        QList<qint64> turns;
        // The World's four strategies and the ticker's own make five, so the sequence runs from 1
        // to 6 and the sixth turn has to come back to the first.
        for (quint32 sequence = 1; sequence <= all.size() + 1; ++sequence)
            turns << demo::tickerStrategy(db, sequence)->id;
        // The demo strategy first, then each of the others once, then round again.
        QCOMPARE(turns.first(), ticker);
        // The last turn is left out. If the remaining five ids form a set of five, no strategy was
        // repeated and none was passed over.
        QCOMPARE(QSet<qint64>(turns.begin(), turns.end() - 1).size(), qsizetype(all.size()));
        QCOMPARE(turns.last(), ticker);
        const demo::Trade trade = demo::tickerTrade(w->server.backend().paths().uploads, all.front(), 3);
        QCOMPARE(trade.strategyId, all.front().id);
    }

    void loginAnswersTokenAndUserId_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("right password") << "alice"
                                        << "secret-alice" << 200;
        QTest::newRow("wrong password") << "alice"
                                        << "secret-bob" << 401;
        QTest::newRow("unknown user") << "zoe"
                                      << "secret-zoe" << 401;
        // Empty values are still strings in a well-formed body, so they fail as wrong credentials
        // with 401. A missing field or one of another type is a 400, which badBodiesAreRefused
        // covers.
        QTest::newRow("empty user name") << ""
                                         << "secret-alice" << 401;
        QTest::newRow("empty password") << "alice"
                                        << "" << 401;
    }
    void loginAnswersTokenAndUserId()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(int, status);
        const HttpResult result =
            httpRequest(w->server.port(), "POST", QStringLiteral("/auth/login"),
                        jsonBytes(Json{{"username", username.toStdString()}, {"password", password.toStdString()}}));
        QCOMPARE(result.status, status);
        QCOMPARE(result.contentType, QByteArray("application/json; charset=utf-8"));
        const Json body = result.json();
        // A refusal must not carry a token. The same status is expected for an unknown name as for
        // a wrong password, so the status does not tell which names exist.
        if (status != 200) {
            QVERIFY(body["error"].is_string());
            QVERIFY(!body.contains("token"));
            return;
        }
        // Only alice's row with the right password gets this far, so her id can be named directly.
        QCOMPARE(body["user_id"].get<qint64>(), w->users[QStringLiteral("alice")]);
        // At least 128 random bits, in a form that needs no escaping in a URL.
        const QByteArray token = QByteArray::fromStdString(body["token"].get<std::string>());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32,}$")).match(QString::fromLatin1(token)).hasMatch(),
                 token.constData());
        // The token is used at once on a route that requires one, which shows that it is a working
        // session and not just well-formed text.
        QCOMPARE(httpRequest(w->server.port(), "GET", QStringLiteral("/strategies"), {}, bearer(token)).status, 200);
        // Every login opens its own session.
        QVERIFY(w->server.login(QStringLiteral("alice")) != token);
    }

    void validTokenRequiredExceptForLoginAndUploads_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("authorization");
        // Each route is one that would succeed for alice with a valid token, so a 401 can only
        // come from the credentials. The three writing routes aim at alicePrivate, where a change
        // would show in what alice or dave sees.
        const QList<std::tuple<const char *, QByteArray, QString, QByteArray>> routes = {
            {"strategies", "GET", "/strategies", {}},
            {"trades", "GET", "/trades?limit=10&offset=0", {}},
            {"trades of a strategy", "GET", "/trades?limit=10&offset=0&strategy_id={alicePrivate}", {}},
            {"delete", "DELETE", "/strategies/{alicePrivate}", {}},
            {"share", "POST", "/strategies/{alicePrivate}/share", "{\"username\":\"dave\"}"},
            {"update", "PUT", "/strategies/{alicePrivate}", "{\"name\":\"X\",\"description\":null,\"is_public\":1}"},
        };
        // The altered token is alice's real one with a 0 appended, so a check that compares only
        // the beginning would let it through. The last entry sends her unchanged token under
        // another scheme name.
        const QList<std::pair<const char *, QString>> credentials = {
            {"no header", QString()},
            {"empty bearer", QStringLiteral("Bearer ")},
            {"the client's token-less header", QStringLiteral("Bearer null")},
            {"unknown token", QStringLiteral("Bearer 00000000000000000000000000000000")},
            {"altered token", QStringLiteral("Bearer {alice}0")},
            {"other scheme", QStringLiteral("Token {alice}")},
        };
        // Every route is paired with every credential: six times six gives 36 rows, named for
        // example "delete, empty bearer".
        for (const auto &[route, method, path, body] : routes) {
            for (const auto &[credential, authorization] : credentials)
                QTest::addRow("%s, %s", route, credential) << method << path << body << authorization;
        }
    }
    void validTokenRequiredExceptForLoginAndUploads()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, authorization);
        // This logs alice in before the refused request, so her token is live when the altered
        // forms of it are tried.
        const QList<qint64> before = w->visibleIds(QStringLiteral("alice"));
        const HttpResult result =
            httpRequest(w->server.port(), method, w->expand(path), body, w->expand(authorization).toLatin1());
        QCOMPARE(result.status, 401);
        QVERIFY(result.json()["error"].is_string());
        // Nothing was changed on the way.
        QCOMPARE(w->visibleIds(QStringLiteral("alice")), before);
        // dave sees carolPublic alone. Had the share or the update of alicePrivate gone through,
        // he would see two strategies; a deletion would have shown in alice's list above.
        QCOMPARE(w->get(QStringLiteral("dave"), QStringLiteral("/strategies")).json()["strategies"].size(), 1u);
    }

    void visibilityOwnSharedPublic_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("visible");
        // The names may stand in any order, since idsOf() sorts the ids they stand for.
        QTest::newRow("alice: own two and the public one")
            << "alice" << QStringList{"alicePrivate", "aliceShared", "carolPublic"};
        QTest::newRow("bob: own, shared with him, public")
            << "bob" << QStringList{"aliceShared", "carolPublic", "bobPrivate"};
        QTest::newRow("carol: her public one only") << "carol" << QStringList{"carolPublic"};
        QTest::newRow("dave: the public one only") << "dave" << QStringList{"carolPublic"};
    }
    void visibilityOwnSharedPublic()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, visible);
        const Json strategies = w->get(user, QStringLiteral("/strategies")).json()["strategies"];
        QList<qint64> ids;
        for (const Json &s : strategies) {
            ids << s["id"].get<qint64>();
            QVERIFY(s["name"].is_string());
            QVERIFY(s["description"].is_string() || s["description"].is_null());
            // The comparison alone would also accept 1.0, because Json compares numbers by value.
            // The integer check after it rules that out.
            QVERIFY(s["is_public"] == 0 || s["is_public"] == 1);
            QVERIFY(s["is_public"].is_number_integer());
            const bool own = s["user_id"].get<qint64>() == w->users[user];
            const QString owner = QString::fromStdString(s["owner_username"].get<std::string>());
            // The name and the id of the owner must belong together. A name unknown to the World
            // would be looked up as id 0 and fail here.
            QCOMPARE(w->users[owner], s["user_id"].get<qint64>());
            // A strategy that is neither the user's own nor public can be on the list only because
            // it was shared, and the World's one share is alice's with bob.
            QVERIFY(own || s["is_public"] == 1 || owner == QLatin1String("alice"));
        }
        // Compared as lists, not sets: the server has to return the strategies by ascending id and
        // each of them once.
        QCOMPARE(ids, w->idsOf(visible));

        // All trades: exactly those of the visible strategies.
        const Json trades = w->get(user, QStringLiteral("/trades?limit=100&offset=0")).json()["trades"];
        QSet<qint64> tradeStrategies;
        for (const Json &t : trades)
            tradeStrategies.insert(t["strategy_id"].get<qint64>());
        QCOMPARE(tradeStrategies, QSet<qint64>(ids.begin(), ids.end()));

        // The trades of every strategy the user cannot see are refused alike,
        // whether the strategy exists or not.
        for (const qint64 id : w->strategies) {
            const HttpResult one = w->get(user, QStringLiteral("/trades?limit=10&offset=0&strategy_id=%1").arg(id));
            QCOMPARE(one.status, ids.contains(id) ? 200 : 404);
        }
        QCOMPARE(w->get(user, QStringLiteral("/trades?limit=10&offset=0&strategy_id=999999")).status, 404);
    }

    void onlyOwnersWrite_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<int>("status");
        // The rows fix which refusal applies. A caller who can see the strategy but does not own
        // it gets 403; one who cannot see it gets the same 404 as for an id that does not exist,
        // so the answer does not reveal that it does.
        for (const char *operation : {"delete", "share", "update"}) {
            QTest::addRow("%s: owner", operation) << "alice" << operation << "aliceShared" << 200;
            QTest::addRow("%s: shared with the caller", operation) << "bob" << operation << "aliceShared" << 403;
            QTest::addRow("%s: public", operation) << "alice" << operation << "carolPublic" << 403;
            QTest::addRow("%s: not visible", operation) << "carol" << operation << "aliceShared" << 404;
            QTest::addRow("%s: no such strategy", operation) << "alice" << operation << "missing" << 404;
            // A path segment that is no number is treated like an unknown id, with 404 and not
            // 400.
            QTest::addRow("%s: not an id", operation) << "alice" << operation << "notAnId" << 404;
        }
    }
    void onlyOwnersWrite()
    {
        QFETCH(QString, user);
        QFETCH(QString, operation);
        QFETCH(QString, strategy);
        QFETCH(int, status);
        // "missing" and "notAnId" are not in the World, so they are turned into path segments
        // here, before the lookup with [] could add them to the map.
        const QString id = strategy == QLatin1String("missing")   ? QStringLiteral("999999")
                           : strategy == QLatin1String("notAnId") ? QStringLiteral("abc")
                                                                  : QString::number(w->strategies[strategy]);
        HttpResult result;
        if (operation == QLatin1String("delete"))
            result = httpRequest(w->server.port(), "DELETE", QStringLiteral("/strategies/") + id, {}, w->auth(user));
        else if (operation == QLatin1String("share"))
            result = httpRequest(w->server.port(), "POST", QStringLiteral("/strategies/%1/share").arg(id),
                                 "{\"username\":\"dave\"}", w->auth(user));
        else
            result = httpRequest(w->server.port(), "PUT", QStringLiteral("/strategies/") + id,
                                 "{\"name\":\"Nowa nazwa ąę\",\"description\":null,\"is_public\":1}", w->auth(user));
        QCOMPARE(result.status, status);
        if (status != 200)
            QVERIFY(result.json()["error"].is_string());

        // The effect, seen by dave (who sees the strategy only if it was
        // shared with him or made public) and by its owner.
        const qint64 target = w->strategies.value(strategy);
        const bool changed = status == 200;
        const Json daveSees = w->get(QStringLiteral("dave"), QStringLiteral("/strategies")).json()["strategies"];
        const bool daveSeesTarget =
            std::any_of(daveSees.begin(), daveSees.end(), [&](const Json &s) { return s["id"] == target; });
        const bool wasPublic = strategy == QLatin1String("carolPublic");
        // One formula covers all rows. Sharing aliceShared with dave or making it public brings it
        // into his list, deleting it does not, and a refused request changes nothing. carolPublic
        // is on his list from the start and has to stay there after each refusal.
        QCOMPARE(daveSeesTarget, wasPublic || (changed && operation != QLatin1String("delete")));
        const QList<qint64> aliceSees = w->visibleIds(QStringLiteral("alice"));
        // Of the rows with a real strategy, alice could see the target beforehand in each one, so
        // it must be gone after a successful delete and still be there after a refused one.
        if (operation == QLatin1String("delete") && strategy != QLatin1String("missing") &&
            strategy != QLatin1String("notAnId"))
            QCOMPARE(aliceSees.contains(target), !changed);
        if (operation == QLatin1String("update") && changed) {
            // The search result is dereferenced without a check: the comparison of daveSeesTarget
            // above ends the test unless the strategy is in dave's list.
            const Json s = *std::find_if(daveSees.begin(), daveSees.end(),
                                         [&](const Json &candidate) { return candidate["id"] == target; });
            QCOMPARE(s["name"], Json("Nowa nazwa ąę"));
            // A default Json is null. The strategy had a description before, so this shows that
            // null in the body clears it instead of leaving the old text.
            QCOMPARE(s["description"], Json());
            QCOMPARE(s["is_public"], Json(1));
        }
    }

    void shareNeedsAnExistingUser()
    {
        const QString path = w->expand(QStringLiteral("/strategies/{alicePrivate}/share"));
        const HttpResult result =
            httpRequest(w->server.port(), "POST", path, "{\"username\":\"zoe\"}", w->auth(QStringLiteral("alice")));
        QCOMPARE(result.status, 404);
        // alice owns the strategy, so the 404 is about the unknown name. dave stands for the other
        // users here: the failed request must not have shared the strategy with him.
        QVERIFY(!w->visibleIds(QStringLiteral("dave")).contains(w->strategies[QStringLiteral("alicePrivate")]));
    }

    void pagesAreNewestFirst_data()
    {
        QTest::addColumn<QString>("query");
        // A value of -1 marks a query that has to be refused with 400; count is not read then.
        QTest::addColumn<int>("from"); // index into all 25 trades, newest first
        QTest::addColumn<int>("count");
        QTest::newRow("first page") << "limit=10&offset=0" << 0 << 10;
        QTest::newRow("second page") << "limit=10&offset=10" << 10 << 10;
        QTest::newRow("last, short page") << "limit=10&offset=20" << 20 << 5;
        // An offset beyond the last trade is no error but an empty page. The index 25 equals the
        // number of trades, so all.mid(25, 0) gives the empty list to compare with.
        QTest::newRow("past the end") << "limit=10&offset=30" << 25 << 0;
        QTest::newRow("one at an odd offset") << "limit=1&offset=7" << 7 << 1;
        QTest::newRow("largest page") << "limit=100&offset=0" << 0 << 25;
        // Nothing but strategy_id reaches the server in this row, and the answer has to be the
        // same as for limit=10 and offset=0.
        QTest::newRow("defaults") << "" << 0 << 10;
        QTest::newRow("limit 0") << "limit=0&offset=0" << -1 << 0;
        QTest::newRow("limit over 100") << "limit=101&offset=0" << -1 << 0;
        QTest::newRow("negative limit") << "limit=-1&offset=0" << -1 << 0;
        QTest::newRow("negative offset") << "limit=10&offset=-10" << -1 << 0;
        QTest::newRow("word") << "limit=ten&offset=0" << -1 << 0;
        QTest::newRow("fraction") << "limit=10.0&offset=0" << -1 << 0;
        QTest::newRow("empty") << "limit=&offset=0" << -1 << 0;
        // A repeated parameter is refused even though both values are valid, so the server never
        // has to choose between them.
        QTest::newRow("repeated") << "limit=10&limit=20&offset=0" << -1 << 0;
        // Twenty digits do not fit into 64 bits, so this checks that the overflow is reported and
        // not wrapped to some other offset.
        QTest::newRow("huge offset") << "limit=10&offset=99999999999999999999" << -1 << 0;
        QTest::newRow("strategy id not a number") << "limit=10&offset=0&strategy_id=x" << -1 << 0;
    }
    void pagesAreNewestFirst()
    {
        QFETCH(QString, query);
        QFETCH(int, from);
        QFETCH(int, count);
        const qint64 strategy = w->strategies[QStringLiteral("aliceShared")];
        QList<qint64> all;
        // The reference list comes from the server itself in one large page. It is checked on its
        // own first, for 25 entries in falling order, and only then used to judge the smaller
        // pages.
        const Json trades =
            w->get(QStringLiteral("bob"), QStringLiteral("/trades?limit=100&offset=0&strategy_id=%1").arg(strategy))
                .json()["trades"];
        for (const Json &t : trades)
            all << t["id"].get<qint64>();
        QCOMPARE(all.size(), 25);
        // Read from the back the ids must rise, so from the front they fall: newest first.
        QVERIFY(std::is_sorted(all.rbegin(), all.rend()));

        QString path = QStringLiteral("/trades?") + query;
        // The row that tests a bad strategy_id brings its own. Adding a second one would get it
        // refused for the repetition instead of for the value.
        if (!query.contains(QLatin1String("strategy_id")))
            path += QStringLiteral("&strategy_id=%1").arg(strategy);
        const HttpResult result = w->get(QStringLiteral("bob"), path);
        if (from < 0) {
            QCOMPARE(result.status, 400);
            return;
        }
        QCOMPARE(result.status, 200);
        QList<qint64> page;
        const Json pageTrades = result.json()["trades"];
        for (const Json &t : pageTrades) {
            page << t["id"].get<qint64>();
            QCOMPARE(t["strategy_id"].get<qint64>(), strategy);
            QVERIFY(t["position_info"].is_string() && t["timestamp"].is_string() && t["screenshot"].is_null());
        }
        // For the second page, limit=10&offset=10, this is all.mid(10, 10), the eleventh to the
        // twentieth newest trade. Since the order counts as well, a page that overlaps, skips or
        // is sorted otherwise fails.
        QCOMPARE(page, all.mid(from, count));
    }

    void announcementsReachThoseWhoMaySee_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<QStringList>("told");
        // Each row lists everyone who may see the strategy: its owner, those it is shared with,
        // and all users if it is public. Who is left out matters as much, because the test also
        // checks that the others hear nothing.
        QTest::newRow("new trade, own strategy") << "new_trade"
                                                 << "alicePrivate" << QStringList{"alice"};
        QTest::newRow("new trade, shared strategy") << "new_trade"
                                                    << "aliceShared" << QStringList{"alice", "bob"};
        QTest::newRow("new trade, public strategy") << "new_trade"
                                                    << "carolPublic" << QStringList{"alice", "bob", "carol", "dave"};
        QTest::newRow("changed trade") << "update_trade"
                                       << "aliceShared" << QStringList{"alice", "bob"};
        QTest::newRow("deleted trade") << "delete_trade"
                                       << "bobPrivate" << QStringList{"bob"};
        QTest::newRow("deleted strategy") << "delete_strategy"
                                          << "aliceShared" << QStringList{"alice", "bob"};
    }
    void announcementsReachThoseWhoMaySee()
    {
        QFETCH(QString, change);
        QFETCH(QString, strategy);
        QFETCH(QStringList, told);
        const QStringList everyone{"alice", "bob", "carol", "dave"};
        // Held by pointer because LiveClient is a QObject, which can be neither copied nor moved.
        std::map<QString, std::unique_ptr<LiveClient>> clients;
        for (const QString &name : everyone) {
            clients[name] = std::make_unique<LiveClient>();
            QVERIFY(clients[name]->open(w->server.port(), w->token(name)));
        }
        // A client may know that it is connected before the hub has counted it. Waiting for all
        // four keeps the change below from being announced too early for one of them.
        QTRY_COMPARE(w->server.backend().hub().clientCount(), 4);

        demo::Backend &backend = w->server.backend();
        const qint64 strategyId = w->strategies[strategy];
        QString expected = change;
        // Changes to trades go through the backend and not through db(), as World::addTrades does,
        // since it is the backend's announcement that is tested.
        if (change == QLatin1String("new_trade")) {
            demo::Trade trade;
            trade.strategyId = strategyId;
            trade.positionInfo = QStringLiteral("SPRZEDAŻ DAX 0.5 lot @ 18234.5");
            QVERIFY(backend.addTrade(trade));
        } else if (change == QLatin1String("delete_strategy")) {
            // Clients hear of a deleted strategy as delete_trade. aliceShared has 25 trades, yet
            // the count below allows one message for the change, so the deletion is announced once
            // and not trade by trade.
            expected = QStringLiteral("delete_trade");
            // Sent as alice, so a row for this change has to name one of her strategies.
            QCOMPARE(httpRequest(w->server.port(), "DELETE", QStringLiteral("/strategies/%1").arg(strategyId), {},
                                 w->auth(QStringLiteral("alice")))
                         .status,
                     200);
        } else {
            // One trade is picked as the strategy's owner would see it, which works for a private
            // strategy too. The row for delete_trade on bobPrivate takes the only trade there is.
            const std::vector<demo::Trade> trades =
                w->server.db().visibleTrades(w->server.db().audience(strategyId)->ownerId, strategyId, 1, 0);
            QCOMPARE(trades.size(), size_t(1));
            demo::Trade trade = trades.front();
            if (change == QLatin1String("update_trade")) {
                trade.timestamp.reset();
                QVERIFY(backend.updateTrade(trade));
            } else {
                QVERIFY(backend.deleteTrade(trade.id));
            }
        }
        // Then a trade everyone may see: whoever was not told gets this first.
        demo::Trade marker;
        marker.strategyId = w->strategies[QStringLiteral("carolPublic")];
        const qint64 markerId = *backend.addTrade(marker);

        for (const QString &name : everyone) {
            LiveClient &client = *clients[name];
            // Someone who was told has the change and then the marker, so two messages; the others
            // have the marker alone. Because the marker is sent last, its arrival shows that
            // nothing came before it, without waiting for a silence to run out.
            const int expectedCount = told.contains(name) ? 2 : 1;
            QTRY_COMPARE_WITH_TIMEOUT(client.messages.size(), expectedCount, 10000);
            const Json last = *demo::parseBody(client.messages.last().toUtf8());
            QCOMPARE(last["message"], Json("new_trade"));
            QCOMPARE(last["trade_id"].get<qint64>(), markerId);
            if (told.contains(name)) {
                const Json first = *demo::parseBody(client.messages.first().toUtf8());
                QCOMPARE(QString::fromStdString(first["message"].get<std::string>()), expected);
                QCOMPARE(first["strategy_id"].get<qint64>(), strategyId);
            }
        }
    }

    void liveFeedRefusesHandshakeWithoutValidToken_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << QByteArray("/ws") << 401;
        QTest::newRow("empty token") << QByteArray("/ws?token=") << 401;
        QTest::newRow("the client's token-less URL") << QByteArray("/ws?token=null") << 401;
        QTest::newRow("unknown token") << QByteArray("/ws?token=0123456789abcdef0123456789abcdef") << 401;
        // The real token with one character more, to make sure that the whole value is compared.
        QTest::newRow("altered token") << QByteArray("/ws?token={alice}0") << 401;
        QTest::newRow("token in another parameter") << QByteArray("/ws?tok={alice}") << 401;
        // The token is valid here, so the 404 depends on the path alone.
        QTest::newRow("another path") << QByteArray("/live?token={alice}") << 404;
        QTest::newRow("valid token") << QByteArray("/ws?token={alice}") << 101;
    }
    void liveFeedRefusesHandshakeWithoutValidToken()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        const QByteArray expanded = w->expand(QString::fromLatin1(target)).toLatin1();
        // After a 101 the server keeps the connection open, so the exchange ends only when its
        // time runs out. One second keeps the row with the valid token short.
        const QByteArray response = rawExchange(w->server.port(), handshake(expanded), 1000);
        QCOMPARE(rawStatus(response), status);
        if (status != 101)
            QVERIFY(demo::parseBody(rawBody(response))->contains("error"));
        // The log names the path only, never the token.
        QVERIFY(w->server.log().contains(
            QStringLiteral("GET %1 %2").arg(QString::fromLatin1(target.split('?').first())).arg(status)));
        // A WebSocket client sees the same.
        LiveClient client;
        // This is a second connection with the same target. It goes through a real WebSocket
        // client, which must connect for 101 and be refused for the other statuses.
        QCOMPARE(client.openTarget(w->server.port(), expanded), status == 101);
    }

    void uploadsServeOnlyTheUploadsFolder_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("the screenshot") << QByteArray("/uploads/chart.png") << 200;
        // The rows up to "encoded slash" and beyond are spellings of the same step out of the
        // folder to outside.png, a file that the test does create. A 404 therefore means that the
        // path was refused, not that nothing was there.
        QTest::newRow("dot-dot") << QByteArray("/uploads/../outside.png") << 404;
        QTest::newRow("encoded dots") << QByteArray("/uploads/%2e%2e/outside.png") << 404;
        QTest::newRow("encoded dots and slash") << QByteArray("/uploads/%2e%2e%2foutside.png") << 404;
        QTest::newRow("encoded, capitals") << QByteArray("/uploads/%2E%2E%2Foutside.png") << 404;
        QTest::newRow("encoded slash") << QByteArray("/uploads/..%2foutside.png") << 404;
        QTest::newRow("half encoded dots") << QByteArray("/uploads/.%2e/outside.png") << 404;
        // Decoded once this is %2e%2e%2foutside.png, a harmless odd name; only decoding it a
        // second time would turn it into a path out of the folder.
        QTest::newRow("double encoded") << QByteArray("/uploads/%252e%252e%252foutside.png") << 404;
        QTest::newRow("backslash") << QByteArray("/uploads/..%5coutside.png") << 404;
        QTest::newRow("absolute path") << QByteArray("/uploads/%2fetc%2fpasswd") << 404;
        QTest::newRow("empty segment") << QByteArray("/uploads//etc/passwd") << 404;
        QTest::newRow("only dots") << QByteArray("/uploads/%2e%2e") << 404;
        // chart.png exists, and a C function given the decoded name would stop at the nul byte and
        // open it.
        QTest::newRow("nul byte") << QByteArray("/uploads/chart.png%00.png") << 404;
        QTest::newRow("hidden file") << QByteArray("/uploads/.hidden.png") << 404;
        QTest::newRow("symlink out of the folder") << QByteArray("/uploads/link.png") << 404;
        // notes.txt lies in the folder, as does .hidden.png above, so these rows check the rule on
        // names and not the absence of a file.
        QTest::newRow("not an image") << QByteArray("/uploads/notes.txt") << 404;
        // Names that are devices on Windows, in any folder.
        QTest::newRow("device name") << QByteArray("/uploads/nul.png") << 404;
        QTest::newRow("device name, capitals") << QByteArray("/uploads/CON.png") << 404;
        QTest::newRow("drive letter") << QByteArray("/uploads/C:%5coutside.png") << 404;
        QTest::newRow("alternate data stream") << QByteArray("/uploads/chart.png::$DATA") << 404;
        QTest::newRow("database") << QByteArray("/uploads/%2e%2e%2fvarn-demo.sqlite") << 404;
    }
    void uploadsServeOnlyTheUploadsFolder()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        const demo::DataPaths &paths = w->server.backend().paths();
        // The length is given because the first bytes are raw data and not text. The body has to
        // come back exactly like this, line breaks included.
        const QByteArray image = QByteArray("\x89PNG\r\n\x1a\n", 8) + "inside";
        // Every file that must not be served holds this text, so one search of the answer finds a
        // leak whichever file it came from.
        const QByteArray secret = "OUTSIDE-THE-UPLOADS";
        auto writeFile = [](const QString &path, const QByteArray &content) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        writeFile(paths.uploads + QStringLiteral("/chart.png"), image);
        writeFile(paths.uploads + QStringLiteral("/.hidden.png"), secret);
        writeFile(paths.uploads + QStringLiteral("/notes.txt"), secret);
        writeFile(paths.dir + QStringLiteral("/outside.png"), secret);
        // The link itself lies in the uploads folder under an ordinary image name. Only a server
        // that looks at where it leads can refuse it.
        const bool linked =
            symbolicLink(paths.dir + QStringLiteral("/outside.png"), paths.uploads + QStringLiteral("/link.png"));
#ifdef Q_OS_UNIX
        QVERIFY(linked);
#else
        // Only the row that requests the link needs it. The others run even where it could not be
        // made.
        if (!linked && target.endsWith("/link.png"))
            QSKIP("this user may not make symbolic links (Windows without Developer Mode)");
#endif

        // No token: the client sends none for images.
        const QByteArray response = rawExchange(
            w->server.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(rawStatus(response), status);
        // Checked for refusals too: the right status with the wrong content would still be a leak.
        // The search for "SQLite format", the text a SQLite file begins with, does the same for
        // the database row.
        QVERIFY(!response.contains(secret));
        QVERIFY(!response.contains("SQLite format"));
        if (status == 200) {
            QCOMPARE(rawBody(response), image);
            QVERIFY(response.contains("Content-Type: image/png"));
        }
    }

    void badBodiesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString login = QStringLiteral("/auth/login");
        const QString update = QStringLiteral("/strategies/{alicePrivate}");
        const QString share = QStringLiteral("/strategies/{alicePrivate}/share");
        QTest::newRow("login: not JSON") << QByteArray("POST") << login << QByteArray("{\"username\":") << 400;
        QTest::newRow("login: no body") << QByteArray("POST") << login << QByteArray() << 400;
        QTest::newRow("login: an array") << QByteArray("POST") << login << QByteArray("[]") << 400;
        QTest::newRow("login: number as name")
            << QByteArray("POST") << login << QByteArray("{\"username\":5,\"password\":\"secret-alice\"}") << 400;
        QTest::newRow("login: no password")
            << QByteArray("POST") << login << QByteArray("{\"username\":\"alice\"}") << 400;
        // The byte 0xff never occurs in UTF-8, so the body has the shape of JSON but is not valid
        // text.
        QTest::newRow("login: invalid UTF-8")
            << QByteArray("POST") << login << QByteArray("{\"username\":\"al\xff\",\"password\":\"x\"}") << 400;
        QTest::newRow("update: not JSON") << QByteArray("PUT") << update << QByteArray("name=X") << 400;
        // is_public has to be the integer 0 or 1. This row and the next three try values that a
        // lenient conversion would accept: true, "1", 2 and 1.0.
        QTest::newRow("update: is_public true")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"X\",\"description\":null,\"is_public\":true}")
            << 400;
        QTest::newRow("update: is_public text")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"X\",\"description\":null,\"is_public\":\"1\"}")
            << 400;
        QTest::newRow("update: is_public 2")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"X\",\"description\":null,\"is_public\":2}")
            << 400;
        QTest::newRow("update: is_public 1.0")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"X\",\"description\":null,\"is_public\":1.0}")
            << 400;
        QTest::newRow("update: empty name")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"\",\"description\":null,\"is_public\":1}") << 400;
        QTest::newRow("update: name null")
            << QByteArray("PUT") << update << QByteArray("{\"name\":null,\"description\":null,\"is_public\":1}") << 400;
        QTest::newRow("update: description a number")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"X\",\"description\":5,\"is_public\":1}") << 400;
        // A field that is left out is an error and does not mean "leave as it is": an update
        // always states all three.
        QTest::newRow("update: no is_public")
            << QByteArray("PUT") << update << QByteArray("{\"name\":\"X\",\"description\":null}") << 400;
        QTest::newRow("share: not JSON") << QByteArray("POST") << share << QByteArray("dave") << 400;
        QTest::newRow("share: number") << QByteArray("POST") << share << QByteArray("{\"username\":7}") << 400;
        QTest::newRow("share: no user name") << QByteArray("POST") << share << QByteArray("{}") << 400;
        // The password alone is 100 * 1024 = 102400 bytes. The body is valid JSON, so the 413
        // comes from its size and not from its content.
        QTest::newRow("login: oversized")
            << QByteArray("POST") << login
            << QByteArray("{\"username\":\"alice\",\"password\":\"") + QByteArray(100 * 1024, 'x') + "\"}" << 413;
        // This row uses 2 MiB, far more than the login row, so it exceeds a larger limit as well
        // if the routes do not share one.
        QTest::newRow("update: oversized") << QByteArray("PUT") << update
                                           << QByteArray("{\"name\":\"X\",\"description\":\"") +
                                                  QByteArray(2 * 1024 * 1024, 'x') + "\",\"is_public\":1}"
                                           << 413;
    }
    void badBodiesAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // alice's token goes along and the strategy is hers, so neither 401 nor 403 can hide the
        // answer to the body.
        const HttpResult result =
            httpRequest(w->server.port(), method, w->expand(path), body, w->auth(QStringLiteral("alice")));
        QCOMPARE(result.status, status);
        QVERIFY(result.json()["error"].is_string());
        // Nothing changed, and the server still answers.
        const Json strategies = w->get(QStringLiteral("alice"), QStringLiteral("/strategies")).json()["strategies"];
        // alice still has her own two and the public one. alicePrivate was added first and so
        // stands at index 0, and its old name shows that no update was applied.
        QCOMPARE(strategies.size(), 3u);
        QCOMPARE(strategies[0]["name"], Json("Prywatna Alicji"));
        // A share or an update to public that went through would have given dave a second
        // strategy.
        QCOMPARE(w->visibleIds(QStringLiteral("dave")).size(), 1);
    }

    void framingIsChecked_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Only one byte of the announced 1000000000 is sent. The answer has to come from the
        // Content-Length header alone, as a server that waited for the rest would let the exchange
        // time out.
        QTest::newRow("body announced too large, before it is sent")
            << QByteArray("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n{") << 413;
        // The chunked body is well-formed, {} in a chunk of two bytes. It is refused with 411,
        // Length Required, because its size is not announced.
        QTest::newRow("chunked body")
            << QByteArray(
                   "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
            << 411;
        // The two lengths contradict each other, so it would be open where this request ends and
        // the next begins.
        QTest::newRow("two lengths")
            << QByteArray("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}")
            << 400;
        QTest::newRow("length not a number")
            << QByteArray("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: -2\r\n\r\n{}") << 400;
        // One header of 20 * 1024 = 20480 bytes makes the head too long, which has its own status,
        // 431.
        QTest::newRow("huge head") << QByteArray("GET /strategies HTTP/1.1\r\nHost: x\r\nX-Filler: ") +
                                          QByteArray(20 * 1024, 'a') + "\r\n\r\n"
                                   << 431;
        QTest::newRow("garbage") << QByteArray("HELLO\r\n\r\n") << 400;
    }
    void framingIsChecked()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // These requests are written by hand because an HTTP client would correct them or decline
        // to send them.
        const QByteArray response = rawExchange(w->server.port(), request);
        QCOMPARE(rawStatus(response), status);
        QVERIFY(demo::parseBody(rawBody(response))->contains("error"));
        // A proper request on a new connection shows that the bad one did not stop the server.
        QCOMPARE(w->get(QStringLiteral("alice"), QStringLiteral("/strategies")).status, 200);
    }

    void keepAliveRequestsAreWatchedToo()
    {
        // A small request first; once it is answered, an oversized one on the
        // same connection.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, w->server.port());
        QVERIFY(socket.waitForConnected(5000));
        // HTTP/1.1 keeps the connection open unless told otherwise, and this request has no
        // Connection: close, so the same socket can carry the second one.
        socket.write("GET /uploads/none.png HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray received;
        // An answer may arrive in pieces, so each attempt adds what has come in since the last.
        // "error" stands in the body, so finding it means that the head has been received too.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("error"), 5000);
        QVERIFY2(received.startsWith("HTTP/1.1 404"), received.constData());
        // As in framingIsChecked, the announced length is far larger than what is sent, and the
        // refusal must not wait for the rest.
        socket.write("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 999999\r\n\r\n{");
        // The first answer is dropped so that the status check below reads the start of the second
        // one.
        received.clear();
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("too large"), 5000);
        QVERIFY2(received.startsWith("HTTP/1.1 413"), received.constData());
    }

    void healthAnswersWithoutCredentials_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("no header") << QByteArray();
        // The route does not look at the header at all, so a token that other routes refuse with
        // 401 must not matter here.
        QTest::newRow("unknown token") << QByteArray("Bearer 00000000000000000000000000000000");
    }
    void healthAnswersWithoutCredentials()
    {
        QFETCH(QByteArray, authorization);
        const HttpResult result = httpRequest(w->server.port(), "GET", QStringLiteral("/health"), {}, authorization);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.json()["status"], Json("ok"));
    }

    void unknownRoutesAnswer404_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("unknown path") << QByteArray("GET") << "/nothing";
        QTest::newRow("root") << QByteArray("GET") << "/";
        // A known path with the wrong method is answered like an unknown path, with 404 and not
        // 405.
        QTest::newRow("strategy by GET") << QByteArray("GET") << "/strategies/{alicePrivate}";
        QTest::newRow("trades by POST") << QByteArray("POST") << "/trades";
        // Admin routes exist only on the port named in the admin file; the port that clients use
        // must not know them.
        QTest::newRow("admin route on the public port") << QByteArray("POST") << "/admin/trades";
        QTest::newRow("login by GET") << QByteArray("GET") << "/auth/login";
    }
    void unknownRoutesAnswer404()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // A valid token is sent so that the 404 is about the route and not a 401 about the caller.
        const HttpResult result =
            httpRequest(w->server.port(), method, w->expand(path), "{}", w->auth(QStringLiteral("alice")));
        QCOMPARE(result.status, 404);
        QVERIFY(result.json()["error"].is_string());
    }

    void concurrentWritersLoseNothing()
    {
        // Twenty new users, shared with at once over two connections' worth of
        // parallel requests, while trades arrive through the admin endpoint.
        QStringList names;
        for (int i = 0; i < 20; ++i) {
            names << QStringLiteral("user%1").arg(i);
            w->server.addUser(names.last());
        }
        // The running backend writes its admin port and secret to this file, and the test reads
        // them there as any local tool would.
        const std::optional<demo::AdminEndpoint> admin = demo::readAdminFile(w->server.backend().paths().adminFile);
        QVERIFY(admin);
        const qint64 strategy = w->strategies[QStringLiteral("alicePrivate")];
        QNetworkAccessManager first;
        QNetworkAccessManager second;
        // Declared after the two managers, so the replies are destroyed first. A reply is a child
        // of its manager, which would otherwise delete it before the unique_ptr does so again.
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        for (int i = 0; i < names.size(); ++i) {
            QNetworkRequest request(
                QUrl(QStringLiteral("http://127.0.0.1:%1/strategies/%2/share").arg(w->server.port()).arg(strategy)));
            request.setRawHeader("Authorization", w->auth(QStringLiteral("alice")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            // Shares and trades swap managers on each turn: for i = 0 the share goes through
            // second and the trade through first, for i = 1 the other way round. Both kinds of
            // write are thus under way on both managers. Nothing is sent until the event loop
            // runs, so the requests pile up during this loop.
            replies.emplace_back(
                (i % 2 ? first : second).post(request, jsonBytes(Json{{"username", names[i].toStdString()}})));
            QNetworkRequest post(QUrl(QStringLiteral("http://127.0.0.1:%1/admin/trades").arg(admin->port)));
            post.setRawHeader("Authorization", "Bearer " + admin->secret.toLatin1());
            post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            replies.emplace_back((i % 2 ? second : first)
                                     .post(post, jsonBytes(Json{{"strategy_id", strategy},
                                                                {"screenshot", nullptr},
                                                                {"position_info", "KUPNO"},
                                                                {"timestamp", nullptr}})));
        }
        for (const auto &reply : replies) {
            // The waiting runs the event loop that drives the requests. Every reply must be a 200,
            // so a write that is refused because another is going on fails the test as well.
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        }
        // Counted in the database itself: one share per new user, and the 3 trades of the World
        // plus one for each of the 20 turns, 23 in all.
        QCOMPARE(w->server.db().audience(strategy)->sharedWith.size(), 20);
        QCOMPARE(w->server.db().tradeCount(strategy), 3 + 20);
    }

    void adminFileIsItsUsersAlone()
    {
        const QString adminFile = w->server.backend().paths().adminFile;
        QVERIFY(QFile::exists(adminFile));
#ifdef Q_OS_WIN
        if (underWine())
            QSKIP("Wine keeps no access list that a program sets on a file (it reports success and keeps its own)");
        // othersMayOpen() returns the reason as text, so comparing with an empty string prints
        // that reason when the test fails.
        QCOMPARE(othersMayOpen(adminFile), QString());
#else
        // This is mode 0600. Qt reports the rights of the owner and those of the current user
        // separately, and both are set because the user who runs the test owns the file.
        QCOMPARE(QFile::permissions(adminFile),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
    }

    void adminEndpointNeedsItsSecret_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("wrong secret") << QByteArray("Bearer 0000");
        // Only a marker: tokens do not exist yet when the rows are made, so the test replaces it
        // with alice's bearer header.
        QTest::newRow("a user's token") << QByteArray("{alice}");
    }
    void adminEndpointNeedsItsSecret()
    {
        QFETCH(QByteArray, authorization);
        const std::optional<demo::AdminEndpoint> admin = demo::readAdminFile(w->server.backend().paths().adminFile);
        QVERIFY(admin);
        // bobPrivate has exactly one trade, so a trade added despite the 401 would show as a count
        // of 2.
        const qint64 strategy = w->strategies[QStringLiteral("bobPrivate")];
        const HttpResult result = httpRequest(
            admin->port, "POST", QStringLiteral("/admin/trades"), jsonBytes(Json{{"strategy_id", strategy}}),
            authorization == "{alice}" ? w->auth(QStringLiteral("alice")) : authorization);
        QCOMPARE(result.status, 401);
        QCOMPARE(w->server.db().tradeCount(strategy), 1);
    }

    void logShowsRequestsButNoSecrets()
    {
        // The steps below put each kind of secret where a careless log would show it: the token in
        // the URL of the live feed and in a header, and the passwords in the bodies of a good and
        // a bad login.
        const QByteArray token = w->token(QStringLiteral("alice"));
        LiveClient client;
        QVERIFY(client.open(w->server.port(), token));
        w->get(QStringLiteral("alice"), QStringLiteral("/trades?limit=10&offset=0"));
        httpRequest(w->server.port(), "POST", QStringLiteral("/auth/login"),
                    "{\"username\":\"bob\",\"password\":\"wrong-password\"}");
        const QStringList log = w->server.log();
        QVERIFY(log.contains(QStringLiteral("POST /auth/login 200")));
        QVERIFY(log.contains(QStringLiteral("POST /auth/login 401")));
        QVERIFY(log.contains(QStringLiteral("GET /ws 101")));
        QVERIFY(log.contains(QStringLiteral("GET /trades 200")));
        for (const QString &line : log) {
            QVERIFY2(!line.contains(QString::fromLatin1(token)), qPrintable(line));
            // The passwords of all users here begin with "secret-", so this one search covers them
            // all.
            QVERIFY2(!line.contains(QLatin1String("secret-")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("wrong-password")), qPrintable(line));
            // A line consists of the method, the path and the three-digit status, for example "GET
            // /trades 200", and nothing else may follow.
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]+ /\\S* \\d{3}$")).match(line).hasMatch(),
                     qPrintable(line));
        }
    }
};

// The guiless form runs the tests under a QCoreApplication. That gives the sockets their event
// loop and needs no display.
QTEST_GUILESS_MAIN(BackendApiTest)
#include "tst_backend_api.moc"

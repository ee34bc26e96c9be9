/*
 * Checks the login screen from the outside: how it opens, what it says after a failure, what it
 * sends, and how a stored login is tried at start. A typical test starts a TestServer, points the
 * configuration at it, scripts the answer for /auth/login and then builds an AppFixture, since an
 * automatic login can begin as soon as the app runs. It types and clicks through the fixture, then
 * compares texts, the current page and the requests the server recorded. The stored login outlives
 * a test, so init() clears it. One test runs this same program again in a network namespace to
 * reach the offline message.
 */
#include "backend/live_feed.h"
#include "backend/network_check.h"
#include "screens/login_screen.h"
#include "stores/config.h"
#include "stores/credential_store.h"
#include "support/app_fixture.h"
#include "support/test_server.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// These texts are compared in full, so a change of wording on the screen has to be made here too.
// The first two are expected without a single request reaching the server; the other two depend on
// how the server answers, or on its not answering.
const QString emptyMessage = QStringLiteral("Nazwa użytkownika i hasło nie mogą być puste.");
const QString offlineMessage = QStringLiteral("Brak połączenia z internetem. Sprawdź swoje połączenie.");
const QString refusedMessage = QStringLiteral("Błąd logowania. Sprawdź swoje dane logowania.");
const QString unreachableMessage = QStringLiteral("Nie można połączyć się z serwerem. Spróbuj ponownie później.");
// A status that stands for no backend at all.
constexpr int noServer = -1;

// The stream screen that a login leads to asks for strategies; give it an empty list.
void serveEmptyStreamScreen(TestServer &server)
{
    server.setStanding(TestServer::Answer::json(R"({"strategies":[]})"), "/strategies");
}

} // namespace

// Qt Test runs each private slot as a test, except init() and the slots ending in _data, which
// supply the rows for the slot of the same name without that ending. A renamed test must take its
// _data slot along, or QFETCH finds no rows.
class LoginScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void trimming_data();
    void trimming();
    void windowShowsWithTheEmptyForm();
    void windowShowsTheSpinnerWhileAStoredLoginRuns();
    void formMessages_data();
    void formMessages();
    void tooManyAttemptsCountsDown();
    void loginSendsTrimmedValuesAndLeadsOn();
    void enterDoesNotSubmit();
    void focusedLoginButtonTakesReturnAndEnter_data();
    void focusedLoginButtonTakesReturnAndEnter();
    void autoLoginWithStoredCredentials();
    void startupWhileTheServerIsDown_data();
    void startupWhileTheServerIsDown();
    void noNetworkInsideNamespace();
    void formHasFocusAndNames();
};

// Qt Test calls this before each test function and again before each data row. Without it, a login
// stored by one row would start an automatic login in the next, and tests that wait for the form
// could meet the stream screen instead.
void LoginScreenTest::init()
{
    clearStoredSession();
}

void LoginScreenTest::trimming_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used");
    QTest::newRow("plain spaces") << QStringLiteral("  anna  ") << QStringLiteral("anna");
    // The leading characters are U+0009 to U+000D, the ASCII controls that count as white space.
    QTest::newRow("controls") << QStringLiteral("\t\n\v\f\ranna\r\n") << QStringLiteral("anna");
    // U+FEFF stands last before the name on purpose: QString::trimmed() does not count it as a
    // space, so it would stop there and fail this row. The trimming has to know that character by
    // itself.
    QTest::newRow("unicode spaces")
        << QStringLiteral("\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFFanna\u00A0")
        << QStringLiteral("anna");
    QTest::newRow("inner space kept") << QStringLiteral(" jan kowalski ") << QStringLiteral("jan kowalski");
    QTest::newRow("zero-width space is not white space")
        << QStringLiteral("\u200Banna\u200B") << QStringLiteral("\u200Banna\u200B");
    // QString's comparison treats null and empty as equal, so this row accepts either from the
    // trimming.
    QTest::newRow("only spaces") << QStringLiteral(" \u3000 ") << QString();
}

void LoginScreenTest::trimming()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    // The function is called directly, with no window or server, so a failing row points at the
    // trimming alone. That the form uses it is checked in loginSendsTrimmedValuesAndLeadsOn().
    QCOMPARE(LoginScreenState::trimmedInput(typed), used);
}

// The window waits for the keyring's answer whether a login is stored, so its
// first frame is the form, not a spinner that the form replaces at once.
void LoginScreenTest::windowShowsWithTheEmptyForm()
{
    TestServer server;
    pointConfigAt(server);
    AppFixture app(AppFixture::Reveal::AsTheClient);
    // Nothing has run on the event loop yet: the automatic attempt is still
    // reading the keyring.
    QVERIFY(app.window);
    // The window is still hidden while the next line finds the spinner shown, so shown() speaks of
    // the item's own state and not of the window's. That is why the visibility of the window is
    // checked separately.
    QVERIFY(!app.window->isVisible());
    QVERIFY(AppFixture::shown(app.item("autoLoginSpinner")));
    QVERIFY(!AppFixture::shown(app.item("loginForm")));
    bool formShownWhenRevealed = false;
    // The form is looked at in the very moment the window turns visible. A check after the wait
    // below could not tell a form that was there from the start from one that replaced a spinner a
    // frame later.
    QObject::connect(app.window, &QWindow::visibleChanged, app.window, [&](bool visible) {
        if (visible)
            formShownWhenRevealed = AppFixture::shown(app.item("loginForm"));
    });

    QTRY_VERIFY(app.window->isVisible());
    QVERIFY(formShownWhenRevealed);
    QVERIFY(!AppFixture::shown(app.item("autoLoginSpinner")));
    QVERIFY(!AppFixture::shown(app.item("loginError")));
    QCOMPARE(app.item("usernameFieldInput")->property("text").toString(), QString());
    QVERIFY(QTest::qWaitForWindowExposed(app.window));
    QCOMPARE(server.requests().size(), 0); // nothing stored, nothing sent
}

// A stored login that takes its time holds the window back only briefly: then
// it shows, with the spinner, until the login is through.
void LoginScreenTest::windowShowsTheSpinnerWhileAStoredLoginRuns()
{
    // The order matters: the configuration, the scripted answers and the stored login must all be
    // in place before the AppFixture exists, because the attempt starts with no input from the
    // test.
    TestServer server;
    pointConfigAt(server);
    serveEmptyStreamScreen(server);
    TestServer::Answer login = TestServer::Answer::json(R"({"token":"tok-2","user_id":9})");
    // A held answer leaves the request open until releaseHeld(), so the time in which the login is
    // running lasts as long as the checks need and depends on no timer.
    login.held = true;
    server.setStanding(login, "/auth/login");
    storeCredentials(QStringLiteral("anna"), QStringLiteral("tajne"));

    AppFixture app(AppFixture::Reveal::AsTheClient);
    QTRY_COMPARE(server.heldCount(), 1);
    QTRY_VERIFY(app.window->isVisible());
    QVERIFY(AppFixture::shown(app.item("autoLoginSpinner")));
    QVERIFY(!AppFixture::shown(app.item("loginForm")));
    // The count is still 1, so the window came up while the login was unanswered, not because it
    // had ended.
    QCOMPARE(server.heldCount(), 1);

    server.releaseHeld();
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
}

void LoginScreenTest::formMessages_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter"); // the answer's Retry-After, empty for none
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");
    const QString anna = QStringLiteral("anna");
    const QString wrong = QStringLiteral("zle");
    // Status 0 scripts no answer for the login, as these rows must be stopped before anything is
    // sent; the last column, 0, checks that.
    QTest::newRow("both empty") << QString() << QString() << 0 << QByteArray() << emptyMessage << 0;
    QTest::newRow("empty user name") << QString() << QStringLiteral("tajne") << 0 << QByteArray() << emptyMessage << 0;
    // Three spaces trim to nothing, so this password counts as empty although the field holds
    // text.
    QTest::newRow("password of spaces") << anna << QStringLiteral("   ") << 0 << QByteArray() << emptyMessage << 0;
    QTest::newRow("refused") << anna << wrong << 401 << QByteArray() << refusedMessage << 1;
    QTest::newRow("forbidden") << anna << wrong << 403 << QByteArray() << refusedMessage << 1;
    QTest::newRow("bad request") << anna << wrong << 400 << QByteArray() << refusedMessage << 1;
    QTest::newRow("not found") << anna << wrong << 404 << QByteArray() << refusedMessage << 1;
    // The backend is there but cannot serve, or is not there at all: the
    // credentials may well be right.
    QTest::newRow("server error") << anna << wrong << 500 << QByteArray() << unreachableMessage << 1;
    // The Retry-After of 30 must not lead to a countdown here: the wait is told only for status
    // 429, and a 503 gets the same text as a 500.
    QTest::newRow("unavailable") << anna << wrong << 503 << QByteArray("30") << unreachableMessage << 1;
    // The expected count is 0 because a server that does not listen records nothing, not because
    // the form refused to try.
    QTest::newRow("no server") << anna << wrong << noServer << QByteArray() << unreachableMessage << 0;
    // Too many attempts: when to try again, rounded up, in words that agree with the number.
    const QString tooMany = QStringLiteral("Zbyt wiele prób logowania. Spróbuj ponownie ");
    // With no Retry-After there is no number to show, so the text says "in a moment" instead.
    QTest::newRow("too many attempts") << anna << wrong << 429 << QByteArray() << tooMany + u"za chwilę."_qs << 1;
    QTest::newRow("too many, 1 s") << anna << wrong << 429 << QByteArray("1") << tooMany + u"za 1 sekundę."_qs << 1;
    // Polish picks the noun's form by the number: 22 ends in 2 and takes "sekundy", while 12 in
    // the next row also ends in 2 but, as a teen, takes "sekund".
    QTest::newRow("too many, 22 s") << anna << wrong << 429 << QByteArray("22") << tooMany + u"za 22 sekundy."_qs << 1;
    QTest::newRow("too many, 12 s") << anna << wrong << 429 << QByteArray("12") << tooMany + u"za 12 sekund."_qs << 1;
    QTest::newRow("too many, 59 s") << anna << wrong << 429 << QByteArray("59") << tooMany + u"za 59 sekund."_qs << 1;
    // 90 s is 1.5 minutes and rounds up to 2, so the user is never told to come back too early.
    // The row above, 59 s, is still given in seconds.
    QTest::newRow("too many, 90 s") << anna << wrong << 429 << QByteArray("90") << tooMany + u"za 2 minuty."_qs << 1;
    QTest::newRow("too many, 2 h") << anna << wrong << 429 << QByteArray("7200") << tooMany + u"za 2 godziny."_qs << 1;
}

void LoginScreenTest::formMessages()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QString, message);
    QFETCH(int, requests);

    TestServer server;
    pointConfigAt(server);
    if (status == noServer) {
        // The server stops only after pointConfigAt() has taken its address, so the app tries an
        // address where nobody listens any more.
        server.stopListening();
    } else if (status) {
        // Each status carries the same body and the same reason phrase, so the differing messages
        // can only come from the status and the Retry-After header.
        TestServer::Answer answer = TestServer::Answer::json(R"({"error":"no"})", status, "Nope");
        if (!retryAfter.isEmpty())
            answer.headers.append({"Retry-After", retryAfter});
        server.setStanding(answer, "/auth/login");
    }
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));

    app.submitLoginForm(username, password);

    QTRY_VERIFY(AppFixture::shown(app.item("loginError")));
    QCOMPARE(app.item("loginError")->property("text").toString(), message);
    // This counts requests to any path, so a failed login must not be followed by a second try or
    // by a call for something else.
    QCOMPARE(server.requests().size(), requests);
    // The form stays as typed, with the button back in place.
    QVERIFY(AppFixture::shown(app.item("loginButton")));
    QVERIFY(!AppFixture::shown(app.item("loginSpinner")));
    QCOMPARE(app.item("usernameFieldInput")->property("text").toString(), username);
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
}

void LoginScreenTest::tooManyAttemptsCountsDown()
{
    TestServer server;
    pointConfigAt(server);
    TestServer::Answer answer = TestServer::Answer::json(R"({"error":"no"})", 429, "Too Many Requests");
    answer.headers.append({QByteArray("Retry-After"), QByteArray("2")});
    // A standing answer serves both presses of this test, and each of them starts a fresh wait of
    // 2 s.
    server.setStanding(answer, "/auth/login");
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
    app.submitLoginForm(QStringLiteral("anna"), QStringLiteral("zle"));

    // The wait shrinks as it passes, and the form says when it is over; a
    // screen reader reads the same.
    QQuickItem *error = app.item("loginError");
    const QString tooMany = QStringLiteral("Zbyt wiele prób logowania. Spróbuj ponownie ");
    // The three waits must stay in this order, since each text is replaced by the next as the
    // seconds pass: 2, then 1, then the notice that trying is possible again.
    QTRY_COMPARE(error->property("text").toString(), tooMany + u"za 2 sekundy."_qs);
    QTRY_COMPARE(error->property("text").toString(), tooMany + u"za 1 sekundę."_qs);
    QTRY_COMPARE(error->property("text").toString(), u"Zbyt wiele prób logowania. Możesz już spróbować ponownie."_qs);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(error);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), error->property("text").toString());
    // The end of the wait only changes the text; the form does not send the login again by itself.
    QCOMPARE(server.requests("/auth/login").size(), 1);

    // A message of the next press is not overwritten by the count.
    app.submitLoginForm(QStringLiteral("anna"), QStringLiteral("zle"));
    QTRY_COMPARE(server.requests("/auth/login").size(), 2);
    QTRY_COMPARE(error->property("text").toString(), tooMany + u"za 2 sekundy."_qs);
    // The fields are emptied through the keyboard, as a user would do it, so that the next press
    // gets the message about empty fields while the 2 s count is still running.
    for (const char *field : {"usernameFieldInput", "passwordFieldInput"}) {
        app.click(app.item(field));
        QTest::keyClick(app.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app.window, Qt::Key_Backspace);
        QCOMPARE(app.item(field)->property("text").toString(), QString());
    }
    app.click(app.item("loginButton"));
    QTRY_COMPARE(error->property("text").toString(), emptyMessage);
    // 1500 ms is longer than one step of the count. If the old countdown were still alive, it
    // would write "1 second" over this message within that time.
    QVERIFY(holdsFor([&] { return error->property("text").toString() == emptyMessage; }, 1500));
}

void LoginScreenTest::loginSendsTrimmedValuesAndLeadsOn()
{
    TestServer server;
    pointConfigAt(server);
    serveEmptyStreamScreen(server);
    // The 401 is queued for one request, so the first press fails and the second gets the standing
    // answer that is set further down.
    server.enqueue(TestServer::Answer::json(R"({"error":"bad"})", 401, "Unauthorized"), "/auth/login");
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));

    app.fillLoginForm(QStringLiteral("  żaneta "), QStringLiteral("\u00A0tajne hasło\u3000"));
    // The field keeps the value as typed: "tajne hasło" has 11 characters, and the two outer
    // spaces make 13 dots. Trimming therefore happens on sending and does not change what the user
    // sees.
    QCOMPARE(app.item("passwordFieldInput")->property("displayText").toString(), QString(13, u'•'));
    app.click(app.item("loginButton"));
    QTRY_COMPARE(app.item("loginError")->property("text").toString(), refusedMessage);

    // The next press first clears the message, then leads to the stream screen.
    server.setStanding(TestServer::Answer{.body = R"({"token":"tok-1","user_id":4})", .held = true}, "/auth/login");
    // Nothing is typed again, so this press also shows that the refused login left both fields
    // filled.
    app.click(app.item("loginButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("loginSpinner")));
    QVERIFY(!AppFixture::shown(app.item("loginError")));
    QVERIFY(!AppFixture::shown(app.item("loginButton")));
    // The spinner shows before the request has arrived, so the test waits for it here; releasing
    // earlier would find nothing to release.
    QTRY_COMPARE(server.heldCount(), 1);
    server.releaseHeld();

    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
    // The new screen keeps working once the login screen is gone.
    QVERIFY(app.waitForNavigation());
    // The old page may outlive the change of screens for a while, so its removal is awaited before
    // the new screen is used.
    QTRY_VERIFY(!app.find("loginScreen"));
    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("drawerUsername")));
    QCOMPARE(app.item("drawerUsername")->property("text").toString(), u"żaneta"_qs);
    const auto logins = server.requests("/auth/login");
    QCOMPARE(logins.size(), 2);
    // The body is compared byte for byte: the key order, the Polish letters as plain UTF-8 and the
    // space inside the password all count.
    QCOMPARE(logins.last().body, QByteArray(R"({"username":"żaneta","password":"tajne hasło"})"));
    // The trimmed values are what is stored, so a later automatic login sends the same body as
    // this one.
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedUsername)), std::optional<QString>(u"żaneta"_qs));
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)),
             std::optional<QString>(u"tajne hasło"_qs));
}

void LoginScreenTest::enterDoesNotSubmit()
{
    TestServer server;
    pointConfigAt(server);
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
    app.fillLoginForm(QStringLiteral("anna"), QStringLiteral("tajne"));
    QTest::keyClick(app.window, Qt::Key_Return);
    QTest::keyClick(app.window, Qt::Key_Enter);
    // That nothing happens cannot be waited for, so the condition is watched for 200 ms. Checking
    // only once would pass even if a request were just on its way.
    QVERIFY(holdsFor([&] { return server.requests().isEmpty() && !AppFixture::shown(app.item("loginError")); }, 200));
    QCOMPARE(server.requests().size(), 0);
    QVERIFY(!AppFixture::shown(app.item("loginError")));
}

void LoginScreenTest::focusedLoginButtonTakesReturnAndEnter_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void LoginScreenTest::focusedLoginButtonTakesReturnAndEnter()
{
    QFETCH(int, key);
    TestServer server;
    pointConfigAt(server);
    server.setStanding(TestServer::Answer::json(R"({"error":"no"})", 401, "Unauthorized"), "/auth/login");
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
    app.fillLoginForm(QStringLiteral("anna"), QStringLiteral("tajne"));
    // From the password field, Tab moves on to the button.
    QTest::keyClick(app.window, Qt::Key_Tab);
    // Without this check, a change in the tab order would show up only as a missing request, with
    // no hint of the cause.
    QVERIFY(app.item("loginButton")->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key(key));
    QTRY_COMPARE(server.requests("/auth/login").size(), 1);
}

void LoginScreenTest::autoLoginWithStoredCredentials()
{
    TestServer server;
    pointConfigAt(server);
    serveEmptyStreamScreen(server);
    server.setStanding(TestServer::Answer::json(R"({"token":"tok-2","user_id":9})"), "/auth/login");
    storeCredentials(QStringLiteral("anna"), QStringLiteral("tajne"));

    AppFixture app;
    bool formSeen = false;
    // The comma expression runs at each poll: it first notes whether the form is visible, then
    // tests for the stream screen. formSeen stays true once set, so a form that came and went
    // between start and login still fails the test if a poll met it.
    QTRY_VERIFY((formSeen = formSeen || AppFixture::shown(app.item("loginForm")),
                 app.currentPage()->objectName() == u"streamScreen"));
    QVERIFY(!formSeen);
    QCOMPARE(server.requests("/auth/login").first().body, QByteArray(R"({"username":"anna","password":"tajne"})"));
}

// A stored login that meets no backend (or a busy one) is kept and tried
// again until the backend answers; the user may try at once, or choose the form.
void LoginScreenTest::startupWhileTheServerIsDown_data()
{
    // The value is the object name of the button to press, "busy" for a server that answers 503,
    // or empty for waiting without any input.
    QTest::addColumn<QString>("action");
    QTest::newRow("waits and retries") << QString();
    QTest::newRow("Spróbuj teraz") << u"retryNowButton"_qs;
    QTest::newRow("Zaloguj się na inne konto") << u"otherAccountButton"_qs;
    QTest::newRow("busy backend") << u"busy"_qs;
}

void LoginScreenTest::startupWhileTheServerIsDown()
{
    QFETCH(QString, action);

    TestServer server;
    pointConfigAt(server);
    serveEmptyStreamScreen(server);
    server.setStanding(TestServer::Answer::json(R"({"token":"tok-2","user_id":9})"), "/auth/login");
    storeCredentials(QStringLiteral("anna"), QStringLiteral("tajne"));
    // The two queued 503 answers are used up before the standing success, so the third attempt
    // gets through. In the other rows the server does not listen at first, and the standing answer
    // waits for it to return.
    if (action == u"busy") {
        TestServer::Answer busy = TestServer::Answer::json(R"({"error":"busy"})", 503, "Service Unavailable");
        server.enqueue(busy, "/auth/login");
        server.enqueue(busy, "/auth/login");
    } else {
        server.stopListening();
    }

    AppFixture app;
    // Only "Spróbuj teraz" can bring the next attempt in time.
    app.api.liveFeed()->setBaseDelay(action == u"retryNowButton" ? 1h : 150ms);
    QTRY_VERIFY(AppFixture::shown(app.item("serverUnreachableMessage")));
    QVERIFY(AppFixture::shown(app.item("autoLoginSpinner")));
    QVERIFY(!AppFixture::shown(app.item("loginForm")));
    const QList<QPair<const char *, QString>> texts{
        {"serverUnreachableMessage", u"Nie można połączyć się z serwerem."_qs},
        {"retryingLabel", u"Ponawiam próbę…"_qs},
        {"retryNowButton", u"Spróbuj teraz"_qs},
        {"otherAccountButton", u"Zaloguj się na inne konto"_qs},
    };
    for (const auto &[name, text] : texts) {
        QQuickItem *item = app.item(QString::fromLatin1(name));
        // The loop goes over several items, so the failure message carries the item's name.
        QVERIFY2(AppFixture::shown(item), name);
        QCOMPARE(item->property("text").toString(), text);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), text);
    }

    if (action == u"otherAccountButton") {
        app.click(app.item("otherAccountButton"));
        QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
        // The stored user name is offered again, but the password is not, so the form opens only
        // half filled.
        QCOMPARE(app.item("usernameFieldInput")->property("text").toString(), u"anna"_qs);
        QCOMPARE(app.item("passwordFieldInput")->property("text").toString(), QString());
        QVERIFY(!AppFixture::shown(app.item("loginError")));
        // No attempt behind the form's back, even once the backend is there.
        QVERIFY(server.listenAgain());
        // 500 ms is more than three times the base delay of 150 ms, which gives a retry that was
        // not cancelled time to arrive.
        QTest::qWait(500);
        QCOMPARE(server.requests("/auth/login").size(), 0);
        QCOMPARE(app.currentPage()->objectName(), u"loginScreen"_qs);
        // Choosing the form does not delete the stored login; the password is still there
        // afterwards.
        QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)),
                 std::optional<QString>(u"tajne"_qs));
        return;
    }

    if (action != u"busy")
        QVERIFY(server.listenAgain());
    if (action == u"retryNowButton") {
        QTest::qWait(100);
        // The server listens again, yet no attempt has come after 100 ms, so the login that
        // follows is the work of the click.
        QCOMPARE(server.requests("/auth/login").size(), 0);
        app.click(app.item("retryNowButton"));
    }
    // The login completes with no input, and the stored login stays.
    QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("streamScreen"));
    // Busy makes 3: two refused with 503 and one that succeeded. Otherwise it is 1, since attempts
    // made while nobody listened were not recorded.
    QCOMPARE(server.requests("/auth/login").size(), action == u"busy" ? 3 : 1);
    QCOMPARE(awaitTask(CredentialStore().read(CredentialStore::savedPassword)), std::optional<QString>(u"tajne"_qs));
}

// This runs in two roles. The outer run starts this program again under unshare, for this one
// test, and turns the child's result into its own; the inner run, known by an environment
// variable, does the real check.
void LoginScreenTest::noNetworkInsideNamespace()
{
    // The variable also ends the recursion: without it the child would take the outer role and
    // start a child of its own.
    if (qEnvironmentVariableIsSet("VARN_IN_EMPTY_NETNS")) {
        // Inside a network namespace with no interface but a loopback that is up.
        if (!awaitTask(hasNoNetworkConnection()))
            QSKIP("the platform reports a connection even inside the namespace");
        TestServer server;
        pointConfigAt(server);
        AppFixture app;
        QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));
        app.submitLoginForm(QStringLiteral("anna"), QStringLiteral("tajne"));
        QTRY_COMPARE(app.item("loginError")->property("text").toString(), offlineMessage);
        // The test server can still be reached over the loopback, so an attempt would be recorded.
        // An empty list means the login stopped at the network check.
        QVERIFY(holdsFor([&] { return server.requests().isEmpty(); }, 100));
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(AppFixture::shown(app.item("loginButton")));
        return;
    }

    QProcess child;
    // The child inherits the whole environment and gets one variable more, so settings such as the
    // Qt platform plugin stay the same for both runs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARN_IN_EMPTY_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The errors of unshare come on stderr and the test's report on stdout; merged, both can be
    // searched in one text below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The program's path follows the script and so becomes $0 for sh -c, which needs no quoting of
    // its own. The semicolon lets the test run even if ip fails, and exec replaces the shell, so
    // the exit code is that of the test.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link set lo up 2>/dev/null; exec \"$0\" noNetworkInsideNamespace"),
                 QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted(5000))
        QSKIP("unshare is not available here");
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    // An error from unshare itself means that the system does not allow a namespace, for instance
    // for want of rights. That is a reason to skip, while any other nonzero exit is a failure and
    // is reported with the child's output.
    if (child.exitCode() != 0 && out.contains(QStringLiteral("unshare:")))
        QSKIP(qPrintable(QStringLiteral("cannot make a network namespace here: ") + out.trimmed()));
    QVERIFY2(child.exitCode() == 0, qPrintable(out));
    // Qt Test exits with 0 for a skipped test too, so the skip has to be read from the output. The
    // text after the first "SKIP", up to the end of its line, is passed on as the reason.
    if (out.contains(QStringLiteral("SKIP")))
        QSKIP(qPrintable(out.section(QStringLiteral("SKIP"), 1).section(u'\n', 0, 0)));
}

void LoginScreenTest::formHasFocusAndNames()
{
    TestServer server;
    pointConfigAt(server);
    // Accessibility is switched on before the window is built, so the items exist with it from the
    // start. The switch holds for the whole process and is turned back at the end.
    QAccessible::setActive(true);
    AppFixture app;
    QTRY_VERIFY(AppFixture::shown(app.item("loginForm")));

    // The form opens ready for typing into the user-name field.
    QQuickItem *username = app.item("usernameFieldInput");
    QTRY_VERIFY(username->hasActiveFocus());
    // The text is typed without a click, so it lands in the field only if the focus is really
    // there.
    app.type(QStringLiteral("anna"));
    QCOMPARE(username->property("text").toString(), QStringLiteral("anna"));

    // Every control is announced by its label, the masked field too, and the
    // mask looks as before: nothing but the floating label names it.
    const QList<std::pair<const char *, QString>> named = {
        {"usernameFieldInput", QStringLiteral("Nazwa użytkownika")},
        {"passwordFieldInput", QStringLiteral("Hasło")},
        {"loginButton", QStringLiteral("Zaloguj się")},
    };
    for (const auto &[objectName, name] : named) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(app.item(objectName));
        QVERIFY2(accessible, objectName);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }
    QQuickItem *password = app.item("passwordFieldInput");
    QCOMPARE(password->property("placeholderText").toString(), QStringLiteral("Hasło"));
    // The placeholder text stays set but is drawn with alpha 0, so it is invisible and does not
    // appear twice beside the floating label.
    QCOMPARE(password->property("placeholderTextColor").value<QColor>().alpha(), 0);

    // Tab walks the form; a field shows its focus by its underline, the
    // button by its highlight, which the style draws for keyboard focus.
    QTest::keyClick(app.window, Qt::Key_Tab);
    QTRY_VERIFY(password->hasActiveFocus());
    QTest::keyClick(app.window, Qt::Key_Tab);
    QTRY_VERIFY(app.item("loginButton")->hasActiveFocus());
    QVERIFY(app.item("loginButton")->property("visualFocus").toBool());
    QAccessible::setActive(false);
}

QTEST_MAIN(LoginScreenTest)
#include "tst_login_screen.moc"

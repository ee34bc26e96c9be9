#include "support/stream_screen_fixture.h"

void StreamScreenFixture::init()
{
    server = std::make_unique<TestServer>();
    pointConfigAt(*server);
    server->setStanding(TestServer::Answer::json(R"({"token":"tok","user_id":1})"), "/auth/login");
    server->setStanding(TestServer::Answer::json(kStrategies), "/strategies");
    server->setStanding(TestServer::Answer::json(tradesPage(3)), "/trades");
    // Every strategy's first page has an answer of its own, so the one the
    // screen reads for news takes nothing scripted for the selected list.
    server->setStanding(TestServer::Answer::json(tradesPage(3)), allStrategiesFirstPage);
    clearStoredSession();
}

void StreamScreenFixture::cleanup()
{
    server.reset();
    // Later suites start from an empty keyring, as a first start does.
    clearStoredSession();
}

void StreamScreenFixture::logIn(ApiService &api)
{
    QVERIFY(awaitTask(api.login(QStringLiteral("anna"), QStringLiteral("tajne"))));
    QVERIFY(server->waitForWebSockets(1));
    server->clearRequests();
}

std::unique_ptr<StreamScreenState> StreamScreenFixture::startScreen(ApiService &api)
{
    auto state = std::make_unique<StreamScreenState>();
    // The row bookkeeping of both lists is hand-written; the testers watch every change.
    new QAbstractItemModelTester(state->tradeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->tradeModel());
    new QAbstractItemModelTester(state->strategyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 state->strategyModel());
    state->setApiService(&api);
    state->componentComplete();
    return state;
}

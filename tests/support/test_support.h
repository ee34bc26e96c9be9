#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTest>

#include <exception>
#include <optional>

#include "support/test_server.h"

// Points the client's three endpoint settings at the scripted server.
void pointConfigAt(const TestServer &server);

// A first start: no stored token, credentials or remembered strategy.
void clearStoredSession();
// The stored login alone goes: the user's own choices stay, as after a logout.
void clearStoredLogin();
// The user turned "Śledź wszystkie strategie" on (it is off until then).
void followAllStrategies(qint64 userId = 1);
// The login that a successful login leaves in the keyring.
void storeCredentials(const QString &username, const QString &password);

// The body of a page of count trades of strategy 1, without screenshots; ids
// count down from first, as the backend sends newest first.
QByteArray tradesPage(int count, int first = 100);

// The first page of every strategy at once, as the screen asks for it.
inline const QByteArray allStrategiesFirstPage = "/trades?limit=10&offset=0";
// The /trades requests of one strategy's list, and those of every strategy at once.
QList<TestServer::Request> listRequests(const TestServer &server);
QList<TestServer::Request> combinedRequests(const TestServer &server);

// For what must not happen: true when the condition still holds at the end of
// the window, false as soon as it stops holding, so a failure shows at once.
template <typename Condition>
bool holdsFor(Condition condition, int ms)
{
    return !QTest::qWaitFor([&] { return !condition(); }, ms);
}

// Captures every diagnostic line written while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

// Runs a task to its end in a nested event loop and hands back its value or
// rethrows its failure. QCoro::waitFor never returns when the task throws.
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

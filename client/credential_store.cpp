#include "credential_store.h"

#include "failure.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

namespace {

// The keyring is spoken to from a thread of its own. Its first answer costs a
// library load, a key exchange and several bus round trips, and each step waits
// for an event loop: on the UI thread that would wait behind the window's
// loading, here it runs alongside. Every job of the process runs on this one
// thread, so the keychain library's job queue lives and stays there.
class KeyringThread
{
public:
    // Started on first use, from the UI thread; none once the application is gone.
    static QObject *context()
    {
        if (!s_started) {
            s_started = true;
            s_running = new KeyringThread;
            // Stopped with the application: a thread still running when the
            // process tears down its statics would abort it.
            qAddPostRoutine([] {
                delete s_running;
                s_running = nullptr;
            });
        }
        return s_running ? s_running->m_context : nullptr;
    }

private:
    KeyringThread()
    {
        m_thread.setObjectName(QStringLiteral("keyring"));
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }

    ~KeyringThread()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    static inline bool s_started = false;
    static inline KeyringThread *s_running = nullptr;

    QThread m_thread;
    QObject *m_context = new QObject;
};

struct Outcome
{
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString = QStringLiteral("Keyring not available");
    QString text;
};

// The promise of one job's outcome. One that is dropped unanswered still
// answers, as a failure, so no caller waits for ever.
struct PendingJob
{
    QPromise<Outcome> promise;
    bool answered = false;

    void answer(Outcome outcome)
    {
        if (answered)
            return;
        answered = true;
        promise.addResult(std::move(outcome));
        promise.finish();
    }

    ~PendingJob() { answer(Outcome{}); }
};

// Makes the job on the keyring thread and runs it there to its end; the future
// hands its outcome to the awaiting thread. A plain function, called before the
// co_await: GCC 12 destroys twice a lambda that a co_await expression converts
// into a coroutine's std::function parameter.
QFuture<Outcome> startJob(std::function<QKeychain::Job *()> makeJob)
{
    auto pending = std::make_shared<PendingJob>();
    pending->promise.start();
    QFuture<Outcome> outcome = pending->promise.future();
    QObject *context = KeyringThread::context();
    if (!context) {
        pending->answer(Outcome{});
        return outcome;
    }
    QMetaObject::invokeMethod(context, [pending, makeJob = std::move(makeJob)] {
        QKeychain::Job *job = makeJob();
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job *finished) {
            Outcome result{finished->error(), finished->errorString(), {}};
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                result.text = read->textData();
            pending->answer(std::move(result));
        });
        job->start();
    });
    return outcome;
}

[[noreturn]] void fail(const Outcome &outcome)
{
    throw varn::Failure(outcome.errorString);
}

} // namespace

QCoro::Task<std::optional<QString>> CredentialStore::read(const QString &key) const
{
    QFuture<Outcome> job = startJob([key] {
        auto *read = new QKeychain::ReadPasswordJob(service);
        read->setKey(key);
        return read;
    });
    const Outcome outcome = co_await job;
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
    co_return outcome.text;
}

QCoro::Task<> CredentialStore::write(const QString &key, const QString &value) const
{
    QFuture<Outcome> job = startJob([key, value] {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setKey(key);
        write->setTextData(value);
        return write;
    });
    const Outcome outcome = co_await job;
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
}

QCoro::Task<> CredentialStore::remove(const QString &key) const
{
    QFuture<Outcome> job = startJob([key] {
        auto *remove = new QKeychain::DeletePasswordJob(service);
        remove->setKey(key);
        return remove;
    });
    const Outcome outcome = co_await job;
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail(outcome);
}

#include "credential_store.h"

#include "failure.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Runs a keyring job to its end. The job is owned here, not auto-deleted, so it
// outlives the await; the signal is hooked up before start() in case a backend
// finishes at once.
template <typename JobT>
QCoro::Task<> runJob(JobT &job)
{
    job.setAutoDelete(false);
    auto finished = qCoro(static_cast<QKeychain::Job *>(&job), &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const QKeychain::Job &job)
{
    throw varn::Failure(job.errorString());
}

} // namespace

QCoro::Task<std::optional<QString>> CredentialStore::read(const QString &key) const
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(key);
    co_await runJob(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(*job);
    co_return job->textData();
}

QCoro::Task<> CredentialStore::write(const QString &key, const QString &value) const
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(*job);
    if (job->error() != QKeychain::NoError)
        fail(*job);
}

QCoro::Task<> CredentialStore::remove(const QString &key) const
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(key);
    co_await runJob(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job);
}

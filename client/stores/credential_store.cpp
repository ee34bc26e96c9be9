#include "stores/credential_store.h"

#include "base/failure.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <QStringList>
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

#ifdef Q_OS_WIN
// CRED_MAX_CREDENTIAL_BLOB_SIZE; QtKeychain stores a text as UTF-8.
constexpr int platformEntryLimit = 5 * 512;
#else
constexpr int platformEntryLimit = 0;
#endif
int s_entryLimit = platformEntryLimit;

// The name of the entry holding piece `piece` (from 1) of key's value. Windows
// names a credential by this text alone, with no service beside it, so there
// the service goes in front: "authToken" alone could be any program's.
QString entryName(const QString &key, int piece)
{
    QString name = key;
#ifdef Q_OS_WIN
    name = CredentialStore::serviceName() + u'/' + name;
#endif
    if (piece > 1)
        name += u'/' + QString::number(piece);
    return name;
}

// Cut between characters, never inside one (nor between a surrogate pair's
// halves), so that every piece is valid text on its own.
QStringList splitForEntries(const QString &value, int limit)
{
    if (limit <= 0)
        return {value};
    QStringList pieces{QString()};
    int bytes = 0;
    for (qsizetype i = 0; i < value.size();) {
        const bool pair = value.at(i).isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate();
        const QStringView character = QStringView(value).mid(i, pair ? 2 : 1);
        const char16_t unit = value.at(i).unicode();
        const int size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + size > limit) {
            pieces.append(QString());
            bytes = 0;
        }
        pieces.last() += character;
        bytes += size;
        i += character.size();
    }
    return pieces;
}

// A piece this close to the limit may have a next one: no character, not even
// a four-byte one, would have fitted after it.
bool mayContinue(const QString &piece, int limit)
{
    return limit > 0 && piece.toUtf8().size() > limit - 4;
}

QFuture<Outcome> readEntry(const QString &name)
{
    return startJob([name] {
        auto *read = new QKeychain::ReadPasswordJob(CredentialStore::serviceName());
        read->setKey(name);
        return read;
    });
}

QFuture<Outcome> removeEntry(const QString &name)
{
    return startJob([name] {
        auto *remove = new QKeychain::DeletePasswordJob(CredentialStore::serviceName());
        remove->setKey(name);
        return remove;
    });
}

// The most pieces a value is written in, and so read from and cleared in:
// far beyond any token or password (160 MiB at Windows' limit), yet an end for
// a keyring that would answer every name. A value that needs more is refused
// before anything is written, so that every piece written is reached again.
constexpr int mostPieces = 1 << 16;

// Removes the pieces of key from `first` on, up to the first one that is not
// there: pieces are written from the first on without a gap. Each is looked
// for before it goes, since a keyring may answer the removal of an absent
// entry as done, which would tell no end.
QCoro::Task<> removePiecesFrom(QString key, int first)
{
    for (int piece = first; piece <= mostPieces; ++piece) {
        const QString name = entryName(key, piece);
        QFuture<Outcome> look = readEntry(name);
        const Outcome found = co_await look;
        if (found.error == QKeychain::EntryNotFound)
            co_return;
        if (found.error != QKeychain::NoError)
            fail(found);
        QFuture<Outcome> job = removeEntry(name);
        const Outcome removed = co_await job;
        if (removed.error != QKeychain::NoError && removed.error != QKeychain::EntryNotFound)
            fail(removed);
    }
}

} // namespace

QString CredentialStore::serviceName()
{
    if (!QStandardPaths::isTestModeEnabled())
        return service;
    // One per suite: suites that CTest runs side by side share one keyring.
    return service + QStringLiteral("-tests-") + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

int CredentialStore::entryLimit()
{
    return s_entryLimit;
}

void CredentialStore::setEntryLimit(int utf8Bytes)
{
    s_entryLimit = utf8Bytes;
}

QCoro::Task<std::optional<QString>> CredentialStore::read(QString key) const
{
    const int limit = entryLimit();
    QFuture<Outcome> job = readEntry(entryName(key, 1));
    Outcome outcome = co_await job;
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
    QString value = outcome.text;
    for (int piece = 2; piece <= mostPieces && mayContinue(outcome.text, limit); ++piece) {
        QFuture<Outcome> next = readEntry(entryName(key, piece));
        outcome = co_await next;
        if (outcome.error == QKeychain::EntryNotFound)
            break;
        if (outcome.error != QKeychain::NoError)
            fail(outcome);
        value += outcome.text;
    }
    co_return value;
}

QCoro::Task<> CredentialStore::write(QString key, QString value) const
{
    const int limit = entryLimit();
    const QStringList pieces = splitForEntries(value, limit);
    if (pieces.size() > mostPieces)
        throw varn::Failure(QStringLiteral("The value is too long for the keyring"));
    for (int piece = 1; piece <= pieces.size(); ++piece) {
        const QString name = entryName(key, piece);
        const QString &text = pieces.at(piece - 1);
        QFuture<Outcome> job = startJob([name, text] {
            auto *write = new QKeychain::WritePasswordJob(serviceName());
            write->setKey(name);
            write->setTextData(text);
            return write;
        });
        const Outcome outcome = co_await job;
        if (outcome.error != QKeychain::NoError)
            fail(outcome);
    }
    // A longer value written before must not lend its tail to this one, nor
    // leave pieces behind that a later removal would not reach.
    if (limit > 0)
        co_await removePiecesFrom(key, int(pieces.size()) + 1);
}

QCoro::Task<> CredentialStore::remove(QString key) const
{
    QFuture<Outcome> job = removeEntry(entryName(key, 1));
    const Outcome outcome = co_await job;
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail(outcome);
    // Every further piece, however many were written.
    if (entryLimit() > 0)
        co_await removePiecesFrom(key, 2);
}

#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <deque>

namespace demo {

// How many logins may fail in a window, per budget.
struct LoginLimits
{
    // One account, from anywhere: what bounds guessing its password.
    int failuresPerName = 5;
    // One account from one address. Equal to the name's budget by default; it
    // stays the bound on what a single address may guess at one account when
    // the name's budget is raised (so that failures from elsewhere lock the
    // account less quickly).
    int failuresPerAddressAndName = 5;
    // Every name from one address: what bounds trying a few passwords at
    // many accounts. Behind NAT or a proxy a whole office shares an address,
    // so this is large enough that ordinary typos never reach it.
    int failuresPerAddress = 100;
    int windowMs = 60 * 1000;
};

// Keeps password guessing slow. Only failures are counted: a correct login
// costs nobody anything, and one user's typos hold up only that user's name
// (everywhere, and at that address), never another name at the same
// address until the address as a whole has spent its much larger budget.
//
// Checks run on threads of their own, so many attempts can be in flight at
// once, and none of them is known to fail until its check ends. Counting
// them as failures (as a plain reservation would) refuses a correct password
// merely because other attempts are still being checked; not counting them
// at all lets a burst of simultaneous guesses all get checked before the
// first one has failed. So each attempt in flight holds a place in every
// budget it draws on, and an attempt that finds a budget full only because
// of such places waits for them to be released (the signal below) instead
// of being refused. Then at most a budget's worth of guesses is ever
// unresolved, and an attempt is refused only for failures that happened.
class LoginThrottle : public QObject
{
    Q_OBJECT

public:
    explicit LoginThrottle(LoginLimits limits = {}, QObject *parent = nullptr)
        : QObject(parent)
        , m_limits(limits)
    {}

    void setLimits(LoginLimits limits) { m_limits = limits; }

    struct Decision
    {
        enum Kind
        {
            Admitted, // a place is held in every budget; finish() must follow
            Wait,     // full only with attempts in flight: ask again on released()
            Refused,  // over a budget with failures alone
        };
        Kind kind = Admitted;
        int retryAfterSeconds = 0; // when refused
    };
    Decision begin(const QString &username, const QString &address);
    void finish(const QString &username, const QString &address, bool succeeded);

signals:
    // Places held by attempts in flight were given back. Emitted from the
    // event loop, never from within finish(), so that waiters that ask again
    // do not run inside the caller of finish().
    void released();

private:
    struct Record
    {
        std::deque<qint64> failures; // when, on a monotonic clock (ms)
        int inFlight = 0;
    };
    struct Budget
    {
        QString key;
        int limit; // failures in the window
    };

    static qint64 now();
    void prune(Record &record, qint64 at) const;
    std::array<Budget, 3> budgetsOf(const QString &username, const QString &address) const;
    void forgetStale(qint64 at);

    LoginLimits m_limits;
    QHash<QString, Record> m_records;
    bool m_releaseQueued = false;
};

} // namespace demo

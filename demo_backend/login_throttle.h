#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <optional>

namespace demo {

// How many login attempts may fail per user name and per client address.
struct LoginLimits
{
    int failuresPerWindow = 5;
    int windowMs = 60 * 1000;
};

// Keeps password guessing slow: a user name, or a client address, that has
// had its share of failed logins in the last window is refused until the
// oldest of them leaves the window. An attempt still being checked counts as
// a failure until it is known not to be one, so a burst of simultaneous
// guesses cannot all get in before the first of them has failed.
class LoginThrottle
{
public:
    explicit LoginThrottle(LoginLimits limits = {})
        : m_limits(limits)
    {}

    // Reserves an attempt for the name and address. None when it may go
    // ahead (finish() must follow); otherwise the seconds to wait.
    std::optional<int> begin(const QString &username, const QString &address);
    void finish(const QString &username, const QString &address, bool succeeded);

private:
    struct Record
    {
        std::deque<qint64> failures; // when, on a monotonic clock (ms)
        int pending = 0;
    };

    static qint64 now();
    void prune(Record &record, qint64 at) const;
    std::optional<int> waitFor(const QString &key, qint64 at);
    void forgetStale(qint64 at);

    LoginLimits m_limits;
    QHash<QString, Record> m_records;
};

} // namespace demo

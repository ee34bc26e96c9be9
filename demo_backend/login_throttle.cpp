#include "login_throttle.h"

#include <QElapsedTimer>

#include <algorithm>

namespace demo {

namespace {

// Past this many remembered names and addresses, the ones with nothing in
// the window are swept out, so that guessing ever new names cannot grow it.
constexpr qsizetype kSweepAbove = 10000;

QString nameKey(const QString &username)
{
    return QStringLiteral("u:") + username.toCaseFolded();
}

QString addressKey(const QString &address)
{
    return QStringLiteral("a:") + address;
}

} // namespace

qint64 LoginThrottle::now()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

void LoginThrottle::prune(Record &record, qint64 at) const
{
    while (!record.failures.empty() && record.failures.front() + m_limits.windowMs <= at)
        record.failures.pop_front();
}

std::optional<int> LoginThrottle::waitFor(const QString &key, qint64 at)
{
    const auto it = m_records.find(key);
    if (it == m_records.end())
        return std::nullopt;
    prune(*it, at);
    const qsizetype used = qsizetype(it->failures.size()) + it->pending;
    if (used < m_limits.failuresPerWindow)
        return std::nullopt;
    // Full with attempts still being checked: one of them ends in a moment.
    if (qsizetype(it->failures.size()) < m_limits.failuresPerWindow)
        return 1;
    const qint64 freeAt = it->failures[it->failures.size() - m_limits.failuresPerWindow] + m_limits.windowMs;
    return int(std::max<qint64>(1, (freeAt - at + 999) / 1000));
}

void LoginThrottle::forgetStale(qint64 at)
{
    if (m_records.size() <= kSweepAbove)
        return;
    for (auto it = m_records.begin(); it != m_records.end();) {
        prune(*it, at);
        if (it->failures.empty() && it->pending == 0)
            it = m_records.erase(it);
        else
            ++it;
    }
}

std::optional<int> LoginThrottle::begin(const QString &username, const QString &address)
{
    const qint64 at = now();
    forgetStale(at);
    const std::optional<int> byName = waitFor(nameKey(username), at);
    const std::optional<int> byAddress = waitFor(addressKey(address), at);
    if (byName || byAddress)
        return std::max(byName.value_or(0), byAddress.value_or(0));
    ++m_records[nameKey(username)].pending;
    ++m_records[addressKey(address)].pending;
    return std::nullopt;
}

void LoginThrottle::finish(const QString &username, const QString &address, bool succeeded)
{
    const qint64 at = now();
    for (const QString &key : {nameKey(username), addressKey(address)}) {
        Record &record = m_records[key];
        record.pending = std::max(0, record.pending - 1);
        if (!succeeded)
            record.failures.push_back(at);
    }
}

} // namespace demo

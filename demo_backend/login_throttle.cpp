#include "login_throttle.h"

#include <QElapsedTimer>

#include <algorithm>

namespace demo {

namespace {

// Past this many remembered keys, the ones with nothing in the window and
// nothing in flight are swept out, so that guessing ever new names cannot
// grow it.
constexpr qsizetype kSweepAbove = 10000;

// The prefixes keep the three kinds of keys apart; an address never holds a
// '|', so no name can make a pair's key collide with another pair's.
QString nameKey(const QString &username)
{
    return QStringLiteral("u:") + username.toCaseFolded();
}

QString addressKey(const QString &address)
{
    return QStringLiteral("a:") + address;
}

QString pairKey(const QString &username, const QString &address)
{
    return QStringLiteral("p:") + address + u'|' + username.toCaseFolded();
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

std::array<LoginThrottle::Budget, 3> LoginThrottle::budgetsOf(const QString &username, const QString &address) const
{
    return {{{nameKey(username), m_limits.failuresPerName},
             {pairKey(username, address), m_limits.failuresPerAddressAndName},
             {addressKey(address), m_limits.failuresPerAddress}}};
}

void LoginThrottle::forgetStale(qint64 at)
{
    if (m_records.size() <= kSweepAbove)
        return;
    for (auto it = m_records.begin(); it != m_records.end();) {
        prune(*it, at);
        if (it->failures.empty() && it->inFlight == 0)
            it = m_records.erase(it);
        else
            ++it;
    }
}

LoginThrottle::Decision LoginThrottle::begin(const QString &username, const QString &address)
{
    const qint64 at = now();
    forgetStale(at);
    const std::array<Budget, 3> budgets = budgetsOf(username, address);
    Decision decision;
    for (const Budget &budget : budgets) {
        const auto it = m_records.find(budget.key);
        if (it == m_records.end())
            continue;
        prune(*it, at);
        const auto failed = qsizetype(it->failures.size());
        if (failed >= budget.limit) {
            // Free again once enough of its failures have left the window.
            const qint64 freeAt =
                budget.limit > 0 ? it->failures[failed - budget.limit] + m_limits.windowMs : at + m_limits.windowMs;
            const int seconds = int(std::max<qint64>(1, (freeAt - at + 999) / 1000));
            decision.kind = Decision::Refused;
            decision.retryAfterSeconds = std::max(decision.retryAfterSeconds, seconds);
        } else if (failed + it->inFlight >= budget.limit && decision.kind != Decision::Refused) {
            decision.kind = Decision::Wait;
        }
    }
    if (decision.kind == Decision::Admitted) {
        for (const Budget &budget : budgets)
            ++m_records[budget.key].inFlight;
    }
    return decision;
}

void LoginThrottle::finish(const QString &username, const QString &address, bool succeeded)
{
    const qint64 at = now();
    for (const Budget &budget : budgetsOf(username, address)) {
        Record &record = m_records[budget.key];
        record.inFlight = std::max(0, record.inFlight - 1);
        if (!succeeded)
            record.failures.push_back(at);
    }
    if (m_releaseQueued)
        return;
    m_releaseQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_releaseQueued = false;
            emit released();
        },
        Qt::QueuedConnection);
}

} // namespace demo

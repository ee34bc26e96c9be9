#pragma once

#include "database.h"
#include "passwords.h"

#include <QString>

#include <optional>

namespace demo {

struct DemoUser
{
    const char *username;
    const char *password;
};

// The two demo users whose passwords the README publishes. The server refuses
// to listen beyond loopback while either of them still works.
inline constexpr DemoUser kDemoUsers[] = {
    {"jan.kowalski", "Kowalski.2026"},
    {"anna.nowak", "Nowak.2026"},
};

// The strategy the demo ticker posts to, and the one with a long history.
inline constexpr const char *kTickerStrategyName = "Scalping EURUSD";

// Fills an empty database: the demo users (and a third owner nobody logs in
// as), strategies that are own, shared and public for each of them, and their
// trades with chart screenshots of several sizes.
void seedDemo(Database &database, const QString &uploadsDir, int iterations = kPasswordIterations);

bool demoPasswordsInUse(Database &database);

// The demo ticker's strategy: the demo one by name, else the first strategy.
std::optional<qint64> tickerStrategy(Database &database);

// A fresh trade for the ticker, its chart already in the uploads folder.
Trade tickerTrade(const QString &uploadsDir, qint64 strategyId, quint32 sequence);

} // namespace demo

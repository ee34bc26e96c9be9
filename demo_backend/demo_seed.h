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

// The strategy of the demo ticker's trade number sequence (from 1): every
// strategy in turn, from the demo one by name (else the first), so that a
// client following them all sees news in several.
std::optional<Strategy> tickerStrategy(Database &database, quint32 sequence);

// A fresh trade for the ticker in that strategy, on its instrument, its chart
// already in the uploads folder.
Trade tickerTrade(const QString &uploadsDir, const Strategy &strategy, quint32 sequence);

} // namespace demo

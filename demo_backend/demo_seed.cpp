/*
 * One fixed table of strategy plans drives both the initial seeding and the instruments of later
 * ticker trades. Seeding runs in a single transaction and goes from users to strategies to trades,
 * because each step needs the ids the one before it produced. The ticker works from a sequence
 * number: one function picks the strategy, another builds a trade for it and returns it without
 * storing it. Both paths share the position text, screenshot sizes and timestamp format.
 */
#include "demo_seed.h"

#include "charts.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace demo {

namespace {

struct Instrument
{
    const char *symbol;
    double price;
    int decimals;
};

// Owner and sharedWith are positions in the user list that seedDemo builds, not database ids, so
// reordering the users there reassigns these strategies.
struct StrategyPlan
{
    int owner; // index into the seeded users
    const char *name;
    const char *description; // null: no description
    bool isPublic;
    int sharedWith; // index of a user, or -1
    int tradeCount;
    Instrument instrument;
};

// jan.kowalski sees his own three, anna's public and shared ones and marek's
// public one, but not anna's private one; anna likewise.
const StrategyPlan kPlans[] = {
    {0, kTickerStrategyName, "Krótkie pozycje na parze EURUSD, interwał M5", false, 1, 30, {"EURUSD", 1.0842, 4}},
    {0, "Swing DAX", nullptr, false, -1, 6, {"DAX", 18234.5, 1}},
    {0, "Strategia testowa", "Jeszcze bez transakcji", false, -1, 0, {"EURPLN", 4.3125, 4}},
    {1, "Trend złota XAUUSD", "Podążanie za trendem na złocie, interwał H1", true, -1, 12, {"XAUUSD", 2034.15, 2}},
    {1, "Wybicia GBPJPY", "Wybicia z konsolidacji po sesji azjatyckiej", false, 0, 8, {"GBPJPY", 188.412, 3}},
    {1, "Arbitraż BTC", "Prywatna strategia Anny", false, -1, 4, {"BTCUSD", 43250.0, 1}},
    {2, "Momentum US500", "Publiczna strategia momentum na indeksie S&P 500", true, -1, 10, {"US500", 5123.25, 2}},
};

const QSize kScreenshotSizes[] = {
    {640, 360}, {800, 450}, {1024, 576}, {480, 320}, {2400, 320} /* very wide */, {720, 540},
};

// Fixed-width fields, largest unit first, so comparing two of these texts as strings also orders
// them by time.
const char *const kTimestampFormat = "yyyy-MM-dd HH:mm:ss";

QString positionText(const Instrument &instrument, QRandomGenerator &random)
{
    static const char *const lots[] = {"0.5", "1.0", "2.0", "0.25"};
    const bool buy = random.bounded(2) == 0;
    // Shifts the base price by at most half a percent either way: 1.0842 ends up between about
    // 1.0788 and 1.0896.
    const double price = instrument.price * (1.0 + (random.generateDouble() - 0.5) * 0.01);
    return QStringLiteral("%1 %2 %3 lot @ %4")
        .arg(buy ? QStringLiteral("KUPNO") : QStringLiteral("SPRZEDAŻ"), QString::fromLatin1(instrument.symbol),
             QString::fromLatin1(lots[random.bounded(4)]), QString::number(price, 'f', instrument.decimals));
}

struct PlannedTrade
{
    int plan;
    int index; // within its strategy
    QDateTime time;
};

} // namespace

void seedDemo(Database &database, const QString &uploadsDir, int iterations)
{
    // The constant seed repeats the same sides, prices, lots and times on each run; adding or
    // reordering a draw changes all values drawn after it.
    QRandomGenerator random(2026);
    database.inTransaction([&] {
        std::vector<qint64> users;
        for (const DemoUser &user : kDemoUsers)
            users.push_back(
                database.addUser(QString::fromUtf8(user.username), QString::fromUtf8(user.password), iterations));
        // The third owner only publishes; nobody knows the password.
        users.push_back(database.addUser(QStringLiteral("marek.zielinski"), newToken(), iterations));

        // Filled in the order of kPlans, so a plan's index also finds its strategy's id when the
        // trades are added.
        std::vector<qint64> strategyIds;
        for (const StrategyPlan &plan : kPlans) {
            const std::optional<QString> description =
                plan.description ? std::optional<QString>(QString::fromUtf8(plan.description)) : std::nullopt;
            const qint64 id = database.addStrategy(users[size_t(plan.owner)], QString::fromUtf8(plan.name), description,
                                                   plan.isPublic);
            if (plan.sharedWith >= 0)
                database.share(id, users[size_t(plan.sharedWith)]);
            strategyIds.push_back(id);
        }

        // Trades go in in time order, so that the newest is also the last added.
        const QDateTime start(QDate(2026, 12, 1), QTime(9, 0, 0));
        std::vector<PlannedTrade> planned;
        for (int p = 0; p < int(std::size(kPlans)); ++p) {
            // Trades of one strategy are 47 minutes apart with under 10 minutes of jitter, so they
            // keep their index order. Plan 1, index 2 gives 94 + 13 minutes, a time from 10:47:00
            // to 10:56:59.
            for (int i = 0; i < kPlans[p].tradeCount; ++i)
                planned.push_back({p, i, start.addSecs(qint64(i) * 47 * 60 + p * 13 * 60 + random.bounded(600))});
        }
        std::sort(planned.begin(), planned.end(),
                  [](const PlannedTrade &a, const PlannedTrade &b) { return a.time < b.time; });

        int sequence = 0;
        for (const PlannedTrade &p : planned) {
            const StrategyPlan &plan = kPlans[p.plan];
            Trade trade;
            trade.strategyId = strategyIds[size_t(p.plan)];
            trade.positionInfo = positionText(plan.instrument, random);
            trade.timestamp = p.time.toString(QString::fromLatin1(kTimestampFormat));
            // Indexes 3, 10, 17 and 24 get no chart. The sequence advances only when one is saved,
            // so the sizes rotate without gaps.
            if (p.index % 7 != 3) {
                trade.screenshot = saveChart(uploadsDir, kScreenshotSizes[sequence % std::size(kScreenshotSizes)],
                                             quint32(1000 + sequence));
                ++sequence;
            }
            // A few incomplete trades, as real feeds have them.
            if (p.plan == 0 && (p.index == 5 || p.index == 17))
                trade.positionInfo.reset();
            // Index 17 is in both lists and also has no chart, which leaves a trade with nothing
            // but its strategy.
            if (p.plan == 0 && (p.index == 11 || p.index == 17))
                trade.timestamp.reset();
            database.addTrade(trade);
        }
    });
}

bool demoPasswordsInUse(Database &database)
{
    // Stops at the first pair that still logs in; a changed password or a missing user counts as
    // not in use.
    return std::any_of(std::begin(kDemoUsers), std::end(kDemoUsers), [&](const DemoUser &user) {
        return database.checkPassword(QString::fromUtf8(user.username), QString::fromUtf8(user.password)).has_value();
    });
}

std::optional<Strategy> tickerStrategy(Database &database, quint32 sequence)
{
    const std::vector<Strategy> strategies = database.allStrategies();
    if (strategies.empty())
        return std::nullopt;
    const auto named = std::find_if(strategies.begin(), strategies.end(),
                                    [](const Strategy &s) { return s.name == QLatin1String(kTickerStrategyName); });
    const size_t first = named != strategies.end() ? size_t(named - strategies.begin()) : 0;
    // Sequences 0 and 1 both give the starting strategy, and the modulo wraps past the end: with
    // five strategies starting at position 2, sequence 4 gives (2 + 3) % 5 = 0.
    return strategies[(first + (sequence > 0 ? sequence - 1 : 0)) % strategies.size()];
}

Trade tickerTrade(const QString &uploadsDir, const Strategy &strategy, quint32 sequence)
{
    // Seeded from the sequence, so the same number and instrument give the same position text; the
    // unsigned arithmetic may wrap harmlessly.
    QRandomGenerator random(sequence * 7919u + 17u);
    const auto plan = std::find_if(std::begin(kPlans), std::end(kPlans),
                                   [&](const StrategyPlan &p) { return strategy.name == QLatin1String(p.name); });
    Trade trade;
    trade.strategyId = strategy.id;
    trade.positionInfo = positionText(plan != std::end(kPlans) ? plan->instrument : kPlans[0].instrument, random);
    trade.timestamp = QDateTime::currentDateTime().toString(QString::fromLatin1(kTimestampFormat));
    trade.screenshot = saveChart(uploadsDir, kScreenshotSizes[sequence % std::size(kScreenshotSizes)],
                                 quint32(QRandomGenerator::global()->generate()));
    return trade;
}

} // namespace demo

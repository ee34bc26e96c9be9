#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// Every JSON value of the client. It keeps the members in the order received
// and tells 7 from 7.0.
using Json = nlohmann::ordered_json;

// A strategy and a trade, exactly as the backend sent them.
using StrategyRecord = Json;
using TradeRecord = Json;
using StrategyList = std::vector<StrategyRecord>;
using TradeList = std::vector<TradeRecord>;

// The records stay as received; each member is read through the one reader
// for its key below, which converts it only as far as its caller needs. A key
// read in two ways has one reader per way, so the difference stays visible.
//
// Naming: a reader that throws varn::Failure on a value of the wrong type is
// called checked…; the others never throw.
namespace records {

// ---------------------------------------------------------------------------
// Any member

// The member, or null when it is missing (or the record is not an object).
const Json &member(const Json &record, const char *key);

// The value written as text: a string as it is, null (or missing) as "null",
// an integer in decimal, anything else as compact JSON.
QString text(const Json &value);
QString memberText(const Json &record, const char *key);

// The member as an integer: none when missing or null; a value that is not a
// JSON integer (7.0 included) throws varn::Failure.
std::optional<qint64> memberInt(const Json &record, const char *key);

// ---------------------------------------------------------------------------
// "id" of a strategy or a trade

// As received: null when missing.
const Json &id(const Json &record);
// As written into log lines.
QString idText(const Json &record);
// For a request or a store: none when missing or null; any other value that is
// not a JSON integer (7.0, "7") throws varn::Failure.
std::optional<qint64> checkedId(const Json &record);
// For a lookup, where a record of another shape simply does not match: the
// value when it is a JSON integer, none for anything else.
std::optional<qint64> integerId(const Json &record);
// Whether both records carry an "id" and the two are equal JSON values (7 and
// 7.0 are equal, 7 and "7" are not).
bool sameId(const Json &a, const Json &b);
// A trade's identity across pages, reloads and live messages, the one every
// list and count of trades goes by. Its "id" when it has one: a JSON integer in
// decimal (2^64-1 apart from -1), any other value as its JSON text (7.0 apart
// from 7 and from "7"), or a digest of that text where it is long; without an
// "id", a digest of the whole record. Never longer than maxIdentityLength.
std::string identityOf(const Json &trade);
inline constexpr size_t maxIdentityLength = 48;
// The trades of a reloaded page that the list did not hold before, by
// identityOf(), each once.
TradeList newAmong(const TradeList &before, const TradeList &after);
// The key of a strategy's "id" (or of a trade's "strategy_id") as the strategy
// list counts by it: a JSON integer in decimal, 2^64-1 apart from -1; none for
// anything else (12.0 and "21" name no strategy).
std::optional<std::string> strategyKey(const Json &id);
// Whether the record's "id" is a JSON number equal to id: 7.0 counts here,
// where integerId() gives none.
bool hasNumericId(const Json &record, qint64 id);

// ---------------------------------------------------------------------------
// StrategyRecord

// "name" written as text whatever its type.
QString name(const Json &strategy);
// "name" to send back: none when missing or null; a value that is not a JSON
// string throws varn::Failure.
std::optional<QString> checkedName(const Json &strategy);
// "description" to send back: none when missing or null; a value that is not
// a JSON string throws varn::Failure.
std::optional<QString> checkedDescription(const Json &strategy);
// "owner_username" written as text whatever its type.
QString ownerUsername(const Json &strategy);
// "user_id", the owner: the value when it is a JSON integer, none for anything else.
std::optional<qint64> ownerId(const Json &strategy);
// "is_public": true exactly when it is the JSON integer 1 (a JSON true is not).
bool isPublic(const Json &strategy);

// ---------------------------------------------------------------------------
// TradeRecord

// "strategy_id" as received: null when missing.
const Json &strategyId(const Json &trade);
// Whether the trade names the strategy: its "strategy_id" is not null and
// equals the strategy's "id" as JSON values.
bool isTradeOf(const Json &trade, const Json &strategy);
// "screenshot", "position_info" and "timestamp": none when missing or null,
// else written as text whatever the type.
std::optional<QString> screenshot(const Json &trade);
std::optional<QString> position(const Json &trade);
std::optional<QString> timestamp(const Json &trade);
// Whether two records of a trade give it the same time: their "timestamp"
// members are equal JSON values, or both missing or null.
bool sameTime(const Json &a, const Json &b);

// ---------------------------------------------------------------------------
// Answers and live messages

// The members of the answers to GET /strategies and GET /trades that hold the records.
inline constexpr const char *strategiesList = "strategies";
inline constexpr const char *tradesList = "trades";

// "token" of a login answer, as login() takes it: none when missing or null; a
// value that is not a JSON string throws varn::Failure (without the value, a
// secret).
std::optional<QString> checkedToken(const Json &answer);
// "token" of a login answer, as the renewal takes it: the value when it is a
// JSON string, none for anything else.
std::optional<QString> token(const Json &answer);
// "user_id" of a login answer: as memberInt().
std::optional<qint64> checkedUserId(const Json &answer);

// "message" of a live message: the value when it is a JSON string, none for anything else.
std::optional<QString> message(const Json &liveMessage);

// ---------------------------------------------------------------------------
// Reading JSON text

// The deepest nesting of arrays and objects that parse accepts. Writing a value
// out as text recurses once per level, so a value from the backend must never
// be deeper than the stack allows.
inline constexpr int maxNesting = 256;

// Parses UTF-8 JSON text; a syntax error throws varn::Failure with the reader's
// text, and so does text nested deeper than maxNesting.
Json parse(const QByteArray &utf8);

} // namespace records

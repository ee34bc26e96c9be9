#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// Every JSON value of the client. It keeps the members in the order received
// and tells 7 from 7.0.
using Json = nlohmann::ordered_json;

// A strategy and a trade, exactly as the backend sent them.
using StrategyRecord = Json;
using TradeRecord = Json;
using StrategyList = std::vector<StrategyRecord>;
using TradeList = std::vector<TradeRecord>;

namespace records {

// The member, or null when it is missing (or the record is not an object).
const Json &member(const Json &record, const char *key);

// The value written as text: a string as it is, null (or missing) as "null",
// an integer in decimal, anything else as compact JSON.
QString text(const Json &value);
QString memberText(const Json &record, const char *key);

// The member as an integer: none when missing or null; a value that is not a
// JSON integer (7.0 included) throws varn::Failure.
std::optional<qint64> memberInt(const Json &record, const char *key);

// The deepest nesting of arrays and objects that parse accepts. Writing a value
// out as text recurses once per level, so a value from the backend must never
// be deeper than the stack allows.
inline constexpr int maxNesting = 256;

// Parses UTF-8 JSON text; a syntax error throws varn::Failure with the reader's
// text, and so does text nested deeper than maxNesting.
Json parse(const QByteArray &utf8);

} // namespace records

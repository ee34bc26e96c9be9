/*
 * Readers by key start at member(), which answers null for anything absent, so missing and null
 * look alike to the code after it. They then pass the value to one of a few converters, which
 * throw on a wrong type, give none, or write it as text. The rest turns bytes into JSON behind a
 * depth check, and turns records into short identity strings by which newAmong() tells trades
 * apart.
 */
#include "backend/records.h"

#include "base/failure.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace records {

// The result refers into the record, or to one shared null, so it must not outlive the record; do
// not keep it when passing a temporary.
const Json &member(const Json &record, const char *key)
{
    static const Json null;
    if (!record.is_object())
        return null;
    const auto it = record.find(key);
    return it == record.end() ? null : *it;
}

// Strings lose their quotes here, so 7 and "7" give the same text. Comparisons therefore need the
// JSON values or dump(), not this.
QString text(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_null())
        return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

QString memberText(const Json &record, const char *key)
{
    return text(member(record, key));
}

std::optional<qint64> memberInt(const Json &record, const char *key)
{
    const Json &value = member(record, key);
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, so 2^63 arrives intact but would
        // turn into -2^63 in a qint64. From 2^64 on it stores a floating-point number, which fails
        // the type check instead.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw varn::Failure(QStringLiteral("\"%1\" is out of range: %2").arg(QLatin1String(key), text(value)));
        return value.get<qint64>();
    }
    throw varn::Failure(QStringLiteral("type 'int' expected for \"%1\", but got %2: %3")
                            .arg(QLatin1String(key), QLatin1String(value.type_name()), text(value)));
}

namespace {

// A member that must be a string where it is given at all: none when missing
// or null, anything but a string throws.
std::optional<QString> checkedString(const Json &record, const char *key)
{
    const Json &value = member(record, key);
    if (value.is_null())
        return std::nullopt;
    // The message names the type alone, unlike that of memberInt(), since checkedToken() reads
    // through here too.
    if (!value.is_string())
        throw varn::Failure(QStringLiteral("type 'string' expected for \"%1\", but got %2")
                                .arg(QLatin1String(key), QLatin1String(value.type_name())));
    return text(value);
}

std::optional<QString> stringOrNone(const Json &value)
{
    return value.is_string() ? std::optional<QString>(text(value)) : std::nullopt;
}

std::optional<qint64> integerOrNone(const Json &value)
{
    return value.is_number_integer() ? std::optional<qint64>(value.get<qint64>()) : std::nullopt;
}

// Null has to be caught first, as text() would turn it into the word "null".
std::optional<QString> textOrNone(const Json &value)
{
    return value.is_null() ? std::nullopt : std::optional<QString>(text(value));
}

} // namespace

const Json &id(const Json &record)
{
    return member(record, "id");
}

QString idText(const Json &record)
{
    return text(id(record));
}

std::optional<qint64> checkedId(const Json &record)
{
    return memberInt(record, "id");
}

std::optional<qint64> integerId(const Json &record)
{
    return integerOrNone(id(record));
}

bool sameId(const Json &a, const Json &b)
{
    const Json &idA = id(a);
    // Two records without an "id" would otherwise match, since null equals null. Checking one side
    // is enough: a value that is not null never equals a null.
    return !idA.is_null() && idA == id(b);
}

bool hasNumericId(const Json &record, qint64 value)
{
    const Json &recordId = id(record);
    // The library compares numbers across its storage types, so a parsed 7, held as unsigned,
    // equals the signed value built here.
    return recordId.is_number() && recordId == Json(value);
}

QString name(const Json &strategy)
{
    return memberText(strategy, "name");
}

std::optional<QString> checkedName(const Json &strategy)
{
    return checkedString(strategy, "name");
}

std::optional<QString> checkedDescription(const Json &strategy)
{
    return checkedString(strategy, "description");
}

QString ownerUsername(const Json &strategy)
{
    return memberText(strategy, "owner_username");
}

std::optional<qint64> ownerId(const Json &strategy)
{
    return integerOrNone(member(strategy, "user_id"));
}

bool isPublic(const Json &strategy)
{
    // An empty optional does not equal 1, so a missing member, true and 1.0 all read as not
    // public.
    return integerOrNone(member(strategy, "is_public")) == 1;
}

const Json &strategyId(const Json &trade)
{
    return member(trade, "strategy_id");
}

bool isTradeOf(const Json &trade, const Json &strategy)
{
    const Json &named = strategyId(trade);
    // The null check keeps a trade without a strategy from matching a strategy without an "id".
    return !named.is_null() && id(strategy) == named;
}

std::optional<QString> screenshot(const Json &trade)
{
    return textOrNone(member(trade, "screenshot"));
}

std::optional<QString> position(const Json &trade)
{
    return textOrNone(member(trade, "position_info"));
}

std::optional<QString> timestamp(const Json &trade)
{
    return textOrNone(member(trade, "timestamp"));
}

bool sameTime(const Json &a, const Json &b)
{
    return member(a, "timestamp") == member(b, "timestamp");
}

std::optional<QString> checkedToken(const Json &answer)
{
    return checkedString(answer, "token");
}

std::optional<QString> token(const Json &answer)
{
    return stringOrNone(member(answer, "token"));
}

std::optional<qint64> checkedUserId(const Json &answer)
{
    return memberInt(answer, "user_id");
}

// A live message that is not an object, such as a bare string or an array, gives none as well,
// through member().
std::optional<QString> message(const Json &liveMessage)
{
    return stringOrNone(member(liveMessage, "message"));
}

namespace {

// Whether the brackets of the text, those inside strings left out, ever open
// more than maxNesting levels. Text that is not JSON is left to the parser.
bool nestedTooDeep(const QByteArray &utf8)
{
    // One counter serves both kinds of bracket, without checking that they pair up. Scanning bytes
    // is enough, because no byte of a multi-byte UTF-8 character can look like a quote, backslash
    // or bracket.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (inString) {
            // Skipping the byte after a backslash keeps \" from ending the string, while in \\"
            // the second backslash is skipped and the quote does end it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 256, the 256th open level passes and the 257th stops the scan.
            if (++depth > maxNesting)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closing brackets must not take the depth below zero, or as many extra levels
            // could open later unnoticed.
            --depth;
        }
    }
    return false;
}

} // namespace

Json parse(const QByteArray &utf8)
{
    if (nestedTooDeep(utf8))
        throw varn::Failure(QStringLiteral("The JSON text is nested deeper than %1 levels").arg(maxNesting));
    try {
        return Json::parse(utf8.cbegin(), utf8.cend());
    } catch (const Json::exception &e) {
        throw varn::Failure(QString::fromUtf8(e.what()));
    }
}

namespace {

// A JSON integer in decimal, unsigned ones above INT64_MAX as they are.
std::optional<std::string> integerText(const Json &value)
{
    // Unsigned is asked first because is_number_integer() is true for it too; read as signed,
    // 2^64-1 would become -1 and share its text.
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    return std::nullopt;
}

// 16 bytes of SHA-256, enough to keep records apart, and fixed in size
// however large the record.
std::string digestOf(const std::string &text)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256);
    // These are raw bytes, zeros possibly among them, hence the explicit length. The result serves
    // as a key, not as text to show.
    return std::string(digest.constData(), 16);
}

} // namespace

// The first character keeps the kinds apart: the integer 7 gives #7, 7.0 gives =7.0, and the
// string "7" gives ="7" with its quotes. The digest forms are 17 bytes long, and an integer takes
// at most 21.
std::string identityOf(const Json &trade)
{
    // Built by appending: GCC 12 warns wrongly (-Wrestrict, at -O3) about a
    // literal put in front of a string.
    const Json &value = id(trade);
    std::string identity;
    if (std::optional<std::string> number = integerText(value)) {
        identity = '#';
        identity += *number;
    } else if (!value.is_null()) {
        std::string text = value.dump();
        // The mark counts towards the limit: 47 bytes of JSON text still fit, 48 go to the digest.
        if (text.size() + 1 <= maxIdentityLength) {
            identity = '=';
            identity += text;
        } else {
            identity = '~';
            identity += digestOf(text);
        }
    } else {
        identity = '{';
        // The dump follows the order received, so the same members in another order, or one
        // changed value, make another identity. Identical records without an "id" count as one
        // trade.
        identity += digestOf(trade.dump());
    }
    return identity;
}

// Carries no mark, so 7 gives "7" where identityOf() gives "#7"; the two kinds of key must not be
// mixed in one set.
std::optional<std::string> strategyKey(const Json &value)
{
    return integerText(value);
}

TradeList newAmong(const TradeList &before, const TradeList &after)
{
    std::unordered_set<std::string> known;
    known.reserve(before.size() + after.size());
    for (const TradeRecord &trade : before)
        known.insert(identityOf(trade));
    TradeList added;
    for (const TradeRecord &trade : after) {
        // The insert both tests and remembers, so repeats within the new page drop out too, and
        // the page's order stays. With ids 1, 2 before and 3, 2, 3 after, the result is the first
        // 3 alone.
        if (known.insert(identityOf(trade)).second)
            added.push_back(trade);
    }
    return added;
}

} // namespace records

/*
 * Turns UTF-8 text into JSON values and reads members out of them, as text or as integers. Both
 * readers go through one lookup that answers null for whatever is absent, so a missing member and
 * a null one look the same to them. Parser errors, excess nesting and unfit integers all surface
 * as varn::Failure.
 */
#include "records.h"

#include "failure.h"

namespace records {

// The result refers into the record or to a shared static null, so the record must outlive it.
const Json &member(const Json &record, const char *key)
{
    static const Json null;
    if (!record.is_object())
        return null;
    const auto it = record.find(key);
    return it == record.end() ? null : *it;
}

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
        // The parser stores non-negative integers as unsigned, and get does not check the range:
        // 9223372036854775808 would come back negative.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw varn::Failure(QStringLiteral("\"%1\" is out of range: %2").arg(QLatin1String(key), text(value)));
        return value.get<qint64>();
    }
    throw varn::Failure(QStringLiteral("type 'int' expected for \"%1\", but got %2: %3")
                            .arg(QLatin1String(key), QLatin1String(value.type_name()), text(value)));
}

namespace {

// Whether the brackets of the text, those inside strings left out, ever open
// more than maxNesting levels. Text that is not JSON is left to the parser.
bool nestedTooDeep(const QByteArray &utf8)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closers must not take the depth below zero: after "]]" at -2, 258 open levels
            // would pass.
            --depth;
        }
    }
    return false;
}

} // namespace

Json parse(const QByteArray &utf8)
{
    // Has to come before the parser, so that no value deeper than the limit is ever built.
    if (nestedTooDeep(utf8))
        throw varn::Failure(QStringLiteral("The JSON text is nested deeper than %1 levels").arg(maxNesting));
    try {
        return Json::parse(utf8.cbegin(), utf8.cend());
    } catch (const Json::exception &e) {
        throw varn::Failure(QString::fromUtf8(e.what()));
    }
}

} // namespace records

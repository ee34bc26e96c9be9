/*
 * Turns the bytes of an HTTP answer into JSON records and sorts the messages of the live feed. An
 * answer passes through charset, text, JSON and list in turn; a stage that cannot go on throws, so
 * a caller gets the whole list or nothing. The live path instead returns a bad message as an item
 * with its error text. Nothing is kept between calls.
 */
#include "backend/wire_format.h"

#include "backend/charsets.h"
#include "base/failure.h"

#include <QList>

namespace wire {

namespace {

QByteArray unquote(QByteArray value)
{
    // A lone quote both starts and ends with one, so the length check is what leaves it as it is.
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return value;
    QByteArray out;
    out.reserve(value.size() - 2);
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        // The backslash goes and the character after it stays, so "a\"b" yields a"b. The bound
        // spares the closing quote: a backslash right before it is kept as text.
        if (value.at(i) == '\\' && i + 2 < value.size())
            ++i;
        out.append(value.at(i));
    }
    return out;
}

QString typeName(const Json &value)
{
    return QString::fromLatin1(value.type_name());
}

} // namespace

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type itself, so the parameters start at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        // The name matches in any case, and the first charset parameter wins even if its value is
        // empty.
        if (part.left(eq).trimmed().toLower() == "charset")
            return unquote(part.mid(eq + 1).trimmed());
    }
    return {};
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const TextDecoder decoder = TextDecoder::forName(charsetOf(contentType)).value_or(TextDecoder::latin1());
    std::optional<QString> text = decoder.decode(body);
    if (!text)
        throw varn::Failure(QStringLiteral("The answer is not valid %1 text").arg(decoder.name()));
    return *std::move(text);
}

Json parseBody(const QByteArray &body, const QByteArray &contentType)
{
    // The parser is given UTF-8 whatever charset the body arrived in.
    return records::parse(decodeBody(body, contentType).toUtf8());
}

std::vector<Json> recordList(const Json &document, const char *listName)
{
    if (!document.is_object())
        throw varn::Failure(QStringLiteral("A JSON object was expected, but the answer is %1").arg(typeName(document)));
    const Json &list = records::member(document, listName);
    if (!list.is_array())
        throw varn::ClientException(QStringLiteral("Unerwartetes Datenformat erhalten"));
    std::vector<Json> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json &element = list[i];
        // One wrong element fails the whole list; the index in the text counts from 0.
        if (!element.is_object())
            throw varn::Failure(QStringLiteral("A JSON object was expected for element %1 of \"%2\", but got %3")
                                    .arg(i)
                                    .arg(QLatin1String(listName), typeName(element)));
        out.push_back(element);
    }
    return out;
}

std::vector<Json> parseRecordList(const QByteArray &body, const QByteArray &contentType, const char *listName)
{
    return recordList(parseBody(body, contentType), listName);
}

QByteArray compactJson(const Json &value)
{
    // With the replace handler, invalid UTF-8 inside a string becomes U+FFFD; the default handler
    // would throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString withoutInputExcerpt(const QString &parserError)
{
    const qsizetype at = parserError.indexOf(QLatin1String("; last read:"));
    return at < 0 ? parserError : parserError.left(at);
}

LiveItem classifyLiveMessage(const LiveMessage &message)
{
    LiveItem item;
    const QString *text = std::get_if<QString>(&message);
    if (!text) {
        item.error = QStringLiteral("A text message was expected, but got %1 bytes of binary data")
                         .arg(std::get<QByteArray>(message).size());
        return item;
    }
    try {
        item.value = records::parse(text->toUtf8());
    } catch (const varn::Failure &failure) {
        // The kind is still Unusable from its initializer, so setting the error is enough.
        item.error = failure.text();
        return item;
    }
    if (!item.value.is_object()) {
        item.error = QStringLiteral("A JSON object was expected, but the message is %1").arg(typeName(item.value));
        // Dropped so that an unusable item holds no value, as after the earlier returns.
        item.value = nullptr;
        return item;
    }
    const std::optional<QString> kind = records::message(item.value);
    // An object with another message, or with none, counts as a trade.
    const bool announcement = kind && (*kind == QLatin1String("new_trade") || *kind == QLatin1String("delete_trade") ||
                                       *kind == QLatin1String("update_trade"));
    item.kind = announcement ? LiveKind::Announcement : LiveKind::Trade;
    return item;
}

QString liveMessageText(const LiveMessage &message)
{
    if (const QString *text = std::get_if<QString>(&message))
        return *text;
    const auto &bytes = std::get<QByteArray>(message);
    return QStringLiteral("<%1 bytes of binary data>").arg(bytes.size());
}

} // namespace wire

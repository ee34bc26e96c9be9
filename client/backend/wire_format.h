#pragma once

// What the backend sends, read without any network or GUI code, so that the
// fuzzer and the benchmarks link exactly the code the client runs.

#include "backend/records.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

// One message of the live feed: the text of a text frame, or the bytes of a binary one.
using LiveMessage = std::variant<QString, QByteArray>;

namespace wire {

// The charset parameter of a Content-Type header value, unquoted; empty when there is none.
QByteArray charsetOf(const QByteArray &contentType);

// The body read as text in the charset its Content-Type names, ISO-8859-1 when it
// names none or one that is not known. Bytes that are not valid in the named
// charset throw varn::Failure.
QString decodeBody(const QByteArray &body, const QByteArray &contentType);

// decodeBody, then the text parsed as JSON; a syntax error throws varn::Failure.
Json parseBody(const QByteArray &body, const QByteArray &contentType);

// The array held in the member listName of an answer document, each element
// copied as a record in the order received. The document must be a JSON object
// and every element a JSON object, else varn::Failure; a member that is missing
// or not an array throws varn::ClientException("Unerwartetes Datenformat erhalten").
std::vector<Json> recordList(const Json &document, const char *listName);

// parseBody followed by recordList.
std::vector<Json> parseRecordList(const QByteArray &body, const QByteArray &contentType, const char *listName);

// Compact JSON text in UTF-8, members in insertion order, non-ASCII written as itself.
QByteArray compactJson(const Json &value);

// A parser's error text without the excerpt of the input it quotes, for answers
// that may carry a secret.
QString withoutInputExcerpt(const QString &parserError);

// The three kinds of live message. Announcements ask for a reload of the first
// page, a trade is shown as it is, anything else is only logged.
enum class LiveKind
{
    Announcement,
    Trade,
    Unusable,
};

struct LiveItem
{
    LiveKind kind = LiveKind::Unusable;
    Json value;    // the parsed object, for an announcement or a trade
    QString error; // why the message is unusable
};

LiveItem classifyLiveMessage(const LiveMessage &message);

// The message as it is written into a log line: the text itself, or a short
// description of binary data.
QString liveMessageText(const LiveMessage &message);

} // namespace wire

#pragma once

// The charsets that answers may be written in, decoded by the client itself:
// Qt's own converters know only Unicode and Latin-1 when Qt is built without
// ICU (as on Windows), and Polish answers come in ISO-8859-2 or windows-1250.
// The same tables serve every platform, so an answer reads alike everywhere.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>

#include <optional>

namespace wire {

class TextDecoder
{
public:
    // The decoder for a charset by its name or one of its usual aliases, in any
    // case ("ISO-8859-2", "latin2", "windows-1250", "cp1250", "utf-8", "utf-16le",
    // "ISO-8859-1", ...); nullopt for a charset the client does not read.
    static std::optional<TextDecoder> forName(QByteArrayView name);
    static TextDecoder latin1();

    // The charset's own name, for messages.
    QString name() const;

    // The bytes as text; nullopt when they are not valid in the charset.
    std::optional<QString> decode(QByteArrayView bytes) const;

private:
    // Either one of Qt's converters or a table of the upper half of a
    // single-byte charset (bytes below 0x80 are ASCII in all of them).
    QStringConverter::Encoding encoding = QStringConverter::Latin1;
    const char16_t *upperHalf = nullptr;
    const char *tableName = nullptr;
};

} // namespace wire

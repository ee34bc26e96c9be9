#include "screenshots/save_name.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QStringList>

namespace screenshots {

namespace {

const QString fallbackStem = QStringLiteral("Zrzut ekranu");

// Characters that Windows refuses in a name, or that make a path of it.
bool isSeparatorLike(char32_t c)
{
    return c == u'\\' || c == u'/' || c == u':' || c == u'|';
}

bool isRefused(char32_t c)
{
    return c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>';
}

// Whatever cannot be seen or turns the text around: controls, format
// characters (direction marks, overrides, isolates, zero widths, the byte
// order mark), unassigned and private characters, non-characters.
bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return QChar::isNonCharacter(c);
    }
}

// The text with every character that a name must not hold dropped or made a
// dash, spaces of any kind made one plain space, and no space at either end.
QString cleaned(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c))
            continue; // half of a character: nothing a file system can name
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Separator_Line ||
            QChar::category(c) == QChar::Separator_Paragraph) {
            space = !out.isEmpty();
            continue;
        }
        if (isInvisible(c) || isRefused(c))
            continue;
        if (space) {
            out += u' ';
            space = false;
        }
        if (isSeparatorLike(c))
            out += u'-';
        else
            out += QStringView(QChar::fromUcs4(c));
    }
    return out;
}

// A time as the card shows it, made a part of a name: an ISO date and time as
// "2026-12-15 14-32-05", in the clock it was written in.
QString timePart(QStringView time)
{
    const QString text = time.trimmed().toString();
    if (text.isEmpty())
        return {};
    for (Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    }
    const QDateTime spaced = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (spaced.isValid())
        return spaced.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    return cleaned(text);
}

// No dot or space at the start (a hidden file, "..") nor at the end (Windows
// drops them, so the file would not be the one named).
QString trimmedEnds(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u'.' || text[start] == u' '))
        ++start;
    qsizetype end = text.size();
    while (end > start && (text[end - 1] == u'.' || text[end - 1] == u' '))
        --end;
    return text.mid(start, end - start);
}

// Drops the last character, never half of one.
void chop(QString &text)
{
    if (text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate())
        text.chop(2);
    else
        text.chop(1);
}

// At most `units` UTF-16 units, never half of a character.
QString leftUnits(QString text, qsizetype units)
{
    if (text.size() > units) {
        text.truncate(units);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

bool fits(const QString &name)
{
    return name.size() <= saveNameMaxLength && name.toUtf8().size() <= saveNameMaxBytes;
}

QString cleanExtension(QStringView extension)
{
    QString out;
    for (QChar c : extension) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out += c;
        else if (c >= u'A' && c <= u'Z')
            out += c.toLower();
    }
    return out.isEmpty() || out.size() > 8 ? QStringLiteral("png") : out;
}

} // namespace

bool isReservedDeviceName(QStringView name)
{
    QStringView stem = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    // Windows also takes "NUL .png" for the device.
    while (!stem.isEmpty() && stem.back() == u' ')
        stem.chop(1);
    const QString upper = stem.toString().toUpper();
    static const QStringList devices{QStringLiteral("CON"),   QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                     QStringLiteral("NUL"),   QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
                                     QStringLiteral("CLOCK$")};
    if (devices.contains(upper))
        return true;
    if (upper.size() == 4 && (upper.startsWith(u"COM") || upper.startsWith(u"LPT"))) {
        const QChar digit = upper[3];
        // The superscript digits count too.
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

QString saveName(QStringView strategyName, QStringView tradeTime, QStringView extension)
{
    const QString suffix = u'.' + cleanExtension(extension);
    // Neither part can stay longer than a whole name may be.
    QString name = trimmedEnds(leftUnits(cleaned(strategyName.left(16 * saveNameMaxLength)), saveNameMaxLength));
    QString time = trimmedEnds(leftUnits(timePart(tradeTime.left(16 * saveNameMaxLength)), saveNameMaxLength));
    const auto compose = [&] {
        QString stem = trimmedEnds(name.isEmpty() || time.isEmpty() ? name + time : name + u' ' + time);
        if (stem.isEmpty())
            stem = fallbackStem;
        if (isReservedDeviceName(stem))
            stem.prepend(u'_');
        return stem + suffix;
    };
    // The strategy's name gives way first; a time too long on its own next.
    QString composed = compose();
    while (!fits(composed) && !name.isEmpty()) {
        chop(name);
        name = trimmedEnds(name);
        composed = compose();
    }
    while (!fits(composed) && !time.isEmpty()) {
        chop(time);
        time = trimmedEnds(time);
        composed = compose();
    }
    return composed;
}

QString extensionFor(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QStringLiteral("png");
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (format == "jpeg")
        return QStringLiteral("jpg");
    if (format == "tiff")
        return QStringLiteral("tif");
    return format.isEmpty() ? QStringLiteral("png") : QString::fromLatin1(format);
}

} // namespace screenshots

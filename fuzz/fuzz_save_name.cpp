// libFuzzer target over the name a saved screenshot is offered under: whatever
// the strategy's name, the trade's time and the extension hold, the name must
// be one that Windows and Linux both take as a plain file in the chosen folder.
//
// Input layout: the first byte picks how the rest is read, the rest is split
// into the strategy's name, the trade's time and the extension.
//   even: UTF-8 (invalid bytes read as replacement characters), parts split at 0xFF
//   odd:  UTF-16 in little-endian pairs (lone surrogates included), parts split at U+FFFF

#include "screenshots/save_name.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QStringList partsOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const bool wide = data[0] & 1;
    ++data;
    --size;
    if (!wide) {
        QList<QByteArray> bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\xff');
        QStringList parts;
        for (const QByteArray &part : bytes)
            parts << QString::fromUtf8(part);
        return parts;
    }
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text.split(QChar(0xFFFF));
}

bool isAllowed(char32_t c)
{
    if (c == u' ')
        return true;
    if (QChar::isSpace(c))
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    if (QChar::isNonCharacter(c))
        return false;
    return !QStringView(u"\\/:*?\"<>|").contains(QChar(c));
}

void checkName(const QString &name)
{
    check(!name.isEmpty());
    check(name.size() <= screenshots::saveNameMaxLength);
    check(name.toUtf8().size() <= screenshots::saveNameMaxBytes);
    check(!screenshots::isReservedDeviceName(name));
    check(name.front() != u'.' && name.front() != u' ');

    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        check(isAllowed(c));
    }

    // "<stem>.<extension>": an extension of small letters and digits, and a
    // stem that ends in neither a dot nor a space.
    const qsizetype dot = name.lastIndexOf(u'.');
    check(dot > 0);
    const QStringView extension = QStringView(name).mid(dot + 1);
    check(!extension.isEmpty() && extension.size() <= 8);
    for (QChar c : extension)
        check((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
    const QChar last = name[dot - 1];
    check(last != u'.' && last != u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = partsOf(data, size);
    const QString name = parts.value(0);
    const QString time = parts.value(1);
    const QString extension = parts.value(2);
    checkName(screenshots::saveName(name, time, extension));
    checkName(screenshots::saveName(name, time, QStringLiteral("png")));
    checkName(screenshots::saveName(time, name, extension));
    return 0;
}

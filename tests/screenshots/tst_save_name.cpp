// The name a saved screenshot is offered under, made of texts that other
// users wrote: safe as one plain file on Windows and Linux alike.

#include "screenshots/save_name.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks how a screenshot's file name is built from a strategy name, a time and an extension, and
// how the extension is found from the picture's bytes. Qt Test runs the slots in order of
// declaration. A slot ending in _data fills a table first, then the slot it is named after runs
// once for each row and fetches the columns by their names. The rows hold plain values and share
// no state, so a new case is usually one more row.
class SaveNameTest : public QObject
{
    Q_OBJECT

private slots:
    void saveName_data();
    void saveName();
    void longNamesAreCut_data();
    void longNamesAreCut();
    void deviceNames_data();
    void deviceNames();
    void extensionFromThePicture_data();
    void extensionFromThePicture();
};

void SaveNameTest::saveName_data()
{
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");

    // The T between date and time becomes a space and the colons become dashes, because Windows
    // allows no colon in a file name: 14:32:05 turns into 14-32-05.
    QTest::newRow("strategy and time") << u"Scalping EURUSD"_s << u"2026-12-15T14:32:05"_s << u"png"_s
                                       << u"Scalping EURUSD 2026-12-15 14-32-05.png"_s;
    // Fraction and zone are dropped, so this row expects the same name as the one before it.
    QTest::newRow("time with milliseconds and zone") << u"Scalping EURUSD"_s << u"2026-12-15T14:32:05.123Z"_s
                                                     << u"png"_s << u"Scalping EURUSD 2026-12-15 14-32-05.png"_s;
    QTest::newRow("time with a space") << u"Alfa"_s << u"2026-12-15 14:32:05"_s << u"jpg"_s
                                       << u"Alfa 2026-12-15 14-32-05.jpg"_s;
    // A time that is not in ISO form is not refused. It is kept as text and cleaned like a name,
    // so only its colon changes.
    QTest::newRow("time of another form")
        << u"Alfa"_s << u"15.12.2026 14:32"_s << u"png"_s << u"Alfa 15.12.2026 14-32.png"_s;
    // A missing part takes its joining space with it: "Alfa.png", not "Alfa .png".
    QTest::newRow("no time") << u"Alfa"_s << QString() << u"png"_s << u"Alfa.png"_s;
    QTest::newRow("no name") << QString() << u"2026-12-15T14:32:05"_s << u"png"_s << u"2026-12-15 14-32-05.png"_s;
    // With neither part there is still a name, the fixed Polish text.
    QTest::newRow("nothing") << QString() << QString() << u"png"_s << u"Zrzut ekranu.png"_s;
    QTest::newRow("polish letters stay") << u"Zażółć gęślą"_s << QString() << u"png"_s << u"Zażółć gęślą.png"_s;
    // This character is a surrogate pair in UTF-16. It has to stay, while half a pair is dropped
    // in the lone surrogate row below.
    QTest::newRow("emoji stay") << u"Rakieta \U0001F680"_s << QString() << u"png"_s << u"Rakieta \U0001F680.png"_s;
    // What turns the name around, or hides in it.
    QTest::newRow("right-to-left override") << u"x\u202Egnp.hta"_s << QString() << u"png"_s << u"xgnp.hta.png"_s;
    // Invisible marks vanish without leaving a space, unlike the line ends and tabs below.
    QTest::newRow("isolates and marks") << u"a\u2066b\u2069\u200E\u200Fc\u061C"_s << QString() << u"png"_s
                                        << u"abc.png"_s;
    QTest::newRow("zero widths and byte order mark") << u"a\u200Bb\uFEFFc"_s << QString() << u"png"_s << u"abc.png"_s;
    QTest::newRow("controls") << u"a\u0001b\u007Fc\u009Bd"_s << QString() << u"png"_s << u"abcd.png"_s;
    // The two characters of \r\n give one space, not two. U+2028 and U+2029 are Unicode's line and
    // paragraph separators and count as line ends too.
    QTest::newRow("line ends and tabs become a space")
        << u"a\nb\r\nc\td\u2028e\u2029f"_s << QString() << u"png"_s << u"a b c d e f.png"_s;
    // The no-break space U+00A0 counts as a space, so the whole run between a and b shrinks to
    // one, and the ends are trimmed.
    QTest::newRow("runs of spaces") << u"  a \u00A0  b  "_s << QString() << u"png"_s << u"a b.png"_s;
    // Joined from a QChar because a string literal may not name a surrogate on its own.
    QTest::newRow("a lone surrogate") << QString(u"a"_s + QChar(0xD800) + u"b"_s) << QString() << u"png"_s
                                      << u"ab.png"_s;
    QTest::newRow("non-characters and private use")
        << u"a\uFFFE\uFFFF\uE000b"_s << QString() << u"png"_s << u"ab.png"_s;
    // What a file system reads as more than a name.
    QTest::newRow("separators") << u"..\\..\\evil"_s << QString() << u"png"_s << u"-..-evil.png"_s;
    // A separator becomes a dash instead of vanishing, which keeps the words on its two sides
    // apart.
    QTest::newRow("slashes") << u"a/b"_s << QString() << u"png"_s << u"a-b.png"_s;
    // On NTFS a colon would open an alternate data stream of x.png, so it becomes a dash as well.
    QTest::newRow("a stream") << u"x.png:stream"_s << QString() << u"png"_s << u"x.png-stream.png"_s;
    // Two treatments in one row: * ? " < > are dropped, while | becomes a dash like the
    // separators.
    QTest::newRow("the refused characters") << u"a*b?c\"d<e>f|g"_s << QString() << u"png"_s << u"abcdef-g.png"_s;
    // A leading dot would hide the file on Linux.
    QTest::newRow("a leading dot") << u".hidden"_s << QString() << u"png"_s << u"hidden.png"_s;
    // Trimming the dots leaves nothing, so this ends in the same fallback as the row without any
    // text.
    QTest::newRow("dots alone") << u".."_s << QString() << u"png"_s << u"Zrzut ekranu.png"_s;
    // Windows drops dots and spaces at the end of a name. They are trimmed in any mix, here dot,
    // space, dot.
    QTest::newRow("a trailing dot and space") << u"Alfa. ."_s << QString() << u"png"_s << u"Alfa.png"_s;
    // The time is trimmed as well; otherwise the name would read "Alfa rano..png".
    QTest::newRow("a time ending in a dot") << u"Alfa"_s << u"rano."_s << u"png"_s << u"Alfa rano.png"_s;
    // The extension is ours, but kept to letters and digits.
    QTest::newRow("extension in capitals") << u"Alfa"_s << QString() << u"JPG"_s << u"Alfa.jpg"_s;
    // Dots and slash are dropped from the extension, so it cannot lead to another folder.
    QTest::newRow("extension with a path") << u"Alfa"_s << QString() << u"../x"_s << u"Alfa.x"_s;
    QTest::newRow("no extension") << u"Alfa"_s << QString() << QString() << u"Alfa.png"_s;
    // Markup is text like any other.
    QTest::newRow("markup") << u"<b>KUPNO</b>"_s << QString() << u"png"_s << u"bKUPNO-b.png"_s;
}

void SaveNameTest::saveName()
{
    QFETCH(QString, strategy);
    QFETCH(QString, time);
    QFETCH(QString, extension);
    QFETCH(QString, name);
    QCOMPARE(screenshots::saveName(strategy, time, extension), name);
}

// The rows give only the start and end of the expected name. How much of the middle survives
// depends on the limits, which longNamesAreCut checks against the constants.
void SaveNameTest::longNamesAreCut_data()
{
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("startsWith");
    QTest::addColumn<QString>("endsWith");

    // Cleaned and joined, the tail " 2026-12-15 14-32-05.png" takes 24 characters and 24 bytes.
    // Out of 255 bytes that leaves 231 for the strategy, which is 77 Japanese characters of three
    // bytes each.
    const QString time = u"2026-12-15T14:32:05"_s;
    // The strategy's name gives way; the time stays whole.
    QTest::newRow("latin") << QString(300, u'a') << time << u"aaaa"_s << u"a 2026-12-15 14-32-05.png"_s;
    QTest::newRow("a million characters")
        << QString(1000000, u'x') << time << u"xxxx"_s << u"x 2026-12-15 14-32-05.png"_s;
    // Three bytes each in UTF-8: Linux's 255 bytes end it before 120 characters.
    QTest::newRow("japanese") << QString(200, QChar(0x65E5)) << time << u"日日"_s << u"日 2026-12-15 14-32-05.png"_s;
    // Four bytes each, never cut in half.
    QTest::newRow("emoji") << QString(u"\U0001F680"_s).repeated(100) << time << u"\U0001F680"_s
                           << u"\U0001F680 2026-12-15 14-32-05.png"_s;
    // Out of 120 characters 96 are left for the strategy, exactly 32 times "ab ", so the cut falls
    // right after a space. That space must go before the time is joined, or two would stand in a
    // row.
    QTest::newRow("a cut at a space") << QString(u"ab "_s).repeated(100) << time << u"ab ab"_s
                                      << u"b 2026-12-15 14-32-05.png"_s;
    // Here the time alone exceeds the limit: the strategy disappears entirely and the time itself
    // is cut, but the extension stays.
    QTest::newRow("a time too long on its own") << u"Alfa"_s << QString(500, u't') << u"tttt"_s << u"ttt.png"_s;
}

// Checks both limits, the kept ends and whole surrogate pairs, then that not too much was cut. The
// final check allows a name to fall slightly short, since a trimmed space or a character that did
// not fit whole leaves a small gap.
void SaveNameTest::longNamesAreCut()
{
    QFETCH(QString, strategy);
    QFETCH(QString, time);
    QFETCH(QString, startsWith);
    QFETCH(QString, endsWith);
    const QString name = screenshots::saveName(strategy, time, u"png"_s);
    QVERIFY2(name.size() <= screenshots::saveNameMaxLength, qPrintable(name));
    QVERIFY2(name.toUtf8().size() <= screenshots::saveNameMaxBytes, qPrintable(name));
    QVERIFY2(name.startsWith(startsWith), qPrintable(name));
    QVERIFY2(name.endsWith(endsWith), qPrintable(name));
    QVERIFY(!name.contains(u"  "_s));
    // The neighbours i + 1 and i - 1 stay in range because a failed check above ends the test: by
    // now the name is known to end in ".png" and to begin with a letter or a whole pair.
    for (qsizetype i = 0; i < name.size(); ++i)
        QVERIFY(!name[i].isSurrogate() || (name[i].isHighSurrogate() && name[i + 1].isLowSurrogate()) ||
                (name[i].isLowSurrogate() && name[i - 1].isHighSurrogate()));
    // As long as it may be: one more character would not have fitted.
    QVERIFY(name.size() >= screenshots::saveNameMaxLength - 2 ||
            name.toUtf8().size() >= screenshots::saveNameMaxBytes - 4);
}

void SaveNameTest::deviceNames_data()
{
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<QString>("name");
    // Windows takes these names for devices even with an extension, so "CON.png" would not be a
    // file. The underscore in front makes it an ordinary name.
    for (const char *device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9", "COM0", "CONIN$", "CONOUT$"})
        QTest::newRow(device) << QString::fromLatin1(device) << u"_"_s + QString::fromLatin1(device) + u".png"_s;
    // Case does not matter for the match, and the name keeps the case it came in.
    QTest::newRow("in small letters") << u"nul"_s << u"_nul.png"_s;
    // The part before the first dot decides, so a further extension does not help.
    QTest::newRow("with an extension of its own") << u"con.txt"_s << u"_con.txt.png"_s;
    // Spaces before that dot are ignored in the match but kept in the result.
    QTest::newRow("with a space before the dot") << u"aux .txt"_s << u"_aux .txt.png"_s;
    // Windows counts the superscript digits as digits in COM and LPT names.
    QTest::newRow("superscript digit") << u"COM\u00B9"_s << u"_COM\u00B9.png"_s;
    // Only the whole stem is a device.
    QTest::newRow("longer") << u"CONSOLE"_s << u"CONSOLE.png"_s;
    // Only a single digit makes a port name.
    QTest::newRow("COM10") << u"COM10"_s << u"COM10.png"_s;
    QTest::newRow("followed by a time") << u"NUL"_s << u"_NUL.png"_s;
}

void SaveNameTest::deviceNames()
{
    QFETCH(QString, strategy);
    QFETCH(QString, name);
    QCOMPARE(screenshots::saveName(strategy, QString(), u"png"_s), name);
    // The finished name, extension included, goes back through the check, so the two functions
    // must agree on what is reserved.
    QVERIFY(!screenshots::isReservedDeviceName(name));
}

void SaveNameTest::extensionFromThePicture_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("PNG") << QByteArray("PNG") << u"png"_s;
    QTest::newRow("JPEG") << QByteArray("JPEG") << u"jpg"_s;
    QTest::newRow("BMP") << QByteArray("BMP") << u"bmp"_s;
    QTest::newRow("nothing known") << QByteArray() << u"png"_s;
}

// Encodes a small picture in the row's format and asks for the extension from the bytes alone. An
// empty format keeps the text that is no picture, for which png is expected.
void SaveNameTest::extensionFromThePicture()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, extension);
    QByteArray bytes("not a picture");
    if (!format.isEmpty()) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The buffer writes into this same array, so the placeholder text is emptied first.
        bytes.clear();
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(image.save(&buffer, format.constData()));
    }
    QCOMPARE(screenshots::extensionFor(bytes), extension);
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SaveNameTest)

#include "tst_save_name.moc"

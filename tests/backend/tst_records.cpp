// The readers of the backend's records: each key read one way or, where the
// client reads it in two ways, each way under its own name.

#include "backend/records.h"
#include "base/failure.h"

#include <QTest>

#include <functional>

namespace {

using Reader = std::function<QString(const Json &)>;

// The reader's return type picks the overload, so the table checks the type as well as the value.
// Text is put in quotes, which keeps a present "none" apart from a missing value.
QString shown(const std::optional<QString> &value)
{
    return value ? u'"' + *value + u'"' : QStringLiteral("none");
}

// Written without quotes, so the number 7 and the text "7" stay different in the table.
QString shown(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("none");
}

QString shown(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString shown(const QString &value)
{
    return u'"' + value + u'"';
}

// dump() keeps the JSON type visible: 7 stays 7, 7.0 stays 7.0, and a missing value is shown as
// null.
QString shown(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// Every reader by name, its result written as the table below expects it.
Reader reader(const QString &name)
{
    // The readers return different types; wrapping each one in a lambda that ends in shown() gives
    // them a common signature, so that one test function can run them all.
    const QHash<QString, Reader> readers{
        {u"id"_qs, [](const Json &r) { return shown(records::id(r)); }},
        {u"idText"_qs, [](const Json &r) { return shown(records::idText(r)); }},
        {u"checkedId"_qs, [](const Json &r) { return shown(records::checkedId(r)); }},
        {u"integerId"_qs, [](const Json &r) { return shown(records::integerId(r)); }},
        {u"name"_qs, [](const Json &r) { return shown(records::name(r)); }},
        {u"checkedName"_qs, [](const Json &r) { return shown(records::checkedName(r)); }},
        {u"checkedDescription"_qs, [](const Json &r) { return shown(records::checkedDescription(r)); }},
        {u"ownerUsername"_qs, [](const Json &r) { return shown(records::ownerUsername(r)); }},
        {u"ownerId"_qs, [](const Json &r) { return shown(records::ownerId(r)); }},
        {u"isPublic"_qs, [](const Json &r) { return shown(records::isPublic(r)); }},
        {u"strategyId"_qs, [](const Json &r) { return shown(records::strategyId(r)); }},
        {u"screenshot"_qs, [](const Json &r) { return shown(records::screenshot(r)); }},
        {u"position"_qs, [](const Json &r) { return shown(records::position(r)); }},
        {u"timestamp"_qs, [](const Json &r) { return shown(records::timestamp(r)); }},
        {u"checkedToken"_qs, [](const Json &r) { return shown(records::checkedToken(r)); }},
        {u"token"_qs, [](const Json &r) { return shown(records::token(r)); }},
        {u"checkedUserId"_qs, [](const Json &r) { return shown(records::checkedUserId(r)); }},
        {u"message"_qs, [](const Json &r) { return shown(records::message(r)); }},
    };
    // A name that is not in the table gives an empty function, which readers() checks for before
    // calling it.
    return readers.value(name);
}

using Check = std::function<bool(const Json &, const Json &)>;

Check check(const QString &name)
{
    const QHash<QString, Check> checks{
        {u"sameId"_qs, [](const Json &a, const Json &b) { return records::sameId(a, b); }},
        {u"isTradeOf"_qs, [](const Json &a, const Json &b) { return records::isTradeOf(a, b); }},
        // The second record holds the number to compare with.
        {u"hasNumericId"_qs, [](const Json &a, const Json &b) { return records::hasNumericId(a, b.get<qint64>()); }},
    };
    // Empty for an unknown name, as with reader().
    return checks.value(name);
}

} // namespace

// Each test slot runs once for every row of the slot with the same name and _data. The tests share
// no state, so rows can be added or reordered freely.
class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void checks_data();
    void checks();
    void identities_data();
    void identities();
    void strategyKeys_data();
    void strategyKeys();
};

void RecordsTest::readers_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("result"); // "throws" for a varn::Failure

    // Plain C strings keep a row on one line; the loop at the end turns them into the types of the
    // columns.
    struct Row
    {
        const char *reader;
        const char *record;
        const char *result;
    };
    // The pairs show how the ways of reading differ. The checked readers give none for a missing
    // or null value and throw for a wrong type: a token of 5 throws in checkedToken but is none in
    // token. name turns 5 into the text "5" and a missing name into the text "null". checkedId
    // also throws for 18446744073709551615, which is 2^64-1 and does not fit a qint64. isPublic
    // accepts the integer 1 alone, neither true nor 1.0.
    const Row rows[] = {
        {"id", R"({"id":7})", "7"},
        {"id", R"({"id":7.0})", "7.0"},
        {"id", R"({})", "null"},
        {"id", R"([7])", "null"},
        {"idText", R"({"id":7})", R"("7")"},
        {"idText", R"({"id":"a7"})", R"("a7")"},
        {"idText", R"({})", R"("null")"},
        {"checkedId", R"({"id":7})", "7"},
        {"checkedId", R"({"id":-3})", "-3"},
        {"checkedId", R"({})", "none"},
        {"checkedId", R"({"id":null})", "none"},
        {"checkedId", R"({"id":7.0})", "throws"},
        {"checkedId", R"({"id":"7"})", "throws"},
        {"checkedId", R"({"id":18446744073709551615})", "throws"},
        {"integerId", R"({"id":7})", "7"},
        {"integerId", R"({})", "none"},
        {"integerId", R"({"id":7.0})", "none"},
        {"integerId", R"({"id":"7"})", "none"},
        {"integerId", R"({"id":true})", "none"},
        {"name", R"({"name":"Trend"})", R"("Trend")"},
        {"name", R"({"name":5})", R"("5")"},
        {"name", R"({})", R"("null")"},
        {"checkedName", R"({"name":"Trend"})", R"("Trend")"},
        {"checkedName", R"({"name":null})", "none"},
        {"checkedName", R"({"name":5})", "throws"},
        {"checkedDescription", R"({"description":"Dax"})", R"("Dax")"},
        {"checkedDescription", R"({"description":null})", "none"},
        {"checkedDescription", R"({})", "none"},
        {"checkedDescription", R"({"description":[]})", "throws"},
        {"ownerUsername", R"({"owner_username":"anna"})", R"("anna")"},
        {"ownerUsername", R"({})", R"("null")"},
        {"ownerId", R"({"user_id":3})", "3"},
        {"ownerId", R"({"user_id":3.0})", "none"},
        {"ownerId", R"({"user_id":"3"})", "none"},
        {"isPublic", R"({"is_public":1})", "true"},
        {"isPublic", R"({"is_public":0})", "false"},
        {"isPublic", R"({"is_public":true})", "false"},
        {"isPublic", R"({"is_public":1.0})", "false"},
        {"isPublic", R"({"is_public":"1"})", "false"},
        {"isPublic", R"({})", "false"},
        {"strategyId", R"({"strategy_id":4})", "4"},
        {"strategyId", R"({})", "null"},
        {"screenshot", R"({"screenshot":"a.png"})", R"("a.png")"},
        {"screenshot", R"({"screenshot":null})", "none"},
        {"screenshot", R"({})", "none"},
        {"screenshot", R"({"screenshot":12})", R"("12")"},
        {"position", R"({"position_info":"KUPNO"})", R"("KUPNO")"},
        {"position", R"({"position_info":null})", "none"},
        {"position", R"({"position_info":{"a":1}})", R"("{"a":1}")"},
        {"timestamp", R"({"timestamp":"2026-12-15 14:32"})", R"("2026-12-15 14:32")"},
        {"timestamp", R"({})", "none"},
        {"checkedToken", R"({"token":"t-1"})", R"("t-1")"},
        {"checkedToken", R"({"token":null})", "none"},
        {"checkedToken", R"({"token":5})", "throws"},
        {"token", R"({"token":"t-1"})", R"("t-1")"},
        {"token", R"({"token":null})", "none"},
        {"token", R"({"token":5})", "none"},
        {"checkedUserId", R"({"user_id":42})", "42"},
        {"checkedUserId", R"({})", "none"},
        {"checkedUserId", R"({"user_id":"42"})", "throws"},
        {"message", R"({"message":"new_trade"})", R"("new_trade")"},
        {"message", R"({"message":1})", "none"},
        {"message", R"({})", "none"},
    };
    // The reader and its record become the row's name, so a failure shows its input without a look
    // at the table.
    for (const Row &row : rows)
        QTest::addRow("%s %s", row.reader, row.record)
            << QString::fromLatin1(row.reader) << QByteArray(row.record) << QString::fromUtf8(row.result);
}

void RecordsTest::readers()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, record);
    QFETCH(QString, result);

    // The fetched variable hides the function of the same name, hence the leading colons.
    const Reader read = ::reader(reader);
    // A misspelt name in the table fails here with a clear message, not as an exception from
    // calling an empty function.
    QVERIFY(read);
    // Parsed outside the try block, so that a broken record in the table cannot pass for the
    // expected "throws".
    const Json value = records::parse(record);
    QString got;
    try {
        // Only varn::Failure counts as "throws"; an exception of another type is not caught here
        // and fails the test.
        got = read(value);
    } catch (const varn::Failure &) {
        got = QStringLiteral("throws");
    }
    QCOMPARE(got, result);
}

void RecordsTest::checks_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("result");

    struct Row
    {
        const char *check;
        const char *first;
        const char *second;
        bool result;
    };
    // sameId compares numbers by value, so 7 equals 7.0, but never a number with a text. Two
    // missing or two null ids are not the same, or all records without an id would match each
    // other. isTradeOf sets the first record's strategy_id against the second one's id.
    const Row rows[] = {
        {"sameId", R"({"id":7})", R"({"id":7})", true},
        {"sameId", R"({"id":7})", R"({"id":7.0})", true},
        {"sameId", R"({"id":7})", R"({"id":"7"})", false},
        {"sameId", R"({"id":7})", R"({"id":8})", false},
        {"sameId", R"({"id":"a"})", R"({"id":"a"})", true},
        {"sameId", R"({"id":null})", R"({"id":null})", false},
        {"sameId", R"({})", R"({})", false},
        {"sameId", R"({})", R"({"id":7})", false},
        {"isTradeOf", R"({"strategy_id":4})", R"({"id":4})", true},
        {"isTradeOf", R"({"strategy_id":4})", R"({"id":5})", false},
        {"isTradeOf", R"({"strategy_id":"4"})", R"({"id":4})", false},
        {"isTradeOf", R"({})", R"({})", false},
        {"hasNumericId", R"({"id":7})", "7", true},
        {"hasNumericId", R"({"id":7.0})", "7", true},
        {"hasNumericId", R"({"id":"7"})", "7", false},
        {"hasNumericId", R"({"id":8})", "7", false},
        {"hasNumericId", R"({})", "7", false},
    };
    for (const Row &row : rows)
        QTest::addRow("%s %s %s", row.check, row.first, row.second)
            << QString::fromLatin1(row.check) << QByteArray(row.first) << QByteArray(row.second) << row.result;
}

void RecordsTest::checks()
{
    QFETCH(QString, check);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, result);

    // As in readers(), the colons reach the function behind the fetched variable.
    const Check compare = ::check(check);
    QVERIFY(compare);
    // For hasNumericId the second text is a bare number such as 7, which is valid JSON by itself,
    // so both sides go through the same parser.
    QCOMPARE(compare(records::parse(first), records::parse(second)), result);
}

void RecordsTest::identities_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("same");
    // With an id the other members do not count: the two records differ in position_info and still
    // have one identity.
    QTest::newRow("one id, other members")
        << QByteArray(R"({"id":7,"position_info":"a"})") << QByteArray(R"({"id":7,"position_info":"b"})") << true;
    // As 64-bit integers both have the same bit pattern, so an identity taken from a signed
    // conversion would confuse them.
    QTest::newRow("2^64-1 and -1") << QByteArray(R"({"id":18446744073709551615})") << QByteArray(R"({"id":-1})")
                                   << false;
    // Stricter than sameId, which treats these two as equal: an identity also keeps the number's
    // type.
    QTest::newRow("7 and 7.0") << QByteArray(R"({"id":7})") << QByteArray(R"({"id":7.0})") << false;
    QTest::newRow("7 and \"7\"") << QByteArray(R"({"id":7})") << QByteArray(R"({"id":"7"})") << false;
    QTest::newRow("no id: by content") << QByteArray(R"({"p":"a"})") << QByteArray(R"({"p":"a"})") << true;
    QTest::newRow("no id, other content") << QByteArray(R"({"p":"a"})") << QByteArray(R"({"p":"b"})") << false;
    // A null id must not serve as an identity, or these two different records would become one.
    // Their content decides, as it does without an id.
    QTest::newRow("null id is none") << QByteArray(R"({"id":null,"p":"a"})") << QByteArray(R"({"id":null,"p":"b"})")
                                     << false;
    // The text before the x's is 7 bytes long, so they fill positions 7 to 100006 and position
    // 50000 lies well inside them.
    const QByteArray longId = R"({"id":")" + QByteArray(100000, 'x') + R"("})";
    // The ids differ in one byte in the middle, so an identity that kept only the beginning or the
    // end of a long id would fail here. replace() changes its object, hence the copy.
    QTest::newRow("long ids, one apart") << longId << QByteArray(longId).replace(50000, 1, "y") << false;
    QTest::newRow("long ids, equal") << longId << longId << true;
}

void RecordsTest::identities()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, same);
    const std::string a = records::identityOf(records::parse(first));
    const std::string b = records::identityOf(records::parse(second));
    QCOMPARE(a == b, same);
    // Remembered in bounded bytes, however large the record.
    QVERIFY(a.size() <= records::maxIdentityLength);
    QVERIFY(b.size() <= records::maxIdentityLength);
    // Without an id the content decides, here a million characters of it; the bound has to hold on
    // this path as well.
    const Json large = {{"position_info", std::string(1000000, 'P')}};
    QVERIFY(records::identityOf(large).size() <= records::maxIdentityLength);
}

void RecordsTest::strategyKeys_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("key"); // empty: none
    // The column holds a bare id, not a record, and the key is its decimal text. Only integers get
    // one: 12.0 and the text "21" have none.
    QTest::newRow("an integer") << QByteArray("12") << u"12"_qs;
    QTest::newRow("negative") << QByteArray("-1") << u"-1"_qs;
    // Too large for a signed 64-bit integer, yet all its digits must be kept.
    QTest::newRow("2^64-1") << QByteArray("18446744073709551615") << u"18446744073709551615"_qs;
    QTest::newRow("12.0") << QByteArray("12.0") << QString();
    QTest::newRow("\"21\"") << QByteArray(R"("21")") << QString();
    QTest::newRow("null") << QByteArray("null") << QString();
}

void RecordsTest::strategyKeys()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, key);
    const std::optional<std::string> found = records::strategyKey(records::parse(id));
    // No key is compared as an empty string, which matches the empty column of the rows that
    // expect none.
    QCOMPARE(found ? QString::fromStdString(*found) : QString(), key);
}

// The readers work on parsed JSON alone, so a core application without a display is enough.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"

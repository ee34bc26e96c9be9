// The desktop notifier against a notification service that is replaced while
// the client runs: a fake org.freedesktop.Notifications on the test's private
// session bus, torn down and registered anew by another "program".

#include "desktop/desktop_notifier.h"

#include "support/fake_notifications.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

class DesktopNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    void aNewServiceIsAskedAgain_data();
    void aNewServiceIsAskedAgain();
};

void DesktopNotifierTest::aNewServiceIsAskedAgain_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("body"); // as the second service receives it

    const QStringList plain{u"actions"_s, u"body"_s};
    const QStringList markup = plain + QStringList{u"body-markup"_s};
    QTest::newRow("one that reads markup follows one that does not")
        << plain << markup << u"&lt;b&gt;KUPNO&lt;/b&gt; &amp; co"_s;
    QTest::newRow("one that does not follows one that reads markup") << markup << plain << u"<b>KUPNO</b> & co"_s;
    QTest::newRow("alike") << plain << plain << u"<b>KUPNO</b> & co"_s;
}

void DesktopNotifierTest::aNewServiceIsAskedAgain()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, body);

    // The service is there before the notifier, as a desktop's is.
    std::optional<FakeNotifications> first;
    first.emplace();
    QVERIFY(first->isRegistered());
    first->capabilities = before;
    DesktopNotifier notifier;
    QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
    notifier.show(u"Nowa transakcja"_s, u"first"_s, false);
    QTRY_COMPARE(first->calls.size(), qsizetype(1));
    const uint firstId = first->calls.first().id;
    // A summary that takes the place of the last one, while the service stays.
    notifier.show(u"Nowe transakcje: 2"_s, u"second"_s, true);
    QTRY_COMPARE(first->calls.size(), qsizetype(2));
    QCOMPARE(first->calls.last().replaces, firstId);
    QCOMPARE(first->capabilityQueries, 1);

    // Another program takes the name over; its ids start where the last one's did.
    first.reset();
    FakeNotifications second;
    QVERIFY(second.isRegistered());
    second.capabilities = after;
    QTRY_COMPARE(second.capabilityQueries, 1);

    // A summary now starts a notification of its own: the id it would replace
    // is one of the new service's, which may belong to another application.
    notifier.show(u"Nowe transakcje: 3"_s, u"<b>KUPNO</b> & co"_s, true);
    QTRY_COMPARE(second.calls.size(), qsizetype(1));
    QCOMPARE(second.calls.first().replaces, 0u);
    QCOMPARE(second.calls.first().body, body);
    QCOMPARE(second.capabilityQueries, 1);

    // A click on it is ours, as before.
    const uint secondId = second.calls.first().id;
    second.click(secondId);
    QTRY_COMPARE(clicked.size(), 1);
}

QTEST_MAIN(DesktopNotifierTest)

#include "tst_desktop_notifier.moc"

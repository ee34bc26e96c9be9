// Trade alerts on Windows: messages of the notification area's icon, which
// carries the application's icon from the first alert on. Run on Windows'
// own platform plugin (under Wine, through Wine's notification area).
#include "desktop/desktop_notifier.h"
#include "desktop/tray_icon.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

using namespace Qt::StringLiterals;

class TrayAlertTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstAlertShowsTheIcon();
    void summaryKeepsTheIconShown();
    void clickOnAMessageIsTheNotifiersClick();
    void theIconGoesOnceTheUserIsBack_data();
    void theIconGoesOnceTheUserIsBack();
    void theIconStaysWhileTheBackgroundNeedsIt();
};

void TrayAlertTest::initTestCase()
{
    QVERIFY(qobject_cast<QApplication *>(QCoreApplication::instance()));
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("This desktop has no notification area.");
}

void TrayAlertTest::firstAlertShowsTheIcon()
{
    QSystemTrayIcon *tray = varn::trayIcon();
    QVERIFY(tray);
    QVERIFY(!tray->isVisible()); // made hidden, until there is something to say
    DesktopNotifier notifier;
    notifier.show(u"Nowy trade: Alfa"_s, u"KUPNO EURUSD"_s, false);
    QVERIFY(tray->isVisible());
    // An entry without an icon shows nothing at all.
    QVERIFY(!tray->icon().isNull());
    QCOMPARE(tray->toolTip(), u"Aplikacja VARN"_s);
    QCOMPARE(varn::trayIcon(), tray); // one entry for the alerts and the background icon
}

void TrayAlertTest::summaryKeepsTheIconShown()
{
    DesktopNotifier notifier;
    notifier.show(u"Nowy trade: Alfa"_s, u"KUPNO EURUSD"_s, false);
    // The summary withdraws the alert before it by taking the icon away and back.
    notifier.show(u"2 nowe trady"_s, u"Alfa, Beta"_s, true);
    QVERIFY(varn::trayIcon()->isVisible());
    notifier.show(u"Nowy trade: Beta"_s, u"SPRZEDAŻ"_s, false);
    QVERIFY(varn::trayIcon()->isVisible());
}

void TrayAlertTest::clickOnAMessageIsTheNotifiersClick()
{
    DesktopNotifier notifier;
    QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
    notifier.show(u"Nowy trade: Alfa"_s, u"KUPNO EURUSD"_s, false);
    emit varn::trayIcon()->messageClicked();
    QCOMPARE(clicked.count(), 1);
}

void TrayAlertTest::theIconGoesOnceTheUserIsBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("back in the window") << u"active"_s;
    QTest::newRow("a click on the message") << u"message"_s;
    QTest::newRow("a click on the icon") << u"icon"_s;
    QTest::newRow("a double click on the icon") << u"double"_s;
}

void TrayAlertTest::theIconGoesOnceTheUserIsBack()
{
    QFETCH(QString, how);
    DesktopNotifier notifier;
    QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
    notifier.show(u"Nowy trade: Alfa"_s, u"KUPNO EURUSD"_s, false);
    QSystemTrayIcon *tray = varn::trayIcon();
    QVERIFY(tray->isVisible());
    if (how == u"active"_s)
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    else if (how == u"message"_s)
        emit tray->messageClicked();
    else
        emit tray->activated(how == u"icon"_s ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick);
    // A click opens what the alert told of, and shows the window with it.
    QCOMPARE(clicked.count(), how == u"active"_s ? 0 : 1);
    QVERIFY(!tray->isVisible());
    // A click on an icon that no alert holds is not the alert's any more.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(clicked.count(), how == u"active"_s ? 0 : 1);
}

void TrayAlertTest::theIconStaysWhileTheBackgroundNeedsIt()
{
    int background = 0;
    varn::holdTrayIcon(&background, true);
    {
        DesktopNotifier notifier;
        notifier.show(u"Nowy trade: Alfa"_s, u"KUPNO EURUSD"_s, false);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(varn::trayIcon()->isVisible());
    }
    QVERIFY(varn::trayIcon()->isVisible());
    varn::holdTrayIcon(&background, false);
    QVERIFY(!varn::trayIcon()->isVisible());
}

QTEST_MAIN(TrayAlertTest)
#include "tst_tray_alert.moc"

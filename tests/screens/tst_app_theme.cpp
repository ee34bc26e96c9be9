// The window's look: the stored choice is drawn from the first frame on, the
// drawer's choice takes effect at once and is kept, and the system look
// follows a stand-in desktop portal on the test's private session bus.

#include "stores/preferences_store.h"
#include "support/stream_screen_fixture.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's values of color-scheme.
constexpr uint prefersDark = 1;
constexpr uint prefersLight = 2;

double luminance(const QColor &colour)
{
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
}

bool isDark(const QColor &colour)
{
    return luminance(colour) < 0.25;
}

} // namespace

// The desktop portal's Settings interface, as much of it as the client reads.
// It lives on a thread of its own: the client's first read blocks the main
// thread, and a stand-in there could not answer it.
class PortalSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::atomic<uint> scheme{prefersLight};

public slots:
    // The portal wraps the value in a variant more than SettingChanged does.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme") {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
    }

    void announce(const QString &group, const QString &key, uint value)
    {
        emit SettingChanged(group, key, QDBusVariant(value));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

class PortalStandIn
{
public:
    explicit PortalStandIn(uint scheme)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-stand-in")))
    {
        m_settings.scheme = scheme;
        m_settings.moveToThread(&m_thread);
        m_thread.start();
        // Registered from its own thread, where the bus hangs its adaptor on it.
        bool exported = false;
        QMetaObject::invokeMethod(
            &m_settings,
            [&] {
                exported = m_bus.registerObject(portalPath, &m_settings,
                                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            },
            Qt::BlockingQueuedConnection);
        m_registered = m_bus.isConnected() && exported && m_bus.registerService(portalService);
    }
    ~PortalStandIn()
    {
        m_bus.unregisterService(portalService);
        QMetaObject::invokeMethod(
            &m_settings,
            [this] {
                m_bus.unregisterObject(portalPath);
                // Destroyed where it is destroyed: its signals are relayed only from its own thread.
                m_settings.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-stand-in"));
        m_thread.quit();
        m_thread.wait();
    }
    bool isRegistered() const { return m_registered; }

    // The user switches the desktop between light and dark.
    void change(uint scheme, const QString &key = QStringLiteral("color-scheme"))
    {
        m_settings.scheme = scheme;
        QMetaObject::invokeMethod(
            &m_settings,
            [this, key, scheme] { m_settings.announce(QStringLiteral("org.freedesktop.appearance"), key, scheme); },
            Qt::BlockingQueuedConnection);
    }

private:
    QDBusConnection m_bus;
    QThread m_thread;
    PortalSettings m_settings;
    bool m_registered = false;
};

class AppThemeTest : public StreamScreenFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstFrameHasTheStoredLook_data();
    void firstFrameHasTheStoredLook();
    void systemLookFollowsThePortalWhileRunning();
    void drawerChoiceTakesEffectAndIsKept();

private:
    static void storeTheme(const QString &theme);
    static QColor drawnBackground(QQuickWindow *window);

    QTemporaryDir m_settingsDir;
};

void AppThemeTest::initTestCase()
{
    // The stored look is this suite's own: another suite that starts a window
    // meanwhile reads its own preferences, never a dark look meant for here.
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    PreferencesStore::resetForTesting();
}

void AppThemeTest::storeTheme(const QString &theme)
{
    PreferencesStore *preferences = awaitTask(PreferencesStore::obtain());
    if (theme.isEmpty())
        awaitTask(preferences->remove(PreferencesStore::theme));
    else
        awaitTask(preferences->setString(PreferencesStore::theme, theme));
    // Read afresh from the file, as at the next start.
    PreferencesStore::resetForTesting();
}

// The window's pixels where nothing but its background is drawn.
QColor AppThemeTest::drawnBackground(QQuickWindow *window)
{
    const QImage shot = window->grabWindow();
    return shot.pixelColor(shot.width() - 4, shot.height() - 4);
}

void AppThemeTest::firstFrameHasTheStoredLook_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("portal"); // 0: no portal answers
    QTest::addColumn<bool>("dark");
    QTest::newRow("nothing stored") << QString() << 0 << false;
    QTest::newRow("light") << u"light"_qs << int(prefersDark) << false;
    QTest::newRow("dark") << u"dark"_qs << 0 << true;
    QTest::newRow("dark, the system light") << u"dark"_qs << int(prefersLight) << true;
    QTest::newRow("system, dark") << u"system"_qs << int(prefersDark) << true;
    QTest::newRow("system, light") << u"system"_qs << int(prefersLight) << false;
    QTest::newRow("system, no portal") << u"system"_qs << 0 << false;
    QTest::newRow("unknown value") << u"purple"_qs << 0 << false;
}

void AppThemeTest::firstFrameHasTheStoredLook()
{
    QFETCH(QString, stored);
    QFETCH(int, portal);
    QFETCH(bool, dark);
    std::unique_ptr<PortalStandIn> standIn;
    if (portal) {
        standIn = std::make_unique<PortalStandIn>(uint(portal));
        QVERIFY(standIn->isRegistered());
    }
    storeTheme(stored);

    // The client's own start: the window shows itself once its first page is settled.
    AppFixture app(AppFixture::Reveal::AsTheClient);
    QVERIFY(app.window);
    // What the window clears to from its making on, before anything is drawn in it.
    QCOMPARE(isDark(app.window->color()), dark);
    std::optional<QColor> firstFrame;
    QObject::connect(
        app.window, &QQuickWindow::frameSwapped, app.window,
        [&] {
            if (!firstFrame)
                firstFrame = app.window->color();
        },
        Qt::DirectConnection);
    // A window already shown on a busy machine draws once more; one not yet shown draws when it shows.
    app.window->requestUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(firstFrame.has_value(), 20000);
    QCOMPARE(isDark(*firstFrame), dark);
    QCOMPARE(isDark(drawnBackground(app.window)), dark);
}

void AppThemeTest::systemLookFollowsThePortalWhileRunning()
{
    PortalStandIn portal(prefersDark);
    QVERIFY(portal.isRegistered());
    storeTheme(u"system"_qs);
    AppFixture app;
    QVERIFY(app.window);
    QVERIFY(isDark(app.window->color()));
    QVERIFY(isDark(drawnBackground(app.window)));

    portal.change(prefersLight);
    QTRY_VERIFY(!isDark(app.window->color()));
    QVERIFY(!isDark(drawnBackground(app.window)));

    // Another setting of the same group changes nothing.
    portal.change(prefersDark, u"accent-color"_qs);
    QVERIFY(holdsFor([&] { return !isDark(app.window->color()); }, 300));

    portal.change(prefersDark);
    QTRY_VERIFY(isDark(app.window->color()));
    QVERIFY(isDark(drawnBackground(app.window)));
}

void AppThemeTest::drawerChoiceTakesEffectAndIsKept()
{
    PortalStandIn portal(prefersDark);
    QVERIFY(portal.isRegistered());
    storeTheme(QString());
    AppFixture app;
    QVERIFY(app.showStreamScreenLoggedIn(u"anna"_qs, u"tajne"_qs));
    app.click(app.item("menuButton"));
    QTRY_VERIFY(AppFixture::shown(app.item("theme_dark")));
    QVERIFY(app.waitForNavigation());

    QCOMPARE(app.find("themeHeading")->property("text").toString(), u"Motyw"_qs);
    const QList<std::pair<const char *, QString>> choices{
        {"theme_light", u"Jasny"_qs}, {"theme_dark", u"Ciemny"_qs}, {"theme_system", u"Systemowy"_qs}};
    for (const auto &[name, label] : choices) {
        QQuickItem *choice = app.item(name);
        QCOMPARE(choice->property("text").toString(), label);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(choice);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), label);
    }
    // A first start is light.
    QVERIFY(app.item("theme_light")->property("checked").toBool());
    QVERIFY(!isDark(app.window->color()));

    // What the next start reads.
    const auto storedTheme = [] {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, u"VARN"_qs, u"varn-client"_qs)
            .value(PreferencesStore::theme)
            .toString();
    };

    app.click(app.item("theme_dark"));
    QTRY_VERIFY(isDark(app.window->color()));
    QVERIFY(app.item("theme_dark")->property("checked").toBool());
    QVERIFY(!app.item("theme_light")->property("checked").toBool());
    QCOMPARE(storedTheme(), u"dark"_qs);

    // A screen reader's press chooses as a click does.
    QAccessibleInterface *system = QAccessible::queryAccessibleInterface(app.item("theme_system"));
    QVERIFY(system->actionInterface());
    system->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(app.item("theme_system")->property("checked").toBool());
    QCOMPARE(storedTheme(), u"system"_qs);
    QVERIFY(isDark(app.window->color()));
    portal.change(prefersLight);
    QTRY_VERIFY(!isDark(app.window->color()));

    app.click(app.item("theme_dark"));
    QTRY_VERIFY(isDark(app.window->color()));
    // The system no longer counts.
    portal.change(prefersLight);
    QVERIFY(holdsFor([&] { return isDark(app.window->color()); }, 300));

    app.click(app.item("theme_light"));
    QTRY_VERIFY(!isDark(app.window->color()));
    QCOMPARE(storedTheme(), u"light"_qs);
}

QTEST_MAIN(AppThemeTest)
#include "tst_app_theme.moc"

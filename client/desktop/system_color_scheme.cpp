#include "desktop/system_color_scheme.h"

#include <QCoreApplication>

#include <functional>
#include <utility>

#if defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
#include <QSettings>

#include <qt_windows.h>
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define VARN_FREEDESKTOP_PORTAL
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

#if defined(Q_OS_WIN)

// Windows tells every top-level window of a settings change with
// WM_SETTINGCHANGE; a change between light and dark names "ImmersiveColorSet".
class SettingChangeFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit SettingChangeFilter(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SettingChangeFilter() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        Q_UNUSED(result);
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam != 0 &&
            QString::fromWCharArray(reinterpret_cast<const wchar_t *>(msg->lParam)) ==
                QLatin1String("ImmersiveColorSet"))
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

#elif defined(VARN_FREEDESKTOP_PORTAL)

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
// Long enough for a running portal, short enough that a missing one does not
// hold the first frame back; a late answer still counts.
constexpr int firstReadTimeoutMs = 500;

// The portal's colour scheme: 1 prefers dark, 2 prefers light, 0 says nothing.
// Read() wraps the value in one variant more than SettingChanged does.
bool prefersDark(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok && scheme == 1;
}
} // namespace

// Hears the portal's SettingChanged. Its slot takes the whole message, which
// keeps D-Bus types out of SystemColorScheme's own interface.
class PortalListener : public QObject
{
    Q_OBJECT

public:
    explicit PortalListener(std::function<void(bool)> changed)
        : m_changed(std::move(changed))
    {
        QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface,
                                              QStringLiteral("SettingChanged"), this,
                                              SLOT(settingChanged(QDBusMessage)));
    }

public slots:
    void settingChanged(const QDBusMessage &message)
    {
        const QVariantList args = message.arguments();
        if (args.size() == 3 && args.at(0).toString() == appearance && args.at(1).toString() == colorScheme)
            m_changed(prefersDark(args.at(2)));
    }

private:
    std::function<void(bool)> m_changed;
};

#endif

SystemColorScheme::SystemColorScheme(QObject *parent)
    : QObject(parent)
{
#if defined(Q_OS_WIN)
    readRegistry();
    m_listener = std::make_unique<SettingChangeFilter>([this] { readRegistry(); });
#elif defined(VARN_FREEDESKTOP_PORTAL)
    m_listener = std::make_unique<PortalListener>([this](bool dark) { setDark(dark); });
    readPortal();
#endif
}

SystemColorScheme::~SystemColorScheme() = default;

void SystemColorScheme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

void SystemColorScheme::readPortal()
{
#if defined(VARN_FREEDESKTOP_PORTAL)
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    read << appearance << colorScheme;
    // Waited for, briefly, so that the first frame already has the system's look.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(read, QDBus::Block, firstReadTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        setDark(prefersDark(answer.arguments().constFirst()));
        return;
    }
    // No portal, or one without the setting: light. One still starting answers later.
    if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusMessage late = call->reply();
        if (late.type() == QDBusMessage::ReplyMessage && !late.arguments().isEmpty())
            setDark(prefersDark(late.arguments().constFirst()));
        call->deleteLater();
    });
#endif
}

void SystemColorScheme::readRegistry()
{
#if defined(Q_OS_WIN)
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    // Absent before Windows 10 knew a dark mode: light.
    setDark(personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0);
#endif
}

#if defined(VARN_FREEDESKTOP_PORTAL)
#include "desktop/system_color_scheme.moc"
#endif

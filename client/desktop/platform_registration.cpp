/*
 * Checks at start that the session bus is connected, on Linux and FreeBSD, and that the folders
 * for preferences and application data exist, creating them if needed. Each check is a function in
 * a list and reports trouble by throwing; the loop that runs the list logs the failure and goes
 * on.
 */
#include "desktop/platform_registration.h"

#include "base/failure.h"
#include "base/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
#include <QDBusConnection>
#include <QDBusError>
#endif

namespace {

void ensureFolder(const QString &path, const QString &what)
{
    // QStandardPaths gives an empty path when it can determine no location.
    if (path.isEmpty())
        throw varn::Failure(QStringLiteral("no location is known for the %1").arg(what));
    // mkpath also succeeds when the folder is already there, so later starts pass.
    if (!QDir().mkpath(path))
        throw varn::Failure(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(path)));
}

void prepareKeyring()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // The keyring is reached over the session bus; without one every read
    // and write of a credential fails.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw varn::Failure(QStringLiteral("no D-Bus session bus: %1").arg(bus.lastError().message()));
#endif
}

void prepareSettings()
{
    // Built here just to learn the file's path; SingleInstance::defaultName() derives its scope
    // from the same names, so both must change together.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VARN"),
                             QStringLiteral("varn-client"));
    ensureFolder(QFileInfo(settings.fileName()).absolutePath(), QStringLiteral("preferences file"));
}

void prepareAppDataFolder()
{
    ensureFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                 QStringLiteral("application-data folder"));
}

} // namespace

QList<PlatformBackend> platformBackends()
{
    return {
        {QStringLiteral("keyring"), prepareKeyring},
        {QStringLiteral("preferences"), prepareSettings},
        {QStringLiteral("application data folder"), prepareAppDataFolder},
    };
}

void registerPlatformBackends(const QList<PlatformBackend> &backends)
{
    for (const PlatformBackend &backend : backends) {
        // The try sits inside the loop so that one failure does not skip the back-ends after it.
        try {
            backend.prepare();
        } catch (const std::exception &e) {
            varn::logLine(QStringLiteral("Nie udało się zarejestrować modułu platformy \"%1\": %2. "
                                         "Aplikacja może nie działać zgodnie z oczekiwaniami.")
                              .arg(backend.name, QString::fromUtf8(e.what())));
        }
    }
}

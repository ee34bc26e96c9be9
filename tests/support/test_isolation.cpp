// Compiled into every suite, and run before its main: a test never reads or
// writes the user's own preferences, log, caches or keyring entries, whether it
// runs inside tests/with_keyring.sh, straight from the build folder, or on a
// Windows desktop where there is no private session to run it in.
#include <QSettings>
#include <QStandardPaths>

namespace {

const bool isolated = [] {
    QStandardPaths::setTestModeEnabled(true);
    // QSettings' files do not follow the test mode everywhere (Windows puts them
    // in the roaming profile regardless), so they are placed explicitly. A
    // configuration folder named by XDG_CONFIG_HOME wins on every platform: the
    // keyring sandbox's, or a blocker that a suite hands to its child process.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       config.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                        : config);
    return true;
}();

} // namespace

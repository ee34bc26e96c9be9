#pragma once

#include <QCoroTask>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

// Plain per-user preferences: an INI file in the application-data area.
class PreferencesStore
{
public:
    static inline const QString currentUserId = QStringLiteral("currentUserId");
    static inline const QString lastSelectedStrategyId = QStringLiteral("lastSelectedStrategyId");
    // The look the user chose: "light", "dark" or "system".
    static inline const QString theme = QStringLiteral("theme");
    // 1 while the user follows every strategy at once; lastSelectedStrategyId
    // still names the strategy chosen last.
    static inline const QString allStrategiesSelected = QStringLiteral("allStrategiesSelected");

    // Loads the values on first use; every later call shares the same store.
    static QCoro::Task<PreferencesStore *> obtain();

    std::optional<qint64> getInt(const QString &key) const;
    // A value that is no integer, as the file holds it.
    std::optional<QString> getString(const QString &key) const;
    // The keys directly below group ("group/key" gives "key").
    QStringList childKeys(const QString &group) const;

    // Both change the loaded value at once and complete when the file holds it.
    QCoro::Task<> setInt(const QString &key, qint64 value);
    QCoro::Task<> setString(const QString &key, const QString &value);
    QCoro::Task<> remove(const QString &key);

    // Drops the shared instance so a test can load the file afresh.
    static void resetForTesting();

private:
    PreferencesStore();
    void persist();

    QSettings m_settings;
    QHash<QString, qint64> m_values;
    QHash<QString, QString> m_texts;
};

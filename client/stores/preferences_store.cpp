/*
 * Serves per-user preferences from memory and writes each change through to an INI file. Loading
 * sorts the stored values into two maps, integers and other text, and the getters read only these
 * maps. The setters and remove change the maps first, then QSettings, then call persist(), whose
 * exception reaches the caller through the awaited task.
 */
#include "stores/preferences_store.h"

#include "base/failure.h"

#include <memory>

namespace {
std::unique_ptr<PreferencesStore> &sharedStore()
{
    static std::unique_ptr<PreferencesStore> store;
    return store;
}
} // namespace

PreferencesStore::PreferencesStore()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VARN"), QStringLiteral("varn-client"))
{
    // The INI format hands back text, so parsing decides the map: "42" lands in m_values, "dark"
    // in m_texts.
    const QStringList keys = m_settings.allKeys();
    for (const QString &key : keys) {
        bool ok = false;
        const QVariant stored = m_settings.value(key);
        const qint64 value = stored.toLongLong(&ok);
        if (ok)
            m_values.insert(key, value);
        else
            m_texts.insert(key, stored.toString());
    }
}

QCoro::Task<PreferencesStore *> PreferencesStore::obtain()
{
    auto &store = sharedStore();
    // The constructor is private, which rules out std::make_unique here.
    if (!store)
        store.reset(new PreferencesStore());
    co_return store.get();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const auto it = m_texts.constFind(key);
    if (it == m_texts.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<> PreferencesStore::setString(const QString &key, const QString &value)
{
    // A key lives in one map at a time; a leftover integer would still answer getInt().
    m_values.remove(key);
    m_texts.insert(key, value);
    m_settings.setValue(key, value);
    persist();
    co_return;
}

QStringList PreferencesStore::childKeys(const QString &group) const
{
    // For group "a", the key "a/b" yields "b", while "a/b/c" lies deeper and is skipped.
    const QString prefix = group + u'/';
    QStringList keys;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(u'/'))
            keys.append(it.key().mid(prefix.size()));
    }
    // QHash iterates in no defined order.
    keys.sort();
    return keys;
}

QCoro::Task<> PreferencesStore::setInt(const QString &key, qint64 value)
{
    m_texts.remove(key);
    m_values.insert(key, value);
    m_settings.setValue(key, value);
    persist();
    co_return;
}

QCoro::Task<> PreferencesStore::remove(const QString &key)
{
    m_values.remove(key);
    m_texts.remove(key);
    m_settings.remove(key);
    persist();
    co_return;
}

void PreferencesStore::persist()
{
    // sync() reports nothing itself, so the status is read afterwards.
    m_settings.sync();
    switch (m_settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw varn::Failure(QStringLiteral("Cannot write the preferences file %1").arg(m_settings.fileName()));
    case QSettings::FormatError:
        throw varn::Failure(QStringLiteral("The preferences file %1 is malformed").arg(m_settings.fileName()));
    }
}

void PreferencesStore::resetForTesting()
{
    // Pointers obtained earlier dangle after this.
    sharedStore().reset();
}

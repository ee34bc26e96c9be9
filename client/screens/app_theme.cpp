#include "screens/app_theme.h"

#include "desktop/system_color_scheme.h"
#include "stores/preferences_store.h"

#include <QPointer>

AppTheme::AppTheme(QObject *parent)
    : QObject(parent)
{
    // The store's values are loaded on the spot, so this completes before the
    // constructor returns: the window is made with the stored look.
    loadChoiceTask();
}

AppTheme::~AppTheme() = default;

QCoro::Task<> AppTheme::loadChoiceTask()
{
    QPointer self(this);
    PreferencesStore *preferences = co_await PreferencesStore::obtain();
    if (!self || m_chosen)
        co_return;
    apply(preferences->getString(PreferencesStore::theme).value_or(light));
}

QCoro::Task<> AppTheme::storeChoiceTask(QString choice)
{
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        co_await preferences->setString(PreferencesStore::theme, choice);
    } catch (const std::exception &) {
        // The look still holds for this run; the next start reads the old one.
    }
}

void AppTheme::setChoice(const QString &choice)
{
    m_chosen = true;
    const QString before = m_choice;
    apply(choice);
    if (m_choice != before)
        storeChoiceTask(m_choice);
}

void AppTheme::apply(const QString &choice)
{
    const QString known = choice == darkChoice || choice == system ? choice : light;
    if (known == system && !m_system) {
        m_system = std::make_unique<SystemColorScheme>();
        connect(m_system.get(), &SystemColorScheme::darkChanged, this, &AppTheme::updateDark);
    } else if (known != system) {
        m_system.reset();
    }
    if (known != m_choice) {
        m_choice = known;
        emit choiceChanged();
    }
    updateDark();
}

void AppTheme::updateDark()
{
    const bool dark = m_choice == darkChoice || (m_system && m_system->isDark());
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

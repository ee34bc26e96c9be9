#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class SystemColorScheme;

// The window's look: light, dark, or the operating system's. The choice is
// kept in the preferences under "theme" and read when the window's engine
// makes this object, before the window's first frame, so a dark window never
// starts white. One per engine.
class AppTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "light", "dark" or "system"; anything else reads as "light".
    Q_PROPERTY(QString choice READ choice WRITE setChoice NOTIFY choiceChanged)
    // Whether the window is drawn dark now: the choice, or for "system" what
    // the operating system says at the moment.
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)

public:
    static inline const QString light = QStringLiteral("light");
    static inline const QString darkChoice = QStringLiteral("dark");
    static inline const QString system = QStringLiteral("system");

    explicit AppTheme(QObject *parent = nullptr);
    ~AppTheme() override;

    QString choice() const { return m_choice; }
    void setChoice(const QString &choice);
    bool isDark() const { return m_dark; }

signals:
    void choiceChanged();
    void darkChanged();

private:
    QCoro::Task<> loadChoiceTask();
    QCoro::Task<> storeChoiceTask(QString choice);
    void apply(const QString &choice);
    void updateDark();

    QString m_choice = light;
    bool m_dark = false;
    bool m_chosen = false;
    // Only while the choice is "system": it asks the operating system.
    std::unique_ptr<SystemColorScheme> m_system;
};

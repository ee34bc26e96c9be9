#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Whether the operating system asks applications to look dark, and when that
// changes while the client runs. Windows: the user's "apps use light theme"
// setting, read again when Windows announces a settings change. Linux: the
// desktop portal's colour scheme; light where no portal answers. Elsewhere
// always light. Qt from 6.5 on tells the same through QStyleHints::colorScheme,
// which can take this class's place.
class SystemColorScheme : public QObject
{
    Q_OBJECT

public:
    explicit SystemColorScheme(QObject *parent = nullptr);
    ~SystemColorScheme() override;

    bool isDark() const { return m_dark; }

signals:
    void darkChanged();

private:
    void setDark(bool dark);
    void readPortal();
    void readRegistry();

    bool m_dark = false;
    // What hears of changes: a native event filter on Windows, the portal's
    // signal on Linux.
    std::unique_ptr<QObject> m_listener;
};

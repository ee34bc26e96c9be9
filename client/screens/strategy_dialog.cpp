#include "screens/strategy_dialog.h"

#include "backend/api_service.h"
#include "screens/login_screen.h"

StrategyDialogState::StrategyDialogState(Kind kind, StrategyRecord strategy, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_strategy(std::move(strategy))
    , m_isPublic(records::isPublic(m_strategy))
{}

QString StrategyDialogState::title() const
{
    if (m_kind == Kind::Share)
        return QStringLiteral("Udostępnij strategię: ") + records::name(m_strategy);
    return QStringLiteral("Usuń strategię");
}

QString StrategyDialogState::text() const
{
    if (m_kind == Kind::Share)
        return QString();
    return QStringLiteral("Czy na pewno chcesz usunąć strategię \"") + records::name(m_strategy) +
           QStringLiteral("\"? Ta operacja jest nieodwracalna.");
}

void StrategyDialogState::setIsPublic(bool value)
{
    if (value == m_isPublic)
        return;
    const bool wasAcceptable = isAcceptable();
    m_isPublic = value;
    emit isPublicChanged();
    if (isAcceptable() != wasAcceptable)
        emit acceptableChanged();
}

void StrategyDialogState::setShareUsername(const QString &value)
{
    if (value == m_shareUsername)
        return;
    const bool wasAcceptable = isAcceptable();
    m_shareUsername = value;
    emit shareUsernameChanged();
    if (isAcceptable() != wasAcceptable)
        emit acceptableChanged();
}

bool StrategyDialogState::isAcceptable() const
{
    // Trimmed as the login form trims a name: a name of spaces names nobody.
    return m_kind == Kind::Delete || m_isPublic || !LoginScreenState::trimmedInput(m_shareUsername).isEmpty();
}

void StrategyDialogState::accept()
{
    if (!isAcceptable())
        return;
    if (m_kind == Kind::Share) {
        emit shareRequested(m_strategy, m_isPublic, m_shareUsername);
        return;
    }
    const std::optional<qint64> id = records::integerId(m_strategy);
    if (!id)
        return; // a record without an integer id cannot be deleted
    emit deleteRequested(*id);
}

/*
 * Words a share or delete dialog from its strategy record and, on acceptance, emits the one signal
 * that fits the dialog's kind.
 */
#include "screens/strategy_dialog.h"

// The public flag is read from m_strategy, since the parameter has been moved from by then; this
// needs m_strategy declared before m_isPublic.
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
    // Notifying only on a real change keeps a two-way binding from looping.
    if (value == m_isPublic)
        return;
    m_isPublic = value;
    emit isPublicChanged();
}

void StrategyDialogState::setShareUsername(const QString &value)
{
    if (value == m_shareUsername)
        return;
    m_shareUsername = value;
    emit shareUsernameChanged();
}

void StrategyDialogState::accept()
{
    if (m_kind == Kind::Share) {
        // The user name goes out unchecked, even empty; shareOrPublishTask() refuses an empty one
        // unless isPublic is set.
        emit shareRequested(m_strategy, m_isPublic, m_shareUsername);
        return;
    }
    const std::optional<qint64> id = records::integerId(m_strategy);
    if (!id)
        return; // a record without an integer id cannot be deleted
    emit deleteRequested(*id);
}

/*
 * Backs the dialog that shares or deletes one strategy. The kind given at construction picks the
 * texts and what accept() asks of the screen, using the dialog's own copy of the record.
 */
#include "strategy_dialog.h"

#include "api_service.h"
#include "stream_screen.h"

StrategyDialogState::StrategyDialogState(Kind kind, StrategyRecord strategy, StreamScreenState *screen)
    : QObject(screen)
    , m_kind(kind)
    , m_strategy(std::move(strategy))
    , m_screen(screen)
{
    const Json &isPublic = records::member(m_strategy, "is_public");
    // Only the integer 1 counts as public; a missing member, true or "1" gives false.
    m_isPublic = isPublic.is_number_integer() && isPublic.get<qint64>() == 1;
}

QString StrategyDialogState::title() const
{
    if (m_kind == Kind::Share)
        return QStringLiteral("Udostępnij strategię: ") + records::memberText(m_strategy, "name");
    return QStringLiteral("Usuń strategię");
}

QString StrategyDialogState::text() const
{
    if (m_kind == Kind::Share)
        return QString();
    return QStringLiteral("Czy na pewno chcesz usunąć strategię \"") + records::memberText(m_strategy, "name") +
           QStringLiteral("\"? Ta operacja jest nieodwracalna.");
}

void StrategyDialogState::setIsPublic(bool value)
{
    // Without this check, a two-way binding could keep notifying itself.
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
    // The QPointer turns null once the screen is destroyed.
    if (!m_screen)
        return;
    if (m_kind == Kind::Share) {
        m_screen->shareOrPublish(m_strategy, m_isPublic, m_shareUsername);
        return;
    }
    // The reference points into m_strategy, so no copy is made.
    const Json &id = records::member(m_strategy, "id");
    if (!id.is_number_integer())
        return; // a record without an integer id cannot be deleted
    m_screen->deleteStrategy(id.get<qint64>());
}

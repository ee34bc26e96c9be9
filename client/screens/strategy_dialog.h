#pragma once

#include "backend/records.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A share or delete dialog over the trade stream screen. It holds the strategy
// record it was opened for, so a reload of the list meanwhile changes nothing here.
// It only says what the user chose; the screen that opened it carries that out.
class StrategyDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the trade stream screen")
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setIsPublic NOTIFY isPublicChanged)
    Q_PROPERTY(QString shareUsername READ shareUsername WRITE setShareUsername NOTIFY shareUsernameChanged)

public:
    enum class Kind
    {
        Share,
        Delete
    };
    Q_ENUM(Kind)

    StrategyDialogState(Kind kind, StrategyRecord strategy, QObject *parent);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString text() const;
    bool isPublic() const { return m_isPublic; }
    void setIsPublic(bool value);
    QString shareUsername() const { return m_shareUsername; }
    void setShareUsername(const QString &value);
    const StrategyRecord &strategy() const { return m_strategy; }

    // The action button: the view has closed the dialog already.
    Q_INVOKABLE void accept();
    // The dialog has gone; nothing of it survives.
    Q_INVOKABLE void dismiss() { deleteLater(); }

signals:
    void isPublicChanged();
    void shareUsernameChanged();
    // The share dialog was accepted with these choices.
    void shareRequested(const StrategyRecord &strategy, bool isPublic, const QString &shareUsername);
    // The delete dialog was accepted for the strategy with this id.
    void deleteRequested(qint64 strategyId);

private:
    Kind m_kind;
    StrategyRecord m_strategy;
    bool m_isPublic = false;
    QString m_shareUsername;
};

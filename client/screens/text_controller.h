#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Holds what is typed into one text field; the state that makes it owns it.
class TextController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a screen's state")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void setText(const QString &text);

signals:
    void textChanged();

private:
    QString m_text;
};

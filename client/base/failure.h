#pragma once

#include <QString>

#include <exception>

namespace varn {

// Every failure that crosses an asynchronous operation is one of these, so a
// caller catches one type and writes text() after its own prefix.
class Failure : public std::exception
{
public:
    explicit Failure(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {}
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A failure the client raises itself: its text reads "Exception: " and the message.
class ClientException : public Failure
{
public:
    explicit ClientException(QString message)
        : Failure(QStringLiteral("Exception: ") + message)
        , m_message(std::move(message))
    {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The text of any failure: a varn::Failure's own text, else what() as UTF-8.
inline QString failureText(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&error))
        return failure->text();
    return QString::fromUtf8(error.what());
}

} // namespace varn

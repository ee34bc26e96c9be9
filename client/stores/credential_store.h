#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Secrets kept in the operating system's keyring. A handle costs nothing and
// does no I/O; every handle sees the same entries.
class CredentialStore
{
public:
    static inline const QString service = QStringLiteral("varn-client");
    // The service the entries go under: `service`, or one of its own while the
    // tests run (QStandardPaths' test mode), so no suite meets the user's entries.
    static QString serviceName();

    // Windows' Credential Manager holds at most 2,560 bytes in one entry, so
    // there a longer value is split over "<key>", "<key>/2", "<key>/3", ...
    // 0, the Secret Service's: no limit. Tests lower it to exercise the split.
    static int entryLimit();
    static void setEntryLimit(int utf8Bytes);

    static inline const QString authToken = QStringLiteral("authToken");
    static inline const QString savedUsername = QStringLiteral("savedUsername");
    static inline const QString savedPassword = QStringLiteral("savedPassword");

    // None when the key is absent; a keyring failure throws varn::Failure.
    // The texts are taken by value: the caller's may be gone before the last piece.
    QCoro::Task<std::optional<QString>> read(QString key) const;
    QCoro::Task<> write(QString key, QString value) const;
    // Removing an absent key is no error.
    QCoro::Task<> remove(QString key) const;
};

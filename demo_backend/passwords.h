#pragma once

#include <QByteArray>
#include <QString>

namespace demo {

// PBKDF2-HMAC-SHA256 cost for new passwords. Each stored hash keeps its own
// count, so raising this later leaves older hashes readable.
inline constexpr int kPasswordIterations = 100000;

struct PasswordHash
{
    QByteArray salt;
    QByteArray hash;
    int iterations = kPasswordIterations;
};

PasswordHash hashPassword(const QString &password, int iterations = kPasswordIterations);

// Compares in constant time, so the answer's timing tells nothing about how
// much of the hash matched.
bool verifyPassword(const QString &password, const PasswordHash &stored);

bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// Bytes from the operating system's generator.
QByteArray randomBytes(int count);

// A new bearer token: 256 random bits as 64 lower-case hex digits, which need
// no escaping in the WebSocket URL's query.
QString newToken();

// Tokens and the admin secret are stored only as this digest.
QByteArray secretDigest(const QString &secret);

} // namespace demo

/*
 * Derives and checks salted password hashes and makes random tokens. hashPassword() stores a fresh
 * salt and the iteration count beside the hash, and verifyPassword() repeats the derivation with
 * those stored values before comparing.
 */
#include "passwords.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace demo {

namespace {
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kHashBytes);
}
} // namespace

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / int(sizeof(quint32)));
    // fillRange() writes whole 4-byte words, so the remainder is filled singly: for 10 bytes it
    // covers 0 to 7 and this loop covers 8 and 9.
    for (int i = count - count % int(sizeof(quint32)); i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

PasswordHash hashPassword(const QString &password, int iterations)
{
    PasswordHash result;
    result.salt = randomBytes(kSaltBytes);
    result.iterations = iterations;
    result.hash = derive(password, result.salt, iterations);
    return result;
}

bool verifyPassword(const QString &password, const PasswordHash &stored)
{
    if (stored.iterations <= 0 || stored.salt.isEmpty())
        return false;
    return constantTimeEquals(derive(password, stored.salt, stored.iterations), stored.hash);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every byte pair instead of stopping at the first mismatch, so
    // the running time depends on the length alone.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QString newToken()
{
    return QString::fromLatin1(randomBytes(32).toHex());
}

QByteArray secretDigest(const QString &secret)
{
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace demo

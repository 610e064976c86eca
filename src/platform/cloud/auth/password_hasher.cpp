/*
 * Turns a password into a one-line text record and later checks a password against it. Both
 * directions go through derive(), which answers failure with an empty array, so callers test for
 * empty before using the bytes.
 */
#include "platform/cloud/auth/password_hasher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qh::platform::cloud {

namespace {

constexpr int kIterations = 100'000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString &password, const QByteArray &salt, int iterations) {
    const QByteArray pw = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return {};
    return out;
}

} // namespace

QString PasswordHasher::hash(const QString &password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1) return {};
    const QByteArray h = derive(password, salt, kIterations);
    if (h.isEmpty()) return {};
    // Base64 never contains '$', so matches() can split the record into exactly four parts.
    return kScheme + '$' + QString::number(kIterations) + '$' + QString::fromLatin1(salt.toBase64()) + '$'
        + QString::fromLatin1(h.toBase64());
}

bool PasswordHasher::matches(const QString &password, const QString &record) {
    const QStringList parts = record.split('$');
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The count comes from the record, so records made with another count still verify; the upper
    // bound limits how long one check can run.
    if (!ok || iterations < 1 || iterations > 10'000'000) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(password, salt, iterations);
    // CRYPTO_memcmp reads the same length from both sides, so sizes are compared first; a stored
    // hash that does not decode to 32 bytes never matches.
    return !actual.isEmpty() && actual.size() == expected.size()
        && CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(actual.size())) == 0;
}

} // namespace qh::platform::cloud

#include "server/sign_in/sign_in_secrets.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <stdexcept>

namespace qh::server {

QString SignInSecrets::randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    // A guessable code would let anyone sign in as the person who confirms it: no fallback.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes) != 1)
        throw std::runtime_error("no random bytes for a sign-in secret");
    return QString::fromLatin1(raw.toHex());
}

QByteArray SignInSecrets::digestOf(const QString &secret) {
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace qh::server

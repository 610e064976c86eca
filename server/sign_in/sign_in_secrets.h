#pragma once
#include <QByteArray>
#include <QString>

namespace qh::server {

// The random values sign-in hands out and the digests it keeps of them: a code or a token is
// never stored as itself, so a leaked table gives nothing to sign in with.
class SignInSecrets {
public:
    SignInSecrets() = delete;
    // `bytes` random bytes as lowercase hex (URL- and form-safe, never escaped on the way).
    static QString randomHex(int bytes = 32);
    // SHA-256 of the text's UTF-8, as hex.
    static QByteArray digestOf(const QString &secret);
};

} // namespace qh::server

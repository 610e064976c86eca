#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qh {

// The two checks of the self-update: the feed's Ed25519 signature and the image's SHA-256.
class UpdateCrypto {
public:
    UpdateCrypto() = delete;

    // RFC 8032 Ed25519 over `message`; false for keys or signatures of the wrong length.
    static bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

    // Lower-case hexadecimal SHA-256 of the file, read in pieces; nullopt when it cannot be read.
    static std::optional<QString> sha256OfFile(const QString &path);
};

} // namespace qh

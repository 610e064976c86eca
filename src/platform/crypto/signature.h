#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Checks of downloaded code and files before anything runs or installs them.
namespace qh::platform::crypto {

// RFC 8032 Ed25519 over `message`; false for keys or signatures of the wrong length.
bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

// Lower-case hexadecimal SHA-256 of the file, read in pieces; nullopt when it cannot be read.
std::optional<QString> sha256OfFile(const QString &path);

} // namespace qh::platform::crypto

#pragma once
#include <QByteArray>
#include <optional>

namespace qh::platform::crypto {

// AES-256-GCM with 12-byte nonces and 16-byte tags, no associated data. The sealed form is
// nonce, ciphertext, tag. Keeps no state; keys are the caller's.
inline constexpr int kGcmNonceSize = 12;
inline constexpr int kGcmTagSize = 16;

// 32 bytes of the system's cryptographically secure generator (or any other count).
QByteArray secureRandomBytes(int count);
// Sealed bytes under a fresh random nonce; throws std::runtime_error for a key that is not 32 bytes.
QByteArray aes256GcmSeal(const QByteArray &key, const QByteArray &plain);
// The plain text; none when the bytes are too short, the key is wrong or the tag does not verify.
std::optional<QByteArray> aes256GcmOpen(const QByteArray &key, const QByteArray &sealed);

} // namespace qh::platform::crypto

/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP calls. Sealing draws a nonce
 * from the kernel, puts it before the ciphertext and the tag after it; opening cuts the same three
 * parts out by the same two sizes, so the two functions must change together. Each call makes its
 * own cipher context. A failed seal throws, while a failed open returns nothing and doesn't say
 * which check failed.
 */
#include "platform/crypto/aes_gcm.h"
#include <memory>
#include <stdexcept>
#include <cerrno>
#include <openssl/evp.h>
#include <sys/random.h>

namespace qh::platform::crypto {

namespace {
using GcmContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
GcmContext newGcmContext() { return GcmContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }
const unsigned char *gcmBytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
} // namespace

// Straight from the kernel's generator (the one the crypto library seeds itself from): the
// library's own generator costs MiBs of set-up the first time, and the signing key is made at
// every start.
QByteArray secureRandomBytes(int count) {
    // A negative count gives an empty array, and the loop below then never runs.
    QByteArray bytes(qMax(count, 0), Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `filled` until the array is full.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("the system's random generator failed");
        filled += got;
    }
    return bytes;
}

QByteArray aes256GcmSeal(const QByteArray &key, const QByteArray &plain) {
    if (key.size() != 32) throw std::runtime_error("an AES-256 key has 32 bytes");
    const QByteArray nonce = secureRandomBytes(kGcmNonceSize);
    GcmContext ctx = newGcmContext();
    // A 5-byte text gives 12 + 5 + 16 = 33 bytes: nonce at 0, ciphertext at 12, tag at 17. GCM
    // adds no padding, so the ciphertext is as long as the text.
    QByteArray out(kGcmNonceSize + plain.size() + kGcmTagSize, Qt::Uninitialized);
    auto *at = reinterpret_cast<unsigned char *>(out.data());
    std::copy(nonce.cbegin(), nonce.cend(), out.begin());
    int written = 0, tail = 0;
    // The order matters: the cipher is chosen first, then the nonce length, then key and nonce are
    // loaded. The tag can be fetched only after the final call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, gcmBytes(key), gcmBytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), at + kGcmNonceSize, &written, gcmBytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), at + kGcmNonceSize + written, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, at + kGcmNonceSize + plain.size()) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    return out;
}

std::optional<QByteArray> aes256GcmOpen(const QByteArray &key, const QByteArray &sealed) {
    // 28 bytes is the shortest input accepted; it holds an empty text.
    if (key.size() != 32 || sealed.size() < kGcmNonceSize + kGcmTagSize) return std::nullopt;
    const int length = int(sealed.size()) - kGcmNonceSize - kGcmTagSize;
    const QByteArray nonce = sealed.left(kGcmNonceSize);
    QByteArray tag = sealed.right(kGcmTagSize);
    QByteArray plain(length, Qt::Uninitialized);
    GcmContext ctx = newGcmContext();
    int written = 0, tail = 0;
    // Decryption fills `plain` before the tag has been checked; only the final call compares it.
    // The tag must therefore be set before that call, and `plain` may leave the function only when
    // the whole chain succeeded.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, gcmBytes(key), gcmBytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                          gcmBytes(sealed) + kGcmNonceSize, length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &tail) != 1)
        return std::nullopt;
    return plain;
}

} // namespace qh::platform::crypto

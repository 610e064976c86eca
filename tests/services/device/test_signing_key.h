/*
 * Makes a fresh Ed25519 key pair with OpenSSL for tests that need signed data; what sign() and
 * signedScript() produce matches only the publicKey() of the same object.
 */
#pragma once
#include <QByteArray>
#include <openssl/evp.h>

namespace qh::test {

// A test Ed25519 key: scripts and routines signed with it as their publisher would sign them.
class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigningKey() { EVP_PKEY_free(_key); }
    // The object owns _key and frees it in the destructor, so a copy would free the same key
    // twice.
    TestSigningKey(const TestSigningKey &) = delete;
    TestSigningKey &operator=(const TestSigningKey &) = delete;

    QByteArray publicKey() const {
        QByteArray out(32, '\0');
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(_key, reinterpret_cast<unsigned char *>(out.data()), &size);
        return out;
    }
    // The raw 64-byte signature of message.
    QByteArray sign(const QByteArray &message) const {
        QByteArray signature(64, '\0');
        size_t size = 64;
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        // The digest type stays null because Ed25519 does its own hashing, and it signs the
        // message in one call without update steps.
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, _key);
        EVP_DigestSign(md, reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(md);
        return signature;
    }
    QByteArray signedScript(const QByteArray &body) const {
        // The signature covers body alone, so a verifier has to take off the first line, newline
        // included, before checking.
        return "// quarnhold-signature: " + sign(body).toBase64() + "\n" + body;
    }

private:
    EVP_PKEY *_key = nullptr;
};

} // namespace qh::test

// The crypto library is opened at the first call into it instead of with the app: nothing the
// start runs needs it, and loading it costs thousands of symbol lookups before `main` and over a
// MiB of resident pages. The functions the product calls are defined here under their own names,
// hidden inside whatever links this object, each forwarding to the library's own.
//
// A call into the library that is not listed here fails the link of a program that does not
// link the library itself: add it below.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <QtGlobal>

#include "platform/os/shared_library.h"

static_assert(OPENSSL_VERSION_MAJOR == 3, "the library opened below is the one these headers describe");

namespace {

void *cryptoAddress(const char *name) {
    // Kept for the process, so that a first call made while statics are destroyed still works.
    static auto *const library = new qh::platform::SharedLibrary({"libcrypto.so.3"});
    void *address = nullptr;
    // The app linked the library before; without it nothing it protects can be read or written.
    if (!library->resolve(address, name)) qFatal("%s", qPrintable(library->error()));
    return address;
}

template <class F>
F *cryptoFunction(const char *name) {
    return reinterpret_cast<F *>(cryptoAddress(name));
}

} // namespace

#define QH_CRYPTO(result, name, params, args)                                   \
    __attribute__((visibility("hidden"))) result name params {                  \
        static auto *const real = cryptoFunction<decltype(name)>(#name);       \
        return real args;                                                       \
    }

QH_CRYPTO(int, CRYPTO_memcmp, (const void *a, const void *b, size_t len), (a, b, len))
QH_CRYPTO(int, RAND_bytes, (unsigned char *buf, int num), (buf, num))

QH_CRYPTO(const EVP_MD *, EVP_sha256, (void), ())
QH_CRYPTO(const EVP_CIPHER *, EVP_aes_256_ctr, (void), ())
QH_CRYPTO(const EVP_CIPHER *, EVP_aes_256_gcm, (void), ())

QH_CRYPTO(EVP_MD_CTX *, EVP_MD_CTX_new, (void), ())
QH_CRYPTO(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
QH_CRYPTO(int, EVP_Digest,
          (const void *data, size_t count, unsigned char *md, unsigned int *size, const EVP_MD *type, ENGINE *impl),
          (data, count, md, size, type, impl))
QH_CRYPTO(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD *type, ENGINE *impl), (ctx, type, impl))
QH_CRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void *d, size_t cnt), (ctx, d, cnt))
QH_CRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char *md, unsigned int *s), (ctx, md, s))
QH_CRYPTO(int, EVP_DigestVerifyInit,
          (EVP_MD_CTX * ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey),
          (ctx, pctx, type, e, pkey))
QH_CRYPTO(int, EVP_DigestVerify,
          (EVP_MD_CTX * ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen),
          (ctx, sig, siglen, tbs, tbslen))

QH_CRYPTO(EVP_PKEY *, EVP_PKEY_new_raw_public_key, (int type, ENGINE *e, const unsigned char *pub, size_t len),
          (type, e, pub, len))
QH_CRYPTO(void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))

QH_CRYPTO(EVP_CIPHER_CTX *, EVP_CIPHER_CTX_new, (void), ())
QH_CRYPTO(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))
QH_CRYPTO(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void *ptr), (ctx, type, arg, ptr))
QH_CRYPTO(int, EVP_EncryptInit_ex,
          (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
           const unsigned char *iv),
          (ctx, cipher, impl, key, iv))
QH_CRYPTO(int, EVP_EncryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
          (ctx, out, outl, in, inl))
QH_CRYPTO(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl), (ctx, out, outl))
QH_CRYPTO(int, EVP_DecryptInit_ex,
          (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
           const unsigned char *iv),
          (ctx, cipher, impl, key, iv))
QH_CRYPTO(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
          (ctx, out, outl, in, inl))
QH_CRYPTO(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *outm, int *outl), (ctx, outm, outl))

QH_CRYPTO(unsigned char *, HMAC,
          (const EVP_MD *evp_md, const void *key, int key_len, const unsigned char *data, size_t data_len,
           unsigned char *md, unsigned int *md_len),
          (evp_md, key, key_len, data, data_len, md, md_len))
QH_CRYPTO(int, PKCS5_PBKDF2_HMAC,
          (const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter, const EVP_MD *digest,
           int keylen, unsigned char *out),
          (pass, passlen, salt, saltlen, iter, digest, keylen, out))
#undef QH_CRYPTO

/*
 * Builds and checks compact signed tokens. Both reading paths go through split, which enforces the
 * three-part shape and strict base64url; verify then checks algorithm and signature before it
 * parses the payload, while decodeUnverified goes straight to the payload. Malformed input gives
 * nullopt.
 */
#include "platform/cloud/auth/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qh::platform::cloud {

namespace {

// Shared by encoding and decoding, which have to agree for the re-encoding check in fromB64 to
// work.
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Gives the raw 32 digest bytes, not text. An empty result means that OpenSSL failed, and verify
// treats it as a mismatch.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const unsigned char *ok = HMAC(EVP_sha256(), key.constData(), int(key.size()),
                                   reinterpret_cast<const unsigned char *>(data.constData()),
                                   size_t(data.size()), out, &len);
    if (!ok) return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

// For example, "QQ" stands for the single byte 0x41. "QR" differs just in bits that decoding
// discards, and "QQ==" just in padding; neither survives re-encoding, so both are refused.
std::optional<QByteArray> fromB64(const QByteArray &part) {
    auto r = QByteArray::fromBase64Encoding(part, kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    // Re-encoding must give the same text, so that two spellings of one token cannot exist.
    if (r.decoded.toBase64(kB64) != part) return std::nullopt;
    return r.decoded;
}

struct Parts {
    QByteArray header, payload, signature, signingInput;
};

std::optional<Parts> split(const QString &token) {
    const QByteArray raw = token.toLatin1();
    // Exactly two dots guarantee the three parts that are indexed below.
    if (raw.size() != token.size() || raw.count('.') != 2) return std::nullopt;
    const QList<QByteArray> p = raw.split('.');
    Parts parts;
    auto h = fromB64(p[0]);
    auto b = fromB64(p[1]);
    auto s = fromB64(p[2]);
    if (!h || !b || !s) return std::nullopt;
    parts.header = *h;
    parts.payload = *b;
    parts.signature = *s;
    // The signature covers the encoded text as received. Rebuilding it from decoded JSON could
    // change spacing or key order and break the match.
    parts.signingInput = p[0] + '.' + p[1];
    return parts;
}

// Arrays, numbers and other non-objects are refused, so callers can look up keys in the result
// directly.
std::optional<Json> objectFrom(const QByteArray &bytes) {
    Json j = parseJson(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

} // namespace

QString Jwt::sign(const Json &claims, const QByteArray &key) {
    static const QByteArray header = dumpJson(Json{{"alg", "HS256"}, {"typ", "JWT"}}).toBase64(kB64);
    const QByteArray input = header + '.' + dumpJson(claims).toBase64(kB64);
    return QString::fromLatin1(input + '.' + hmacSha256(key, input).toBase64(kB64));
}

std::optional<Json> Jwt::verify(const QString &token, const QByteArray &key) {
    const auto parts = split(token);
    if (!parts || key.isEmpty()) return std::nullopt;
    const auto header = objectFrom(parts->header);
    // The algorithm is fixed here; the token's header can merely agree with it, not choose
    // another.
    if (!header || header->value("alg", "") != "HS256") return std::nullopt;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but it needs equal lengths,
    // hence the size comparison before it.
    const QByteArray expected = hmacSha256(key, parts->signingInput);
    if (expected.isEmpty() || expected.size() != parts->signature.size()
        || CRYPTO_memcmp(expected.constData(), parts->signature.constData(), size_t(expected.size())) != 0)
        return std::nullopt;
    return objectFrom(parts->payload);
}

// The header must be valid base64url, but its content is not read, so a token naming another
// algorithm is decoded too.
std::optional<Json> Jwt::decodeUnverified(const QString &token) {
    const auto parts = split(token);
    if (!parts) return std::nullopt;
    return objectFrom(parts->payload);
}

} // namespace qh::platform::cloud

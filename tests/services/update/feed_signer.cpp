/*
 * Builds signed update feeds for the tests: the fields are turned into the canonical message by
 * UpdateService, that message is signed with Ed25519 through OpenSSL, and the signature is stored
 * in the document as Base64.
 */
#include "feed_signer.h"
#include <memory>
#include <openssl/evp.h>
#include "services/update/update_service.h"

namespace qh::test {

QByteArray FeedSigner::secretKey() {
    return QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
}

// Must stay the partner of secretKey(); changing one without the other makes every feed built here
// fail verification.
QByteArray FeedSigner::publicKeyBase64() {
    return QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a").toBase64();
}

QByteArray FeedSigner::sign(const QByteArray &message, const QByteArray &secret) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(secret.constData()),
                                     static_cast<size_t>(secret.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; for the same reason the
    // message is passed whole in a single EVP_DigestSign call.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    size_t length = 64;
    QByteArray signature(64, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()));
    return signature;
}

Json FeedSigner::feed(const QString &version, const QString &url, const QString &sha256, const QString &notes) {
    Json fields{{"version", version.toStdString()}, {"url", url.toStdString()}, {"sha256", sha256.toStdString()},
                {"notes", notes.toStdString()}};
    return feedSignedOver(fields, fields);
}

Json FeedSigner::feedSignedOver(const Json &signedFields, const Json &sent) {
    const auto text = [&](const char *key) { return QString::fromStdString(signedFields.value(key, std::string())); };
    const auto message = UpdateService::canonicalFeedMessage(text("version"), text("url"), text("sha256"), text("notes"));
    Json doc = sent;
    // If the canonical message is refused, an empty message is signed instead, so the document
    // still carries a signature of full length.
    doc["signature"] = sign(message.value_or(QByteArray())).toBase64().toStdString();
    return doc;
}

} // namespace qh::test

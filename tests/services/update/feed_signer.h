#pragma once
#include <QByteArray>
#include <QString>
#include "platform/json.h"

namespace qh::test {

// Signs fake update feeds with a test Ed25519 key (RFC 8032 test 1's secret key).
struct FeedSigner {
    static QByteArray secretKey();
    // Base64 of the matching public key, for UpdateService::Options::publicKey.
    static QByteArray publicKeyBase64();
    static QByteArray sign(const QByteArray &message, const QByteArray &secret = secretKey());

    // A feed document whose "signature" covers the canonical message of the four fields.
    static Json feed(const QString &version, const QString &url, const QString &sha256, const QString &notes = {});
    // The same, signed over `signedFields` but carrying `sent` (to break the signature).
    static Json feedSignedOver(const Json &signedFields, const Json &sent);
};

} // namespace qh::test

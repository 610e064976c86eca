#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh::platform::cloud {

// Compact three-part JSON Web Tokens signed with HS256.
class Jwt {
public:
    // header.payload.signature, each part base64url without padding.
    static QString sign(const Json &claims, const QByteArray &key);
    // The claims when the token is well formed, uses HS256 and carries a matching signature;
    // nothing otherwise. Times are not checked here.
    static std::optional<Json> verify(const QString &token, const QByteArray &key);
    // The claims without checking the signature (for reading one's own tokens).
    static std::optional<Json> decodeUnverified(const QString &token);
};

} // namespace qh::platform::cloud

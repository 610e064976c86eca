#pragma once
#include <QString>

namespace qh::platform::cloud {

// Salted PBKDF2-HMAC-SHA256 password records: "pbkdf2-sha256$<iterations>$<salt>$<hash>".
class PasswordHasher {
public:
    static QString hash(const QString &password);
    static bool matches(const QString &password, const QString &record);
};

} // namespace qh::platform::cloud

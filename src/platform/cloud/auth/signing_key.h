#pragma once
#include <QByteArray>
#include <QString>

namespace qh::platform::cloud {

// The key that signs ID tokens and custom tokens, shared with whoever verifies them (the
// test server). Taken from QUARNHOLD_AUTH_SIGNING_KEY when set, else from an owner-only file
// in the given folder, created with random bytes on first use.
class SigningKey {
public:
    static constexpr const char *EnvironmentVariable = "QUARNHOLD_AUTH_SIGNING_KEY";
    static constexpr const char *FileName = "auth-signing.key";

    // Throws CloudException (auth, "internal") when the file cannot be read or written.
    static QByteArray load(const QString &directory);
};

} // namespace qh::platform::cloud

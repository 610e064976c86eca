#pragma once
#include <QByteArray>
#include <QString>
#include "platform/json.h"

namespace qh {

// Proof that a downloaded posting-routines file comes from us: an Ed25519 signature over a
// context line, the version and the SHA-256 of the source.
class SocialRoutinesTrust {
public:
    SocialRoutinesTrust() = delete;

    // The first line of every signed message; the signer writes the same.
    static constexpr const char *contextLabel = "quarnhold social-post routines signature v1";

    static int versionOf(const QString &source);
    static QByteArray signedMessage(int version, const QString &source);
    // The file's source and version agree and its signature checks out against the key.
    static bool verify(const Json &file, const QByteArray &publicKey);
    // The setting that holds the publisher's Ed25519 public key (standard base64 of 32 bytes).
    static constexpr const char *KeySetting = "zq_social_routines_key";
    // The key routines files are signed with: the setting, else the one this build names.
    // Empty when neither gives a 32-byte key: then only the shipped routines are used.
    static QByteArray publicKey();
};

} // namespace qh

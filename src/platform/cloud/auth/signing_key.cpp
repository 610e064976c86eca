/*
 * Supplies the signing key: the environment variable wins, then a long enough key file, and
 * otherwise a new random key is written and returned. Later calls with the same folder then read
 * that same key.
 */
#include "platform/cloud/auth/signing_key.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <stdexcept>

#include "platform/cloud/cloud_error.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud {

namespace {
[[noreturn]] void fail(const QString &message) {
    throw CloudException(CloudService::Auth, codes::Internal, message);
}
constexpr int kKeyBytes = 32;
} // namespace

QByteArray SigningKey::load(const QString &directory) {
    const QByteArray fromEnv = qgetenv(EnvironmentVariable);
    if (!fromEnv.isEmpty()) return fromEnv;

    const QString path = QDir(directory).filePath(QString::fromLatin1(FileName));
    QFile existing(path);
    if (existing.exists()) {
        os::OwnerOnly::narrow(path);
        // An unreadable file is an error, not a reason to make a new key, which would invalidate
        // every token signed with the old one.
        if (!existing.open(QIODevice::ReadOnly)) fail(QStringLiteral("signing key unreadable"));
        const QByteArray key = existing.readAll();
        if (key.size() >= kKeyBytes) return key;
        // A cut-short file is replaced below: tokens signed with it cannot be trusted anyway.
    }

    QByteArray key;
    try {
        key = crypto::secureRandomBytes(kKeyBytes);
    } catch (const std::runtime_error &) {
        fail(QStringLiteral("no random bytes for the signing key"));
    }
    os::OwnerOnly::makeFolder(directory);
    QSaveFile out(path);
    // Permissions are narrowed while the file is still empty, before the key goes in.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(os::OwnerOnly::kFile))
        fail(QStringLiteral("signing key not writable"));
    out.write(key);
    // commit() also fails when the write before it failed, so this one check covers both.
    if (!out.commit()) fail(QStringLiteral("signing key not written"));
    return key;
}

} // namespace qh::platform::cloud

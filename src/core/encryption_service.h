#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/cloud/auth/cloud_user.h"

namespace qh {

// Every failure of EncryptionService; what() is the message callers show or log.
class EncryptionServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deciphers journal fields that earlier versions stored enciphered for the signed-in person
// (AES-256-CTR, PKCS#7, Base64). Key and IV come from the person's identity and are never
// stored; the cipher and the identifier cache are the person's registry state, dropped at
// sign-out. Decrypt-only: nothing new is ever enciphered with this scheme.
class EncryptionService {
public:
    EncryptionService() = delete;

    // Makes the cipher for the signed-in person unless it is already theirs.
    static QCoro::Task<> initialize();
    // Plain text of a stored field; throws EncryptionServiceError.
    static QString decryptData(const QString &text);

    // AES-256 in counter mode over data (the IV is the first counter block, incremented as a
    // 128-bit big-endian number). Throws on a key or IV of the wrong size.
    static QByteArray aes256Ctr(const QByteArray &key, const QByteArray &iv, const QByteArray &data);
    // Fixed text that stands before the uid in the identifier of an account with neither
    // e-mail nor phone number (17 characters).
    static const QString IdentifierPrefix;

    static QCoro::Task<QString> _getConsistentUserIdentifier(platform::cloud::CloudUser user);
    static QString _getConsistentUserIdentifierSync(const platform::cloud::CloudUser &user);
    static void _initializeSync(const platform::cloud::CloudUser &user);
    static QString _performDecryptionWithRetry(const QString &text, const platform::cloud::CloudUser &user,
                                               int attempt = 1);
};

} // namespace qh

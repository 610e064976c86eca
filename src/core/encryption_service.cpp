/*
 * Decrypts Base64 text for the signed-in person with AES-256 in counter mode. The key is derived
 * from the account id and the IV from an identifier: the email, else the phone number, else the
 * prefixed id. Both live in state shared by two ways of setting up: initialize, which reloads the
 * user first and waits, and decryptData, which sets up on the spot from the user data at hand. The
 * cipher records its owner, so a change of person leads to a new derivation. A failed decryption
 * is tried again after the cipher is derived anew.
 */
#include "core/encryption_service.h"
#include <QLoggingCategory>
#include <openssl/evp.h>
#include <memory>
#include <optional>
#include "core/signed_in_user.h"
#include "platform/registry/process_instance.h"

Q_LOGGING_CATEGORY(lcEncryption, "EncryptionService")

namespace qh {

using platform::cloud::CloudUser;

// This text goes into the IV of people with neither email nor phone. Changing it would change that
// IV, and text encrypted under the old one would no longer decrypt as before.
const QString EncryptionService::IdentifierPrefix = QStringLiteral("quarnhold-anonid:");

namespace {

// A SHA-256 digest has exactly this length, so it serves whole as the AES-256 key.
constexpr int kKeyBytes = 32;
// One AES block, which is both the length of the IV and the unit of the padding.
constexpr int kBlockBytes = 16;

// The three values belong together: key and IV are usable only for the person named by owner,
// which is why deriveAndStore sets them all and clear drops them all.
struct CipherState {
    QByteArray key;  // empty: no cipher
    QString ivText;
    QString owner;
    void clear() { *this = CipherState(); }
};

struct IdentifierCache {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> phone;
    // An entry with neither email nor phone does not count as held, so the next call looks the
    // person up again instead of settling for the prefixed id.
    bool holdsFor(const QString &u) const { return uid == u && (email || phone); }
};

// The signed-in person's key and identifier; dropped at sign-out.
struct EncryptionState {
    CipherState cipher;
    IdentifierCache identifiers;
};

// The state is fetched anew at each use. A reference kept across a co_await could outlive a state
// dropped at sign-out.
EncryptionState &encryption() { return *platform::personState<EncryptionState>(); }

QByteArray sha256(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (EVP_Digest(utf8.constData(), utf8.size(), reinterpret_cast<unsigned char *>(digest.data()), &size,
                   EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The buffer has room for the largest digest OpenSSL knows; this cuts it to the 32 bytes
    // actually written.
    digest.resize(size);
    return digest;
}

// The cached uid is not compared here: callers must first make sure the cache belongs to this
// person. The order matters, since another choice of identifier gives another IV.
QString identifierFromCache(const QString &uid) {
    if (encryption().identifiers.email) return *encryption().identifiers.email;
    if (encryption().identifiers.phone) return *encryption().identifiers.phone;
    return EncryptionService::IdentifierPrefix + uid;
}

// Everything but "@" and "." hidden.
QString masked(const QString &identifier) {
    QString out = identifier;
    for (QChar &c : out)
        if (c != QLatin1Char('@') && c != QLatin1Char('.')) c = QLatin1Char('*');
    return out;
}

// Both digests are computed before the state is touched, so a failed hash leaves the previous
// cipher whole. The first 16 of the 32 digest bytes form the IV, which is kept as Base64 text of
// 24 characters.
void deriveAndStore(const QString &uid, const QString &identifier) {
    const QByteArray key = sha256(uid);
    const QByteArray iv = sha256(identifier).left(kBlockBytes);
    encryption().cipher.ivText = QString::fromLatin1(iv.toBase64());
    encryption().cipher.key = key;
    encryption().cipher.owner = uid;
}

// Strips PKCS#7 padding, which counter mode leaves in the output. "hello" is padded with eleven
// bytes of value 11 to make 16; the last byte gives n = 11, and the first 5 bytes remain. A block
// of sixteen 16s gives empty data.
QByteArray removePadding(const QByteArray &plain) {
    if (plain.isEmpty() || plain.size() % kBlockBytes != 0) throw std::runtime_error("Invalid padding length");
    // The cast keeps bytes above 127 positive, so they fail the range check below as too large.
    const int n = static_cast<unsigned char>(plain.back());
    if (n < 1 || n > kBlockBytes) throw std::runtime_error("Invalid padding value");
    for (qsizetype i = plain.size() - n; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != n) throw std::runtime_error("Invalid padding bytes");
    return plain.left(plain.size() - n);
}

} // namespace

// Counter mode combines the data with a key stream, so the same call encrypts and decrypts, and
// the output is as long as the input. Padding is left to the caller.
QByteArray EncryptionService::aes256Ctr(const QByteArray &key, const QByteArray &iv, const QByteArray &data) {
    // OpenSSL gets bare pointers and reads 32 and 16 bytes from them, so both lengths must be
    // checked before the call.
    if (key.size() != kKeyBytes) throw std::invalid_argument("AES-256 needs a 32-byte key");
    if (iv.size() != kBlockBytes) throw std::invalid_argument("the IV must be 16 bytes");
    // The smart pointer frees the context on the throwing path as well.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(data.size() + kBlockBytes, '\0');
    int written = 0, tail = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // The chain stops at the first failure, beginning with a context that could not be created.
    // Its order also ensures that written is set before the final call uses it as an offset.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1 ||
        EVP_DecryptUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                          static_cast<int>(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), o + written, &tail) != 1)
        throw std::runtime_error("AES-CTR failed");
    out.resize(written + tail);
    return out;
}

// The user is taken by value so that it stays valid while the coroutine is suspended.
QCoro::Task<QString> EncryptionService::_getConsistentUserIdentifier(CloudUser user) {
    bool looked = false;
    if (!encryption().identifiers.holdsFor(user.uid)) {
        looked = true;
        // The entry is claimed for this person before the wait. If the reload fails, it stays
        // without email and phone, and the prefixed id is used.
        encryption().identifiers = IdentifierCache{user.uid, std::nullopt, std::nullopt};
        try {
            co_await SignedInUser::reload();
            // The cache is looked up again: a sign-out may have dropped it while we waited.
            IdentifierCache &cache = encryption().identifiers;
            // Two things must still hold after the wait: the same person is signed in, and the
            // cache entry is still theirs. Otherwise the refreshed values are not stored.
            if (const auto refreshed = SignedInUser::current(); refreshed && refreshed->uid == user.uid && cache.uid == user.uid) {
                cache.email = refreshed->email;
                cache.phone = refreshed->phoneNumber;
            }
        } catch (const std::exception &e) {
            qCWarning(lcEncryption).noquote() << "Failed to reload user data: " + QString::fromUtf8(e.what());
        }
    }
    // The cache may belong to someone else by now if another lookup ran while we waited.
    const QString identifier = encryption().identifiers.uid == user.uid ? identifierFromCache(user.uid) : IdentifierPrefix + user.uid;
    // Logged only when a lookup was made, so calls answered from the cache stay quiet.
    if (looked) qCInfo(lcEncryption).noquote() << "Using identifier: " + masked(identifier);
    co_return identifier;
}

QString EncryptionService::_getConsistentUserIdentifierSync(const CloudUser &user) {
    // Without a reload, email and phone come from the given user as they are. This fills the same
    // cache, so a later asynchronous call finds the entry held if either is present.
    if (!encryption().identifiers.holdsFor(user.uid)) encryption().identifiers = IdentifierCache{user.uid, user.email, user.phoneNumber};
    return identifierFromCache(user.uid);
}

QCoro::Task<> EncryptionService::initialize() {
    const auto user = SignedInUser::current();
    if (!user) {
        qCCritical(lcEncryption) << "Initialization failed: No authenticated user";
        throw EncryptionServiceError("User not authenticated");
    }
    // Nothing is done when the cipher already belongs to this person, so repeated calls cost no
    // reload.
    if (!encryption().cipher.key.isEmpty() && !encryption().cipher.ivText.isEmpty() && encryption().cipher.owner == user->uid) co_return;
    qCInfo(lcEncryption).noquote() << "Initializing encryption for user: " + user->uid;
    QString failure;
    try {
        const QString identifier = co_await _getConsistentUserIdentifier(*user);
        qCInfo(lcEncryption) << "Using consistent identifier for IV generation";
        deriveAndStore(user->uid, identifier);
        qCInfo(lcEncryption).noquote() << "Encryption initialized successfully for user: " + user->uid;
        co_return;
    } catch (const std::exception &e) {
        // A failed reload does not arrive here, because the identifier lookup handles it itself;
        // what does arrive leaves as an EncryptionServiceError.
        failure = QString::fromUtf8(e.what());
    }
    qCCritical(lcEncryption).noquote() << "Failed to initialize encryption" << failure;
    throw EncryptionServiceError(("Encryption initialization failed: " + failure).toStdString());
}

// Sets up without waiting, which lets decryptData remain an ordinary function. An existing cipher
// is replaced.
void EncryptionService::_initializeSync(const CloudUser &user) {
    qCInfo(lcEncryption).noquote() << "Synchronous initialization for user: " + user.uid;
    try {
        deriveAndStore(user.uid, _getConsistentUserIdentifierSync(user));
        qCInfo(lcEncryption) << "Synchronous encryption initialized successfully";
    } catch (const std::exception &e) {
        qCCritical(lcEncryption).noquote() << "Synchronous encryption initialization failed" << e.what();
        throw EncryptionServiceError(std::string("Critical encryption initialization failed: ") + e.what());
    }
}

QString EncryptionService::decryptData(const QString &text) {
    const auto user = SignedInUser::current();
    if (!user) {
        qCCritical(lcEncryption) << "Decryption failed: No authenticated user";
        throw EncryptionServiceError("User not authenticated for decryption");
    }
    // This comes after the sign-in check, so even blank text throws when nobody is signed in.
    if (text.trimmed().isEmpty()) {
        qCWarning(lcEncryption) << "Attempted to decrypt empty string, returning empty string";
        return QString();
    }
    return _performDecryptionWithRetry(text, *user, 1);
}

QString EncryptionService::_performDecryptionWithRetry(const QString &text, const CloudUser &user, int attempt) {
    try {
        if (encryption().cipher.key.isEmpty() || encryption().cipher.ivText.isEmpty()) {
            qCWarning(lcEncryption) << "Encryption service not initialized, attempting to initialize...";
            _initializeSync(user);
        }
        // A cipher set up just above already has this owner; the test matters for one left by
        // another person.
        if (encryption().cipher.owner != user.uid) {
            qCWarning(lcEncryption) << "User mismatch detected, reinitializing encryption service";
            _initializeSync(user);
        }
        qCInfo(lcEncryption).noquote() << "Attempting to decrypt data of length: " + QString::number(text.size());
        const QByteArray iv = QByteArray::fromBase64(encryption().cipher.ivText.toLatin1());
        // The strict option makes a stray character an error; by default Qt would skip it and
        // decode the rest.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw std::runtime_error("Invalid Base64 text");
        const QString plain = QString::fromUtf8(removePadding(aes256Ctr(encryption().cipher.key, iv, *decoded)));
        qCDebug(lcEncryption).noquote() << "Data decrypted successfully. Length: " + QString::number(plain.size());
        return plain;
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qCCritical(lcEncryption).noquote() << "Decryption failed for data: " + text.left(20) + "..., attempt: " +
                                                  QString::number(attempt)
                                           << error;
        // Attempts 1 and 2 go on to the retry below and the third throws, so a text is tried three
        // times at most.
        if (attempt > 2)
            throw EncryptionServiceError(("Failed to decrypt data after " + QString::number(attempt) +
                                          " attempts. This should never happen. Original error: " + error)
                                             .toStdString());
        qCInfo(lcEncryption) << "Retrying decryption with reinitialization...";
    }
    // These steps stand outside the try block, so an error from the next attempt goes straight to
    // the caller and is not caught and counted again here.
    encryption().cipher.clear();
    _initializeSync(user);
    return _performDecryptionWithRetry(text, user, attempt + 1);
}

} // namespace qh

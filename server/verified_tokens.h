#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include "platform/json.h"

namespace qh::server {

// ID tokens already verified, keyed by their exact text: a signed-in app sends the same token
// with every call for its hour, and its signature, claims and account need not be checked
// again each time. An entry holds only while the signing key is the same, the token has not
// expired and no account was written since (a deleted account is refused at once).
class VerifiedTokens {
public:
    struct Entry {
        QString uid;
        Json claims;
        std::int64_t expires = 0;  // the token's "exp", seconds
        QByteArray key;
        std::uint64_t accounts = 0;
    };

    // The entry for token when it still holds at nowSeconds; null otherwise (and forgotten).
    const Entry *find(const QString &token, const QByteArray &key, std::uint64_t accounts, std::int64_t nowSeconds);
    void remember(const QString &token, Entry entry, std::int64_t nowSeconds);

private:
    // Enough for every app and device of one computer; past it, expired ones go first.
    static constexpr int MaxEntries = 64;
    QHash<QString, Entry> _entries;
};

} // namespace qh::server

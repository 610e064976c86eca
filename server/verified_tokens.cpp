/*
 * Caches verified tokens in a bounded hash; find drops an entry that no longer holds, so the
 * caller verifies again and calls remember.
 */
#include "server/verified_tokens.h"

namespace qh::server {

const VerifiedTokens::Entry *VerifiedTokens::find(const QString &token, const QByteArray &key, std::uint64_t accounts,
                                                  std::int64_t nowSeconds) {
    const auto it = _entries.find(token);
    if (it == _entries.end()) return nullptr;
    if (it->expires <= nowSeconds || it->accounts != accounts || it->key != key) {
        _entries.erase(it);
        return nullptr;
    }
    // Points into the hash: use it before the next find or remember, which may erase or move
    // entries.
    return &*it;
}

void VerifiedTokens::remember(const QString &token, Entry entry, std::int64_t nowSeconds) {
    if (_entries.size() >= MaxEntries && !_entries.contains(token)) {
        _entries.removeIf([nowSeconds](const auto &e) { return e.value().expires <= nowSeconds; });
        // With 64 unexpired tokens all are dropped, at the cost of verifying each again.
        if (_entries.size() >= MaxEntries) _entries.clear();
    }
    _entries.insert(token, std::move(entry));
}

} // namespace qh::server

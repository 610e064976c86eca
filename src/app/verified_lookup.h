#pragma once
#include <QHash>
#include <QString>

namespace qh {

// The process-wide cache of whether a person is a verified real person.
class VerifiedLookup {
public:
    static VerifiedLookup &instance();

    void remember(const QString &uid, bool verified) { _cache.insert(uid.trimmed(), verified); }
    bool isCached(const QString &uid) const { return _cache.contains(uid.trimmed()); }
    // Empties the cache.
    void clear() { _cache.clear(); }

private:
    QHash<QString, bool> _cache;
};

} // namespace qh

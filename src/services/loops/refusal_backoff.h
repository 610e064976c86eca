#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

#include "platform/time/clock.h"

namespace qh {

// A per-key exponential back-off that forgets a key once the key's signature changes (the
// server rewrote the card's run: a new state deserves a new try at once).
class RefusalBackoff {
public:
    RefusalBackoff(platform::Micros baseWait, platform::Micros maxWait) : _baseWait(baseWait), _maxWait(maxWait) {}

    bool mayTry(const QString &key, const QString &signature, platform::Timestamp now);
    void refused(const QString &key, const QString &signature, platform::Timestamp now);
    void clear(const QString &key) { _entries.remove(key); }
    void retainOnly(const QStringList &keys);
    // When the key may be tried again; none without an entry.
    std::optional<platform::Timestamp> retryAt(const QString &key) const;

private:
    struct Refused {
        QString signature;
        int count = 0;
        platform::Timestamp retryAt;
    };
    platform::Micros _baseWait;
    platform::Micros _maxWait;
    QHash<QString, Refused> _entries;
};

} // namespace qh

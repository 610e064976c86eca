#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {
class Query;
}

namespace qh {

class Analysis;

// Reads of the signed-in person's journal: by avatar from the cloud day documents (merged
// into the local cache under the sync lock) and from the local cache alone.
class JournalReader {
public:
    JournalReader() = delete;

    // The day documents a read takes from `days` (a person's journal collection): the most
    // recently changed ones. A follower of the journal listens to these and no others.
    static platform::cloud::Query newestDays(const platform::cloud::Query &days);
    static QCoro::Task<QList<Json>> readJournalByAvatar(std::optional<QString> avatarIdHint = std::nullopt);
    static QCoro::Task<QList<Json>> readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint = std::nullopt);
    static QCoro::Task<QList<Json>> readJournalCacheOnly();
    static QCoro::Task<std::optional<Analysis>> getEntryByPublicId(QString publicId);
    // 2 for an analysed entry, 1 for a failed one, 0 otherwise: the better copy of an id wins.
    static int _entryQuality(const Json &entry);
    static platform::Timestamp _entryDate(const Json &entry);
};

} // namespace qh

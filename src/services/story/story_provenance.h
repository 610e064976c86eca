#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// Where a character or scene comes from, as its detail sheet names it.
class StoryProvenance {
public:
    StoryProvenance() = delete;

    // "Quarnhold Original" for the house's own avatar, "Yours · public" / "Yours · private" for
    // the viewer's own, "by " and the creator avatar's name otherwise, "" when nothing is known.
    // `db` is the cloud database (the default one when null). Never fails.
    static QCoro::Task<QString> provenanceLabel(std::optional<QString> creatorId, bool isPublic,
                                                platform::cloud::CloudDb *db = nullptr);

    // The creator id split at its first underscore: {user, avatar}; no underscore (or one at
    // the very start) makes all of it the user part.
    static std::pair<QString, QString> splitCreatorId(const QString &creatorId);
};

} // namespace qh

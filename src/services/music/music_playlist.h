#pragma once
#include <QStringList>
#include <stdexcept>
#include "platform/time/timestamp.h"

namespace qh::platform::cloud { class DocumentSnapshot; }

namespace qh {

// One playlist as the app holds it.
struct MusicPlaylist {
    QString id;
    QString name = QStringLiteral("Untitled Playlist");
    QStringList trackIds;
    platform::Timestamp createdAt;
    int trackCount = 0;

    struct TypeError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // From a playlist document; a value of the wrong kind throws TypeError. No "created_at":
    // the moment of reading.
    static MusicPlaylist fromFirestore(const platform::cloud::DocumentSnapshot &doc);
};

} // namespace qh

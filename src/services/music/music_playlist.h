#pragma once
#include <QStringList>
#include "platform/time/timestamp.h"

namespace qh {

// One playlist as the app holds it.
struct MusicPlaylist {
    QString id;
    QString name = QStringLiteral("Untitled Playlist");
    QStringList trackIds;
    platform::Timestamp createdAt;
    int trackCount = 0;
};

} // namespace qh

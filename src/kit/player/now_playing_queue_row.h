#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace qh {

// One song of the player's queue as the queue panel shows it.
struct NowPlayingQueueRow {
    QString id;
    int number = 0;  // 1-based position
    QString title, artist, artworkUrl;
    QString durationText;  // empty for a song without a known length
    bool current = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() {
        return {"rowId", "number", "title", "artist", "artworkUrl", "durationText", "current"};
    }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return number;
        case 2: return title;
        case 3: return artist;
        case 4: return artworkUrl;
        case 5: return durationText;
        case 6: return current;
        default: return {};
        }
    }
};

} // namespace qh

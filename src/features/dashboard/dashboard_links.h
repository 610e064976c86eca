#pragma once
#include <QString>
#include <QVariantMap>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/music/music_track.h"

namespace qh {

// What an app link asks of the dashboard: a character's or a scene's detail drawer, a song to
// play (perhaps in the full player). On the desktop "/dashboard" is the workspace on Explore,
// and these run there.
class DashboardLinks {
public:
    DashboardLinks() = delete;

    // The three steps of a payload, each on its own: character drawer, scene drawer, song.
    // Flags count only when they are exactly true.
    static QCoro::Task<> handleDeepLinkArguments(QVariantMap payload);
    // Plays the song of that id in the shared "music" collection. An id that is not one plain
    // document id is not found, like a song that is gone.
    static QCoro::Task<> handleMusicDeepLink(QString musicId, bool openFullScreenPlayer);

    // The track a song document plays as; throws for a key holding another type than it should.
    static MusicTrack trackOf(const QString &musicId, const Json &doc);
    // The audio address: "musicUrl", else "audioUrl", else "url", each only when absent or
    // null; an empty earlier text is taken as it is.
    static QString audioAddressOf(const Json &doc);
    // The dashboard's error snackbar: at the bottom, on red.
    static void redSnack(const QString &title, const QString &text);
};

} // namespace qh

/*
 * Presents the music library controller's avatar songs as cards and starts playback of a chosen
 * one. componentComplete() binds to the controller only when a user is signed in, and _bound then
 * gates each later read. The controller's track and loading signals are passed on as changed(),
 * after which view() and cardRows() compute their answers anew through shownTracks().
 */
#include "features/dashboard/sections/for_you_section_state.h"

#include <QVariantMap>
#include "base/cloud/app_cloud.h"
#include "features/dashboard/dashboard_links.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"

namespace qh {

namespace {
bool signedIn() {
    // A missing auth object counts as signed out.
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    return auth && auth->currentUser();
}
} // namespace

ForYouSectionState::ForYouSectionState(QObject *parent) : QObject(parent) {}

void ForYouSectionState::componentComplete() {
    // Signed out, no controller is touched.
    if (!signedIn()) return;
    MusicLibraryController &music = MusicLibraryController::getOrCreate();
    connect(&music, &MusicLibraryController::tracksChanged, this, &ForYouSectionState::changed);
    connect(&music, &MusicLibraryController::loadingChanged, this, &ForYouSectionState::changed);
    // Set only here, so an instance completed while signed out keeps showing "login".
    _bound = true;
    emit changed();
}

QList<MusicTrack> ForYouSectionState::shownTracks() const {
    // Besides giving an empty list, this keeps getOrCreate() from making a controller for a
    // signed-out user.
    if (!_bound) return {};
    // mid() stops at the end of a shorter list, so 7 songs give 7.
    return MusicLibraryController::getOrCreate().avatarTracks().mid(0, Shown);
}

QString ForYouSectionState::view() const {
    if (!_bound) return QStringLiteral("login");
    const bool none = shownTracks().isEmpty();
    // Loading shows only while there are no songs; a reload with songs present keeps the cards.
    if (none && MusicLibraryController::getOrCreate().isLoading()) return QStringLiteral("loading");
    return none ? QStringLiteral("empty") : QStringLiteral("cards");
}

QString ForYouSectionState::genreInfo(const MusicTrack &track) {
    QStringList parts;
    // Missing and empty texts are both skipped, so style "Jazz" with an empty mood gives "Jazz"
    // without a trailing comma.
    for (const auto &v : {track.style, track.mood})
        if (v && !v->isEmpty()) parts << *v;
    if (parts.isEmpty())
        if (const auto artist = track.artist(); artist && !artist->isEmpty()) parts << *artist;
    return parts.isEmpty() ? QStringLiteral("Music") : parts.join(QStringLiteral(", "));
}

QString ForYouSectionState::playText(std::optional<qint64> count) {
    const qint64 n = count.value_or(0);
    // Negative counts are treated like none.
    if (n <= 0) return {};
    if (n < 1000) return QString::number(n);
    return QString::number(double(n) / 1000.0, 'f', 1) + QLatin1Char('K');
}

QVariantList ForYouSectionState::cardRows() const {
    QVariantList out;
    for (const MusicTrack &t : shownTracks())
        out << QVariantMap{{QStringLiteral("title"), t.title && !t.title->isEmpty() ? *t.title : t.name},
                           {QStringLiteral("info"), genreInfo(t)},
                           {QStringLiteral("artworkUrl"), t.artworkUrl.value_or(QString())},
                           {QStringLiteral("musicUrl"), t.url},
                           {QStringLiteral("playText"), playText(t.playCount)}};
    return out;
}

void ForYouSectionState::play(int index) {
    // The list is read again, so the index applies to the songs as they are now. The local copy
    // also keeps the reference below valid.
    const QList<MusicTrack> tracks = shownTracks();
    if (index < 0 || index >= tracks.size()) return;
    const MusicTrack &t = tracks.at(index);
    // A song without an address that is still generating passes on to the controller; only one
    // that is not generating gets the snackbar.
    if (t.url.isEmpty() && !t.isGenerating()) {
        DashboardLinks::redSnack(QStringLiteral("Error"), QStringLiteral("Music file not available"));
        return;
    }
    try {
        // The controller only logs a song that is not ready.
        platform::fireAndForget(MusicLibraryController::getOrCreate().play(t), QStringLiteral("[ForYou] play"));
    } catch (const std::exception &) {
        DashboardLinks::redSnack(QStringLiteral("Error"), QStringLiteral("Could not play track. Please try again."));
    }
}

} // namespace qh

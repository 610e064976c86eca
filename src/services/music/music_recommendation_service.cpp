/*
 * Fetches recommended songs for an avatar from the HTTP API, parses them strictly and turns them
 * into playable tracks. A good answer is kept in one memory slot, tied to the person and avatar,
 * and a non-empty one is also written to the snapshot cache as the raw JSON. Both
 * getRecommendations and cachedFor look at the memory first; after that the former asks the server
 * and the latter reads the stored copy through the same parser. Parse errors travel as exceptions
 * up to those two methods, which turn them into a failed or an absent answer.
 */
#include "services/music/music_recommendation_service.h"

#include <QDebug>
#include <QUrl>
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/cache/snap_cache.h"

namespace qh {

namespace {

// Builds the callback that the json::strict helpers run on a value of the wrong kind; for "mood"
// the message is "mood" in quotes followed by "has the wrong type". Only the pointer is captured,
// so key must outlive the callback, as string literals do.
auto recommendationWrongKind(const char *key) {
    return [key] { throw MusicTrack::FormatError(std::string("\"") + key + "\" has the wrong type"); };
}
// Absent and wrong are kept apart: an absent key gives no value, for which each caller picks its
// default, while a wrong kind throws.
std::optional<QString> recommendationText(const Json &m, const char *key) { return json::strictString(json::present(m, key), recommendationWrongKind(key)); }

} // namespace

// Missing fields fall back to defaults, but a single field of the wrong kind throws and so rejects
// the whole answer this song is part of.
RecommendedMusic RecommendedMusic::fromJson(const Json &m) {
    RecommendedMusic r;
    r.musicId = recommendationText(m, "music_id").value_or(QString());
    r.creatorId = recommendationText(m, "creator_id").value_or(QString());
    r.avatarId = recommendationText(m, "avatar_id");
    r.avatarName = recommendationText(m, "avatar_name");
    r.musicTitle = recommendationText(m, "music_title").value_or(QStringLiteral("Unknown"));
    r.musicUrl = recommendationText(m, "music_url").value_or(QString());
    r.style = recommendationText(m, "style").value_or(QString());
    r.mood = recommendationText(m, "mood").value_or(QString());
    r.hasLyrics = json::strictBool(json::present(m, "has_lyrics"), recommendationWrongKind("has_lyrics")).value_or(false);
    r.artworkUrl = recommendationText(m, "artwork_url");
    r.artist = recommendationText(m, "artist");
    r.durationMs = json::strictInt(json::present(m, "duration_ms"), recommendationWrongKind("duration_ms"));
    // This score and "created_at" are checked but not kept, so a wrong kind in either still
    // rejects the answer.
    if (const Json *score = json::present(m, "similarity_score"); score && !score->is_number()) recommendationWrongKind("similarity_score")();
    (void)recommendationText(m, "created_at");
    return r;
}

MusicTrack RecommendedMusic::toMusicTrack() const {
    MusicTrack t;
    t.name = musicTitle;
    t.title = musicTitle;
    t.url = t.path = musicUrl;
    t.artworkUrl = artworkUrl;
    t.avatarId = avatarId;
    t.rawAvatarName = avatarName;
    t.creatorId = creatorId;
    t.mood = mood;
    t.style = style;
    t.durationMs = durationMs;
    // With both ids the same, MusicHistory::idFor and MusicEngagementService::publicPlayIdOf work
    // from one id for this track; the latter also needs isPublished, set below.
    t.musicId = t.globalMusicId = musicId;
    t.hasLyrics = hasLyrics;
    t.isPublished = true;
    t.rawArtist = artist.value_or(QStringLiteral("Unknown Artist"));
    return t;
}

// Unlike toMusicTrack, this sets no globalMusicId, avatar fields or isPublished, and passes a
// missing artist on as missing instead of "Unknown Artist". Swapping one for the other changes
// what the player and the play reports see.
MusicTrack recommendedToTrack(const RecommendedMusic &r) {
    MusicTrack t;
    t.name = r.musicTitle;
    t.title = r.musicTitle;
    t.url = t.path = r.musicUrl;
    t.artworkUrl = r.artworkUrl;
    t.creatorId = r.creatorId;
    t.mood = r.mood;
    t.style = r.style;
    t.durationMs = r.durationMs;
    t.musicId = r.musicId;
    t.hasLyrics = r.hasLyrics;
    t.rawArtist = r.artist;
    return t;
}

MusicRecommendationsResponse MusicRecommendationsResponse::fromJson(const Json &m) {
    MusicRecommendationsResponse r;
    // No "music" key gives an empty list, which is still a valid answer.
    if (const Json *list = json::strictArray(json::present(m, "music"), recommendationWrongKind("music")))
        for (const Json &item : *list) {
            // An item that isn't an object fails the list rather than being skipped.
            if (!item.is_object()) recommendationWrongKind("music")();
            r.music.append(RecommendedMusic::fromJson(item));
        }
    r.recommendationType = recommendationText(m, "recommendation_type").value_or(QStringLiteral("unknown"));
    (void)json::strictBool(json::present(m, "user_profile_used"), recommendationWrongKind("user_profile_used"));
    return r;
}

MusicRecommendationService &MusicRecommendationService::instance() {
    static MusicRecommendationService service;
    return service;
}

// The pointer leads into _memory and is good only until the next answer is stored, so callers copy
// the answer out at once. Comparing the uid keeps one person's songs from being shown to the next
// who signs in.
const MusicRecommendationService::Memory *MusicRecommendationService::validMemory(const QString &avatarId) const {
    if (!_memory || _memory->avatarId != avatarId || _memory->uid != SignedInUser::uid()) return nullptr;
    const auto age = std::chrono::microseconds(platform::now().micros() - _memory->at.micros());
    // Strictly less: an answer 299 seconds old is served, one of exactly 300 is not.
    return age < MemoryValidity ? &*_memory : nullptr;
}

QCoro::Task<MusicRecommendationsResponse> MusicRecommendationService::getRecommendations(std::optional<QString> avatarId,
                                                                                         bool forceRefresh, int limit) {
    // Taken before the request, so the answer is filed under the person who asked even if somebody
    // else signs in while it is on its way.
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !avatarId) co_return MusicRecommendationsResponse::failed("error");
    if (!forceRefresh)
        if (const Memory *kept = validMemory(*avatarId)) co_return kept->answer;
    try {
        // The avatar id is one path segment, whatever it holds.
        const QString path = QStringLiteral("/api/music/recommendations/") + QString::fromLatin1(QUrl::toPercentEncoding(*avatarId)) +
                             QStringLiteral("?limit=%1&offset=0").arg(limit);
        // In the path above, arg() applies to the last literal alone, so percent escapes in the
        // encoded id, such as "%20" for a space, are not mistaken for place markers.
        auto asking = ApiClient::get(path, {}, std::chrono::milliseconds(RequestTimeout));
        const ApiClient::Response response = co_await std::move(asking);
        // Kept apart from other failures so that callers can tell a service that is down. None of
        // the failing returns touch the memory or the stored copy.
        if (response.status == 503) co_return MusicRecommendationsResponse::failed("unavailable");
        if (response.status != 200) co_return MusicRecommendationsResponse::failed("error");
        const Json body = parseJson(response.body);
        if (!body.is_object()) co_return MusicRecommendationsResponse::failed("error");
        MusicRecommendationsResponse answer = MusicRecommendationsResponse::fromJson(body);
        // An empty list is remembered too, which spares the server repeated questions for the next
        // five minutes.
        _memory = Memory{uid, *avatarId, platform::now(), answer};
        // Only a list worth painting at the next start goes to disk.
        if (!answer.music.isEmpty()) SnapCache::write(snapKey(*avatarId), body);
        co_return answer;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[music] recommendations failed:" << e.what();
    }
    co_return MusicRecommendationsResponse::failed("error");
}

// Doesn't wait on the network, so it can fill a view before getRecommendations answers. The stored
// copy is used whatever its age, as no time is checked here.
std::optional<MusicRecommendationsResponse> MusicRecommendationService::cachedFor(const std::optional<QString> &avatarId) const {
    if (!avatarId || avatarId->isEmpty()) return std::nullopt;
    if (const Memory *kept = validMemory(*avatarId)) return kept->answer;
    try {
        const std::optional<Json> stored = SnapCache::read(snapKey(*avatarId));
        if (!stored) return std::nullopt;
        // The raw body goes through the strict parser again, and a copy that no longer fits counts
        // as none.
        return MusicRecommendationsResponse::fromJson(*stored);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace qh

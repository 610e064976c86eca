/*
 * Reads, writes, copies and names songs, and repairs garbled text on its way in. fromJson and
 * copyWith both pass display text through sanitizeText, so a stored field is already repaired when
 * toJson writes it, while addresses and ids are kept as given. The stored artist and avatar name
 * stay raw in the song; artist() and avatarName() work out what to show at each call, so a renamed
 * avatar shows its new name without the song being rewritten.
 */
#include "services/music/music_track.h"

#include <algorithm>
#include <cmath>
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

namespace {

using TrackText = MusicTrack::Text;

// UTF-8 read as Windows-1252 / Latin-1, row by row in this order (row 17 before the lone
// U+00C2 is dropped, so "Â©" keeps its sign).
struct MojibakeRow {
    // One garbled sequence, ended by a zero because fromUtf16 gets no length.
    const char16_t *from;
    char16_t to;
};
// Some sequences contain C1 controls such as U+0080 and match only while those are still in the
// text, so the whole table has to run before sanitizeText removes them.
constexpr MojibakeRow kMojibakeRows[] = {
    {u"\u00E2\u20AC\u00A2", u'\u2022'}, {u"\u00E2\u0080\u00A2", u'\u2022'},
    {u"\u00E2\u20AC\u201C", u'\u2013'}, {u"\u00E2\u0080\u0093", u'\u2013'},
    {u"\u00E2\u20AC\u201D", u'\u2014'}, {u"\u00E2\u0080\u0094", u'\u2014'},
    {u"\u00E2\u20AC\u00A6", u'\u2026'}, {u"\u00E2\u0080\u00A6", u'\u2026'},
    {u"\u00E2\u20AC\u2122", u'\''},     {u"\u00E2\u0080\u0099", u'\''},
    {u"\u00E2\u20AC\u02DC", u'\''},     {u"\u00E2\u0080\u0098", u'\''},
    {u"\u00E2\u20AC\u0153", u'"'},      {u"\u00E2\u0080\u009C", u'"'},
    {u"\u00E2\u20AC\u009D", u'"'},      {u"\u00E2\u0080\u009D", u'"'},
    {u"\u00C2\u00A9", u'\u00A9'},       {u"\u00C2\u00AE", u'\u00AE'},
    {u"\u00E2\u201E\u00A2", u'\u2122'}, {u"\u00E2\u201A\u00AC", u'\u20AC'},
    {u"\u00C2\u00A3", u'\u00A3'},       {u"\u00C2\u00A5", u'\u00A5'},
    {u"\u00C2\u00A2", u'\u00A2'},
};

// An absent text becomes null and an empty one stays an empty string, so the two remain distinct
// in the output.
Json trackTextJson(const TrackText &t) { return t ? Json(t->toStdString()) : Json(nullptr); }
Json trackIntJson(const MusicTrack::Int &n) { return n ? Json(*n) : Json(nullptr); }
Json trackTimeJson(const MusicTrack::Time &t) {
    return t ? Json(platform::text::isoUtc(*t, platform::text::IsoFraction::Auto).toStdString()) : Json(nullptr);
}

// Integers, reals truncated, and numeric text (decimal or 0x hex); anything else is absent.
MusicTrack::Int tolerantTrackInt(const Json *v) {
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_number_integer()) return json::optInt(v);
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // NaN and the infinities have no integer value, and casting one is undefined behaviour.
        if (!std::isfinite(d)) return std::nullopt;
        // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
        return static_cast<qint64>(std::trunc(d));
    }
    if (v->is_string()) {
        QString s = QString::fromStdString(v->get<std::string>()).trimmed();
        // The sign comes off first so that it also works before a hex prefix: " -0x1F " is
        // trimmed, loses its minus, reads 1F as 31 and returns -31.
        bool negative = false;
        if (s.startsWith(u'+') || s.startsWith(u'-')) {
            negative = s.startsWith(u'-');
            s = s.mid(1);
        }
        // Stays false when neither branch below parses anything, as for an empty text or "1.5",
        // and toLongLong clears it when the digits don't fit 64 bits. Such values come back
        // absent, not as 0, so they can't pass for a real count.
        bool ok = false;
        qint64 n = 0;
        if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) n = s.mid(2).toLongLong(&ok, 16);
        else if (!s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.isDigit(); })) n = s.toLongLong(&ok, 10);
        if (!ok) return std::nullopt;
        return negative ? -n : n;
    }
    return std::nullopt;
}

} // namespace

bool MusicTrack::isStalled() const {
    // Without createdAt there is nothing to measure from, so such a song is never stalled, and
    // isUnfinished() stays false while it is generating.
    if (!isGenerating() || !createdAt) return false;
    return platform::now().micros() - createdAt->micros() > qint64(30) * 60 * 1'000'000;
}

MusicTrack::Text MusicTrack::avatarName() const {
    // The live name comes first so that a rename reaches old songs; the stored one serves when
    // there is no avatar id or no live name for it.
    if (avatarId && !avatarId->isEmpty())
        if (auto live = LiveAvatarNames::name(*avatarId)) return live;
    return rawAvatarName;
}

MusicTrack::Text MusicTrack::artist() const {
    // The app's own name stands in where the avatar's name was not known when the song was
    // written: a song of an avatar is the avatar's.
    const bool standIn = rawArtist && (rawArtist->trimmed().isEmpty() || *rawArtist == StandInArtist);
    // A stored artist counts as a real one only if it differs from the stored avatar name. With
    // both stored as "Luna" and the avatar now called "Nova", this test fails and the next line
    // gives "Nova"; a stored artist "Echo" would be returned here.
    if (rawArtist && rawArtist != rawAvatarName && !standIn) return rawArtist;
    if (Text name = avatarName()) return name;
    return rawArtist;
}

MusicTrack MusicTrack::copyWith(const Changes &c) const {
    // Starting from a full copy carries over the fields Changes doesn't have, such as tags, size
    // and musicId.
    MusicTrack t = *this;
    auto set = [](auto &field, const auto &value) {
        // Tests whether a value was given, not what it is: a flag given as false is set to false,
        // and an empty text replaces the old one.
        if (value) field = *value;
    };
    auto setClean = [](Text &field, const Text &value) {
        // Repairs the same fields that fromJson repairs, so a song edited in memory matches one
        // read back.
        if (value) field = sanitizeText(value);
    };
    setClean(t.rawArtist, c.artist);
    set(t.artworkUrl, c.artworkUrl);
    set(t.avatarId, c.avatarId);
    setClean(t.rawAvatarName, c.avatarName);
    set(t.createdAt, c.createdAt);
    set(t.executionId, c.executionId);
    set(t.globalMusicId, c.globalMusicId);
    set(t.hasLyrics, c.hasLyrics);
    set(t.isPublished, c.isPublished);
    set(t.lastPlayed, c.lastPlayed);
    set(t.lyricsJson, c.lyricsJson);
    setClean(t.lyricsLrc, c.lyricsLrc);
    setClean(t.lyricsPlain, c.lyricsPlain);
    setClean(t.mood, c.mood);
    // `name` is a plain QString, so the optional has to be unwrapped; a given name always yields a
    // value here.
    if (c.name) t.name = sanitizeText(c.name).value_or(QString());
    // Stored as given, like `url`: sanitizeText can drop characters, and an address changed that
    // way would no longer lead to the same place.
    if (c.path) t.path = *c.path;
    set(t.playCount, c.playCount);
    set(t.publishedAt, c.publishedAt);
    set(t.status, c.status);
    setClean(t.style, c.style);
    setClean(t.title, c.title);
    set(t.trackIndex, c.trackIndex);
    set(t.updatedAt, c.updatedAt);
    if (c.url) t.url = *c.url;
    return t;
}

Json MusicTrack::toJson() const {
    // Made an array up front so that a song without tags writes an empty list and not null, since
    // fromJson accepts only a list under this key.
    Json tagList = Json::array();
    for (const QString &tag : tags) tagList.push_back(tag.toStdString());
    // Absent values are written as null under their key, not left out. The artist and the avatar
    // name are the raw ones: writing the result of artist() would freeze the avatar's current name
    // into the song.
    return Json{
        {"name", name.toStdString()},
        {"url", url.toStdString()},
        {"path", path.toStdString()},
        {"size", trackIntJson(size)},
        {"contentType", trackTextJson(contentType)},
        {"createdAt", trackTimeJson(createdAt)},
        {"updatedAt", trackTimeJson(updatedAt)},
        {"artworkUrl", trackTextJson(artworkUrl)},
        {"title", trackTextJson(title)},
        {"artist", trackTextJson(rawArtist)},
        {"avatarId", trackTextJson(avatarId)},
        {"avatarName", trackTextJson(rawAvatarName)},
        {"creatorId", trackTextJson(creatorId)},
        {"mood", trackTextJson(mood)},
        {"style", trackTextJson(style)},
        {"genre", trackTextJson(genre)},
        {"energy", trackTextJson(energy)},
        {"tags", tagList},
        {"durationMs", trackIntJson(durationMs)},
        {"executionId", trackTextJson(executionId)},
        {"trackIndex", trackIntJson(trackIndex)},
        {"type", trackTextJson(type)},
        {"musicId", trackTextJson(musicId)},
        {"playCount", trackIntJson(playCount)},
        {"lastPlayed", trackTimeJson(lastPlayed)},
        {"status", trackTextJson(status)},
        {"stage", trackTextJson(stage)},
        {"stageLabel", trackTextJson(stageLabel)},
        {"etaSeconds", trackIntJson(etaSeconds)},
        {"errorMessage", trackTextJson(errorMessage)},
        {"prompt", trackTextJson(prompt)},
        {"lyricsLrc", trackTextJson(lyricsLrc)},
        {"lyricsPlain", trackTextJson(lyricsPlain)},
        {"lyricsJson", trackTextJson(lyricsJson)},
        {"hasLyrics", hasLyrics},
        {"hasWordLyrics", hasWordLyrics},
        {"styleTags", trackTextJson(styleTags)},
        {"videoUrl", trackTextJson(videoUrl)},
        {"isPublished", isPublished},
        {"globalMusicId", trackTextJson(globalMusicId)},
        {"publishedAt", trackTimeJson(publishedAt)},
    };
}

MusicTrack MusicTrack::fromJson(const Json &map) {
    if (!map.is_object()) throw FormatError("a track is not a map");
    auto member = [&](const char *key) { return json::present(map, key); };
    // The base of the text, time and required readers: a value of another kind throws FormatError
    // naming the key, so one bad strict field rejects the whole song.
    auto text = [&](const char *key) {
        return json::strictString(member(key), json::throwWrongKind<FormatError>(key, "a text"));
    };
    auto cleanText = [&](const char *key) { return sanitizeText(text(key)); };
    auto integer = [&](const char *key) {
        return json::strictInt(member(key), json::throwWrongKind<FormatError>(key, "a whole number"));
    };
    auto flag = [&](const char *key) {
        return json::strictBool(member(key), json::throwWrongKind<FormatError>(key, "a flag")).value_or(false);
    };
    auto time = [&](const char *key) -> Time {
        const std::optional<QString> t = text(key);
        if (!t) return std::nullopt;
        return platform::text::parseIso(*t);
    };
    // Only a missing value throws. An empty address passes, and isReady() then keeps a song with
    // an empty url off the shelves that ask for ready songs.
    auto required = [&](const char *key) {
        const std::optional<QString> t = text(key);
        if (!t) throw FormatError(std::string("\"") + key + "\" is missing");
        return *t;
    };

    MusicTrack t;
    // Unlike url and path, a missing name is accepted and becomes empty.
    t.name = cleanText("name").value_or(QString());
    t.url = required("url");
    t.path = required("path");
    t.size = integer("size");
    t.contentType = cleanText("contentType");
    t.createdAt = time("createdAt");
    t.updatedAt = time("updatedAt");
    t.artworkUrl = text("artworkUrl");
    t.title = cleanText("title");
    t.rawArtist = cleanText("artist");
    // Ids are read without repair because they are compared exactly elsewhere, as in
    // filterForAvatar; a dropped character would break the match.
    t.avatarId = text("avatarId");
    t.rawAvatarName = cleanText("avatarName");
    t.creatorId = text("creatorId");
    t.mood = cleanText("mood");
    t.style = cleanText("style");
    t.genre = cleanText("genre");
    t.energy = cleanText("energy");
    if (const Json *tagList = member("tags")) {
        if (!tagList->is_array()) throw FormatError("\"tags\" is not a list");
        // Tags go through defaultText rather than the strict reader, and sanitizeText isn't
        // applied to them.
        for (const Json &tag : *tagList) t.tags << platform::text::defaultText(tag);
    }
    t.durationMs = integer("durationMs");
    t.executionId = text("executionId");
    t.trackIndex = integer("trackIndex");
    t.type = text("type");
    t.musicId = text("musicId");
    // Read leniently, as etaSeconds is: "12" as text gives 12, and an unreadable value leaves the
    // count absent, which the ranking takes as 0, instead of rejecting the song.
    t.playCount = tolerantTrackInt(member("playCount"));
    t.lastPlayed = time("lastPlayed");
    t.status = text("status");
    t.stage = text("stage");
    t.stageLabel = cleanText("stageLabel");
    t.etaSeconds = tolerantTrackInt(member("etaSeconds"));
    t.errorMessage = cleanText("errorMessage");
    t.prompt = cleanText("prompt");
    t.lyricsLrc = cleanText("lyricsLrc");
    t.lyricsPlain = cleanText("lyricsPlain");
    t.lyricsJson = text("lyricsJson");
    t.hasLyrics = flag("hasLyrics");
    t.hasWordLyrics = flag("hasWordLyrics");
    t.styleTags = cleanText("styleTags");
    t.videoUrl = text("videoUrl");
    t.isPublished = flag("isPublished");
    t.globalMusicId = text("globalMusicId");
    t.publishedAt = time("publishedAt");
    return t;
}

MusicTrack::Text MusicTrack::sanitizeText(const Text &text) {
    // An absent text stays absent and an empty one stays empty, so callers may pass any optional
    // and get a value back exactly when they gave one.
    if (!text || text->isEmpty()) return text;
    // Every row starts with U+00E2 or U+00C2; the rest removes U+FFFD and the C1 controls. Text
    // without any of them, nearly all text, comes back as it is.
    const bool touched = std::any_of(text->cbegin(), text->cend(), [](QChar c) {
        const char16_t u = c.unicode();
        // These are the characters that some step below can act on. A new table row starting with
        // another character has to be added here too, or text holding only that sequence would
        // return before the table runs.
        return (u >= 0x80 && u <= 0x9F) || u == 0xC2 || u == 0xE2 || u == 0xFFFD;
    });
    if (!touched) return text;
    QString s = *text;
    // For example, "It", U+00E2, U+20AC, U+2122, "s" becomes "It's". Where no row matches, U+00E2
    // stays, so "pâté" comes back whole.
    for (const MojibakeRow &row : kMojibakeRows) s.replace(QString::fromUtf16(row.from), QString(QChar(row.to)));
    s.remove(QChar(0xFFFD));
    // Runs after the table, whose rows starting with U+00C2 need it for their match; what is left
    // by now belongs to no row.
    s.remove(QChar(0x00C2));
    s.removeIf([](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
    return s;
}

} // namespace qh

// The day-bucket reader of MusicService: every reader of the person's songs goes through here.
#include <QDebug>
#include <cmath>
#include <unordered_map>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Type = CloudValue::Type;
using BucketFormatError = MusicService::BucketFormatError;

// The keys are literals: each is made a QString once, not on every lookup.
const QString &keyText(const char *key) {
    static std::unordered_map<const char *, QString> made;
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, QString::fromLatin1(key)).first;
    return it->second;
}

// Null counts as absent everywhere.
const CloudValue *presentIn(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(keyText(key));
    return v && !v->isNull() ? v : nullptr;
}

MusicTrack::Text textOf(const CloudMap &m, const char *key) {
    const CloudValue *v = presentIn(m, key);
    if (!v) return std::nullopt;
    if (v->type() != Type::String) throw BucketFormatError(std::string("\"") + key + "\" is not a text");
    return v->toString();
}

MusicTrack::Text firstTextOf(const CloudMap &m, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (presentIn(m, key)) return textOf(m, key);
    return std::nullopt;
}

MusicTrack::Text clean(MusicTrack::Text t) { return MusicTrack::sanitizeText(t); }

std::optional<qint64> intOfText(QString s) {
    s = s.trimmed();
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s.startsWith(u'-');
        s = s.mid(1);
    }
    bool ok = false;
    qint64 n = 0;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = s.mid(2);
        if (!digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return isxdigit(c.toLatin1()) && c.unicode() < 128; }))
            n = digits.toLongLong(&ok, 16);
    } else if (!s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        n = s.toLongLong(&ok, 10);
    }
    if (!ok) return std::nullopt;
    return negative ? -n : n;
}

std::optional<qint64> truncated(double d) {
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

std::optional<qint64> secondsToMs(qint64 n) { return n <= 10000 ? n * 1000 : n; }
std::optional<qint64> realSecondsToMs(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e15) return std::nullopt;
    return static_cast<qint64>(std::llround(x * 1000));  // halves away from zero
}

// "Generating Track 2..." for a row without a title or audio; else the audio's file name.
QString nameOf(const CloudMap &entry, const MusicTrack::Text &title, const QString &url, int position) {
    if (title && !title->trimmed().isEmpty()) return *title;
    if (url.isEmpty()) {
        QString number = QString::number(position);
        if (const CloudValue *index = presentIn(entry, "track_index")) {
            if (index->type() != Type::Integer) throw BucketFormatError("\"track_index\" is not an integer");
            number = QString::number(index->toInt());
        }
        return QStringLiteral("Generating Track ") + number + QStringLiteral("...");
    }
    QString last = url.section(u'/', -1);
    if (const qsizetype dot = last.lastIndexOf(u'.'); dot >= 0) last.truncate(dot);
    return last.replace(u'_', u' ').replace(u'-', u' ');
}

MusicTrack trackOf(const CloudMap &entry, int position, const QString &documentId) {
    const MusicTrack::Text status = textOf(entry, "status");
    const QString url = textOf(entry, "music_url").value_or(QString());
    MusicTrack t;
    const MusicTrack::Text title = textOf(entry, "title");
    t.name = MusicTrack::sanitizeText(nameOf(entry, title, url, position)).value_or(QString());
    t.url = t.path = url;
    t.contentType = QStringLiteral("audio/mpeg");
    t.createdAt = MusicService::toDateTime(presentIn(entry, "created_at"));
    t.updatedAt = MusicService::toDateTime(presentIn(entry, "updated_at"));
    t.artworkUrl = firstTextOf(entry, {"image_url", "cover_url", "artwork_url", "thumbnail_url"});
    if (!t.artworkUrl)
        if (const CloudValue *image = presentIn(entry, "image"); image && image->type() == Type::String) t.artworkUrl = image->toString();
    t.title = clean(title);
    t.rawArtist = clean(textOf(entry, "artist"));
    t.avatarId = firstTextOf(entry, {"avatar_id", "avatarId"});
    t.rawAvatarName = clean(firstTextOf(entry, {"avatar_name", "avatarName"}));
    t.creatorId = firstTextOf(entry, {"creator_id", "creatorId"});
    t.mood = clean(textOf(entry, "mood"));
    t.style = clean(textOf(entry, "style"));
    t.genre = clean(textOf(entry, "genre"));
    t.energy = clean(textOf(entry, "energy"));
    if (const CloudValue *tags = presentIn(entry, "tags")) {
        if (!tags->isArray()) throw BucketFormatError("\"tags\" is not a list");
        for (const CloudValue &tag : tags->toArray())
            t.tags << (tag.type() == Type::String ? tag.toString() : tag.isNull() ? QStringLiteral("null") : tag.debugString());
    }
    t.durationMs = MusicService::toDurationMs(presentIn(entry, "duration"));
    t.executionId = textOf(entry, "execution_id");
    if (const CloudValue *index = presentIn(entry, "track_index"); index && index->type() == Type::Integer) t.trackIndex = index->toInt();
    t.type = textOf(entry, "type");
    t.musicId = textOf(entry, "music_id");
    t.playCount = 0;
    for (const char *key : {"play_count", "playCount", "view_count", "viewCount"})
        if (const auto n = MusicService::toInt(presentIn(entry, key))) {
            t.playCount = n;
            break;
        }
    t.lastPlayed = MusicService::toDateTime(presentIn(entry, "last_played"));
    if (!t.lastPlayed) t.lastPlayed = MusicService::toDateTime(presentIn(entry, "lastPlayed"));
    t.status = status;
    t.stage = textOf(entry, "stage");
    t.stageLabel = clean(textOf(entry, "stage_label"));
    t.etaSeconds = MusicService::toInt(presentIn(entry, "eta_seconds"));
    t.errorMessage = clean(textOf(entry, "error_message"));
    t.prompt = clean(textOf(entry, "prompt"));
    t.lyricsLrc = clean(textOf(entry, "lyrics_lrc"));
    t.lyricsPlain = clean(textOf(entry, "lyrics_plain"));
    t.lyricsJson = textOf(entry, "lyrics_json");
    const auto isTrue = [&](const char *key) {
        const CloudValue *v = presentIn(entry, key);
        return v && v->type() == Type::Bool && v->toBool();
    };
    t.hasLyrics = isTrue("has_lyrics");
    t.hasWordLyrics = isTrue("has_word_lyrics");
    t.styleTags = clean(textOf(entry, "style_tags"));
    t.videoUrl = textOf(entry, "video_url");
    t.isPublished = isTrue("isPublished");
    t.globalMusicId = textOf(entry, "globalMusicId");
    t.publishedAt = MusicService::toDateTime(presentIn(entry, "publishedAt"));
    t.documentId = documentId;
    return t;
}

} // namespace

std::optional<qint64> MusicService::toInt(const CloudValue *v) {
    if (!v) return std::nullopt;
    switch (v->type()) {
    case Type::Integer: return v->toInt();
    case Type::Double: return truncated(v->toDouble());
    case Type::String: return intOfText(v->toString());
    default: return std::nullopt;
    }
}

std::optional<qint64> MusicService::toDurationMs(const CloudValue *v) {
    if (!v) return std::nullopt;
    switch (v->type()) {
    case Type::Integer: return secondsToMs(v->toInt());
    case Type::Double: return realSecondsToMs(v->toDouble());
    case Type::String: {
        const QString s = v->toString().trimmed();
        if (const auto n = intOfText(s)) return secondsToMs(*n);
        bool ok = false;
        const double x = s.toDouble(&ok);
        return ok ? realSecondsToMs(x) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<platform::Timestamp> MusicService::toDateTime(const CloudValue *v) {
    if (!v) return std::nullopt;
    if (v->type() == Type::Timestamp) return v->toTimestamp();
    if (v->type() == Type::String) return platform::text::parseIso(v->toString());
    return std::nullopt;
}

QList<MusicTrack> MusicService::parseSongsArraySync(const CloudMap &data, const QString &documentId) {
    const CloudValue *songs = data.find(QStringLiteral("songs"));
    if (!songs || !songs->isArray()) {
        static const char *const names[] = {"Null", "bool", "int", "double", "String", "Uint8List", "Timestamp",
                                            "GeoPoint", "DocumentReference", "List", "Map", "FieldValue"};
        qDebug().noquote() << QStringLiteral("Data[songs] is not a List, type: ") +
                                  QString::fromLatin1(names[songs ? int(songs->type()) : 0]);
        return {};
    }
    QList<MusicTrack> tracks;
    int position = 0;
    for (const CloudValue &element : songs->toArray()) {
        ++position;  // counts the elements that are skipped too
        if (!element.isMap()) continue;
        const CloudMap &entry = element.toMap();
        const MusicTrack::Text status = textOf(entry, "status");
        const MusicTrack::Text url = textOf(entry, "music_url");
        const bool inGeneration = status == QLatin1String("generating") || status == QLatin1String("failed");
        if ((!url || url->isEmpty()) && !inGeneration) continue;
        tracks.append(trackOf(entry, position, documentId));
    }
    return tracks;
}

} // namespace qh

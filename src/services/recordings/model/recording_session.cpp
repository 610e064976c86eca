/*
 * Converts recordings, their transcription segments and heart-rate summaries between JSON
 * documents and structs, and holds the table of transcription languages. Reading runs through the
 * small typed readers at the top: a missing or null key gives a default, while a wrongly typed
 * text or number throws RecordingParseError out of the whole parse. Enum names, timestamps and the
 * hidden flag are more lenient and fall back when a value is not recognised. Writing uses the same
 * name tables and timestamp form that the readers expect, so a written value reads back.
 */
#include "services/recordings/model/recording_session.h"

#include <cmath>
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/local_media_store.h"

namespace qh {

namespace {

// Treats a missing key and a stored null alike. The pointer refers into the given JSON, so it is
// good only while that JSON lives unchanged. Data that is no object has no keys at all and reads
// as a record of defaults.
const Json *present(const Json &data, const char *key) {
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    return it == data.end() || it->is_null() ? nullptr : &*it;
}

// Being noreturn, it lets the readers check the type first and then call get without an else
// branch.
[[noreturn]] void wrong(const char *key, const char *kind) {
    throw RecordingParseError(std::string("\"") + key + "\" is not " + kind);
}

std::optional<QString> optText(const Json &data, const char *key) {
    const Json *v = present(data, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrong(key, "a text");
    return fromStd(v->get<std::string>());
}

QString text(const Json &data, const char *key, const QString &fallback) { return optText(data, key).value_or(fallback); }

// Drops the fraction towards zero, so 12.9 gives 12 and -12.9 gives -12. NaN and infinity have no
// whole part and give 0.
qint64 integer(const Json &v, const char *key) {
    if (!v.is_number()) wrong(key, "a number");
    // Whole numbers skip the detour through double, which would lose digits above 2^53.
    if (v.is_number_integer()) return v.get<qint64>();
    const double d = v.get<double>();
    return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
}

// The fallback covers only a missing or null value; a text such as "12" still throws.
qint64 integer(const Json &data, const char *key, qint64 fallback) {
    const Json *v = present(data, key);
    return v ? integer(*v, key) : fallback;
}

// Whole numbers are accepted too, so a stored 72 reads as 72.0.
std::optional<double> real(const Json &data, const char *key) {
    const Json *v = present(data, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrong(key, "a number");
    return v->get<double>();
}

// The id inside the document wins over the document's own name; a missing, null or empty one gives
// way to it, and one that is no text throws.
QString idOf(const QString &documentId, const Json &data) {
    const QString id = text(data, "id", QString());
    return id.isEmpty() ? documentId : id;
}

// Keeps the key in the document with a null value, which present() later reads as unset again.
Json orNull(const std::optional<QString> &v) { return v ? Json(toStd(*v)) : Json(nullptr); }
Json orNull(const std::optional<double> &v) { return v ? Json(*v) : Json(nullptr); }

// A database timestamp, an ISO text, else now.
platform::Timestamp parseTimestamp(const Json *v) {
    // This never rejects a value over its type: a "__timestamp" that is no whole number, or a text
    // that is no date, ends at the current time. A record without a usable creation time therefore
    // gets a new one at each reading.
    if (v) {
        if (const Json *micros = json::member(*v, "__timestamp"); micros && micros->is_number_integer())
            return platform::Timestamp::fromMicros(micros->get<std::int64_t>());
        if (v->is_string())
            if (const auto t = platform::text::parseIso(fromStd(v->get<std::string>()).trimmed())) return *t;
    }
    return platform::now();
}

// The position in the name list is the enum's number: "processing" is entry 1 of kTranscript and
// becomes TranscriptStatus(1). Matching is exact, including case, and an unknown name gives the
// fallback.
template <typename E, size_t N>
E fromWire(const std::optional<QString> &text, const char *const (&names)[N], E fallback) {
    if (!text) return fallback;
    for (size_t i = 0; i < N; ++i)
        if (*text == QLatin1String(names[i])) return E(i);
    return fallback;
}

// These lists must keep the order and length of their enums in the header, because both directions
// convert by index. An entry inserted in only one of the two would shift the meaning of stored
// values.
const char *const kTranscript[] = {"none", "processing", "done", "failed"};
const char *const kCapture[] = {"recording", "complete"};
const char *const kSource[] = {"phone", "appleWatch", "wearOs", "web"};
const char *const kOutcome[] = {"accepted", "alreadyDone", "alreadyProcessing", "unsupportedLanguage",
                                "insufficientCredits", "notReady", "failed"};

} // namespace

QString wireName(TranscriptStatus v) { return QString::fromLatin1(kTranscript[int(v)]); }
QString wireName(CaptureStatus v) { return QString::fromLatin1(kCapture[int(v)]); }
QString wireName(RecordingSource v) { return QString::fromLatin1(kSource[int(v)]); }
QString logName(TranscribeOutcome v) { return QStringLiteral("TranscribeOutcome.") + QLatin1String(kOutcome[int(v)]); }
TranscriptStatus transcriptStatusFromWire(const std::optional<QString> &t) { return fromWire(t, kTranscript, TranscriptStatus::none); }
// A document that lacks the status, or has an unknown one, counts as completely captured.
CaptureStatus captureStatusFromWire(const std::optional<QString> &t) { return fromWire(t, kCapture, CaptureStatus::complete); }
RecordingSource recordingSourceFromWire(const std::optional<QString> &t) { return fromWire(t, kSource, RecordingSource::phone); }

// The first element decides the shape for the whole list. [0, 70, 5, 72] and [[0, 70], [5, 72]]
// both give (0, 70) and (5, 72).
std::vector<std::pair<qint64, qint64>> BiometricSummary::parseHrTimeline(const Json &value) {
    std::vector<std::pair<qint64, qint64>> points;
    if (!value.is_array() || value.empty()) return points;
    // A null in either half drops just that point; a half that is neither null nor a number throws
    // and fails the document being read.
    const auto pointOf = [&](const Json &t, const Json &hr) {
        if (t.is_null() || hr.is_null()) return;
        points.emplace_back(integer(t, "hrTimeline"), integer(hr, "hrTimeline"));
    };
    if (value[0].is_number()) {
        // Steps over pairs and ignores an unpaired last value: [0, 70, 5] gives the single point
        // (0, 70).
        for (size_t i = 0; i + 1 < value.size(); i += 2) pointOf(value[i], value[i + 1]);
        return points;
    }
    // Entries that are no list or hold fewer than two values are skipped, and values after the
    // second are ignored.
    for (const Json &p : value)
        if (p.is_array() && p.size() >= 2) pointOf(p[0], p[1]);
    return points;
}

// An empty map still gives a summary, with unset values and a count of 0; only a value that is no
// map gives none.
std::optional<BiometricSummary> BiometricSummary::fromMap(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    BiometricSummary b;
    b.avgHeartRate = real(value, "avgHeartRate");
    b.minHeartRate = real(value, "minHeartRate");
    b.maxHeartRate = real(value, "maxHeartRate");
    b.activeEnergyKcal = real(value, "activeEnergyKcal");
    b.sampleCount = integer(value, "sampleCount", 0);
    if (const Json *t = present(value, "hrTimeline")) b.hrTimeline = parseHrTimeline(*t);
    return b;
}

Json BiometricSummary::toMap() const {
    Json m{{"avgHeartRate", orNull(avgHeartRate)},
           {"minHeartRate", orNull(minHeartRate)},
           {"maxHeartRate", orNull(maxHeartRate)},
           {"activeEnergyKcal", orNull(activeEnergyKcal)},
           {"sampleCount", sampleCount}};
    // The key is left out when there are no points; fromMap then leaves the timeline empty.
    if (!hrTimeline.empty()) {
        // Firestore does not accept a list directly inside a list, so the pairs are laid out flat,
        // and parseHrTimeline reads them back through its numeric branch.
        Json flat = Json::array();
        for (const auto &[t, hr] : hrTimeline) {
            flat.push_back(t);
            flat.push_back(hr);
        }
        m["hrTimeline"] = flat;
    }
    return m;
}

// A throw from a reader abandons the half-filled record, so the caller gets a complete one or
// none.
RecordingSession RecordingSession::fromFirestore(const QString &documentId, const Json &data) {
    RecordingSession r;
    r.id = idOf(documentId, data);
    r.title = text(data, "title", QStringLiteral("Recording"));
    r.createdAt = parseTimestamp(present(data, "createdAt"));
    r.durationMs = integer(data, "durationMs", 0);
    r.source = recordingSourceFromWire(optText(data, "source"));
    // The path is kept as stored and resolved only in localPath(), so toFirestore() writes back
    // the same text.
    r.storedLocalPath = optText(data, "localPath");
    r.audioUrl = optText(data, "audioUrl");
    r.sizeBytes = integer(data, "sizeBytes", 0);
    r.captureStatus = captureStatusFromWire(optText(data, "captureStatus"));
    r.transcriptStatus = transcriptStatusFromWire(optText(data, "transcriptStatus"));
    r.transcriptId = optText(data, "transcriptId");
    r.transcriptPreview = optText(data, "transcriptPreview");
    // Biometrics that are no map leave the field unset instead of failing the recording.
    if (const Json *b = present(data, "biometrics")) r.biometrics = BiometricSummary::fromMap(*b);
    // Only a stored boolean true hides the recording; 1 or "true" leaves it visible and does not
    // throw.
    const Json *hidden = present(data, "hidden");
    r.hidden = hidden && hidden->is_boolean() && hidden->get<bool>();
    return r;
}

// The creation time is written in whole microseconds under "__timestamp", the form parseTimestamp
// tries first.
Json RecordingSession::toFirestore() const {
    return Json{{"id", toStd(id)},
                {"title", toStd(title)},
                {"createdAt", {{"__timestamp", createdAt.micros()}}},
                {"durationMs", durationMs},
                {"source", toStd(wireName(source))},
                {"localPath", orNull(storedLocalPath)},
                {"audioUrl", orNull(audioUrl)},
                {"sizeBytes", sizeBytes},
                {"captureStatus", toStd(wireName(captureStatus))},
                {"transcriptStatus", toStd(wireName(transcriptStatus))},
                {"transcriptId", orNull(transcriptId)},
                {"transcriptPreview", orNull(transcriptPreview)},
                {"biometrics", biometrics ? biometrics->toMap() : Json(nullptr)},
                {"hidden", hidden}};
}

// The argument replaces the URL even when it is nullopt, so calling this without a value clears
// the URL.
RecordingSession RecordingSession::copyWith(std::optional<QString> newAudioUrl) const {
    RecordingSession copy = *this;
    copy.audioUrl = std::move(newAudioUrl);
    return copy;
}

std::optional<QString> RecordingSession::localPath() const { return LocalMediaStore::resolveOrNull(storedLocalPath); }

// Either source is enough. A non-empty URL answers first and spares resolving the local path.
bool RecordingSession::isPlayable() const {
    if (audioUrl && !audioUrl->isEmpty()) return true;
    const auto local = localPath();
    return local && !local->isEmpty();
}

// Follows the same rules as the recording: defaults for missing values, a throw for wrong types.
// The "updatedAt" that toFirestore() writes is not read back.
RecordingSegment RecordingSegment::fromFirestore(const QString &documentId, const Json &data) {
    RecordingSegment s;
    s.id = idOf(documentId, data);
    s.recordingId = text(data, "recordingId", QString());
    s.index = integer(data, "index", 0);
    s.startMs = integer(data, "startMs", 0);
    s.endMs = integer(data, "endMs", 0);
    s.language = text(data, "language", QStringLiteral("auto"));
    s.audioUrl = optText(data, "audioUrl");
    s.transcriptStatus = transcriptStatusFromWire(optText(data, "transcriptStatus"));
    s.transcriptId = optText(data, "transcriptId");
    s.transcriptPreview = optText(data, "transcriptPreview");
    s.executionId = optText(data, "executionId");
    s.transcriptEngine = optText(data, "transcriptEngine");
    return s;
}

// "updatedAt" is a placeholder rather than a time from this computer's clock. transcriptEngine is
// not among the written keys, so a change to it does not reach the document this way.
Json RecordingSegment::toFirestore() const {
    return Json{{"id", toStd(id)},
                {"recordingId", toStd(recordingId)},
                {"index", index},
                {"startMs", startMs},
                {"endMs", endMs},
                {"language", toStd(language)},
                {"audioUrl", orNull(audioUrl)},
                {"transcriptStatus", toStd(wireName(transcriptStatus))},
                {"transcriptId", orNull(transcriptId)},
                {"transcriptPreview", orNull(transcriptPreview)},
                {"executionId", orNull(executionId)},
                {"updatedAt", {{"__sentinel", "serverTimestamp"}}}};
}

// Built once on the first call and kept until the program ends, so references to its rows stay
// valid. The "auto" row must stay first, because recordingLanguageForCode falls back to the front
// row.
const std::vector<RecordingLanguage> &recordingLanguages() {
    static const std::vector<RecordingLanguage> rows{
        {"auto", "Auto / Mixed (Indian + English)", "saaras:v3"}, {"en-IN", "English (India)", "saaras:v3"},
        {"hi-IN", "Hindi", "saaras:v3"},           {"bn-IN", "Bengali", "saaras:v3"},
        {"ta-IN", "Tamil", "saaras:v3"},           {"te-IN", "Telugu", "saaras:v3"},
        {"kn-IN", "Kannada", "saaras:v3"},         {"ml-IN", "Malayalam", "saaras:v3"},
        {"mr-IN", "Marathi", "saaras:v3"},         {"gu-IN", "Gujarati", "saaras:v3"},
        {"pa-IN", "Punjabi", "saaras:v3"},         {"od-IN", "Odia", "saaras:v3"},
        {"as-IN", "Assamese", "saaras:v3"},        {"ur-IN", "Urdu", "saaras:v3"},
        {"en-US", "English (US)", "nova-3"},       {"en-GB", "English (UK)", "nova-3"},
        {"en-AU", "English (Australia)", "nova-3"}, {"es", "Spanish", "nova-2"},
        {"es-419", "Spanish (Latin America)", "nova-2"}, {"fr", "French", "nova-2"},
        {"de", "German", "nova-2"},                {"it", "Italian", "nova-2"},
        {"pt-BR", "Portuguese (Brazil)", "nova-2"}, {"nl", "Dutch", "nova-2"},
        {"ru", "Russian", "nova-2"},               {"ja", "Japanese", "nova-2"},
        {"ko", "Korean", "nova-2"},                {"zh-CN", "Chinese (Mandarin)", "nova-2"},
        {"ar", "Arabic", "nova-2"},                {"tr", "Turkish", "nova-2"},
        {"uk", "Ukrainian", "nova-2"},             {"vi", "Vietnamese", "nova-2"},
        {"id", "Indonesian", "nova-2"},            {"pl", "Polish", "nova-2"},
        {"sv", "Swedish", "nova-2"},               {"multi", "Multilingual — European (auto)", "nova-3"}};
    return rows;
}

// Compares the full code, including case: "en-US" finds its row, while "en", "en-us" and an empty
// code get the "auto" row.
const RecordingLanguage &recordingLanguageForCode(const QString &code) {
    for (const RecordingLanguage &l : recordingLanguages())
        if (code == QLatin1String(l.code)) return l;
    return recordingLanguages().front();
}

} // namespace qh

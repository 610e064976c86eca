/*
 * Turns JSON from the meditation server into the session, history, voice and speech status values,
 * and turns most of them back into JSON. The small readers at the top treat an absent field and a
 * null alike and throw MeditationFormatError for a value of another type, so one bad field stops
 * the fromJson that met it. VoiceOption is read through the json helpers instead and raises no
 * such error here. parseTimestamps sits above the strict word reader and turns its exceptions into
 * an empty list, so callers that can live without words need no catch.
 */
#include "services/meditation/meditation_models.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QDebug>
#include "platform/json_fields.h"

namespace qh {

namespace {

[[noreturn]] void wrongType(const char *key) { throw MeditationFormatError(std::string("\"") + key + "\" has the wrong type"); }

// Present and not null.
const Json *given(const Json &json, const char *key) {
    // Folds a missing key and an explicit null into one nullptr, which lets the readers below
    // apply a single fallback to both.
    const Json *v = json::member(json, key);
    return v && !v->is_null() ? v : nullptr;
}

QString strictText(const Json &json, const char *key, const QString &fallback) {
    const Json *v = given(json, key);
    if (!v) return fallback;
    if (!v->is_string()) wrongType(key);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QString> strictOptText(const Json &json, const char *key) {
    const Json *v = given(json, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<double> strictNumber(const Json &json, const char *key) {
    const Json *v = given(json, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(key);
    return v->get<double>();
}

// Tests for an integer rather than for a number, so 5 is accepted while 5.0, which the JSON
// library holds as a float, throws.
std::optional<qint64> strictInt(const Json &json, const char *key) {
    const Json *v = given(json, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) wrongType(key);
    return v->get<qint64>();
}

QStringList strictTextList(const Json &json, const char *key) {
    const Json *v = given(json, key);
    if (!v) return {};
    if (!v->is_array()) wrongType(key);
    QStringList out;
    for (const Json &e : *v) {
        // One element that is not a text rejects the whole list; nothing is skipped or converted.
        if (!e.is_string()) wrongType(key);
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

// Two kinds of bad input end differently: a value that is not a text throws, while a text that is
// no date gives none, just as an absent field does.
std::optional<QDateTime> strictDate(const Json &json, const char *key) {
    const std::optional<QString> text = strictOptText(json, key);
    return text ? meditation::parseIsoDateTime(*text) : std::nullopt;
}

// An unset value is written as null, so the key stays in the output and the readers above take it
// back as none.
Json optText(const std::optional<QString> &s) { return s ? Json(s->toStdString()) : Json(); }
Json textList(const QStringList &list) {
    Json out = Json::array();
    for (const QString &s : list) out.push_back(s.toStdString());
    return out;
}

} // namespace

WordTimestamp WordTimestamp::fromJson(const Json &json) {
    if (!json.is_object()) throw MeditationFormatError("a word timestamp is not an object");
    WordTimestamp w;
    if (const Json *word = given(json, "word")) w.word = json::scalarText(word);
    w.start = strictNumber(json, "start").value_or(0);
    w.end = strictNumber(json, "end").value_or(0);
    return w;
}

Json MeditationSession::toJson() const {
    Json words = Json::array();
    for (const WordTimestamp &w : wordTimestamps) words.push_back(w.toJson());
    // Each key is written even when its value is unset; script, goal, chakra_colors, audio_path
    // and created_at then hold null.
    return {{"doc_id", docId.toStdString()},
            {"title", title.toStdString()},
            {"script", optText(script)},
            {"goal", optText(goal)},
            {"duration_seconds", durationSeconds},
            {"chakras_targeted", textList(chakrasTargeted)},
            {"chakra_colors", chakraColors ? textList(*chakraColors) : Json()},
            {"audio_path", optText(audioPath)},
            {"word_timestamps", words},
            {"created_at", createdAt ? Json(meditation::isoText(*createdAt).toStdString()) : Json()},
            {"voice", voice.toStdString()},
            {"speed", speed}};
}

MeditationSession MeditationSession::copyWith(std::optional<std::optional<QString>> newAudioPath, std::optional<double> newDuration,
                                              std::optional<QList<WordTimestamp>> newWords) const {
    MeditationSession copy = *this;
    // The outer optional says whether to change the path, the inner one what to change it to.
    // Passing std::nullopt keeps the old path, while an outer value that holds an empty optional
    // clears it.
    if (newAudioPath) copy.audioPath = *newAudioPath;
    if (newDuration) copy.durationSeconds = *newDuration;
    if (newWords) copy.wordTimestamps = *newWords;
    return copy;
}

std::optional<int> MeditationSession::getCurrentWordIndex(std::chrono::microseconds position) const {
    if (wordTimestamps.isEmpty()) return std::nullopt;
    // The integer division drops the part below a millisecond before the change to seconds:
    // 1234567 microseconds become 1234 and then 1.234.
    const double t = double(position.count() / 1000) / 1000.0;
    // A word covers its start but not its end, so at a shared boundary the later word is chosen.
    // Where words overlap, the first in the list wins.
    for (int i = 0; i < wordTimestamps.size(); ++i)
        if (wordTimestamps[i].start <= t && t < wordTimestamps[i].end) return i;
    // Between two words the earlier one stays current. With words at 0–0.5 and 0.8–1.2, t = 0.6
    // lies in neither; the first start above it is index 1, so 0 is returned. Before the first
    // word the answer is 0 as well. This relies on the list being ordered by start.
    for (int i = 0; i < wordTimestamps.size(); ++i)
        if (wordTimestamps[i].start > t) return i == 0 ? 0 : i - 1;
    // No word starts after t, so the position is past the end and the last word stays current.
    return int(wordTimestamps.size()) - 1;
}

MeditationHistoryItem MeditationHistoryItem::fromJson(const Json &json) {
    if (!json.is_object()) throw MeditationFormatError("a history item is not an object");
    MeditationHistoryItem item;
    item.docId = strictText(json, "doc_id", {});
    item.title = strictText(json, "title", {});
    item.goal = strictOptText(json, "goal");
    item.chakrasTargeted = strictTextList(json, "chakras_targeted");
    item.chakraColors = strictTextList(json, "chakra_colors");
    item.createdAt = strictDate(json, "created_at");
    item.durationSeconds = strictNumber(json, "duration_seconds");
    // These fallbacks repeat the member defaults in the struct, so an item read without voice and
    // speed equals a default one in both; change them together.
    item.voice = strictText(json, "voice", QStringLiteral("nathaniel"));
    item.speed = strictNumber(json, "speed").value_or(0.8);
    return item;
}

Json MeditationHistoryItem::toJson() const {
    return {{"doc_id", docId.toStdString()},
            {"title", title.toStdString()},
            {"goal", optText(goal)},
            {"chakras_targeted", textList(chakrasTargeted)},
            {"chakra_colors", textList(chakraColors)},
            {"created_at", createdAt ? Json(meditation::isoText(*createdAt).toStdString()) : Json()},
            {"duration_seconds", durationSeconds ? Json(*durationSeconds) : Json()},
            {"voice", voice.toStdString()},
            {"speed", speed}};
}

VoiceOption VoiceOption::fromJson(const Json &json) {
    return {json::string(json, "id"), json::string(json, "name"), json::string(json, "description"), json::isTrue(json, "recommended")};
}

Json VoiceOption::toJson() const {
    return {{"id", id.toStdString()}, {"name", name.toStdString()}, {"description", description.toStdString()}, {"recommended", recommended}};
}

QList<VoiceOption> VoiceOption::defaults() {
    return {{QStringLiteral("nathaniel"), QStringLiteral("Nathaniel"), QStringLiteral("Engaging, British and calm — warm male meditation voice"), true},
            {QStringLiteral("allison"), QStringLiteral("Allison"), QStringLiteral("Calm, soothing and meditative — soft feminine voice"), true},
            {QStringLiteral("clara"), QStringLiteral("Clara"), QStringLiteral("Relaxing, calm and gentle — great for deep rest"), true},
            {QStringLiteral("emily"), QStringLiteral("Emily"), QStringLiteral("Gentle, soft and meditative"), true},
            {QStringLiteral("theodore"), QStringLiteral("Theodore"), QStringLiteral("Serene and grounded male voice"), true}};
}

TTSStatus TTSStatus::fromJson(const Json &json) {
    if (!json.is_object()) throw MeditationFormatError("the speech status is not an object");
    TTSStatus s;
    if (const Json *v = given(json, "ready")) {
        if (!v->is_boolean()) wrongType("ready");
        s.ready = v->get<bool>();
    }
    // The fallbacks match the struct's own defaults, so an empty object gives the same status as a
    // default-constructed one.
    s.maxConcurrent = int(strictInt(json, "max_concurrent").value_or(5));
    s.currentQueueSize = int(strictInt(json, "current_queue_size").value_or(0));
    s.totalGenerations = int(strictInt(json, "total_generations").value_or(0));
    s.totalAudioSeconds = strictNumber(json, "total_audio_seconds").value_or(0);
    s.availableVoices = int(strictInt(json, "available_voices").value_or(0));
    return s;
}

namespace meditation {

std::optional<QDateTime> parseIsoDateTime(const QString &text) {
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    // The second try runs only when the form with milliseconds was refused.
    if (!parsed.isValid()) parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

QString isoText(const QDateTime &dateTime) {
    if (dateTime.timeSpec() == Qt::UTC) return dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    return dateTime.toString(Qt::ISODateWithMs);
}

std::optional<QString> decodeUriComponent(const QByteArray &text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both hex digits must lie inside the text. For "%4" the size is 2 and i is 0, so i + 2
        // reaches the size and the escape counts as broken.
        if (i + 2 >= text.size() || !isxdigit(uchar(text[i + 1])) || !isxdigit(uchar(text[i + 2]))) return std::nullopt;
        bytes += char(QByteArray::fromHex(text.mid(i + 1, 2))[0]);
        // Skips the two digits; the loop's own step then passes the percent sign.
        i += 2;
    }
    // Escapes are first gathered as bytes because one character may span several of them: %C3%A9
    // is a single é. Stateless makes a sequence cut off at the end an error instead of leaving it
    // pending for a later call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the conversion, so hasError has to be asked after this
    // line.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

QList<WordTimestamp> parseTimestamps(const QString &text) {
    if (text.isEmpty() || text == u"[]" || text == u"null") {
        qDebug().noquote() << "🧘 MeditationService No timestamps provided";
        return {};
    }
    try {
        const Json decoded = parseJsonOrThrow(text.toUtf8());
        if (!decoded.is_array()) throw MeditationFormatError("the timestamps are not a list");
        QList<WordTimestamp> out;
        for (const Json &e : decoded) {
            // An entry of the wrong shape throws to the catch below and costs the whole list,
            // including the words already read. An empty word is merely logged and keeps its
            // place.
            WordTimestamp w = WordTimestamp::fromJson(e);
            if (w.word.isEmpty()) qDebug().noquote() << "🧘 MeditationService  Warning: Empty word at timestamp" << w.start << "-" << w.end;
            out << w;
        }
        if (!out.isEmpty())
            qDebug().noquote() << "🧘 MeditationService Parsed" << out.size() << "timestamps," << out.first().start << "-" << out.last().end;
        return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << "🧘 MeditationService Error parsing timestamps:" << e.what()
                           << " JSON content (first 500 chars): " << text.left(500);
        return {};
    }
}

bool isSafeId(const QString &id) {
    // Built once, on the first call, and shared by later ones.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re.match(id).hasMatch();
}

} // namespace meditation

} // namespace qh

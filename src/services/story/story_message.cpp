/*
 * Converts story messages from stored JSON to typed values and back to the cache's form.
 * fromStored() leads the reading: it hands choices to StoryMove, the score to StoryMoveResult and
 * times to _time(). Each of these answers none on input it cannot use, so a bad part is dropped
 * and the message survives. toCache() writes under keys that fromStored() reads, so a cached
 * message goes back through the same reader; its id is written too, but the reader takes the id as
 * an argument.
 */
#include "services/story/story_message.h"

#include <QUuid>
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/story/story_energy.h"

namespace qh {

namespace {

// A value that is not a string goes through its default text, so a number under "content" still
// makes a message.
QString textOf(const Json *value) {
    if (!value || value->is_null()) return {};
    return value->is_string() ? json::string(value) : platform::text::defaultText(*value);
}

} // namespace

std::optional<StoryMove> StoryMove::fromMap(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    const QString text = textOf(json::member(value, "text")).trimmed();
    std::optional<QString> energy = StoryEnergy::normalize(json::member(value, "energy"));
    // Tried when "energy" holds an unknown word as well as when it is missing.
    if (!energy) energy = StoryEnergy::normalize(json::member(value, "chakra"));
    if (text.isEmpty() || !energy) return std::nullopt;
    // Keeps the normalised key, not the spelling that was read: "Heart_Chakra" is held as "heart".
    return StoryMove{*energy, text};
}

Json StoryMove::toMap() const { return Json{{"energy", energy.toStdString()}, {"text", text.toStdString()}}; }

std::optional<StoryMoveResult> StoryMoveResult::fromMap(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    const std::optional<QString> energy = StoryEnergy::normalize(json::member(value, "energy"));
    const Json *score = json::member(value, "score");
    // A score is not converted from text: "0.8" in quotes drops the whole result.
    if (!energy || !score || !score->is_number()) return std::nullopt;
    return StoryMoveResult{*energy, score->get<double>()};
}

Json StoryMoveResult::toMap() const { return Json{{"energy", energy.toStdString()}, {"score", score}}; }

std::optional<platform::Timestamp> StoryMessage::_time(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_object()) {
        const Json *micros = json::member(*value, "__timestamp");
        // The tag counts only with an integer in it; otherwise the object's text goes to the ISO
        // parser below.
        if (micros && micros->is_number_integer()) return platform::Timestamp::fromMicros(micros->get<std::int64_t>());
    }
    return platform::text::parseIso(textOf(value));
}

std::optional<StoryMessage> StoryMessage::fromStored(const QString &id, const Json &map) {
    if (!map.is_object()) return std::nullopt;
    StoryMessage m;
    m.id = id;
    m.content = textOf(json::member(map, "content"));
    // Any other role, a missing one included, makes the message a beat of the story.
    m.isUser = json::string(map, "role") == QLatin1String("user");
    const QString trimmed = m.content.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Compared without outer blanks or case, so " Start " from the player is dropped, while a beat
    // that says "start" stays.
    if (m.isUser && trimmed.toLower() == QLatin1String("start")) return std::nullopt;
    const Json *choices = json::member(map, "choices");
    // The fallback is for a missing or null "choices" only. An empty array there is taken as the
    // answer, and "options" is not looked at.
    if (!choices || choices->is_null()) choices = json::member(map, "options");
    if (!m.isUser && choices && choices->is_array())
        for (const Json &item : *choices)
            if (auto move = StoryMove::fromMap(item)) m.choices << *move;
    std::optional<platform::Timestamp> time = _time(json::member(map, "timestamp"));
    if (!time) time = _time(json::member(map, "time"));
    // Without a readable time the message gets the moment of reading, so two reads of the same
    // data can give different times.
    m.time = time.value_or(platform::now());
    if (m.isUser)
        if (const Json *move = json::member(map, "move")) m.result = StoryMoveResult::fromMap(*move);
    // An empty text is kept as a choice made; only a missing or null value leaves this unset.
    if (const Json *chosen = json::member(map, "chosen"); chosen && !chosen->is_null()) m.chosen = textOf(chosen);
    m.status = StoryMessageStatus::Sent;
    return m;
}

Json StoryMessage::toCache() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["role"] = isUser ? "user" : "assistant";
    out["content"] = content.toStdString();
    // Written to the microsecond, so messages close together keep distinct times in the cache.
    out["time"] = platform::text::isoUtc(time, platform::text::IsoFraction::Micros).toStdString();
    if (!choices.isEmpty()) {
        Json list = Json::array();
        for (const StoryMove &move : choices) list.push_back(move.toMap());
        out["choices"] = std::move(list);
    }
    if (result) out["move"] = result->toMap();
    if (chosen) out["chosen"] = chosen->toStdString();
    return out;
}

// The result is doubly optional because it can be kept, replaced or cleared. An empty outer
// optional keeps the old result; an outer one holding an empty inner one clears it. Status and
// time can only be kept or replaced.
StoryMessage StoryMessage::copyWith(std::optional<std::optional<StoryMoveResult>> newResult,
                                    std::optional<StoryMessageStatus> newStatus, std::optional<platform::Timestamp> newTime) const {
    StoryMessage copy = *this;
    if (newResult) copy.result = *newResult;
    if (newStatus) copy.status = *newStatus;
    if (newTime) copy.time = *newTime;
    return copy;
}

QString StoryMessage::newId() { return QUuid::createUuid().toString(QUuid::Id128); }

} // namespace qh

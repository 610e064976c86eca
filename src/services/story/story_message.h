#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// One move offered with a beat: an energy key and what the player says or does.
struct StoryMove {
    QString energy;
    QString text;

    // A map with a non-blank "text" and an energy under "energy" (else "chakra"); none otherwise.
    static std::optional<StoryMove> fromMap(const Json &value);
    Json toMap() const;
    friend bool operator==(const StoryMove &, const StoryMove &) = default;
};

// How the server scored the player's move.
struct StoryMoveResult {
    QString energy;
    double score = 0;

    // A map whose energy normalises and whose "score" is a number; none otherwise.
    static std::optional<StoryMoveResult> fromMap(const Json &value);
    Json toMap() const;
    friend bool operator==(const StoryMoveResult &, const StoryMoveResult &) = default;
};

// Where a message stands. Never stored: everything read back is Sent.
enum class StoryMessageStatus { Sending, Sent, Failed };

// One message of a story thread: the player's line or a beat of the story.
struct StoryMessage {
    QString id;
    bool isUser = false;
    QString content;
    platform::Timestamp time;
    QList<StoryMove> choices;
    std::optional<StoryMoveResult> result;
    StoryMessageStatus status = StoryMessageStatus::Sent;
    std::optional<QString> chosen;

    // A message read from the cloud, a turn's reply or the cache; none for blank content and
    // for the player's hidden "start" line. Cloud timestamps arrive tagged
    // ({"__timestamp": micros}), texts as ISO-8601.
    static std::optional<StoryMessage> fromStored(const QString &id, const Json &map);
    // The thread cache's form: "id", "role", "content", "time" (UTC), then "choices", "move"
    // and "chosen" only when they hold something.
    Json toCache() const;
    // Only the result, status and time may change.
    StoryMessage copyWith(std::optional<std::optional<StoryMoveResult>> result, std::optional<StoryMessageStatus> status,
                          std::optional<platform::Timestamp> time = std::nullopt) const;

    // A stored time: a date-time text, a tagged cloud timestamp; none otherwise.
    static std::optional<platform::Timestamp> _time(const Json *value);
    // A fresh id for a typed line: a version-4 UUID as 32 lower-case hex digits.
    static QString newId();
};

} // namespace qh

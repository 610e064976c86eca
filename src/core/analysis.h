#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include "core/entry_date.h"
#include "platform/json.h"

namespace qh {

// A map that does not have the journal entry form (a wrong type, an unreadable "date").
class AnalysisFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One suggested next move of an entry.
struct NextMoveOption {
    QString id = QStringLiteral("m1");
    QString text;
    QString kind = QStringLiteral("reflect");
    std::int64_t effortMin = 15;
    QString status = QStringLiteral("open");
    bool listed = false;
    std::optional<QString> when;

    static NextMoveOption fromJson(const Json &map);
    Json toJson() const;
    bool isDone() const { return status == QLatin1String("done"); }
    bool isDismissed() const { return status == QLatin1String("dismissed"); }
};

// One dimension of an entry's energy reading.
struct Chakra {
    std::optional<QString> name;
    std::optional<QStringList> attributes;
    std::optional<double> score;
    std::optional<bool> engaged;
    std::optional<QString> explanation;

    static Chakra fromJson(const Json &map);
    Json toJson() const;
};

struct CharacterSuggestion {
    std::optional<QString> name, description, realLifeContext;
    static CharacterSuggestion fromJson(const Json &map);
    Json toJson() const;
};

struct ScenarioSuggestion {
    std::optional<QString> name, description, practicalApplication;
    static ScenarioSuggestion fromJson(const Json &map);
    Json toJson() const;
};

// A journal entry with its analysis: the one map form that the local cache, the cloud day
// documents, the server's analysis reply and the journal screens share. toJson() always
// writes the same 30 keys in the same order; keys it does not know are not kept.
class Analysis {
public:
    std::optional<QString> characterName;
    std::optional<QString> creatorId;
    std::optional<QString> id;
    std::optional<EntryDate> date;
    std::optional<QString> title;
    std::optional<QString> entry;
    std::optional<QString> analysis;
    std::optional<QString> nextMove;
    std::optional<QString> nextMoveStatus;
    std::optional<QList<NextMoveOption>> nextMoves;
    std::optional<QList<Chakra>> chakras;
    std::optional<QList<CharacterSuggestion>> characterSuggestions;
    std::optional<QList<ScenarioSuggestion>> scenarioSuggestions;
    std::optional<QList<std::int64_t>> selected;
    std::optional<QStringList> keywords;
    std::optional<QStringList> emotions;
    std::optional<QString> source;
    std::optional<QString> transcript;
    std::optional<QString> audio;
    std::optional<QString> video;
    std::optional<QStringList> tags;
    bool isHidden = false;
    bool isError = false;
    std::optional<QString> picture;
    std::optional<QString> avatarName;
    std::optional<QString> avatarId;
    bool isPublished = false;
    std::optional<QString> publicId;
    bool isEdited = false;
    std::optional<EntryDate> editedAt;
    // When the person wrote it, to the microsecond: "date" is stored to the second, so this
    // orders entries written within one second. Absent on entries stored before it existed.
    std::optional<EntryDate> writtenAt;

    // Throws AnalysisFormatError when the map does not have the entry form.
    static Analysis fromJson(const Json &map);
    Json toJson() const;

    static constexpr int MaxNextMoves = 4;
    // The title an entry carries while its analysis runs.
    static constexpr const char *PendingTitle = "Analyzing your thoughts....";
    // How long a move's text may be in the marker of an entry with several moves.
    static constexpr int MarkerMoveLength = 100;

    // Whether a title is the placeholder shown while the analysis runs (absent and blank
    // titles count, as do the British spelling and a "…" ellipsis).
    static bool isPendingTitleText(const std::optional<QString> &title);
    // The trimmed title, or "Untitled" for a blank or pending one.
    QString displayTitle() const;
    // Waiting for its analysis: a pending title on an entry that did not fail.
    bool isAnalysisPending() const;
    // The next moves to offer: the list, else one made from the older single move.
    QList<NextMoveOption> movesMenu() const;
    // " [Next Move: …]" or " [Next Moves: "…" | "…"]" for the past-entry context; "" without moves.
    QString pastMovesMarker() const;
    // The newest `limit` written entries of stored maps as {"content", "timestamp"[, "picture"]}
    // for a generation request: pending and empty ones left out, an undated one counted as now.
    // Throws AnalysisFormatError for a map without the entry form.
    static Json recentForRequest(const QList<Json> &stored, int limit);
};

} // namespace qh

#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// A stored card holds a value of the wrong type under a key that must have one type; the
// card is not built (the stream reading it reports the error).
class LoopTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One activity card (users/{uid}/loops/{id}) and the readings of its run record. Immutable.
// Still lacks: toFirestore, copyWith, sameContent, the calendar readings (overdue, day keys),
// LoopDocCache, and the run readings that only the board and the runner use (progress,
// stages, staleness, MCP quietness, attention).
class Loop {
public:
    using Time = std::optional<platform::Timestamp>;

    // Seconds after which an asked approval or gate question lapses (the instant included).
    static constexpr std::int64_t AskLapseSeconds = 86'400;

    // Builds the card field by field; throws LoopTypeError on a mistyped key.
    static Loop fromFirestore(const QString &documentId, const Json &data);

    // ---- the document ----
    QString id;
    QString text;
    Json context = Json::object();
    QString kind = QStringLiteral("reflect");
    QString note;
    QString state = QStringLiteral("committed");
    QString origin = QStringLiteral("manual");
    Time dueAt;
    Time nextFireAt;
    bool hasTime = false;
    QString repeatFreq = QStringLiteral("none");
    QList<int> repeatWeekdays;
    std::optional<int> repeatDay;
    std::optional<int> effortMin;
    std::optional<QString> sourceRef;
    std::optional<QString> conversationId;
    std::optional<double> sortOrder;
    Time createdAt;
    Time updatedAt;
    Time restoredAt;
    Time lastFiredAt;
    Time closedAt;
    Time lastDoneAt;
    std::optional<QString> lastDoneSource;
    std::optional<QString> columnId;
    std::optional<QString> assignee;
    std::optional<QString> avatarId;
    bool system = false;
    std::optional<QString> mediaType;
    bool filed = false;
    std::optional<Json> place;
    QList<Json> steps;
    QStringList bring;
    std::optional<Json> help;
    std::optional<Json> source;
    std::optional<Json> trigger;
    std::optional<Json> ask;
    std::optional<Json> agentTask;
    std::optional<Json> run;
    std::optional<QString> seriesLoopId;

    // ---- card readings ----
    bool isOpen() const;
    bool isVirtual() const { return id.startsWith(QLatin1String("ar_")); }
    // "idea", "draft", "intr", "story", "gate" or "question" when sourceRef begins with it and ":".
    std::optional<QString> approvalKind() const;
    std::optional<QString> approvalEventId() const;
    std::optional<QString> ideaEventId() const;
    // The context the views show: the stored context with the origin, avatar, run and task.
    Json displayContext() const;

    // ---- run readings (an absent run reads as the empty map) ----
    // The run record, or an empty map.
    const Json &runMap() const;
    std::optional<QString> runStatus() const;
    QString runPhase() const;
    QString runNeeds() const;
    QString runNeedsEventId() const;
    QString runNeedsApprovalId() const;
    QString runError() const;
    QString runDetail() const;
    std::optional<QString> runConversationId() const;
    QString runEditorUrl() const;
    Time runUpdatedAt() const;
    Time runFinishedAt() const;
    QStringList runAskedOptions() const;
    QList<Json> runPendingQuestions() const;
    // The events the run's pending questions wait on, while it waits on the person.
    QStringList runQueuedEventIds() const;
    Time runWaitingSince() const;

    bool runNeedsInput() const;
    bool runWasInterrupted() const;
    bool runNeedsDecision() const;
    bool runHasAnswerableApproval() const;
    bool runWaitsForEditorWindow() const;
    bool runAsksContinueHere() const;
    bool runApprovalLapsedAt(platform::Timestamp now) const;

    // "once", "run" or "no" for the asked option at index, or none.
    std::optional<QString> approvalValueAt(int index) const;

    // ---- questions of a run ----
    static Time askedAtOf(const Json &question);
    static bool gateLapsedAt(const Json &question, platform::Timestamp now);
    static std::optional<QString> gateValueAt(const Json &question, int index);
    // The registered contract's carry-on word, "Carry on" when it has none.
    static QString carryOnAnswer();

    // ---- readers shared with the board ----
    // A database timestamp, or ISO-8601 text (local time without an offset); else none.
    static Time _ts(const Json *value);
    static std::optional<QString> optionalText(const Json &map, const char *key);
};

} // namespace qh

#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// A question or approval that agent work raised and that waits for the person. Status values:
// "pending", "loading", "approved", "resolved", "error", "stopped", "cancelled".
class FlowGateEvent final : public AnswerEngineEvent {
public:
    std::optional<Json> preview;
    QList<Json> media;
    std::optional<Json> video;
    std::optional<QString> kind;
    std::optional<QString> approvalId;
    std::optional<QString> title;
    std::optional<QString> reviewFlow;
    std::optional<QString> reviewBrief;
    std::optional<platform::Timestamp> askedAt;
    std::optional<platform::Timestamp> expiresAt;
    std::optional<platform::Timestamp> answeredAt;
    QString status;
    QString flow;
    QString brief;
    std::optional<QString> error;
    std::optional<QString> aspect;
    std::optional<QString> eventId;
    std::optional<QString> activityId;
    std::optional<QString> questionId;
    std::optional<QString> editor;
    std::optional<QString> docId;
    QStringList options;
    std::optional<QString> selectedOption;
    std::optional<QString> researchNotes;

    // Reads the map's "gate" when that is a map, else the map itself. Never fails.
    static std::shared_ptr<const FlowGateEvent> fromJson(const Json &json);
    // {"type": "flow_gate", "gate": {...}}; times as UTC ISO-8601 ending in "Z".
    Json toJson() const;

    bool canAnswer() const;
    bool isLoading() const { return status == QLatin1String("loading"); }
    bool isPending() const { return status == QLatin1String("pending"); }
    QString className() const override { return QStringLiteral("FlowGateEvent"); }
};

} // namespace qh

#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

class PostDraftEvent;
class RecordVideoEvent;
class ToolCallEvent;

// What one agent turn draws, sorted out of its events in one pass. Rows carry the keys
// their views keep their state under.
struct TurnPlan {
    // A step for the turn's transcript, in arrival order.
    struct TranscriptStep {
        enum class Op { appendText, applyFullResponse, addActivity };
        Op op = Op::appendText;
        QString text;
        bool startsBlock = false;
        AnswerEngineEventPtr event;
    };
    struct Row {
        enum class Kind {
            flowGate,          // event: the gate; stopped: the turn ended on the stop marker
            signInAgain,       // the sign-in card
            media,             // event: the MediaGeneratedEvent
            imagePlaceholder,  // aspectRatio: the call's "aspect_ratio" argument when text
            musicPlaceholder,
            videoPlaceholder,  // "Rendering your video…", 16:9
            mediaError,        // toolName, resultPreview, executionId
            avatarResults,     // event: the AvatarResultsEvent
        };
        Kind kind = Kind::media;
        QString key;
        AnswerEngineEventPtr event;
        bool stopped = false;
        std::optional<QString> aspectRatio;
        QString toolName;
        std::optional<QString> resultPreview;
        QString executionId;
    };

    QList<TranscriptStep> transcript;
    QList<Row> gateRows;
    QList<Row> mediaRows;
    QList<Row> avatarRows;
    QList<std::shared_ptr<const PostDraftEvent>> drafts;  // first per draft id
    std::shared_ptr<const RecordVideoEvent> script;       // the first one
    QStringList followUps;                                // every question, in order
    QList<std::shared_ptr<const ToolCallEvent>> pendingMediaCalls;
};

// What the pass needs besides the events.
struct TurnInput {
    QList<AnswerEngineEventPtr> events;
    QString text;  // the answer text of the turn
    bool isStreaming = false;
    QString keyPrefix;
    std::optional<platform::Timestamp> sentAt;  // absent for a live turn
    platform::Timestamp now;
    // Execution ids of media generations the chat controller still tracks.
    QSet<QString> trackedExecutionIds;
};

} // namespace qh

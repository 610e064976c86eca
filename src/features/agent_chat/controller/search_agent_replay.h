#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/image_result.h"
#include "services/ai/source.h"

namespace qh {

class ToolCallEvent;

// Turns a turn's stored event maps back into the live events the transcript draws, with the
// sources, follow-up questions and images of its answer. Pure: the controller applies it.
class SearchAgentReplay {
public:
    // A media call left running this long with no result is shown as orphaned.
    static constexpr std::int64_t OrphanAfterSeconds = 20 * 60;

    struct Result {
        QList<AnswerEngineEventPtr> events;
        // The text segments joined; empty when the turn stored none.
        QString segmentText;
        // The content of a "final_response" entry (its last one).
        std::optional<QString> finalContent;
        QList<QList<Source>> sources;
        QStringList followUpQuestions;
        QList<ImageResult> images;
        // Entries that could not be read and were left out.
        int skipped = 0;
    };

    // Each stored map is read on its own: one that cannot be read is left out (and logged), so
    // a single bad entry written by another client never makes the whole thread unreadable.
    static Result replay(const QList<Json> &stored, const QString &transcript, platform::Timestamp now);

    // "running", "failed", "completed" or the status as stored.
    static QString normalizedToolStatus(const QString &status);
    static bool isMediaGenerationRunningStatus(const QString &status);
    static bool isMediaFailedStatus(const QString &status);
    static bool isLikelyMediaToolCall(const QString &toolName, const std::optional<QString> &resultPreview);
    // "music", "video" or "image" by the tool's name.
    static QString toolMediaKind(const QString &toolName);
    // The media event of a "media_generated" map; none without a URL.
    static std::shared_ptr<const AnswerEngineEvent> mediaFromStored(const Json &map);

private:
    static void replayOne(const Json &map, const QString &transcript, Result &out);
};

} // namespace qh

#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include "features/agent_chat/turn/steps/step_wording.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

class ToolCallEvent;

enum class ActivityStatus { running, completed, failed, orphaned };

// One row of the activity log, from one thinking step or one tool call.
struct ActivityItem {
    QString key;
    QString label;
    std::optional<QString> detail;
    ActivityStatus status = ActivityStatus::running;
    bool isReasoning = false;
    std::optional<platform::Timestamp> timestamp;
    std::optional<QString> image;
    QString toolName;
    bool isTool = false;
    bool isDelegate = false;
    QString stepTool;
    bool hasError = false;
    std::optional<Json> args;
    std::optional<qint64> durationMs;
    std::optional<QString> result;
    std::optional<QString> error;
    QString rawStatus;
    std::optional<qint64> startedAt;    // ms since the epoch
    std::optional<qint64> completedAt;

    // Cost lines print under the log; they are never rows, and count for nothing but the
    // thinking time and the latest screenshot.
    bool isCost() const;
    ActivityTool asTool(bool turnOver, bool making = false) const;
};

// Builds and words the rows of a turn's activity log.
class AgentActivityLog {
public:
    static QList<ActivityItem> buildItems(const QList<AnswerEngineEventPtr> &events);
    static QString plainDetail(const QString &text);
    static QString failureLine(const std::optional<QString> &error);
    static QString stoppedStepWord();

    static ActivityStatus parseStatus(const QString &status);
    static QString readableStepLabel(const QString &summary, const QString &tool);
    static QString callWords(const QString &toolName, const std::optional<Json> &args);
    static QList<ActivityItem> dropStepsNarratingTools(const QList<ActivityItem> &items);
    static QList<ActivityTool> counted(const QList<ActivityItem> &items);
    static QString presentLine(const ActivityItem &item);
    static QString liveText(const QList<ActivityItem> &items);
    static QString closedText(const QList<ActivityItem> &items, std::optional<qint64> turnStartedAt, bool showWorkedTime,
                              const QSet<QString> &makingKeys);
    static QString thoughtLabel(const QList<ActivityItem> &items);
    // A stopped turn shows its unfinished steps as stopped.
    static QList<ActivityItem> stoppedWithTurn(const QList<ActivityItem> &items);
    static QSet<QString> makingKeys(const QList<std::shared_ptr<const ToolCallEvent>> &calls);
};

} // namespace qh

#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include "features/agent_chat/turn/steps/agent_activity_log.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

class ToolCallEvent;

// One turn's answer text and activity in the order they arrived. Lives for one rebuild.
class AgentTurnTranscript {
public:
    void addActivity(const AnswerEngineEventPtr &event);
    void appendText(const QString &text, bool startsBlock = false);
    // Folds the whole answer in: an extension of what streamed is appended, anything else
    // replaces the streamed text in place.
    void applyFullResponse(const QString &full);
    void appendTail(const QString &answer);

    QString textSoFar() const;
    QStringList textSegments() const;
    QString displayText() const;
    QList<AnswerEngineEventPtr> activity() const;
    bool endsInActivity() const;

private:
    struct Row {
        std::optional<QString> text;  // set for a text row
        QList<AnswerEngineEventPtr> events;
    };
    QList<Row> _rows;
};

// Joins text pieces of one turn with the seam that reads as one reply.
QString joinTurnText(const QStringList &segments);

// One display row of a turn.
struct AgentTurnRow {
    enum class Kind { activityLog, activityShimmer, approvals, gap, text };
    Kind kind = Kind::text;
    QString key;
    // activityLog
    QList<ActivityItem> items;
    bool live = false;
    std::optional<qint64> turnStartedAt;
    bool showWorkedTime = false;
    bool stopped = false;
    QSet<QString> makingKeys;
    // gap
    double gap = 0;
    // text
    QString text;
};

struct AgentTurnInput {
    QList<AnswerEngineEventPtr> activity;
    bool endsInActivity = false;
    bool isStreaming = false;
    std::optional<qint64> turnStartMs;
    QList<std::shared_ptr<const ToolCallEvent>> makingCalls;
    QString text;
    QString keyPrefix;
    bool hasApprovals = false;
};

QList<AgentTurnRow> buildAgentTurnRows(const AgentTurnInput &in);

// Finds the answer paragraphs that only repeat a source already shown in its own card.
class SourceRepeats {
public:
    static QStringList words(const QString &text);
    static QHash<QString, QList<qsizetype>> positions(const QStringList &words);
    static qsizetype longestRun(const QStringList &words, const QHash<QString, QList<qsizetype>> &positions);
    static QString without(const QString &text, const QString &source);
};

} // namespace qh

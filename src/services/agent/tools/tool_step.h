#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoroasyncgenerator.h>
#include "platform/json.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/loop/inference_client.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/loop/turn_end.h"

namespace qh {

struct LoopTurn;

// The tool calls of one reply: recorded in the transcript, then run together (two or more
// read-only calls, or two or more editor hand-offs) or one after another, each as a step the
// person can stop. Every result goes to the transcript, also of calls that were not run.
class ToolStep {
public:
    ToolStep(LoopTurn &turn, InferenceResult reply, QSet<QString> permitted, QStringList available);

    // The step's events; the reply is recorded when this is called. When it ends the turn,
    // end() says how once the stream is over.
    QCoro::AsyncGenerator<AgentEvent> run();

    const std::optional<TurnEnd> &end() const { return _end; }
    // The step ran a read-only batch together: the next round follows, with no hand-offs to judge.
    bool nextRound() const { return _nextRound; }
    // The results of this round's editor hand-offs, which decide whether the turn goes on.
    const QList<Json> &askEditorResults() const { return _askEditorResults; }

    // Tools that always answer afresh and are never served from the turn's cache.
    static const QSet<QString> &alwaysFresh();

private:
    // A call answered without running it, and how that answer is shown.
    struct Screened {
        std::optional<Json> answer;
        bool shown = true;          // the result event goes out
        bool startShown = false;    // a start event goes out before it
        bool countInStreak = false;
    };

    void recordReply();
    // How the calls left the turn, once they all went by.
    void settle();
    void appendResult(const QString &callId, const Json &result);
    LocalToolRunner::CallHooks callHooks() const;
    bool runsTogether();
    QCoro::AsyncGenerator<AgentEvent> runTogether();
    QCoro::AsyncGenerator<AgentEvent> runOneByOne();
    Screened screen(const InferenceToolCall &call);
    bool cacheable(const QString &name) const;

    LoopTurn &_turn;
    const InferenceResult _reply;
    const QSet<QString> _permitted;
    const QStringList _available;
    const RunContext _callContext;
    bool _allAskEditor = false;
    int _started = 0;
    bool _declined = false;
    QList<Json> _askEditorResults;
    std::optional<TurnEnd> _end;
    bool _nextRound = false;
};

} // namespace qh

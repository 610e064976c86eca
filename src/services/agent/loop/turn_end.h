#pragma once
#include <QString>
#include <memory>
#include <optional>
#include <vector>
#include "services/agent/runs/agent_event.h"
#include "services/agent/loop/failure.h"

namespace qh {

class InsufficientCreditsException;
class LoopRun;
class LoopRunHost;
class RunContext;

// One way out of a turn, decided by a phase and carried out by the driver: the kind says what
// the host records (an early end is told to the next turn) and which event closes the stream.
class TurnEnd {
public:
    enum class Kind {
        Done,     // the turn finished; its final text
        Stopped,  // the person stopped it (the stop word, or the turn's token)
        Error,    // a guard or a failure ended it; the message and the ledger's failure
    };

    static TurnEnd done(const QString &finalText) { return TurnEnd(Kind::Done, finalText); }
    // Without words the stream closes with the stopped words; with words (what the stopped
    // card said) it closes as done with them.
    static TurnEnd stopped(const QString &words = {}) { return TurnEnd(Kind::Stopped, words); }
    static TurnEnd error(const QString &message, std::optional<Failure> failure = std::nullopt);

    // The guards checked before each round: the round limit, the person's stop, the credit
    // limit. Absent when the round may run. A NaN count never trips the credit limit.
    static std::optional<TurnEnd> beforeRound(int round, int maxIterations, bool live, double spent, double maxCredits);
    // The model proxy refused the call for lack of credits; the refusal card (when it has
    // words) goes out before the end.
    static TurnEnd noCredits(const InsufficientCreditsException &refusal);
    // The model call threw: a stopped turn ends as stopped, else with the retry message.
    static TurnEnd modelUnreachable(bool live);

    Kind kind() const { return _kind; }
    const QString &text() const { return _text; }
    const std::optional<Failure> &failure() const { return _failure; }
    // Events that go out before the closing one (the credit refusal card).
    const std::vector<AgentEvent> &leading() const { return _leading; }

    // Records the end with the host and gives the events that close the stream.
    std::vector<AgentEvent> close(LoopRunHost &host, const std::shared_ptr<LoopRun> &run,
                                  const RunContext &context) const;

private:
    TurnEnd(Kind kind, QString text) : _kind(kind), _text(std::move(text)) {}

    Kind _kind;
    QString _text;
    std::optional<Failure> _failure;
    std::vector<AgentEvent> _leading;
};

} // namespace qh

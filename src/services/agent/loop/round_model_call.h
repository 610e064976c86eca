#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/turn_end.h"

namespace qh::platform { class CancellationToken; }

namespace qh {

struct LoopTurn;

// One round's model call: offers the round's tools, sends the transcript and reads the reply,
// streaming its text to the sinks unless the turn produces.
class RoundModelCall {
public:
    struct Outcome {
        InferenceResult reply;
        // The call failed before a reply: out of credits, or the model not reached.
        std::optional<TurnEnd> end;
        // The round's own stop of the call; a steer fires it.
        std::shared_ptr<platform::CancellationToken> roundToken;
        QSet<QString> permitted;  // the names a call of this round may use
        QStringList available;    // every tool this agent may use, grouping aside
    };

    static QCoro::Task<Outcome> call(LoopTurn &turn);
};

} // namespace qh

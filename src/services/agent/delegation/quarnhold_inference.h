#pragma once
#include <qcorotask.h>
#include "services/device/coding/codex_shim.h"

namespace qh {

class InferenceClient;

// The coding agent's model bridge: one shim call through the product's model proxy with the
// person's account, as a finished turn. Never throws: failures come back as the turn's error.
QCoro::Task<ShimTurn> quarnholdInference(ShimInferenceCall call);

// The same through the given client (tests point it at their own server).
QCoro::Task<ShimTurn> quarnholdInferenceWith(std::shared_ptr<InferenceClient> client, ShimInferenceCall call);

} // namespace qh

#pragma once
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// True for the events that say the turn was stopped.
bool isStopSignal(const AnswerEngineEvent &event);

} // namespace qh

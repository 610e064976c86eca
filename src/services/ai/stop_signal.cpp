/*
 * Decides from an event's concrete type whether it marks a stopped turn; types not listed here
 * never do.
 */
#include "services/ai/stop_signal.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/steers_undelivered_event.h"
#include "services/ai/events/thinking_step_event.h"

namespace qh {

bool isStopSignal(const AnswerEngineEvent &event) {
    if (const auto *f = event.as<FullResponseEvent>()) return f->stopped;
    if (const auto *d = event.as<DoneEvent>()) return d->stopped;
    if (const auto *s = event.as<SteersUndeliveredEvent>()) return s->stopped();
    // A work-log step carries the stop in its tool name; outer spaces are ignored, but upper and
    // lower case count.
    if (const auto *t = event.as<ThinkingStepEvent>()) return t->step.tool.trimmed() == QLatin1String("stopped");
    return false;
}

} // namespace qh

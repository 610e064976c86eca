/*
 * Builds a finished-answer event from a server map. The text is looked up under several keys, then
 * under "output" if that gave only blanks, and a scan of the intermediate steps can replace it
 * with a video-in-progress notice. The extra maps, the approval card and the stopped flag are
 * filled in afterwards and do not affect the text.
 */
#include "services/ai/events/full_response_event.h"
#include "services/ai/approval_card.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const FullResponseEvent> FullResponseEvent::fromJson(const Json &json) {
    using J = EventJson;
    auto e = std::make_shared<FullResponseEvent>();
    e->text = J::text(J::firstOf(json, {"content", "fullResponse", "response", "answer"}));
    if (e->text.trimmed().isEmpty())
        if (const Json *out = J::at(json, "output")) e->text = J::text(out);

    // The notice overrides even a non-empty answer. It needs a step whose tool name contains the
    // video tool's name in any letter case, and no step of any kind with a non-blank observation,
    // so one observation from another tool is enough to keep the original text.
    const Json *steps = J::at(json, "intermediateSteps");
    if (steps && steps->is_array() && !steps->empty()) {
        bool videoStarted = false, observed = false;
        for (const Json &s : *steps) {
            if (!s.is_object()) continue;
            const Json *action = J::at(s, "action");
            const QString tool = action && action->is_object()
                                     ? J::text(J::firstOf(*action, {"tool", "tool_name"})).toLower()
                                     : QString();
            if (tool.contains(QLatin1String("automated_video_generation"))) videoStarted = true;
            if (const Json *o = J::at(s, "observation"); o && !J::trimmedText(o).isEmpty()) observed = true;
        }
        if (videoStarted && !observed)
            e->text = QStringLiteral(
                "Video generation has started and is processing. It can take a few minutes to complete. I will update you when it is ready.");
    }
    // Copies the value only when it is an object. A text, number or list counts as absent, while
    // an empty object still counts as present.
    auto mapOf = [&json](const char *key) -> std::optional<Json> {
        const Json *v = J::at(json, key);
        if (v && v->is_object()) return *v;
        return std::nullopt;
    };
    e->insufficientCredits = mapOf("insufficient_credits");
    e->brake = mapOf("brake");
    e->allowance = mapOf("allowance");
    e->approval = approvalCardOf(J::at(json, "needs_approval"));
    const Json *stopped = J::at(json, "stopped");
    // The boolean check comes first because get<bool> throws on other types; 1 or "true" leaves
    // the flag false.
    e->stopped = stopped && stopped->is_boolean() && stopped->get<bool>();
    return e;
}

} // namespace qh

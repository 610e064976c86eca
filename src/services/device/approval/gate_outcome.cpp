/*
 * Builds the JSON the model reads when the gate kept an action from running. A refusal by rule is
 * looked at first, since it carries no person's answer; otherwise the answer picks the wording.
 * The text of each refusal also tells the model what to do next.
 */
#include "services/device/approval/gate_outcome.h"

namespace qh {

Json GateOutcome::toToolResult(const Json &stoppedResult) const {
    const std::string what = facts.what.toStdString();
    if (refusedByRule)
        return Json{{"ok", false},
                    {"refused", true},
                    {"error", reason.toStdString()},
                    {"note", "Do not try to achieve this another way. Tell the user what you were asked to do and that "
                             "Quarnhold refused it."}};
    // An outcome without an answer reads as denied. So would allowed and always, which fall to the
    // default branch, so call this only when allows is false.
    switch (answer.value_or(ApprovalAnswer::denied)) {
    case ApprovalAnswer::stopped: {
        // Anything but an object is replaced by an empty one, so the key edits below have an
        // object to work on.
        Json r = stoppedResult.is_object() ? stoppedResult : Json::object();
        r.erase("may_still_finish");
        r["approval"] = "stopped";
        return r;
    }
    case ApprovalAnswer::unreachable:
        return Json{{"ok", false},
                    {"approval", "unreachable"},
                    {"error", "This needs a person to approve it (" + what +
                                  "), and no device could be reached to ask. Tell the user to open Quarnhold on their "
                                  "phone or computer and try again — do NOT look for another way to do it."}};
    case ApprovalAnswer::timedOut:
        return Json{{"ok", false},
                    {"approval", "timed_out"},
                    {"error", "Nobody answered the approval for this (" + what +
                                  "), so it did not run. Tell the user it is waiting on them; do not retry it or work "
                                  "around it."}};
    default:
        return Json{{"ok", false},
                    {"approval", "denied"},
                    {"error", "The user did not approve this (" + what +
                                  "). Do not retry it or work around it — ask them what they want instead."}};
    }
}

} // namespace qh

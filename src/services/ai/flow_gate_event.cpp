/*
 * Converts a gate, a question put to the person with its options and answer, between its stream
 * map and the event. Reading accepts several spellings of many keys and drops list entries and
 * maps of the wrong kind; writing uses one spelling for each, always under "gate", so that what
 * toJson writes can be read back by fromJson. The small helpers turn missing or empty values into
 * absent ones, which toJson then leaves out.
 */
#include "services/ai/flow_gate_event.h"
#include "platform/text/text_forms.h"
#include "services/ai/event_json.h"

namespace qh {

namespace {
using J = EventJson;

std::optional<QString> textOf(const Json &m, std::initializer_list<const char *> keys) {
    return J::nonEmptyText(J::firstOf(m, keys));
}

// An empty or missing text is taken out first, so the parser sees only texts with something in
// them.
std::optional<platform::Timestamp> timeOf(const Json &m, std::initializer_list<const char *> keys) {
    const QString t = J::text(J::firstOf(m, keys));
    if (t.isEmpty()) return std::nullopt;
    return platform::text::parseIso(t);
}

// Gives a copy, so the event does not depend on the source map after reading.
std::optional<Json> mapOf(const Json &m, const char *key) {
    const Json *v = J::at(m, key);
    if (v && v->is_object()) return *v;
    return std::nullopt;
}
} // namespace

std::shared_ptr<const FlowGateEvent> FlowGateEvent::fromJson(const Json &json) {
    const Json *gate = J::at(json, "gate");
    // Both shapes are accepted: the fields wrapped in "gate", or lying directly in the outer map
    // when "gate" is missing or is not a map.
    const Json &g = gate && gate->is_object() ? *gate : json;
    auto e = std::make_shared<FlowGateEvent>();
    e->error = textOf(g, {"error"});
    e->aspect = textOf(g, {"aspect"});
    e->editor = textOf(g, {"editor"});
    e->eventId = textOf(g, {"event_id", "eventId"});
    e->activityId = textOf(g, {"activity_id", "activityId"});
    e->docId = textOf(g, {"docId", "doc_id"});
    e->selectedOption = textOf(g, {"selected_option", "selectedOption"});
    e->researchNotes = textOf(g, {"research_notes", "researchNotes"});
    e->approvalId = textOf(g, {"approvalId", "approval_id"});
    e->title = textOf(g, {"title", "question"});
    e->questionId = textOf(g, {"question_id", "questionId"});
    if (const Json *o = J::at(g, "options"); o && o->is_array())
        for (const Json &x : *o) {
            // A null entry is handed on as a null pointer, the same form an absent key has.
            // Blankness is tested on the trimmed text, but the option is kept with its own spaces.
            const QString t = J::text(x.is_null() ? nullptr : &x);
            if (!t.trimmed().isEmpty()) e->options << t;
        }
    // The review has its own flow and brief, kept apart from the gate's flow and brief read below.
    if (const Json *r = J::at(g, "review"); r && r->is_object()) {
        e->reviewFlow = textOf(*r, {"flow"});
        e->reviewBrief = textOf(*r, {"brief"});
    }
    const QString kind = J::trimmedText(J::at(g, "kind"));
    // A blank kind leaves the field at its initial value.
    if (!kind.isEmpty()) e->kind = kind;
    e->video = mapOf(g, "video");
    e->preview = mapOf(g, "preview");
    if (const Json *m = J::at(g, "media"); m && m->is_array())
        for (const Json &x : *m)
            if (x.is_object()) e->media << x;
    e->status = J::text(J::at(g, "status"));
    // A gate that names no status counts as cancelled, so the status is never empty after reading.
    if (e->status.isEmpty()) e->status = QStringLiteral("cancelled");
    e->flow = J::text(J::at(g, "flow"));
    e->brief = J::text(J::at(g, "brief"));
    e->askedAt = timeOf(g, {"askedAt", "asked_at", "created_at"});
    e->expiresAt = timeOf(g, {"expiresAt", "expires_at"});
    e->answeredAt = timeOf(g, {"answeredAt", "answered_at"});
    return e;
}

Json FlowGateEvent::toJson() const {
    Json g = Json::object();
    auto put = [&g](const char *key, const std::optional<QString> &v) {
        if (v) g[key] = v->toStdString();
    };
    auto putTime = [&g](const char *key, const std::optional<platform::Timestamp> &t) {
        if (t) g[key] = platform::text::isoUtc(*t).toStdString();
    };
    // These three are written even when empty, unlike the optional fields, whose keys are left out
    // when absent.
    g["status"] = status.toStdString();
    g["flow"] = flow.toStdString();
    g["brief"] = brief.toStdString();
    put("event_id", eventId);
    put("activity_id", activityId);
    put("question_id", questionId);
    put("editor", editor);
    put("docId", docId);
    g["options"] = J::list(options);
    put("selected_option", selectedOption);
    put("error", error);
    put("aspect", aspect);
    put("research_notes", researchNotes);
    put("approvalId", approvalId);
    put("title", title);
    // The map appears as soon as one half is known, and holds only the halves that are.
    if (reviewFlow || reviewBrief) {
        Json r = Json::object();
        if (reviewFlow) r["flow"] = reviewFlow->toStdString();
        if (reviewBrief) r["brief"] = reviewBrief->toStdString();
        g["review"] = r;
    }
    putTime("askedAt", askedAt);
    putTime("expiresAt", expiresAt);
    putTime("answeredAt", answeredAt);
    put("kind", kind);
    if (video) g["video"] = *video;
    if (!media.isEmpty()) {
        Json a = Json::array();
        for (const Json &m : media) a.push_back(m);
        g["media"] = a;
    }
    if (preview) g["preview"] = *preview;
    Json m = Json::object();
    m["type"] = "flow_gate";
    m["gate"] = g;
    return m;
}

// One non-empty id of the two is enough; an id that is present but empty counts as none.
bool FlowGateEvent::canAnswer() const {
    return (eventId && !eventId->isEmpty()) || (activityId && !activityId->isEmpty());
}

} // namespace qh

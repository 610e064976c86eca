/*
 * Reads a gate, the question or approval put to the person, from an event map and writes it back
 * in the form fromSse dispatches on. Reading is lenient: wrong kinds are skipped or turned into
 * text. Each key toJson writes is one that fromJson also looks up, so a change to a key's spelling
 * has to be made on both sides.
 */
#include "services/ai/events/flow_gate_event.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/event_json.h"

namespace qh {

namespace {
using J = EventJson;
} // namespace

std::shared_ptr<const FlowGateEvent> FlowGateEvent::fromJson(const Json &json) {
    const Json *gate = J::at(json, "gate");
    // A "gate" that is no map is ignored, and the fields are then looked for in the outer map.
    const Json &g = gate && gate->is_object() ? *gate : json;
    auto e = std::make_shared<FlowGateEvent>();
    // Here and below, nonEmptyText makes an empty text the same as a missing one, so toJson leaves
    // out both.
    e->error = J::nonEmptyText(J::at(g, "error"));
    e->aspect = J::nonEmptyText(J::at(g, "aspect"));
    e->editor = J::nonEmptyText(J::at(g, "editor"));
    e->eventId = J::nonEmptyText(J::firstOf(g, {"event_id", "eventId"}));
    e->activityId = J::nonEmptyText(J::firstOf(g, {"activity_id", "activityId"}));
    e->docId = J::nonEmptyText(J::firstOf(g, {"docId", "doc_id"}));
    e->selectedOption = J::nonEmptyText(J::firstOf(g, {"selected_option", "selectedOption"}));
    e->researchNotes = J::nonEmptyText(J::firstOf(g, {"research_notes", "researchNotes"}));
    e->approvalId = J::nonEmptyText(J::firstOf(g, {"approvalId", "approval_id"}));
    // A "question" fills in when there is no title, and is then written back under "title".
    e->title = J::nonEmptyText(J::firstOf(g, {"title", "question"}));
    e->questionId = J::nonEmptyText(J::firstOf(g, {"question_id", "questionId"}));
    if (const Json *o = J::at(g, "options"); o && o->is_array())
        for (const Json &x : *o) {
            const QString t = J::text(&x);
            // Trimming only decides whether an option is blank; the option itself keeps its
            // spaces, so " Yes " stays " Yes " while "  " is dropped.
            if (!t.trimmed().isEmpty()) e->options << t;
        }
    if (const Json *r = J::at(g, "review"); r && r->is_object()) {
        e->reviewFlow = J::nonEmptyText(J::at(*r, "flow"));
        e->reviewBrief = J::nonEmptyText(J::at(*r, "brief"));
    }
    const QString kind = J::trimmedText(J::at(g, "kind"));
    if (!kind.isEmpty()) e->kind = kind;
    if (const Json *v = json::object(J::at(g, "video"))) e->video = *v;
    if (const Json *v = json::object(J::at(g, "preview"))) e->preview = *v;
    if (const Json *m = J::at(g, "media"); m && m->is_array())
        for (const Json &x : *m)
            if (x.is_object()) e->media << x;
    e->status = J::text(J::at(g, "status"));
    // A gate without a status must not look open: with "cancelled", isPending and isLoading are
    // both false.
    if (e->status.isEmpty()) e->status = QStringLiteral("cancelled");
    e->flow = J::text(J::at(g, "flow"));
    e->brief = J::text(J::at(g, "brief"));
    // Spellings are tried from left to right, so "created_at" counts only when neither asked time
    // is present.
    e->askedAt = platform::text::parseIso(J::text(J::firstOf(g, {"askedAt", "asked_at", "created_at"})));
    e->expiresAt = platform::text::parseIso(J::text(J::firstOf(g, {"expiresAt", "expires_at"})));
    e->answeredAt = platform::text::parseIso(J::text(J::firstOf(g, {"answeredAt", "answered_at"})));
    return e;
}

Json FlowGateEvent::toJson() const {
    Json g = Json::object();
    auto put = [&g](const char *key, const std::optional<QString> &v) {
        // An unset field leaves its key out; no null is written.
        if (v) g[key] = v->toStdString();
    };
    auto putTime = [&g](const char *key, const std::optional<platform::Timestamp> &t) {
        if (t) g[key] = platform::text::isoUtc(*t).toStdString();
    };
    // These three and the options are written even when empty, unlike the optional fields.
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
    // One half is enough to write "review", and fromJson reads the two halves independently.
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
    // This copies g, so everything that belongs in the gate has to be put there before this line.
    m["gate"] = g;
    return m;
}

// Either id is enough, and the status plays no part. A question or approval id alone does not make
// the gate answerable. The emptiness tests matter for events built by hand, since fromJson never
// stores an empty id.
bool FlowGateEvent::canAnswer() const {
    return (eventId && !eventId->isEmpty()) || (activityId && !activityId->isEmpty());
}

} // namespace qh

/*
 * Turns a raw tool call map into an event. The name given in the map is only a first guess: the
 * call's command and output texts are joined into one search text, which can replace the name and
 * also supply a missing execution id. The post draft, video recording and approval parts are then
 * read from the same map by their own readers.
 */
#include "services/ai/events/tool_call_event.h"
#include "platform/text/ecma_regex.h"
#include "services/ai/approval_card.h"
#include "services/ai/events/event_json.h"

namespace qh {

std::shared_ptr<const ToolCallEvent> ToolCallEvent::fromJson(const Json &json) {
    using J = EventJson;
    auto e = std::make_shared<ToolCallEvent>();
    e->toolName = J::text(J::firstOf(json, {"tool_name", "toolName", "tool", "name"}));
    if (!J::firstOf(json, {"tool_name", "toolName", "tool", "name"})) e->toolName = QStringLiteral("unknown");

    // Every text present is searched, not just the first, because a call named "bash" may show
    // what it really runs only in its command or its output.
    QStringList parts;
    for (const char *k : {"command", "cmd", "script", "bash", "result_preview", "resultPreview", "output", "text", "message"})
        if (const Json *v = J::at(json, k)) parts << J::text(v);
    const QString search = parts.join(u' ').toLower();
    auto has = [&search](const char *a, const char *b) {
        return search.contains(QLatin1String(a)) || search.contains(QLatin1String(b));
    };
    // The first match wins, so a text with both "generate_image" and "check-status" counts as
    // "generate-image". Without a match the name read above stays.
    if (has("generate-image", "generate_image")) e->toolName = QStringLiteral("generate-image");
    else if (has("generate-music", "generate_music")) e->toolName = QStringLiteral("generate-music");
    else if (has("generate-video", "generate_video")) e->toolName = QStringLiteral("generate-video");
    else if (has("check-status", "check_status")) e->toolName = QStringLiteral("check-status");

    e->executionId = J::nonEmptyText(J::firstOf(json, {"execution_id", "executionId"}));
    if (!e->executionId) {
        using platform::text::EcmaRegex;
        // Reads an id out of free text: execution_id: "abc_1234" gives abc_1234, while an id
        // shorter than six characters is not taken.
        static const EcmaRegex idPattern(
            QStringLiteral("execution[_\\s-]?id[\"\\s:=]+[\"']?([a-zA-Z0-9_-]{6,})[\"']?"), EcmaRegex::IgnoreCase);
        const auto m = idPattern.match(search);
        if (m.hasMatch()) e->executionId = m.captured(1);
    }
    e->status = J::strictText(J::at(json, "status"), "status").value_or(QStringLiteral("pending"));
    e->resultPreview = J::strictText(J::firstOf(json, {"result_preview", "resultPreview"}), "result_preview");
    if (const Json *err = J::at(json, "error"); err && err->is_string() && !J::trimmedText(err).isEmpty())
        e->error = J::text(err);
    e->postDraft = PostDraftEvent::fromToolJson(json);
    e->recordVideo = RecordVideoEvent::fromToolJson(json);
    // Only a real boolean true counts; the text "true" leaves the approval absent.
    if (const Json *wait = J::at(json, "awaiting_approval"); wait && wait->is_boolean() && wait->get<bool>())
        e->approval = approvalCardOf(J::at(json, "needs_approval"));
    return e;
}

} // namespace qh

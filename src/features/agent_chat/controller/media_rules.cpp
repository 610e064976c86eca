/*
 * Reads loosely shaped data about media generations and answers questions on it, without keeping
 * state. Tool names and agent text are searched for marker words, which decide the kind of tool,
 * the waiting time and whether media is still to come. The JSON readers accept several spellings
 * of a value and fall back to none or false instead of throwing. patchExecutionInMessages writes a
 * result into copies of the stored messages and leaves its input alone.
 */
#include "features/agent_chat/controller/media_rules.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "services/ai/events/tool_call_event.h"

namespace qh::media_rules {

// Only the tool name is lowercased, so the marks must be given in lower case to match at all.
bool toolNameHas(const QString &toolName, std::initializer_list<const char *> marks) {
    const QString n = toolName.toLower();
    for (const char *m : marks)
        if (n.contains(QLatin1String(m))) return true;
    return false;
}

bool awaitingAsyncMedia(const AnswerEngineEvent &event) {
    // Events of another kind, and calls in any status but completed or orphaned, are answered with
    // false here; only a finished call's preview is worth reading.
    const auto *call = event.as<ToolCallEvent>();
    if (!call) return false;
    if (call->status != QLatin1String("completed") && call->status != QLatin1String("orphaned")) return false;
    // The tool is done but says its media is still on the way.
    static const platform::text::EcmaRegex stillComing(
        QStringLiteral("started|processing|queued|in progress|will appear|be ready"));
    // The pattern is in lower case, hence the lowering. A preview such as "Your song will appear
    // here" gives true; a call without a preview is searched as empty text and gives false.
    return stillComing.hasMatch(call->resultPreview.value_or(QString()).toLower());
}

// The order decides mixed texts: "a music video" contains a music word and is taken as
// generate-music before video is looked at. Text without any of the words counts as an image.
QString inferMediaToolNameFromText(const QString &text) {
    const QString t = text.toLower();
    for (const char *m : {"music", "audio", "suno"})
        if (t.contains(QLatin1String(m))) return QStringLiteral("generate-music");
    for (const char *m : {"video", "clip", "animation"})
        if (t.contains(QLatin1String(m))) return QStringLiteral("generate-video");
    return QStringLiteral("generate-image");
}

// An id needs at least six letters, digits, underscores or hyphens: execution_id: "abc_123" yields
// abc_123, while executionId=abc12 yields nothing. An id named twice is listed twice.
QStringList executionIdsInText(const QString &text) {
    static const platform::text::EcmaRegex idPattern(
        QStringLiteral(R"(execution[_\s-]?id["\s:=]+["']?([a-zA-Z0-9_-]{6,})["']?)"),
        platform::text::EcmaRegex::IgnoreCase);
    QStringList ids;
    for (const auto &m : idPattern.globalMatch(text)) {
        const QString id = m.captured(1).trimmed();
        if (!id.isEmpty()) ids.append(id);
    }
    return ids;
}

// Any name containing video gets the long wait; all others, unknown tools included, get the
// shorter one.
platform::Micros mediaTimeoutForTool(const QString &toolName) {
    return toolNameHas(toolName, {"video"}) ? VideoTimeout : ImageMusicTimeout;
}

std::optional<Json> parseMetadata(const Json &value) {
    if (value.is_object()) return value;
    if (value.is_string()) {
        // With exceptions off, broken text parses to a discarded value, which is not an object and
        // so ends as none. An array or a bare number in the string ends the same way.
        Json parsed = Json::parse(value.get<std::string>(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object()) return parsed;
    }
    return std::nullopt;
}

// A missing member, a JSON null and blank text all become none, so callers have one empty case to
// handle.
std::optional<QString> optionalString(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    const QString t = json::text(value).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// Accepts true, 1 and yes in any case and with blanks around them, and any number but zero.
// Everything else is false, including null, lists, objects and words such as "on".
bool coerceBool(const Json *value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) {
        const QString t = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
    }
    if (value->is_number()) return value->get<double>() != 0;
    return false;
}

// A media or thumbnail address settles it first, so a leftover review id or pending execution no
// longer keeps the card waiting.
bool awaitsMedia(const QString &mediaUrl, const QString &thumbnailUrl, const QString &reviewId,
                 const QStringList &pendingExecutionIds) {
    if (!mediaUrl.trimmed().isEmpty() || !thumbnailUrl.trimmed().isEmpty()) return false;
    if (!reviewId.trimmed().isEmpty()) return true;
    return !pendingExecutionIds.isEmpty();
}

// The result is none when nothing matched, which spares the caller a needless write. When a media
// event is given, status and preview are not used: the call is set to completed and the event
// placed right behind it.
std::optional<QList<AgentChatMessage>> patchExecutionInMessages(
    const QList<AgentChatMessage> &messages, const QString &executionId, const std::optional<Json> &mediaEvent,
    const QString &status, const std::optional<QString> &preview) {
    bool any = false;
    QList<AgentChatMessage> out;
    out.reserve(messages.size());
    for (const AgentChatMessage &m : messages) {
        if (!m.streamingEvents || m.streamingEvents->isEmpty()) {
            out.append(m);
            continue;
        }
        bool matched = false;
        QList<Json> events;
        for (const Json &e : *m.streamingEvents) {
            // Stored events spell the key in two ways, so both are tried. Only tool_call events
            // count, which leaves an existing media event with the same id untouched.
            const bool call = json::string(e, "type") == QLatin1String("tool_call") &&
                              (json::string(e, "execution_id") == executionId || json::string(e, "executionId") == executionId);
            if (!call) {
                events.append(e);
                continue;
            }
            matched = true;
            Json copy = e;
            if (mediaEvent) {
                copy["status"] = "completed";
                events.append(copy);
                // Events of call, text become call, media, text, so the media stands where its
                // tool ran and not at the end of the reply.
                events.append(*mediaEvent);
            } else {
                copy["status"] = status.toStdString();
                if (preview) copy["result_preview"] = preview->toStdString();
                events.append(copy);
            }
        }
        if (!matched) {
            // Messages without a match are still added, which keeps the result as long as the
            // input and in the same order.
            out.append(m);
            continue;
        }
        any = true;
        // A copy: the reply keeps its attachments, tool calls, sources and sender.
        out.append(m.copyWith(std::nullopt, events));
    }
    if (!any) return std::nullopt;
    return out;
}

// Ids from the executionIds list come first, then the single executionId; an id present in both
// appears twice. Entries that are not strings are skipped, and the prefix must match in exact
// case.
QStringList songGenerationIds(const std::optional<Json> &context) {
    QStringList ids;
    if (!context || !context->is_object()) return ids;
    if (const Json *list = json::member(*context, "executionIds"); list && list->is_array())
        for (const Json &v : *list)
            if (v.is_string()) ids.append(QString::fromStdString(v.get<std::string>()));
    if (const Json *one = json::member(*context, "executionId"); one && one->is_string())
        ids.append(QString::fromStdString(one->get<std::string>()));
    QStringList kept;
    for (const QString &id : ids)
        if (id.startsWith(QLatin1String("agent_music_"))) kept.append(id);
    return kept;
}

} // namespace qh::media_rules

#include "services/chat/events_to_blocks.h"
#include <QSet>
#include "platform/text/text_forms.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {
QString t(const Json &m, const char *key) { return ThreadDocuments::text(m, key); }
std::string s(const QString &q) { return q.toStdString(); }
const Json *at(const Json &m, const char *key) { return ThreadDocuments::field(m, key); }
bool isNonEmptyMap(const Json *v) { return v && v->is_object() && !v->empty(); }
bool isTrue(const Json *v) { return v && v->is_boolean() && v->get<bool>(); }

void putText(Json &out, const char *to, const QString &value) {
    if (!value.isEmpty()) out[to] = s(value);
}
} // namespace

Json EventsToBlocks::gateBlockMap(const Json &g) {
    Json out = Json::object();
    const QString status = t(g, "status");
    out["status"] = s(status.isEmpty() ? QStringLiteral("cancelled") : status);
    out["flow"] = s(t(g, "flow"));
    out["brief"] = s(t(g, "brief"));
    putText(out, "error", t(g, "error"));
    putText(out, "aspect", t(g, "aspect"));
    putText(out, "eventId", t(g, "event_id"));
    putText(out, "activityId", t(g, "activity_id"));
    putText(out, "questionId", t(g, "question_id"));
    putText(out, "editor", t(g, "editor"));
    if (const Json *o = at(g, "options"); o && o->is_array()) out["options"] = *o;
    putText(out, "selectedOption", t(g, "selected_option"));
    putText(out, "researchNotes", t(g, "research_notes"));
    putText(out, "kind", t(g, "kind"));
    // Identity fields.
    putGateTail(out, g, at(g, "approvalId") ? t(g, "approvalId") : t(g, "approval_id"));
    return out;
}

void EventsToBlocks::putGateTail(Json &out, const Json &g, const QString &approvalId) {
    putText(out, "title", t(g, "title"));
    if (const Json *r = at(g, "review"); isNonEmptyMap(r)) out["review"] = *r;
    putText(out, "approvalId", approvalId);
    putText(out, "askedAt", t(g, "askedAt"));
    putText(out, "expiresAt", t(g, "expiresAt"));
    putText(out, "answeredAt", t(g, "answeredAt"));
    if (const Json *v = at(g, "video"); isNonEmptyMap(v)) out["video"] = *v;
    if (const Json *m = at(g, "media"); m && m->is_array() && !m->empty()) {
        Json maps = Json::array();
        for (const Json &item : *m)
            if (item.is_object()) maps.push_back(item);
        out["media"] = maps;
    }
    if (const Json *p = at(g, "preview"); isNonEmptyMap(p)) out["preview"] = *p;
}

Json EventsToBlocks::eventsToBlocks(const Json &events, const QString &text,
                                    const std::optional<QList<ChatMediaAttachment>> &mediaAttachments) {
    Json blocks = Json::array();
    QSet<QString> urls;
    bool hasRecordVideo = false;
    QSet<QString> draftIds;

    if (events.is_array()) {
        for (const Json &event : events) {
            if (!event.is_object()) continue;
            const QString type = t(event, "type");
            if (type == QLatin1String("text_segment") || type == QLatin1String("final_response")) {
                const QString content = t(event, "content");
                if (!content.isEmpty()) blocks.push_back({{"type", "text"}, {"text", s(content)}});
            } else if (type == QLatin1String("thinking_step")) {
                const Json *step = at(event, "step");
                QString body;
                if (step && step->is_object()) {
                    body = t(*step, "details");
                    if (body.isEmpty()) body = t(*step, "summary");
                } else {
                    body = ThreadDocuments::text(step);
                }
                if (!body.isEmpty()) blocks.push_back({{"type", "thinking"}, {"text", s(body)}});
            } else if (type == QLatin1String("tool_call")) {
                const QString id = t(event, "execution_id");
                QString name = t(event, "tool_name");
                if (name.isEmpty()) name = QStringLiteral("tool");
                const QString status = t(event, "status");
                Json block = {{"type", "tool"},
                              {"id", s(id)},
                              {"name", s(name)},
                              {"status", status == QLatin1String("failed")    ? "error"
                                         : status == QLatin1String("running") ? "pending"
                                                                              : "ok"}};
                if (const Json *preview = at(event, "result_preview"); preview && !preview->is_null())
                    block["output"] = preview->is_string() ? *preview : Json(s(platform::text::defaultText(*preview)));
                if (const Json *args = at(event, "arguments"); args && args->is_object()) block["input"] = *args;
                bool replaced = false;
                if (!id.isEmpty()) {
                    for (Json &earlier : blocks) {
                        if (t(earlier, "type") == QLatin1String("tool") && t(earlier, "id") == id) {
                            earlier = block;
                            replaced = true;
                            break;
                        }
                    }
                }
                if (!replaced) blocks.push_back(block);
            } else if (type == QLatin1String("post_draft")) {
                const QString draftId = t(event, "draft_id");
                if (draftId.isEmpty() || draftIds.contains(draftId)) continue;
                draftIds.insert(draftId);
                const Json *platforms = at(event, "platforms");
                blocks.push_back({{"type", "post_draft"},
                                  {"draftId", s(draftId)},
                                  {"platforms", platforms && platforms->is_array() ? *platforms : Json::array()},
                                  {"caption", s(t(event, "caption"))}});
            } else if (type == QLatin1String("record_video")) {
                const QString script = t(event, "script");
                if (script.trimmed().isEmpty() || hasRecordVideo) continue;
                hasRecordVideo = true;
                Json block = {{"type", "record_video"}};
                QString scriptId = t(event, "scriptId");
                if (scriptId.isEmpty()) scriptId = t(event, "script_id");
                putText(block, "scriptId", scriptId);
                block["script"] = s(script);
                block["title"] = s(t(event, "title"));
                putText(block, "note", t(event, "note"));
                blocks.push_back(block);
            } else if (type == QLatin1String("media_generated")) {
                const QString url = t(event, "url");
                if (url.isEmpty() || urls.contains(url)) continue;
                urls.insert(url);
                const QString mediaType = t(event, "media_type");
                Json block = {{"type", "media"}, {"mediaType", s(mediaType.isEmpty() ? QStringLiteral("image") : mediaType)}, {"url", s(url)}};
                putText(block, "title", t(event, "title"));
                putText(block, "thumbnailUrl", t(event, "cover_url"));
                if (const Json *d = at(event, "duration"); d && d->is_number()) block["durationSec"] = *d;
                if (const Json *c = at(event, "context"); isNonEmptyMap(c)) block["context"] = *c;
                if (const Json *m = at(event, "metadata"); isNonEmptyMap(m)) block["metadata"] = *m;
                if (isTrue(at(event, "expired"))) block["expired"] = true;
                putText(block, "expiredReason", t(event, "expiredReason"));
                putText(block, "localPath", t(event, "local_path"));
                if (isTrue(at(event, "local_only"))) block["localOnly"] = true;
                blocks.push_back(block);
            } else if (type == QLatin1String("flow_gate")) {
                const Json *gate = at(event, "gate");
                if (!gate || !gate->is_object()) continue;
                blocks.push_back({{"type", "flow-gate"}, {"gate", gateBlockMap(*gate)}});
            }
        }
    }

    if (mediaAttachments) {
        for (const ChatMediaAttachment &a : *mediaAttachments) {
            if (a.url.isEmpty() || urls.contains(a.url)) continue;
            urls.insert(a.url);
            Json block = {{"type", "media"}, {"mediaType", s(a.type.isEmpty() ? QStringLiteral("image") : a.type)}, {"url", s(a.url)}};
            if (a.title && !a.title->isEmpty()) block["title"] = s(*a.title);
            if (a.thumbnailUrl && !a.thumbnailUrl->isEmpty()) block["thumbnailUrl"] = s(*a.thumbnailUrl);
            if (a.duration) block["durationSec"] = *a.duration;
            if (a.metadata && a.metadata->is_object() && !a.metadata->empty()) block["metadata"] = *a.metadata;
            if (a.expired) block["expired"] = true;
            if (a.expiredReason && !a.expiredReason->isEmpty()) block["expiredReason"] = s(*a.expiredReason);
            if (a.context && a.context->is_object() && !a.context->empty()) block["context"] = *a.context;
            blocks.push_back(block);
        }
    }

    if (!text.isEmpty()) {
        QStringList parts;
        for (const Json &b : blocks)
            if (t(b, "type") == QLatin1String("text")) parts << t(b, "text");
        const QString joined = parts.join(QLatin1Char('\n')).trimmed();
        QString rest = text;
        if (!joined.isEmpty() && joined.contains(text.trimmed())) return blocks;
        qsizetype lead = 0;
        while (lead < text.size() && text.at(lead).isSpace()) ++lead;
        const QString leadless = text.mid(lead);
        if (!joined.isEmpty() && leadless.startsWith(joined)) {
            rest = leadless.mid(joined.size());
            qsizetype l2 = 0;
            while (l2 < rest.size() && rest.at(l2).isSpace()) ++l2;
            rest = rest.mid(l2);
        }
        if (!rest.trimmed().isEmpty()) {
            Json block = {{"type", "text"}, {"text", s(rest)}};
            auto pos = blocks.end();
            for (auto it = blocks.begin(); it != blocks.end(); ++it)
                if (t(*it, "type") == QLatin1String("media")) { pos = it; break; }
            blocks.insert(pos, block);
        }
    }
    return blocks;
}

} // namespace qh

/*
 * Turns journal entries into a list of video scenes with one call to the configured model, stores
 * that list and returns it. The generate handler refuses bad requests first, then loads the model
 * settings, sends the prompt built by messages, and has scenesIn pick the usable scenes from the
 * answer. The prompt and the reader are a pair: the JSON keys that messages asks for are the ones
 * that generate and scenesIn look up. Nothing is stored until at least one scene has been found.
 */
#include "server/scheduler/journal_video_endpoints.h"

#include <QUuid>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Accepts the uid alone or the uid followed by an underscore and more text. The underscore
// matters: without it the person "ab" would also own "abc_1".
bool ownsCombinedId(const QString &combined, const QString &uid) {
    return combined == uid || combined.startsWith(uid + QLatin1Char('_'));
}

QCoro::Task<Reply> generate(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    if (!ownsCombinedId(json::string(*body, "user_id"), r.uid))
        co_return Reply::detail(403, QStringLiteral("That is another person's journal."));
    // An empty list is refused here, before the model is asked, since the prompt would have
    // nothing to tell.
    const Json *entries = json::member(*body, "journal_entries");
    if (!entries || !entries->is_array() || entries->empty())
        co_return Reply::detail(400, QStringLiteral("Write a journal entry first: the video is made from your entries."));

    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);

    // The limits hold whatever the body says: no length given means 10 seconds and 0 becomes 1; no
    // scene count means 3, and 45 becomes 30.
    const int sceneSeconds = std::max(1, int(json::optInt(*body, "scene_length_seconds").value_or(10)));
    const int count = std::clamp(int(json::optInt(*body, "scenes_per_part").value_or(3)), 1, 30);
    const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, JournalVideoEndpoints::messages(*body), 0.7);
    // Failures of the model's side answer 502, both a failed call and an answer without a usable
    // scene, while settings that cannot be used answer 503 above.
    if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
    const Json written = JournalAnalysis::jsonObjectIn(answer.text);
    const Json scenes = JournalVideoEndpoints::scenesIn(written, count, sceneSeconds);
    if (scenes.empty()) co_return Reply::detail(502, QStringLiteral("The model's answer held no scenes."));
    QString title = json::string(written, "title").trimmed();
    if (title.isEmpty()) title = QStringLiteral("Untitled Scene List");

    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    // One reading of the clock serves both fields, so a new list has created_at equal to
    // updated_at.
    const CloudValue now(platform::now());
    CloudMap doc;
    doc.insert(QStringLiteral("scene_list_id"), id);
    doc.insert(QStringLiteral("title"), title);
    const Json *avatar = json::member(*body, "avatar_data");
    const QString avatarId = avatar ? json::scalarText(*avatar, "id") : QString();
    // A list without an avatar stores an explicit null and not an empty text.
    doc.insert(QStringLiteral("avatar_id"), avatarId.isEmpty() ? CloudValue(nullptr) : CloudValue(avatarId));
    doc.insert(QStringLiteral("video_description"), json::string(*body, "custom_context"));
    doc.insert(QStringLiteral("aspect_ratio"), json::string(*body, "aspect_ratio"));
    doc.insert(QStringLiteral("story_style"), json::string(*body, "story_style"));
    doc.insert(QStringLiteral("scenes"), CloudValue::fromJson(scenes));
    doc.insert(QStringLiteral("video_segments"), CloudValue(platform::cloud::CloudArray{}));
    doc.insert(QStringLiteral("total_scenes"), CloudValue(qint64(scenes.size())));
    doc.insert(QStringLiteral("status"), QStringLiteral("active"));
    doc.insert(QStringLiteral("created_at"), now);
    doc.insert(QStringLiteral("updated_at"), now);
    // The write is awaited before the reply is built, so the id handed to the caller names a
    // document that has been written.
    auto writing = ctx->cloud->db().doc(QStringLiteral("users/%1/scene_lists/%2").arg(r.uid, id)).set(std::move(doc));
    co_await std::move(writing);

    co_return Reply::json({{"success", true},
                           {"stored_scene_list_ids", Json::array({id.toStdString()})},
                           {"total_parts", 1},
                           {"series_title", title.toStdString()},
                           {"all_parts", Json::array()},
                           {"scenes", scenes}});
}

} // namespace

Json JournalVideoEndpoints::messages(const Json &request) {
    const int count = int(json::optInt(request, "scenes_per_part").value_or(3));
    const int seconds = int(json::optInt(request, "scene_length_seconds").value_or(10));
    // scenesIn reads "scenes", "description" and "narration" from the answer, and generate reads
    // "title"; a key renamed in this text must be renamed there too.
    QString system = QStringLiteral(
        "You write short personal videos from a person's journal. Answer with one JSON object only: "
        "{\"title\": text, \"scenes\": [{\"description\": what the picture shows, \"narration\": the spoken line}]}. "
        "Write exactly %1 scenes of %2 seconds each, true to the entries, in the person's own voice.")
                         .arg(count)
                         .arg(seconds);
    // The three texts go into one arg call, which fills all places at once; a "%2" typed inside
    // the story style therefore stays as typed and is not filled in by a later call.
    QString user = QStringLiteral("Story style: %1\nNarration: %2\nAspect ratio: %3\n")
                       .arg(json::string(request, "story_style"), json::string(request, "narration_mode"),
                            json::string(request, "aspect_ratio"));
    if (const QString mood = json::string(request, "mood"); !mood.isEmpty()) user += QStringLiteral("Mood: ") + mood + u'\n';
    if (const QString wish = json::string(request, "custom_context").trimmed(); !wish.isEmpty())
        user += QStringLiteral("What the person wants: ") + wish + u'\n';
    if (const Json *avatar = json::member(request, "avatar_data"))
        if (const QString name = json::string(*avatar, "name"); !name.isEmpty()) user += QStringLiteral("Narrator: ") + name + u'\n';
    user += QStringLiteral("Journal entries, newest first:\n");
    if (const Json *entries = json::member(request, "journal_entries"); entries && entries->is_array())
        for (const Json &e : *entries) {
            // An entry with a timestamp becomes "- 2026-03-14: text" and one without becomes "-
            // text". The entries are not sorted here: the "newest first" of the heading relies on
            // the order in the request.
            const QString when = json::string(e, "timestamp");
            user += QStringLiteral("- ") + (when.isEmpty() ? QString() : when + QStringLiteral(": ")) + json::string(e, "content") + u'\n';
        }
    return Json::array({{{"role", "system"}, {"content", system.toStdString()}}, {{"role", "user"}, {"content", user.toStdString()}}});
}

Json JournalVideoEndpoints::scenesIn(const Json &answer, int count, int sceneSeconds) {
    Json out = Json::array();
    const Json *scenes = json::member(answer, "scenes");
    if (!scenes || !scenes->is_array()) return out;
    for (const Json &s : *scenes) {
        // The limit counts scenes kept, not scenes looked at, so blank ones do not use it up.
        if (int(out.size()) == count) break;
        const QString description = json::string(s, "description").trimmed();
        const QString narration = json::string(s, "narration").trimmed();
        if (description.isEmpty() && narration.isEmpty()) continue;
        // Numbers follow the kept scenes: when the second of three has neither description nor
        // narration, the others become 1 and 2 with no gap. The duration is the one passed in,
        // whatever the answer says.
        out.push_back({{"scene_number", int(out.size()) + 1},
                       {"description", description.toStdString()},
                       {"narration", narration.toStdString()},
                       {"duration_seconds", sceneSeconds}});
    }
    return out;
}

void JournalVideoEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/video/generate-journal-multipart", Access::Person, [ctx](Request r) { return generate(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server

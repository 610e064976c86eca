/*
 * Turns ideas of a content plan into posts, songs or pictures, and lets a person see and remake
 * single slides of a carousel draft. A text idea is written by the configured model and saved as a
 * draft; the other kinds are passed on to routes of this same server. Remaking a slide runs in two
 * halves: regenerateSlide checks the request, marks the slot on the draft and starts the drawing,
 * and settleSlide later stores the result. The draft document is the only state the halves share,
 * through "regen_slot" and "regen_error", and slideInfo reads it to show progress.
 */
#include "server/content_plans/content_plan_endpoints.h"

#include <QDebug>
#include <QUuid>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_endpoints.h"
#include "server/journal/journal_analysis.h"
#include "server/media/media_settings.h"
#include "server/model/model_settings.h"
#include "server/studio/social_draft_endpoints.h"
#include "server/music/song_maker.h"
#include "server/tools/make_tool_endpoints.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &plansDb(ServerContext &context) { return context.adminDb(); }

// The uid in this path is the caller's own, and that is what confines each read and write of a
// draft to its owner.
QString draftPath(const QString &uid, const QString &draftId) {
    return QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId);
}

// The person's own draft, or none (unknown id, a path in disguise).
std::optional<Json> draftOf(ServerContext &context, const QString &uid, const QString &draftId) {
    // A slash would lengthen the path: the id "a/b" would address something below the draft "a".
    if (draftId.isEmpty() || draftId.contains(u'/') || draftId.size() > 200) return std::nullopt;
    const auto doc = plansDb(context).adminRead(draftPath(uid, draftId));
    if (!doc) return std::nullopt;
    return doc->data.toJson();
}

// The slides of a draft, one record each with its slot: its own "slides" records where it
// keeps them, else one per picture of "image_urls".
Json slidesOf(const Json &draft) {
    // The result has one fixed shape whatever the draft holds, so the callers can index a slide's
    // keys without testing them. It is a copy; the draft changes only when settleSlide writes it
    // back.
    Json slides = Json::array();
    const Json *kept = json::member(draft, "slides");
    const Json *urls = json::member(draft, "image_urls");
    // Drafts may carry the list under either spelling; "image_urls" wins when it is an array.
    if (!urls || !urls->is_array()) urls = json::member(draft, "imageUrls");
    // The longer list decides, so no slide is lost: two kept records and three pictures give three
    // slides, the third with a picture and empty words.
    const qsizetype count = std::max<qsizetype>(kept && kept->is_array() ? qsizetype(kept->size()) : 0,
                                                urls && urls->is_array() ? qsizetype(urls->size()) : 0);
    for (qsizetype i = 0; i < count; ++i) {
        Json slide = kept && kept->is_array() && i < qsizetype(kept->size()) && (*kept)[i].is_object() ? (*kept)[i] : Json::object();
        // The slot is the position in the list, whatever number the record held.
        slide["slot"] = i;
        // The record's own picture comes first; the list of addresses only fills a gap.
        if (json::string(slide, "image_url").isEmpty() && urls && urls->is_array() && i < qsizetype(urls->size()) && (*urls)[i].is_string())
            slide["image_url"] = (*urls)[i];
        // A missing value or one of another type becomes an empty string, so that settleSlide can
        // copy "image_url" from each slide.
        for (const char *key : {"image_url", "scene_prompt", "headline", "sticker"})
            if (!slide.contains(key) || !slide[key].is_string()) slide[key] = "";
        if (!slide.contains("references") || !slide["references"].is_array()) slide["references"] = Json::array();
        slides.push_back(std::move(slide));
    }
    return slides;
}

// A request's own user id must be the caller's; the draft must be theirs.
std::optional<Reply> refuseDraftCall(const std::optional<Json> &body, const Request &r) {
    // The body is tested first because the checks after it read from it. Passing here says nothing
    // about the draft's existence; draftOf settles that, and its callers answer 404.
    if (!body) return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "draft_id").trimmed().isEmpty()) return Reply::detail(400, QStringLiteral("The request needs \"draft_id\"."));
    if (json::string(*body, "user_id") != r.uid) return Reply::detail(403, QStringLiteral("That is another person's content."));
    return std::nullopt;
}

Reply noSuchDraft() { return Reply::detail(404, QStringLiteral("No such carousel draft of yours.")); }

QCoro::Task<Reply> slideInfo(ServerContext *context, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (std::optional<Reply> refused = refuseDraftCall(body, r)) co_return std::move(*refused);
    const QString draftId = json::string(*body, "draft_id");
    const std::optional<Json> draft = draftOf(*context, r.uid, draftId);
    if (!draft) co_return noSuchDraft();
    // The key is in each answer: null means no slide is being made, a number is the slot under
    // way.
    const Json *regenerating = json::member(*draft, "regen_slot");
    Json answer{{"draft_id", draftId.toStdString()},
                {"slides", slidesOf(*draft)},
                {"regen_slot", regenerating ? *regenerating : Json(nullptr)}};
    if (const QString error = json::string(*draft, "regen_error"); !error.isEmpty()) answer["regen_error"] = error.toStdString();
    co_return Reply::json(answer);
}

// What the picture model is asked for one slide: the scene, with the title and the caption pill
// it carries.
QString slidePrompt(const QString &scene, const QString &headline, const QString &sticker) {
    // The scene is appended and never used as a format, so a "%1" in a person's text stays as
    // typed. The title and caption are cut to 200 and 120 characters.
    QString prompt = QStringLiteral("One slide of an image carousel for social media: ") + scene;
    if (!headline.isEmpty()) prompt += QStringLiteral(" The title \"%1\" is written on the picture.").arg(headline.left(200));
    if (!sticker.isEmpty()) prompt += QStringLiteral(" A small caption pill reads \"%1\".").arg(sticker.left(120));
    return prompt;
}

// Puts the new picture (or the failure) on the draft; the slot is free again either way.
void settleSlide(ServerContext &context, const QString &uid, const QString &draftId, int slot, Json madeSlide, const QString &url,
                 const QString &error) {
    // The draft is read again because it may have been edited while the picture was drawn; working
    // from the older copy would undo those edits.
    const std::optional<Json> draft = draftOf(context, uid, draftId);
    if (!draft) return;  // deleted meanwhile: nothing to put it on
    if (url.isEmpty()) {
        // The endpoint's words may quote the prompt: they go to the person's draft, not the log.
        qDebug().noquote() << "[carousel] a slide was not made again";
        // The final true merges these fields into the draft; its slides and pictures stay as they
        // were. An empty value in "regen_slot" lets regenerateSlide accept a new call.
        plansDb(context).adminWrite({Mutation::set(draftPath(uid, draftId),
                                                   CloudMap{{QStringLiteral("regen_slot"), CloudValue()},
                                                            {QStringLiteral("regen_error"), error},
                                                            {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                                                   true)});
        return;
    }
    Json slides = slidesOf(*draft);
    // The draft may have become shorter meanwhile, and then the picture has no slide to go to.
    if (slot >= qsizetype(slides.size())) return;
    // The record arrives with words and references only; the slot and the address complete it. It
    // replaces the old record whole, so keys it does not carry are gone from the slide.
    madeSlide["slot"] = slot;
    madeSlide["image_url"] = url.toStdString();
    slides[slot] = std::move(madeSlide);
    // The address list is rebuilt from the slides and written together with them, so both have the
    // same length and order. A slide without a picture adds an empty string to hold its place.
    Json urls = Json::array();
    for (const Json &s : slides) urls.push_back(s["image_url"]);
    plansDb(context).adminWrite({Mutation::set(draftPath(uid, draftId),
                                               CloudMap{{QStringLiteral("slides"), CloudValue::fromJson(slides)},
                                                        {QStringLiteral("image_urls"), CloudValue::fromJson(urls)},
                                                        {QStringLiteral("regen_slot"), CloudValue()},
                                                        {QStringLiteral("regen_error"), CloudValue()},
                                                        {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}},
                                               true)});
}

QCoro::Task<Reply> regenerateSlide(std::shared_ptr<Drawings> drawings, Request r) {
    ServerContext *context = drawings->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (std::optional<Reply> refused = refuseDraftCall(body, r)) co_return std::move(*refused);
    const QString draftId = json::string(*body, "draft_id");
    const std::optional<qint64> slot = json::optInt(*body, "slot");
    if (!slot) co_return Reply::detail(400, QStringLiteral("Say which slide to make again: \"slot\", counted from 0."));
    const std::optional<Json> draft = draftOf(*context, r.uid, draftId);
    if (!draft) co_return noSuchDraft();
    const Json slides = slidesOf(*draft);
    // Slots count from 0 and the message from 1: slot 4 of a four-slide carousel is reported as
    // slide 5.
    if (*slot < 0 || *slot >= qint64(slides.size()))
        co_return Reply::detail(400, QStringLiteral("This carousel has no slide %1.").arg(*slot + 1));
    // A stored null counts as free, since that is what settleSlide leaves behind.
    if (const Json *busy = json::member(*draft, "regen_slot"); busy && !busy->is_null())
        co_return Reply::detail(409, QStringLiteral("A slide of this carousel is being made again; wait for it to land."));

    const Json &current = slides[*slot];
    // The scene comes from the request, else from the slide as it stands, else from the new title.
    // Title and caption come from the request alone, so leaving them out makes a slide without
    // them.
    QString scene = json::string(*body, "scene_prompt").trimmed();
    if (scene.isEmpty()) scene = json::string(current, "scene_prompt").trimmed();
    const QString headline = json::string(*body, "headline").trimmed();
    const QString sticker = json::string(*body, "sticker").trimmed();
    if (scene.isEmpty()) scene = headline;
    if (scene.isEmpty()) co_return Reply::detail(400, QStringLiteral("Describe what the slide should show."));
    if (scene.size() > ContentPlanEndpoints::ScenePromptLimit)
        co_return Reply::detail(400, QStringLiteral("The slide's prompt is longer than %1 characters.").arg(ContentPlanEndpoints::ScenePromptLimit));
    Json references = Json::array();
    if (const Json *given = json::member(*body, "user_references"); given && given->is_array())
        for (const Json &u : *given)
            if (u.is_string()) references.push_back({{"url", u}, {"role", "user"}});

    auto loading = MediaSettings::load(context->dataDirectory, MediaSettings::Kind::Image);
    MediaSettings settings = co_await std::move(loading);
    // The settings are checked before the slot is marked: a server without a picture model answers
    // 501 and leaves the draft untouched.
    if (!settings.usable()) co_return Reply::detail(501, settings.problem);

    const int at = int(*slot);
    // The mark has to be stored before the drawing starts. The other way round, a drawing that
    // settled quickly would clear the slot first and this write would then leave it marked. It
    // also removes the last failure's message.
    plansDb(*context).adminWrite({Mutation::set(draftPath(r.uid, draftId),
                                                CloudMap{{QStringLiteral("regen_slot"), qint64(at)}, {QStringLiteral("regen_error"), CloudValue()}},
                                                true)});
    // The words of the slide as they were asked for; references are kept with it but not sent
    // (the generations call takes words only).
    Json made{{"scene_prompt", scene.toStdString()}, {"headline", headline.toStdString()}, {"sticker", sticker.toStdString()},
              {"references", references.empty() ? current["references"] : references}};
    // The proportions are the draft's own, or 4:5 where it names none, so a remade slide fits the
    // others.
    const QString aspect = json::string(*draft, "aspect_ratio");
    // A fresh random part gives each attempt a file of its own, so the picture the draft still
    // shows is not overwritten. Slot 2 of u1 becomes "users/u1/generated/carousel-…-2.png", a path
    // that StorageObjectEndpoints::ownerOf gives to u1.
    const QString path = QStringLiteral("users/%1/generated/carousel-%2-%3.png")
                             .arg(r.uid, QUuid::createUuid().toString(QUuid::Id128).left(20))
                             .arg(at);
    // The callback runs after this request is over, so it holds copies of all it needs and takes
    // the context it is handed.
    MediaEndpoints::drawLater(drawings, std::move(settings), slidePrompt(scene, headline, sticker),
                              MediaEndpoint::sizeFor(aspect.isEmpty() ? QStringLiteral("4:5") : aspect), path,
                              [uid = r.uid, draftId, at, made](ServerContext &ctx, const QString &url, const QString &error) {
                                  settleSlide(ctx, uid, draftId, at, made, url, error);
                              });
    // The answer does not wait for the picture. The outcome appears on the draft, where slideInfo
    // finds the new address or the error.
    co_return Reply::json(Json{{"success", true}, {"draft_id", draftId.toStdString()}, {"slot", at}});
}

// The model's words for a text idea: the post and its hashtags, as a JSON object.
Json textPostMessages(const QString &brief, const Json &platforms) {
    // Entries that are not strings are skipped, and with none left the sentence about where the
    // post goes out is dropped.
    QStringList where;
    for (const Json &p : platforms)
        if (p.is_string()) where << QString::fromStdString(p.get<std::string>());
    const QString system = QStringLiteral(
        "You write one social media post from the person's content plan. Keep to the plan: its hook, "
        "angle and caption are theirs to keep, their notes win over everything else. Answer with a JSON "
        "object only: {\"caption\": the post's text without hashtags, \"hashtags\": up to five hashtags "
        "without the # sign}.");
    QString user = QStringLiteral("The plan:\n") + brief;
    if (!where.isEmpty()) user += QStringLiteral("\n\nIt goes out on: ") + where.join(QStringLiteral(", "));
    return Json::array({{{"role", "system"}, {"content", system.toStdString()}}, {{"role", "user"}, {"content", user.toStdString()}}});
}

// A text idea is written out by the configured model and becomes a draft awaiting the person's
// approval; other formats need the hosted generation service.
// A song idea goes to the song maker and a picture idea to the post picture route, as the
// agent's and the post list's own calls do; both answer at once with the work's execution id.
QCoro::Task<Reply> generateMedia(ServerContext *ctx, const RouteTable *routes, Request r, Json body, QString type, QString brief) {
    const QString avatarId = json::string(body, "avatar_id").trimmed();
    if (type == QLatin1String("music")) {
        Json call{{"arguments", {{"description", brief.toStdString()}}}, {"avatar_id", avatarId.toStdString()}};
        // The call goes through the route table with the caller's own request, so the song maker's
        // route handles it like any other call of that person.
        auto making = MakeToolEndpoints::callRoute(routes, "POST", QString::fromLatin1(SongMaker::ToolPath), r, std::move(call));
        const Reply reply = co_await std::move(making);
        // A refusal is handed on unchanged, so the person reads the reason given by the route that
        // did the work.
        if (reply.status != 200) co_return reply;
        const Json made = parseJson(reply.body);
        const QString execution = json::firstText(made, {"execution_id", "executionId"});
        co_return Reply::json(Json{{"success", true}, {"mode", "generation"}, {"execution_id", execution.toStdString()}});
    }
    // An avatar that is not named or not found leaves this object empty, and the pictures are
    // asked for without it.
    Json avatar = Json::object();
    if (!avatarId.isEmpty())
        if (const auto stored = plansDb(*ctx).adminRead(QStringLiteral("users/%1/avatars/%2").arg(r.uid, avatarId)))
            avatar = Json{{"name", stored->data.value(QStringLiteral("name")).toString().toStdString()},
                          {"description", stored->data.value(QStringLiteral("description")).toString().toStdString()}};
    // A carousel has 4 slides unless told otherwise and stays within 2 to 10: a request for 1
    // makes 2, one for 25 makes 10. A single picture ignores the number.
    const int slides = type == QLatin1String("carousel") ? std::clamp(int(json::intOr(json::member(body, "slides"), 4)), 2, 10) : 1;
    Json executions = Json::array();
    for (int slide = 1; slide <= slides; ++slide) {
        // The brief is filled in last on purpose: each arg replaces the lowest place marker left,
        // so a "%2" in the brief put in earlier would be taken for one.
        const QString words = slides == 1 ? brief : QStringLiteral("Slide %1 of %2 of a carousel. %3").arg(slide).arg(slides).arg(brief);
        Json call{{"user_id", r.uid.toStdString()},
                  {"post_list_id", json::string(body, "event_id").toStdString()},
                  {"post_number", slide},
                  {"post_image_data", {{"post_text", words.toStdString()}, {"avatar_data", avatar}}}};
        auto drawing = MakeToolEndpoints::callRoute(routes, "POST", QString::fromLatin1(MediaEndpoints::PostPicturePath), r, std::move(call));
        const Reply reply = co_await std::move(drawing);
        // The first refusal ends the loop and becomes the answer; calls already accepted for
        // earlier slides are not taken back.
        if (reply.status != 200) co_return reply;
        executions.push_back(parseJson(reply.body).value("execution_id", std::string()));
    }
    // There is at least one entry, as the loop runs at least once. The first id is copied out
    // before the list is moved into the answer below, so callers that know a single id still get
    // one.
    Json out{{"success", true}, {"mode", "generation"}, {"execution_id", executions.front()}};
    if (slides > 1) out["execution_ids"] = std::move(executions);
    co_return Reply::json(out);
}

QCoro::Task<Reply> generateFromIdea(ServerContext *ctx, const RouteTable *routes, Request r, QString hostedOnly) {
    const std::optional<Json> body = r.jsonObject();
    if (!body || json::string(*body, "event_id").trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("The request needs \"event_id\"."));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's content."));
    const QString type = json::string(*body, "content_type").trimmed().toLower();
    static const QStringList media{QStringLiteral("music"), QStringLiteral("image"), QStringLiteral("carousel")};
    // The kind is judged before the brief, so an unsupported one gets the 501 even when the idea
    // is still empty.
    if (type != QLatin1String("text") && !media.contains(type)) co_return Reply::detail(501, hostedOnly);
    const QString brief = json::string(*body, "brief").trimmed();
    if (brief.isEmpty()) co_return Reply::detail(400, QStringLiteral("The idea has nothing to write from yet."));
    if (type != QLatin1String("text")) {
        auto making = generateMedia(ctx, routes, r, *body, type, brief);
        co_return co_await std::move(making);
    }
    // This may be any JSON value. Only an array is shown to the model, while the draft below
    // receives it as it was sent.
    const Json platforms = body->value("platforms", Json::array());

    auto loading = ModelSettings::load(ctx->dataDirectory);
    const ModelSettings settings = co_await std::move(loading);
    // The statuses tell the causes apart: 503 for a model that is not set up, 502 for one that
    // failed or answered without a usable post.
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    auto asking = JournalAnalysis::askModel(settings, textPostMessages(brief, platforms.is_array() ? platforms : Json::array()), 0.7);
    const JournalAnalysis::ModelText answer = co_await std::move(asking);
    if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
    const Json written = JournalAnalysis::jsonObjectIn(answer.text);
    // An answer without a JSON object ends as an empty caption and is refused below, so no draft
    // is made from it.
    const QString caption = written.is_object() ? json::string(written, "caption").trimmed() : QString();
    if (caption.isEmpty()) co_return Reply::detail(502, QStringLiteral("The model's answer held no post."));
    Json hashtags = Json::array();
    if (const Json *tags = json::member(written, "hashtags"); tags && tags->is_array())
        for (const Json &t : *tags)
            if (t.is_string())
                if (QString tag = QString::fromStdString(t.get<std::string>()).trimmed().remove(QLatin1Char('#')); !tag.isEmpty())
                    hashtags.push_back(tag.toStdString());

    Json draft{{"content", caption.toStdString()}, {"avatar_id", json::string(*body, "avatar_id").toStdString()},
               {"platforms", platforms}, {"hashtags", hashtags}};
    // The draft is stored before the answer goes out, so the id in it can be opened at once. A
    // text idea answers with "draft_id", where the media kinds give "execution_id".
    auto drafting = SocialDraftEndpoints::draftForReview(*ctx, r.uid, std::move(draft));
    const QString draftId = co_await std::move(drafting);
    co_return Reply::json(Json{{"success", true}, {"mode", "generation"}, {"draft_id", draftId.toStdString()}});
}

} // namespace

void ContentPlanEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    const QString why = QStringLiteral(" needs the hosted generation service, which this computer does not run.");
    ServerContext *ctx = &context;
    // The table's own handler calls other routes through this pointer, so the table must stay at
    // the same address as long as it serves.
    const RouteTable *table = &routes;
    routes.add("POST", "/api/v1/content-plans/generate-from-idea", Access::Person, [ctx, table, why](Request r) {
        return generateFromIdea(ctx, table, std::move(r), QStringLiteral("Making a video from an idea") + why);
    });
    routes.add("POST", "/api/v1/content-plans/carousel/slide-info", Access::Person,
               [ctx](Request r) { return slideInfo(ctx, std::move(r)); });
    // Made in place: a copied owner would close the drawings when the copy goes.
    auto owner = std::make_shared<DrawingsOwner>(ctx);
    // Copies of this handler share the one owner, and each call takes its own hold on the
    // drawings, which lasts until that call ends.
    routes.add("POST", "/api/v1/content-plans/carousel/regenerate-slide", Access::Person,
               [owner](Request r) { return regenerateSlide(owner->drawings, std::move(r)); });
}

} // namespace qh::server

/*
 * Asks the configured model to rewrite one post of a thread and returns the new text without
 * storing it. The handler checks the body, the owner and the post number before it loads the model
 * settings. It then sends fixed instructions with a JSON description of the post, and accepts the
 * answer once it holds a non-empty text.
 */
#include "server/social/post_text_endpoints.h"

#include <QDebug>
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace post_text_routes {

// rewrite reads the key "text" from the answer, so the shape asked for here and that lookup have
// to change together.
const char *kRewriteInstructions = R"(You rewrite one post of a social media thread for the person's avatar. Keep the post's meaning and language, make it clearer and more engaging, keep it under 280 characters, and let it follow on from the other posts of the thread when they are given. Do not add hashtags the post did not have. When the post is empty, write a fitting post for its place in the thread. Answer with ONE JSON object and nothing else: {"text": the rewritten post}.)";

Json askFor(const Json &body) {
    Json about = Json::object();
    about["post_number"] = json::optInt(body, "post_number").value_or(1);
    about["existing_post_text"] = json::string(body, "existing_post_text").toStdString();
    // Anything but a list is left out, so the model is told of no other posts instead of getting a
    // malformed value.
    if (const Json *others = json::member(body, "other_post_texts"); others && others->is_array())
        about["other_post_texts"] = *others;
    if (const Json *avatar = json::member(body, "avatar_data"); avatar && avatar->is_object()) {
        Json who = Json::object();
        // Just these four avatar fields are passed to the model, and null ones are skipped; other
        // keys in avatar_data stay behind.
        for (const char *key : {"name", "description", "traits", "goals"})
            if (const Json *v = json::member(*avatar, key); v && !v->is_null()) who[key] = *v;
        about["avatar"] = std::move(who);
    }
    return Json::array({{{"role", "system"}, {"content", kRewriteInstructions}},
                        {{"role", "user"}, {"content", dumpJson(about).toStdString()}}});
}

QCoro::Task<Reply> rewrite(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString scope = json::string(*body, "user_id");
    // The scope is the person or one of their avatars. For uid "u7", both "u7" and "u7_a" pass,
    // while "u71" fails because the underscore is part of the prefix.
    if (scope != r.uid && !scope.startsWith(r.uid + QLatin1Char('_')))
        co_return Reply::detail(403, QStringLiteral("That is another person's post."));
    // Zero, 1.5 and the text "1" are all refused here, so askFor's fallback to 1 does not come
    // into play for this route.
    if (const Json *n = json::member(*body, "post_number"); !n || !n->is_number_integer() || n->get<std::int64_t>() < 1)
        co_return Reply::detail(400, QStringLiteral("The request needs \"post_number\" from 1."));

    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, askFor(*body), 0.8);
        // A failed call ends the request at once; the second attempt is for an answer that came
        // but held no text.
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        const QString text = json::string(JournalAnalysis::jsonObjectIn(answer.text), "text").trimmed();
        if (!text.isEmpty()) co_return Reply::json({{"success", true}, {"text", text.toStdString()}});
        qDebug().noquote() << "[post-text] unreadable answer, attempt" << attempt + 1;
    }
    co_return Reply::detail(502, QStringLiteral("The model's answer held no post text."));
}

} // namespace post_text_routes

void PostTextEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace post_text_routes;
    // Captured by the route for later requests, so the context must outlive the table.
    ServerContext *ctx = &context;
    routes.add("POST", "/social/regenerate-post-text", Access::Person, [ctx](Request r) { return rewrite(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server

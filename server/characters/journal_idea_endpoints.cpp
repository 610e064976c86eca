/*
 * Serves four POST routes that turn a person's journal entries into ideas for a character or a
 * scene by asking the configured model. Both handlers take the same path: check the request, load
 * the model settings, build a system and a user message, then let askUntilRead call the model with
 * a small reader that accepts or rejects the answer. The request path alone decides between
 * character and scene wording. Nothing is kept between the two steps, so the request for a
 * description must carry the entries again along with the chosen theme.
 */
#include "server/characters/journal_idea_endpoints.h"

#include <QDebug>
#include <QStringList>
#include <functional>
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace journal_idea_routes {

// Both %1 marks are filled by the single arg() call in topics, with "character" or "scene". The
// keys asked for here are the ones themesIn looks up, so the two must change together.
const char *kThemeInstructions = R"(You read a few entries of a person's reflective journal and find themes in them that could become a new %1 for an interactive story the person plays. Each theme has a short "name" (at most six words) and a "description" of one or two sentences saying what in the entries it comes from and what the %1 could be. Write three to five themes, specific to what the person wrote, in the person's language. Answer with ONE JSON object and nothing else: {"topics": [{"name": "...", "description": "..."}]}.)";

const char *kCharacterInstructions = R"(You write the description of a new character for an interactive story, drawn from a theme the person chose and from their journal entries. Describe who the character is, how they look and speak, what they want and how they relate to the person, in 80 to 160 words, in the person's language, as plain prose the person can still edit. Never name real people from the entries. Answer with ONE JSON object and nothing else: {"description": "..."}.)";

const char *kScenarioInstructions = R"(You write the description of a new scene for an interactive story, drawn from a theme the person chose and from their journal entries. Describe the place, the situation, what is at stake and how the person enters it, in 80 to 160 words, in the person's language, as plain prose the person can still edit. Never name real people from the entries. Answer with ONE JSON object and nothing else: {"description": "..."}.)";

// Any path without this prefix counts as a scene, so a route added for a third kind would silently
// get the scene wording.
bool isCharacter(const Request &r) { return r.path.startsWith(QStringLiteral("/character/")); }

// What the model reads: the entries (at most ten, text only), the person's line and the theme.
Json aboutOf(const Json &body, bool withTopic) {
    Json entries = Json::array();
    if (const Json *list = json::member(body, "journal_entries"); list && list->is_array()) {
        for (const Json &e : *list) {
            // Skipped items do not count towards the limit: with one bare string followed by
            // twelve objects, the first ten objects are sent.
            if (!e.is_object()) continue;
            entries.push_back({{"date", json::string(e, "date").toStdString()},
                               {"title", json::string(e, "title").toStdString()},
                               {"entry", json::string(e, "entry").toStdString()}});
            if (int(entries.size()) == JournalIdeaEndpoints::MostEntries) break;
        }
    }
    Json about{{"journal_entries", std::move(entries)}};
    const QString preferences = json::string(body, "user_preferences").trimmed();
    if (!preferences.isEmpty()) about["about_the_person"] = preferences.toStdString();
    // The theme is known to be non-blank here, because refusal ran first with the same flag.
    if (withTopic) about["selected_topic"] = json::string(body, "selected_topic").trimmed().toStdString();
    return about;
}

// The themes of a model answer: named ones, trimmed, without repeated names, at most six.
Json themesIn(const QString &modelText) {
    const Json answer = JournalAnalysis::jsonObjectIn(modelText);
    Json out = Json::array();
    const Json *list = json::member(answer, "topics");
    // An empty array is how the caller learns that the answer was unusable, and it leads to
    // another attempt.
    if (!list || !list->is_array()) return out;
    QStringList names;
    for (const Json &t : *list) {
        // The model may list plain strings instead of objects; such a theme is kept with an empty
        // description.
        const QString name = t.is_string() ? json::string(&t).trimmed() : json::string(t, "name").trimmed();
        // The first spelling wins: "Lost Home" followed by " lost home " leaves one theme, with
        // the first one's description.
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive)) continue;
        names << name;
        const QString description = t.is_object() ? json::string(t, "description").trimmed() : QString();
        out.push_back({{"name", name.toStdString()}, {"description", description.toStdString()}});
        if (int(out.size()) == JournalIdeaEndpoints::MostThemes) break;
    }
    return out;
}

QString descriptionIn(const QString &modelText) {
    return json::string(JournalAnalysis::jsonObjectIn(modelText), "description").trimmed();
}

// The checks both routes share; a reply when the request cannot go on.
std::optional<Reply> refusal(const Request &r, const std::optional<Json> &body, bool withTopic) {
    // This must come first, since the checks below dereference the body.
    if (!body) return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString owner = json::string(*body, "user_id");
    // The id may be the person's uid itself or the uid, an underscore and a suffix: for uid "ab",
    // both "ab" and "ab_x" pass. Without the underscore in the prefix, "abc" would pass as well.
    if (owner != r.uid && !owner.startsWith(r.uid + QLatin1Char('_')))
        return Reply::detail(403, QStringLiteral("That is another person's journal."));
    // One object with a non-blank "entry" is enough; a title or a date alone does not count as
    // text.
    bool anyText = false;
    if (const Json *list = json::member(*body, "journal_entries"); list && list->is_array())
        for (const Json &e : *list) anyText = anyText || (e.is_object() && !json::string(e, "entry").trimmed().isEmpty());
    if (!anyText) return Reply::detail(400, QStringLiteral("The request needs \"journal_entries\" with some text."));
    if (withTopic && json::string(*body, "selected_topic").trimmed().isEmpty())
        return Reply::detail(400, QStringLiteral("The request needs \"selected_topic\"."));
    return std::nullopt;
}

// Asks the model, once more when its first answer cannot be read (models slip now and then);
// `read` gives the reply's body, or none for an answer it cannot use.
QCoro::Task<Reply> askUntilRead(ModelSettings settings, Json messages, std::function<std::optional<Json>(const QString &)> read,
                                QString what) {
    // Only an answer that `read` rejects leads to the second attempt. A failure reported by the
    // model call ends the loop at once with a 502.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The messages are not moved into the call, because a second attempt has to send them
        // again.
        const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, messages, 0.8);
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        if (std::optional<Json> body = read(answer.text)) co_return Reply::json(std::move(*body));
        // The log line names the kind of answer and the attempt, but leaves out the text, which is
        // drawn from a private journal.
        qDebug().noquote() << QStringLiteral("[journal-ideas] unreadable %1, attempt %2").arg(what).arg(attempt + 1);
    }
    co_return Reply::detail(502, QStringLiteral("The model's answer held no %1.").arg(what));
}

// The request is taken by value so that it lives in the coroutine's frame; a reference could
// dangle once the task suspends.
QCoro::Task<Reply> topics(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (std::optional<Reply> no = refusal(r, body, false)) {
        Reply refused = *no;
        co_return refused;
    }
    // Settings are loaded after the checks, so a bad request gets its 400 or 403 even when no
    // model is configured.
    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    const QString kind = isCharacter(r) ? QStringLiteral("character") : QStringLiteral("scene");
    Json messages = Json::array({{{"role", "system"}, {"content", QString::fromUtf8(kThemeInstructions).arg(kind).toStdString()}},
                                 {{"role", "user"}, {"content", dumpJson(aboutOf(*body, false)).toStdString()}}});
    auto asking = askUntilRead(
        settings, std::move(messages),
        [](const QString &text) -> std::optional<Json> {
            Json themes = themesIn(text);
            // Returning nothing, rather than an empty list, makes askUntilRead try again and
            // finally answer 502.
            if (themes.empty()) return std::nullopt;
            return Json{{"topics", std::move(themes)}};
        },
        QStringLiteral("themes"));
    co_return co_await std::move(asking);
}

QCoro::Task<Reply> describe(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (std::optional<Reply> no = refusal(r, body, true)) {
        Reply refused = *no;
        co_return refused;
    }
    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    // These two texts hold no %1 and go out as they are; a placeholder added to them would reach
    // the model unfilled.
    const char *instructions = isCharacter(r) ? kCharacterInstructions : kScenarioInstructions;
    Json messages = Json::array({{{"role", "system"}, {"content", instructions}},
                                 {{"role", "user"}, {"content", dumpJson(aboutOf(*body, true)).toStdString()}}});
    auto asking = askUntilRead(
        settings, std::move(messages),
        [](const QString &text) -> std::optional<Json> {
            const QString description = descriptionIn(text);
            // A blank description counts as unreadable, so the person never receives a success
            // with no text.
            if (description.isEmpty()) return std::nullopt;
            return Json{{"description", description.toStdString()}};
        },
        QStringLiteral("description"));
    co_return co_await std::move(asking);
}

} // namespace journal_idea_routes

void JournalIdeaEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace journal_idea_routes;
    // The handlers keep this pointer, so the context must outlive the route table and any request
    // still waiting on the model.
    ServerContext *ctx = &context;
    for (const char *path : {"/character/generate_topics", "/scenario/generate_topics"})
        routes.add("POST", path, Access::Person, [ctx](Request r) { return topics(ctx, std::move(r)); });
    for (const char *path : {"/character/generate_description", "/scenario/generate_description"})
        routes.add("POST", path, Access::Person, [ctx](Request r) { return describe(ctx, std::move(r)); });
}

} // namespace qh::server

/*
 * Answers the agent's tools for avatars and stories from the document store and holds helpers that
 * other tools share, such as the reply envelopes and the avatar lookup. The avatar tools read and
 * write the store themselves, while changes to stories go through callRoute to the story routes'
 * own handlers, so the rules kept there apply here too. A handler takes the arguments out of the
 * body, settles which avatar or story is meant, and only then reads or writes. Ownership is
 * decided by ownAvatar and ownEntity against the uid of the request. Refusals are ordinary replies
 * with success false and a sentence that the model can act on.
 */
#include "server/tools/make_tool_endpoints.h"

#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "server/cloud/public_share.h"
#include "server/media/media_endpoints.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/tools/make_generation_tools.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace make_tool_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::detail::Mutation;

// Ids from a tool call are put into document paths. A slash would lead to another document, as
// "a/b" does, so such an id is refused, and so are an empty one and one of more than 128
// characters.
bool isPlainId(const QString &id) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return allowed.match(id).hasMatch();
}

// Shorthand for the shared helper with its default limit, so that the functions here need not name
// the class.
std::vector<cloud::detail::DocPtr> childrenOf(cloud::detail::DbCore &db, const QString &collection) {
    return MakeToolEndpoints::childrenOf(db, collection);
}

// The last part of the path: users/u1/avatars/a7 gives "a7".
QString idOf(const cloud::detail::DocPtr &doc) { return doc->path.section(u'/', -1); }

// make_generation_tools.cpp has a function of the same name and signature. The two can end up in
// one unit, so they must stay in their separate namespaces. Missing or malformed arguments read as
// an empty object.
Json argumentsOf(const Json &body) {
    const Json *args = json::member(body, "arguments");
    return args && args->is_object() ? *args : Json::object();
}

// The avatar a server tool is for: the model's own avatar_id first, then the one the app sent.
QString namedAvatar(const Json &body) {
    // Blanks count as not given. An empty result is allowed and leaves the choice to ownAvatar.
    const QString given = json::text(argumentsOf(body), "avatar_id").trimmed();
    return given.isEmpty() ? json::text(body, "avatar_id").trimmed() : given;
}

// Takes the words of a route's refusal for the tool's error. A detail that is not text, such as an
// object, is not shown raw: the status number stands in for it.
QString detailOf(const Reply &reply) {
    const Json body = parseJson(reply.body);
    const Json *detail = json::member(body, "detail");
    if (detail && detail->is_string()) return json::string(detail);
    return QStringLiteral("It could not be done (status %1).").arg(reply.status);
}

// ---- avatars

Json avatarLine(const MakeToolEndpoints::Avatar &a, bool selected) {
    // The short form for lists: the description is cut to 200 characters, since many of these
    // lines go into one reply. The full text comes from the "get" action.
    return Json{{"id", toStd(a.id)},
                {"name", toStd(json::text(a.data, "name"))},
                {"description", toStd(json::text(a.data, "description").left(200))},
                {"selected", selected}};
}

// Works from a list of permitted keys, so a new field of an avatar stays out of the reply until it
// is named here. The brief's history and the owner's id are not among them.
Json avatarInFull(const MakeToolEndpoints::Avatar &a) {
    Json out{{"id", toStd(a.id)}};
    for (const char *key : {"name", "description", "creative_brief", "imageUrl", "coverImageUrl", "traits", "goals", "chakraScores",
                            "inspirationProfiles", "style_rules", "reference_images", "connected_platforms", "performance"}) {
        if (const Json *v = json::present(a.data, key)) out[key] = *v;
    }
    // Guarantees this key even when nothing is stored, so that the model reads "none connected"
    // instead of having to interpret a missing field.
    if (!out.contains("connected_platforms")) out["connected_platforms"] = Json::array();
    return out;
}

// Answers in the website envelope, unlike the other avatar tool below, which uses the server one.
QCoro::Task<Reply> avatarsTool(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::websiteFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json args = argumentsOf(*body);
    const QString action = json::text(args, "action").trimmed();
    const QList<MakeToolEndpoints::Avatar> all = MakeToolEndpoints::avatarsOf(*ctx, r.uid);
    // The avatar the app sent with the call goes before the stored selection, as it belongs to
    // this very request.
    QString selected = json::text(*body, "avatar_id").trimmed();
    if (selected.isEmpty()) selected = MakeToolEndpoints::selectedAvatar(*ctx, r.uid);
    if (action == QLatin1String("list")) {
        Json list = Json::array();
        for (const auto &a : all) {
            // The count in the reply is that of the lines listed, so it stops at MaxListed even
            // when the person has more avatars.
            if (int(list.size()) == MakeToolEndpoints::MaxListed) break;
            list.push_back(avatarLine(a, a.id == selected));
        }
        const auto count = list.size();
        co_return MakeToolEndpoints::websiteSuccess(Json{{"avatars", std::move(list)}, {"count", count}});
    }
    if (action == QLatin1String("get")) {
        const QString named = json::text(args, "avatar_id").trimmed();
        // With nothing named, the selection is used. If that is empty too, ownAvatar can still
        // settle on the person's only avatar, so the refusal about no selection appears just when
        // that fails as well.
        const auto avatar = MakeToolEndpoints::ownAvatar(*ctx, r.uid, named.isEmpty() ? selected : named);
        if (!avatar) {
            co_return MakeToolEndpoints::websiteFailure(
                named.isEmpty() ? QStringLiteral("No avatar is selected. Call avatars with action \"list\" and pass one as avatar_id.")
                                : QStringLiteral("\"%1\" is not one of your avatars.").arg(named.left(80)));
        }
        co_return MakeToolEndpoints::websiteSuccess(Json{{"avatar", avatarInFull(*avatar)}});
    }
    co_return MakeToolEndpoints::websiteFailure(QStringLiteral("Say \"list\" or \"get\" as the action."));
}

// ---- customize_avatar: the creative brief, with the earlier versions kept for undo

QCoro::Task<Reply> customizeAvatar(ServerContext *ctx, Request r) {
    // "list" answers and returns early. "update_brief" and "undo" each prepare the new brief and
    // the new history, and then share the one write at the end, so a refusal in either branch
    // leaves the store untouched.
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json args = argumentsOf(*body);
    const QString action = json::text(args, "action").trimmed();
    const auto avatar = MakeToolEndpoints::ownAvatar(*ctx, r.uid, namedAvatar(*body));
    if (!avatar) co_return MakeToolEndpoints::serverFailure(QStringLiteral("That is not one of your avatars: call avatars with action \"list\"."));
    // The brief comes from the merged avatar, where the person's copy goes before the shared
    // document.
    const QString brief = json::text(avatar->data, "creative_brief");
    // A missing or malformed history counts as empty, so the pushes and erases below work on an
    // array.
    Json history = json::valueOf(avatar->data, "creative_brief_history");
    if (!history.is_array()) history = Json::array();
    const Json result{{"avatar_id", toStd(avatar->id)}, {"name", toStd(json::text(avatar->data, "name"))}};

    if (action == QLatin1String("list")) {
        Json out = result;
        out["creative_brief"] = toStd(brief);
        out["versions_kept"] = history.size();
        co_return MakeToolEndpoints::serverSuccess(std::move(out));
    }
    QString next;
    if (action == QLatin1String("update_brief")) {
        const QString text = json::text(args, "text").trimmed();
        if (text.isEmpty()) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Give the brief as text."));
        const QString mode = json::text(args, "mode").trimmed();
        if (!mode.isEmpty() && mode != QLatin1String("append") && mode != QLatin1String("replace"))
            co_return MakeToolEndpoints::serverFailure(QStringLiteral("The mode is \"append\" or \"replace\"."));
        // Appending is the default. A brief "A" and the text "B" give "A", an empty line and "B";
        // replace gives "B". An empty brief takes the text alone, so it does not begin with blank
        // lines.
        next = mode == QLatin1String("replace") || brief.trimmed().isEmpty() ? text : brief.trimmed() + QStringLiteral("\n\n") + text;
        // Measured after joining, so a short addition can be refused while the same text as a
        // replacement would pass.
        if (next.size() > MakeToolEndpoints::MaxBriefLength)
            co_return MakeToolEndpoints::serverFailure(
                QStringLiteral("The brief would be longer than %1 characters: replace it with a shorter one.").arg(MakeToolEndpoints::MaxBriefLength));
        // The outgoing brief is kept even when it is empty, so undoing the very first update
        // brings back the empty brief. Once the limit is passed, the oldest version at the front
        // is dropped.
        history.push_back(toStd(brief));
        while (int(history.size()) > MakeToolEndpoints::MaxBriefHistory) history.erase(history.begin());
    } else if (action == QLatin1String("undo")) {
        if (history.empty()) co_return MakeToolEndpoints::serverFailure(QStringLiteral("There is no earlier brief to go back to."));
        // Takes the newest kept version and removes it from the history, so two undos go back two
        // versions. The brief being replaced is not kept, so an undo cannot itself be undone.
        next = json::string(&history.back());
        history.erase(history.end() - 1);
    } else {
        co_return MakeToolEndpoints::serverFailure(QStringLiteral("Say \"update_brief\", \"list\" or \"undo\" as the action."));
    }
    CloudMap fields{{QStringLiteral("creative_brief"), next},
                    {QStringLiteral("creative_brief_history"), cloud::CloudValue::fromJson(history)},
                    {QStringLiteral("updatedAt"), cloud::CloudValue::serverTimestamp()}};
    // The person's copy is written in any case: avatarsOf lets it win over the shared document, so
    // this is the brief the next call will read. The history goes into this copy alone.
    std::vector<Mutation> writes{Mutation::set(QStringLiteral("users/%1/avatars/%2").arg(r.uid, avatar->id), fields, true)};
    // The shared document is the one the screens read the brief from; it is written only when
    // it is this person's.
    auto &db = ctx->adminDb();
    // The owner is read from the stored document and not from the call. If the document is missing
    // or belongs to someone else, just the person's copy is written.
    if (const auto shared = db.adminRead(QStringLiteral("avatars/") + avatar->id);
        shared && shared->data.value(QStringLiteral("userId")).toString() == r.uid) {
        CloudMap own{{QStringLiteral("creative_brief"), next}, {QStringLiteral("updatedAt"), cloud::CloudValue::serverTimestamp()}};
        writes.push_back(Mutation::set(QStringLiteral("avatars/") + avatar->id, own, true));
    }
    // Both documents are handed over in a single call after all checks have passed.
    db.adminWrite(std::move(writes));
    PublicShare::charge(*ctx, r.uid, {QStringLiteral("avatars/") + avatar->id});
    Json out = result;
    out["creative_brief"] = toStd(next);
    out["saved"] = true;
    out["say"] = action == QLatin1String("undo") ? "The earlier brief is back." : "The brief is saved.";
    co_return MakeToolEndpoints::serverSuccess(std::move(out));
}

// ---- stories: the person's characters, scenes and the threads they played

QString collectionOf(const QString &kind) {
    // Maps a kind to its collection. The empty result for anything else doubles as the test for a
    // valid kind in ownEntity and kindRefusal, so it must stay empty.
    if (kind == QLatin1String("character")) return QStringLiteral("characters");
    if (kind == QLatin1String("scenario")) return QStringLiteral("scenarios");
    return {};
}

// One of the person's own entities, read from the shared document their list points at.
std::optional<Json> ownEntity(ServerContext &ctx, const QString &uid, const QString &kind, const QString &id) {
    // Tested before any path is built from the id or the kind. An empty kind also ends here.
    if (!isPlainId(id) || collectionOf(kind).isEmpty()) return std::nullopt;
    auto &db = ctx.adminDb();
    const auto pointer = db.adminRead(QStringLiteral("users/%1/%2/%3").arg(uid, collectionOf(kind), id));
    const auto shared = db.adminRead(collectionOf(kind) + u'/' + id);
    const auto madeBy = [&uid](const CloudMap &m) {
        // The creator may be the person or something whose id begins with the person's id and an
        // underscore. For the person "u1", both "u1" and "u1_a7" match, while "u12" does not,
        // thanks to the underscore.
        const QString creator = m.value(QStringLiteral("creator_id")).toString();
        return creator == uid || creator.startsWith(uid + u'_');
    };
    // Three outcomes: a shared document made by this person is returned; with no shared document
    // the person's own list entry stands in; a shared document made by someone else gives nothing,
    // even when the person has it in their list.
    if (shared && madeBy(shared->data)) return shared->data.toJson();
    if (pointer && !shared) return pointer->data.toJson();
    return std::nullopt;
}

// The short form for casts. Characters and scenarios keep their label under different keys, so the
// first non-empty one of name and title is used, and the remaining fields appear only when they
// are stored.
Json entityLine(const QString &kind, const QString &id, const Json &data) {
    Json line{{"kind", toStd(kind)}, {"id", toStd(id)}};
    line["name"] = toStd(json::firstText(data, {"name", "title"}));
    for (const char *key : {"tagline", "picture", "picture_status", "isPublic"})
        if (const Json *v = json::present(data, key)) line[key] = *v;
    return line;
}

// Reads all the person's conversations, sorts them and only then applies the limit. A limit during
// the reading would keep the first ones by id instead of the most recent.
Json threadsOf(ServerContext &ctx, const QString &uid, const QString &kind, int limit) {
    std::vector<std::pair<QString, Json>> threads;
    for (const auto &doc : childrenOf(ctx.adminDb(), QStringLiteral("users/%1/Conversations").arg(uid))) {
        const Json data = doc->data.toJson();
        const QString type = json::text(data, "type");
        // The same collection also holds conversations that are not stories, so anything of
        // another type is passed over.
        if (type != QLatin1String("character") && type != QLatin1String("scenario")) continue;
        // An empty kind and "any" both mean no filter.
        if (!kind.isEmpty() && kind != QLatin1String("any") && type != kind) continue;
        // A thread has its own id and also that of the character or scenario played in it:
        // "conversation_id" is what the "read" action takes, "id" what "get" takes.
        Json line{{"conversation_id", toStd(idOf(doc))},
                  {"kind", toStd(type)},
                  {"id", toStd(json::firstText(data, {"characterId", "scenarioId"}))},
                  {"title", toStd(json::text(data, "title"))},
                  {"last_updated", toStd(json::text(data, "lastUpdated"))},
                  {"preview", toStd(json::text(data, "last_message_preview"))}};
        threads.emplace_back(json::text(data, "lastUpdated"), std::move(line));
    }
    // Latest first, comparing lastUpdated as text. A thread without that value sorts to the end.
    std::sort(threads.begin(), threads.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json out = Json::array();
    for (auto &[at, line] : threads) {
        if (int(out.size()) == limit) break;
        out.push_back(std::move(line));
    }
    return out;
}

// Returns a null value when the thread does not exist, which the caller turns into a refusal. The
// thread id goes straight into a path, so the caller must have checked it with isPlainId.
Json readThread(ServerContext &ctx, const QString &uid, const QString &thread, int lastN) {
    auto &db = ctx.adminDb();
    const QString path = QStringLiteral("users/%1/Conversations/%2").arg(uid, thread);
    const auto head = db.adminRead(path);
    if (!head) return Json();
    std::vector<std::pair<std::int64_t, Json>> messages;
    for (const auto &doc : childrenOf(db, path + QStringLiteral("/Messages"))) {
        const QString content = doc->data.value(QStringLiteral("content")).toString();
        // Blank messages are dropped before counting, so they take no place among the last ones
        // and are missing from total_messages too.
        if (content.trimmed().isEmpty()) continue;
        const QString role = doc->data.value(QStringLiteral("role")).toString();
        // "user" is the person, and any other role is told as the story. The time serves for
        // sorting and does not appear in the reply.
        messages.emplace_back(doc->data.value(QStringLiteral("timestamp")).toTimestamp().micros(),
                              Json{{"role", role == QLatin1String("user") ? "person" : "story"}, {"text", toStd(content.left(4000))}});
    }
    // A stable sort keeps messages with the same time in the order in which they were read, so
    // repeated calls give the same transcript.
    std::stable_sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json list = Json::array();
    // The start of the last part: 45 messages with lastN 30 start at 15. The sizes are unsigned,
    // so the comparison must come first: 5 - 30 would wrap to a huge number and no message would
    // be returned.
    const size_t from = messages.size() > size_t(lastN) ? messages.size() - lastN : 0;
    for (size_t i = from; i < messages.size(); ++i) list.push_back(messages[i].second);
    const Json data = head->data.toJson();
    const QString kind = json::text(data, "type");
    const QString id = json::firstText(data, {"characterId", "scenarioId"});
    Json cast = Json::array();
    if (const auto entity = db.adminRead(collectionOf(kind) + u'/' + id); entity && isPlainId(id))
        cast.push_back(entityLine(kind, id, entity->data.toJson()));
    // total_messages counts all the messages that hold text and not just those returned, so the
    // model can tell that there is more to ask for.
    Json out{{"conversation_id", toStd(thread)}, {"kind", toStd(kind)}, {"title", toStd(json::text(data, "title"))},
             {"messages", std::move(list)}, {"cast", std::move(cast)}, {"total_messages", messages.size()}};
    // Repeats the last message on its own, and is left out for a thread without any.
    if (!messages.empty()) out["latest"] = messages.back().second;
    return out;
}

// A missing number and one below 1 both give the fallback, while a large one is cut to the limit.
// With fallback 10 and limit 20, 0 gives 10, 7.8 gives 7 and 99 gives 20. Callers can therefore
// rely on a positive result as long as both bounds are positive.
int boundedInt(const Json &args, const char *key, int fallback, int most) {
    const std::optional<double> n = json::optNumber(json::member(args, key));
    if (!n || *n < 1) return fallback;
    return std::min(int(*n), most);
}

// Only reads; changes have tools of their own below. An action that is none of the four falls
// through to the refusal at the end.
QCoro::Task<Reply> storiesTool(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json args = argumentsOf(*body);
    const QString action = json::text(args, "action").trimmed();
    const QString kind = json::text(args, "kind").trimmed();
    const int limit = boundedInt(args, "limit", 10, MakeToolEndpoints::MaxListed);
    if (action == QLatin1String("list")) {
        Json threads = threadsOf(*ctx, r.uid, kind, limit);
        const auto count = threads.size();
        co_return MakeToolEndpoints::serverSuccess(Json{{"threads", std::move(threads)}, {"count", count}});
    }
    if (action == QLatin1String("read")) {
        const QString thread = json::text(args, "conversation_id").trimmed();
        // Must come before readThread, which builds its path from this id without a test of its
        // own.
        if (!isPlainId(thread)) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Pass a conversation_id from action \"list\"."));
        Json story = readThread(*ctx, r.uid, thread, boundedInt(args, "last_n", 30, MakeToolEndpoints::MaxReadMessages));
        if (story.is_null()) co_return MakeToolEndpoints::serverFailure(QStringLiteral("No such story thread of yours."));
        co_return MakeToolEndpoints::serverSuccess(std::move(story));
    }
    if (action == QLatin1String("cast")) {
        Json cast = Json::array();
        // Characters come before scenarios and share one limit with them: with limit 10 and twelve
        // characters in the list, no scenario is shown. Asking with a kind gets around that.
        for (const QString k : {QStringLiteral("character"), QStringLiteral("scenario")}) {
            if (!kind.isEmpty() && kind != QLatin1String("any") && kind != k) continue;
            for (const auto &doc : childrenOf(ctx->adminDb(), QStringLiteral("users/%1/%2").arg(r.uid, collectionOf(k)))) {
                if (int(cast.size()) == limit) break;
                // The list can hold entries made by others, for which ownEntity gives nothing.
                // Their line is then built from the person's list entry, and made_by_you tells the
                // two apart.
                const auto entity = ownEntity(*ctx, r.uid, k, idOf(doc));
                Json line = entityLine(k, idOf(doc), entity ? *entity : doc->data.toJson());
                line["made_by_you"] = entity.has_value();
                cast.push_back(std::move(line));
            }
        }
        const auto count = cast.size();
        co_return MakeToolEndpoints::serverSuccess(Json{{"cast", std::move(cast)}, {"count", count}});
    }
    if (action == QLatin1String("get")) {
        const QString id = json::text(args, "id").trimmed();
        // Without a kind both collections are tried in this order, and the first one that holds an
        // entity of the person with this id answers.
        for (const QString k : {QStringLiteral("character"), QStringLiteral("scenario")}) {
            if (!kind.isEmpty() && kind != QLatin1String("any") && kind != k) continue;
            if (const auto entity = ownEntity(*ctx, r.uid, k, id)) {
                Json fields = *entity;
                // These are taken out of a copy, so what the model sees is the content of the
                // story without its bookkeeping.
                for (const char *kept : {"creator_id", "liked_by", "created_at", "updated_at"}) fields.erase(kept);
                co_return MakeToolEndpoints::serverSuccess(Json{{"kind", toStd(k)}, {"id", toStd(id)}, {"fields", std::move(fields)}});
            }
        }
        co_return MakeToolEndpoints::serverFailure(QStringLiteral("None of your characters or scenarios has that id."));
    }
    co_return MakeToolEndpoints::serverFailure(QStringLiteral("Say \"list\", \"read\", \"cast\" or \"get\" as the action."));
}

// ---- story_create / story_update / story_publish / story_redraw_picture, through the story routes

std::optional<QString> kindRefusal(const Json &args) {
    // Here the kind must be given exactly. "any" or nothing, which the stories tool accepts, is
    // refused, since a change needs one definite target. An empty optional means that the kind is
    // fine.
    const QString kind = json::text(args, "kind").trimmed();
    if (collectionOf(kind).isEmpty()) return QStringLiteral("The kind is \"character\" or \"scenario\".");
    return std::nullopt;
}

// The arguments of a story tool call with its kind and id read and checked, or the refusal to
// answer with when they do not hold.
struct StoryCall {
    // Held by value: the handlers refer into this object while they are suspended, so it must not
    // point into a body that is gone by then.
    Json args;
    QString kind;
    QString id;
    // To be tested before the other fields are used; when it is set, they may be empty or invalid.
    std::optional<Reply> refused;
};
// Runs the checks that updating, publishing and redrawing have in common, before any of them
// builds a path from the kind and id.
StoryCall storyCallOf(const Request &r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) return {{}, {}, {}, MakeToolEndpoints::serverFailure(QStringLiteral("Send the tool call as a JSON object."))};
    StoryCall call{argumentsOf(*body), {}, {}, std::nullopt};
    if (const auto no = kindRefusal(call.args)) call.refused = MakeToolEndpoints::serverFailure(*no);
    call.kind = json::text(call.args, "kind").trimmed();
    call.id = json::text(call.args, "id").trimmed();
    // An earlier refusal is kept, so a call with both a bad kind and a bad id hears about the kind
    // first.
    if (!call.refused && !isPlainId(call.id)) call.refused = MakeToolEndpoints::serverFailure(QStringLiteral("Pass the id from stories."));
    return call;
}

// A story route's refusal that names real people becomes the tool's needs_confirmation.
Reply storyOutcome(const Reply &reply, Json onSuccess) {
    // Status 409 is how a story route says that it wants a confirmation. The reply counts as a
    // success, but "done" is false, so the model has to look at that field before telling the
    // person that something was changed.
    if (reply.status == 409) {
        const Json body = parseJson(reply.body);
        const Json detail = json::valueOf(body, "detail");
        // Not a failure the app would cut down to its error: the names must reach the model.
        return MakeToolEndpoints::serverSuccess(Json{{"needs_confirmation", true},
                                                     {"done", false},
                                                     {"people", json::valueOf(detail, "people")},
                                                     {"say", "It names real people from the person's life. Ask them; pass "
                                                             "confirm_people true only if they say go ahead."}});
    }
    // Anything but 200 is a failure, including other 2xx codes. The success object is prepared by
    // the caller beforehand and dropped in that case.
    if (reply.status != 200) return MakeToolEndpoints::serverFailure(detailOf(reply));
    return MakeToolEndpoints::serverSuccess(std::move(onSuccess));
}

// The person's own picture for a story: one already stored for their stories as it is, any
// other (a public link, an inlined picture) fetched and stored first, as an upload would be.
struct StoryPicture {
    // Either the url or the problem is filled, so callers test the problem and then use the url.
    QString url;
    QString problem;
};
QCoro::Task<StoryPicture> storyPicture(ServerContext *ctx, QString uid, QString address) {
    try {
        // A picture that already lies in this person's story folder is returned unchanged, without
        // a download or a second copy. For other addresses, including those the storage cannot
        // resolve, the code goes on to fetch.
        if (ctx->cloud->storage().refFromURL(address).fullPath().startsWith(QStringLiteral("users/%1/story_pictures/").arg(uid)))
            co_return StoryPicture{address, {}};
    } catch (const std::exception &) {
    }
    // Called without the flag for videos, so a video is turned down there as not being a picture.
    auto fetching = MakeGenerationTools::fetchPicture(ctx, uid, address);
    const MakeGenerationTools::Picture picture = co_await std::move(fetching);
    if (!picture.problem.isEmpty()) co_return StoryPicture{{}, picture.problem};
    // The line below cuts off exactly these six characters to get the file extension, so the type
    // must begin with them.
    if (!picture.type.startsWith("image/")) co_return StoryPicture{{}, QStringLiteral("A story's picture must be a picture.")};
    // image/png gives "png" and image/webp gives "webp". JPEG is named apart, as its usual
    // extension is "jpg".
    const QString extension = picture.type == "image/jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(picture.type.mid(6));
    try {
        // A fresh random name for each upload, so a new picture does not overwrite one that a
        // story still uses.
        auto storing = MediaEndpoints::store(*ctx,
                                             QStringLiteral("users/%1/story_pictures/%2.%3").arg(uid, QUuid::createUuid().toString(QUuid::Id128), extension),
                                             picture.bytes, QString::fromLatin1(picture.type));
        const QString url = co_await std::move(storing);
        co_return StoryPicture{url, {}};
    } catch (const std::exception &e) {
        // A storage error becomes a sentence for the model instead of leaving the coroutine as an
        // exception.
        co_return StoryPicture{{}, QStringLiteral("The picture could not be stored: ") + QString::fromUtf8(e.what())};
    }
}

// Prepares the call for the create route: the brief, the creator and, when given, a stored
// picture. The route does the creating, and the new entity is then read back from the store to
// tell its name and the state of its picture.
QCoro::Task<Reply> storyCreate(ServerContext *ctx, const RouteTable *routes, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json args = argumentsOf(*body);
    if (const auto no = kindRefusal(args)) co_return MakeToolEndpoints::serverFailure(*no);
    const QString kind = json::text(args, "kind").trimmed();
    QString brief = json::text(args, "brief").trimmed();
    const QString name = json::text(args, "name").trimmed();
    // The route is sent one description and no separate name, so the wish is written into the
    // text. A scenario named "Night Train" adds the line "Its title is exactly: Night Train".
    if (!name.isEmpty()) brief += QStringLiteral("\n\nIts %1 is exactly: %2").arg(kind == QLatin1String("character") ? "name" : "title", name.left(80));
    const auto avatar = MakeToolEndpoints::ownAvatar(*ctx, r.uid, namedAvatar(*body));
    // The avatar is optional here, unlike in customize_avatar: when none can be settled on, the
    // person is the creator.
    Json call{{"creator_id", toStd(avatar ? avatar->id : r.uid)}, {"description", toStd(brief)}};
    // The picture is settled before the route is called, so a bad address ends the tool before
    // anything is created.
    if (const QString address = json::text(args, "picture_url").trimmed(); !address.isEmpty()) {
        auto taking = storyPicture(ctx, r.uid, address);
        const StoryPicture picture = co_await std::move(taking);
        if (!picture.problem.isEmpty()) co_return MakeToolEndpoints::serverFailure(picture.problem);
        call["picture_url"] = toStd(picture.url);
    }
    auto calling = MakeToolEndpoints::callRoute(routes, "POST", u'/' + kind + QStringLiteral("/create"), r, std::move(call));
    const Reply reply = co_await std::move(calling);
    if (reply.status != 200) co_return MakeToolEndpoints::serverFailure(detailOf(reply));
    const QString id = json::text(parseJson(reply.body), "id");
    // Only the id is taken from the route's answer. If the entity cannot be read back, the reply
    // still holds the id and lacks the name and picture state.
    const auto made = ownEntity(*ctx, r.uid, kind, id);
    Json out{{"kind", toStd(kind)}, {"id", toStd(id)}, {"private", true}, {"open_in_app", toStd(u'/' + kind + u'/' + id)}};
    if (made) {
        out["name"] = toStd(json::firstText(*made, {"name", "title"}));
        out["picture_status"] = toStd(json::text(*made, "picture_status"));
    }
    // Said only while the picture is pending, so a finished or supplied picture brings no promise
    // of another one.
    if (json::text(out, "picture_status") == QLatin1String("pending")) out["note"] = "The picture is being drawn and arrives in about a minute.";
    co_return MakeToolEndpoints::serverSuccess(std::move(out));
}

QCoro::Task<Reply> storyUpdate(ServerContext *ctx, const RouteTable *routes, Request r) {
    const StoryCall story = storyCallOf(r);
    if (story.refused) co_return *story.refused;
    const Json &args = story.args;
    // These refer into `story`, which lives in the coroutine's frame and so outlasts the awaits
    // below.
    const QString &kind = story.kind, &id = story.id;
    Json call = Json::object();
    // Only these keys are passed on from the arguments; the picture is added below after it has
    // been stored. Anything else the model sends does not reach the route.
    for (const char *key : {"fields", "confirm_people"})
        if (const Json *v = json::present(args, key)) call[key] = *v;
    if (const QString address = json::text(args, "picture_url").trimmed(); !address.isEmpty()) {
        // Checked before the picture is fetched, so nothing is downloaded or stored for a story
        // that is not the person's. A call without a picture goes straight to the route.
        if (!ownEntity(*ctx, r.uid, kind, id)) co_return MakeToolEndpoints::serverFailure(QStringLiteral("None of your stories has that id."));
        auto taking = storyPicture(ctx, r.uid, address);
        const StoryPicture picture = co_await std::move(taking);
        if (!picture.problem.isEmpty()) co_return MakeToolEndpoints::serverFailure(picture.problem);
        call["picture_url"] = toStd(picture.url);
    }
    auto calling = MakeToolEndpoints::callRoute(routes, "PATCH", QStringLiteral("/story/%1/%2").arg(kind, id), r, std::move(call));
    const Reply reply = co_await std::move(calling);
    co_return storyOutcome(reply, Json{{"kind", toStd(kind)}, {"id", toStd(id)}, {"saved", true}});
}

QCoro::Task<Reply> storyPublish(const RouteTable *routes, Request r) {
    const StoryCall story = storyCallOf(r);
    if (story.refused) co_return *story.refused;
    const Json &args = story.args;
    const QString &kind = story.kind, &id = story.id;
    const Json *isPublic = json::member(args, "public");
    // It must be a real boolean. A missing value or the text "false" is refused and not
    // interpreted, because a wrong reading would change who can see the story.
    if (!isPublic || !isPublic->is_boolean()) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Say public true or false."));
    // The confirmation is sent with each call and is false unless the arguments say true, so the
    // route can ask back through its 409.
    Json call{{"is_public", *isPublic}, {"confirm_people", json::isTrue(args, "confirm_people")}};
    auto calling = MakeToolEndpoints::callRoute(routes, "PUT", QStringLiteral("/%1/%2/visibility").arg(kind, id), r, std::move(call));
    const Reply reply = co_await std::move(calling);
    co_return storyOutcome(reply, Json{{"kind", toStd(kind)}, {"id", toStd(id)}, {"public", *isPublic}});
}

QCoro::Task<Reply> storyRedraw(const RouteTable *routes, Request r) {
    const StoryCall story = storyCallOf(r);
    if (story.refused) co_return *story.refused;
    const Json &args = story.args;
    const QString &kind = story.kind, &id = story.id;
    Json call = Json::object();
    // The direction is optional; without it the route gets an empty object.
    if (const QString direction = json::text(args, "direction").trimmed(); !direction.isEmpty()) call["direction"] = toStd(direction);
    auto calling =
        MakeToolEndpoints::callRoute(routes, "POST", QStringLiteral("/story/%1/%2/picture/redraw").arg(kind, id), r, std::move(call));
    const Reply reply = co_await std::move(calling);
    // "pending" is stated here once the route has answered 200, and is not read back from the
    // story.
    co_return storyOutcome(reply, Json{{"kind", toStd(kind)}, {"id", toStd(id)}, {"picture_status", "pending"},
                                       {"note", "The new picture arrives in about a minute; the current one stays until then."}});
}

} // namespace make_tool_routes

// The server envelope puts the payload directly under "result", and its failure below puts the
// reason under "error" at the top.
Reply MakeToolEndpoints::serverSuccess(Json result) { return Reply::json(Json{{"success", true}, {"result", std::move(result)}}); }
Reply MakeToolEndpoints::serverFailure(const QString &error) { return Reply::json(Json{{"success", false}, {"error", toStd(error)}}); }
// The website envelope lies one level deeper: the payload is under result.data, and the failure's
// reason under result.error. A tool has to use one pair throughout, or its caller looks for the
// error in the wrong place.
Reply MakeToolEndpoints::websiteSuccess(Json data) { return Reply::json(Json{{"success", true}, {"result", Json{{"data", std::move(data)}}}}); }
Reply MakeToolEndpoints::websiteFailure(const QString &error) {
    return Reply::json(Json{{"success", false}, {"result", Json{{"error", toStd(error)}}}});
}

QList<MakeToolEndpoints::Avatar> MakeToolEndpoints::avatarsOf(ServerContext &context, const QString &uid) {
    using namespace make_tool_routes;
    // The person's own list decides which avatars there are. For each of them the shared document
    // is laid down first, and only when its userId is this person.
    auto &db = context.adminDb();
    QList<Avatar> out;
    for (const auto &doc : childrenOf(db, QStringLiteral("users/%1/avatars").arg(uid))) {
        const QString id = idOf(doc);
        Json data = Json::object();
        // The shared document holds what the screens edit; the person's copy adds what is private.
        if (const auto shared = db.adminRead(QStringLiteral("avatars/") + id);
            shared && shared->data.value(QStringLiteral("userId")).toString() == uid)
            data = shared->data.toJson();
        const Json own = doc->data.toJson();
        // On the same key the person's copy wins: a shared brief "A" and an own brief "B" give
        // "B". Keys missing from the copy keep the shared value. This is why customizeAvatar has
        // to write the copy each time.
        for (auto it = own.begin(); it != own.end(); ++it) data[it.key()] = it.value();
        out.append(Avatar{id, std::move(data)});
    }
    // A fixed order by id, so that the list and the choice between avatars of the same name do not
    // change from call to call.
    std::sort(out.begin(), out.end(), [](const Avatar &a, const Avatar &b) { return a.id < b.id; });
    return out;
}

// The common way from what a call names to one of the person's avatars. It searches only among
// those of avatarsOf, so an avatar that is not in the person's list gives nothing, even when its
// id is right.
std::optional<MakeToolEndpoints::Avatar> MakeToolEndpoints::ownAvatar(ServerContext &context, const QString &uid, const QString &named) {
    const QList<Avatar> all = avatarsOf(context, uid);
    QString wanted = named.trimmed();
    if (wanted.isEmpty()) wanted = selectedAvatar(context, uid);
    // With nothing named or selected the answer must be unambiguous: a single avatar is taken,
    // while none or several give nothing, and the caller asks for a choice.
    if (wanted.isEmpty()) return all.size() == 1 ? std::optional(all.first()) : std::nullopt;
    // All ids are tried before any name, so an avatar that happens to be named like another one's
    // id does not win over it. Names then match without regard to case, and the first by id is
    // taken when two are alike.
    for (const Avatar &a : all)
        if (a.id == wanted) return a;
    for (const Avatar &a : all)
        if (json::text(a.data, "name").trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return a;
    return std::nullopt;
}

// Finds the direct children of a collection without reading all that lies beneath them. A child's
// own sub-collections can be large, as with the messages of a conversation, so the walk jumps over
// them.
QStringList MakeToolEndpoints::childIds(platform::cloud::detail::DbCore &db, const QString &collection, int most) {
    QStringList out;
    const QString prefix = collection + u'/';
    QString after = prefix;
    // In path order one document at a time, stepping over each child's own sub-collections.
    while (out.size() < most) {
        const auto next = db.adminDumpAfter(after, 1);
        // The first path outside the prefix ends the walk, as does the end of the store.
        if (next.empty() || !next.front()->path.startsWith(prefix)) break;
        const QString path = next.front()->path;
        // The first part after the prefix is the child, however deep the path found: for the
        // collection "c", c/a/Messages/m1 gives "a". An id can therefore come up without a
        // document of its own.
        const QString id = path.mid(prefix.size()).section(u'/', 0, 0);
        // Ids that sort between a child and its sub-collections ("a-b" before "a/…") send the
        // walk back into an earlier child's: it is counted once.
        if (!out.contains(id)) out << id;
        // After the child itself the walk goes on right behind it; after something beneath it, it
        // jumps past all paths that start with the child. With c/a, c/a-b, c/a/M/1 and c/b it
        // meets them in this order: the third is "a" again, and the jump to behind c/a/ leads to
        // c/b.
        after = path == prefix + id ? path : prefix + id + u'/' + QChar(0xFFFF);
    }
    return out;
}

std::vector<platform::cloud::detail::DocPtr> MakeToolEndpoints::childrenOf(platform::cloud::detail::DbCore &db, const QString &collection, int most) {
    std::vector<platform::cloud::detail::DocPtr> out;
    // An id known only through its sub-collections has no document and is dropped, so the result
    // can be shorter than the list of ids and holds no null entries.
    for (const QString &id : childIds(db, collection, most))
        if (auto doc = db.adminRead(collection + u'/' + id)) out.push_back(std::move(doc));
    return out;
}

QString MakeToolEndpoints::selectedAvatar(ServerContext &context, const QString &uid) {
    // Empty when nothing was stored, which callers take as "no selection". The id is not checked
    // against the person's avatars here; ownAvatar does that by searching for it.
    const auto cached = context.adminDb().adminRead(QStringLiteral("server_avatar_cache/") + uid);
    return cached ? cached->data.value(QStringLiteral("avatarId")).toString() : QString();
}

QCoro::Task<Reply> MakeToolEndpoints::callRoute(const RouteTable *routes, QByteArray method, QString path, Request from, Json body) {
    // Runs another route's handler within this process, without a network request. The path is
    // matched as for a real call, so the parameters in it, such as kind and id, are filled from
    // the match.
    const auto match = routes->find(method, path);
    if (!match) co_return RouteTable::notOffered(path);
    // A new request, not a copy: the person, their claims and the hang-up signal carry over, while
    // the headers and body of the tool call stay behind. The handler acts for the same person and
    // sees just the body built here.
    Request r;
    r.method = method;
    r.path = path;
    r.params = match->params;
    r.route = match->route;
    r.uid = from.uid;
    r.claims = from.claims;
    r.hungUp = from.hungUp;
    // The body is JSON made here, so its type is stated to match.
    r.headers.append(platform::net::Header("Content-Type", "application/json"));
    r.body = dumpJson(body);
    auto handling = match->route->handler(std::move(r));
    co_return co_await std::move(handling);
}

void MakeToolEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace make_tool_routes;
    ServerContext *ctx = &context;
    // The story tools look their routes up when they are called, not now, so those routes may be
    // added after these. The table, like the context, must outlive the handlers.
    const RouteTable *table = &routes;
    routes.add("POST", "/api/agent/server-tools/avatars/execute", Access::Person, [ctx](Request r) { return avatarsTool(ctx, std::move(r)); });
    // These write what others read (the stories tools through the story routes' own handlers).
    writesForOthers(routes.add("POST", "/api/agent/tools/customize_avatar/execute", Access::Person,
               [ctx](Request r) { return customizeAvatar(ctx, std::move(r)); }));
    // Not wrapped like its neighbours, since this tool writes nothing.
    routes.add("POST", "/api/agent/tools/stories/execute", Access::Person, [ctx](Request r) { return storiesTool(ctx, std::move(r)); });
    writesForOthers(routes.add("POST", "/api/agent/tools/story_create/execute", Access::Person,
               [ctx, table](Request r) { return storyCreate(ctx, table, std::move(r)); }));
    writesForOthers(routes.add("POST", "/api/agent/tools/story_update/execute", Access::Person,
               [ctx, table](Request r) { return storyUpdate(ctx, table, std::move(r)); }));
    writesForOthers(routes.add("POST", "/api/agent/tools/story_publish/execute", Access::Person, [table](Request r) { return storyPublish(table, std::move(r)); }));
    writesForOthers(routes.add("POST", "/api/agent/tools/story_redraw_picture/execute", Access::Person,
               [table](Request r) { return storyRedraw(table, std::move(r)); }));
    // The editors are web pages of the hosted service; none is open on this computer.
    routes.add("POST", "/api/agent/server-tools/editors/execute", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        // A body that cannot be read counts as one without an action and is answered like "list".
        const std::optional<Json> body = r.jsonObject();
        const QString action = body ? json::text(argumentsOf(*body), "action").trimmed() : QString();
        // Any action other than listing needs an open editor, so it is refused with its name, cut
        // to 40 characters.
        if (!action.isEmpty() && action != QLatin1String("list"))
            co_return MakeToolEndpoints::websiteFailure(QStringLiteral("No editor is open on this computer, so there is none to %1.").arg(action.left(40)));
        co_return MakeToolEndpoints::websiteSuccess(Json{{"editors", Json::array()}, {"count", 0},
                                                         {"note", "No editor is open on this computer."}});
    });
}

} // namespace qh::server

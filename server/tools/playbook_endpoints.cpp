/*
 * Answers two agent tools over POST: one hands out working methods, the other keeps a person's
 * standing instructions. A route takes the arguments object out of the body, the static method
 * behind it picks a branch by the action string, and refusals come back as JSON with success
 * false, not as an HTTP error. Built-in methods sit in a constant table, while the person's own
 * documents are read from the database at each call, so nothing is kept between requests. A
 * directive is checked in full before the single write that ends a save or a remove.
 */
#include "server/tools/playbook_endpoints.h"

#include <QRegularExpression>
#include <QUuid>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/avatars/avatar_account_endpoints.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::DocPtr;
using platform::cloud::detail::Mutation;

// Plain C strings, so that the whole table can be constexpr.
struct PlaybookMethod {
    // The key that get looks for. It has to stay in lower case, since the asked name is
    // lower-cased before the two are compared.
    const char *name;
    // Shown by list, which leaves the text out; the text goes out only with get.
    const char *summary;
    const char *text;
};

// The product's own methods. Short on purpose: the model follows them step by step.
constexpr PlaybookMethod kPlaybookMethods[] = {
    {"video-end-to-end", "A video from brief to publish-ready cut.",
     "1. Brief: the outcome, the audience, length and shape (9:16 unless said otherwise), the avatar it is for.\n"
     "2. Start one activity_run card with stages (Script, First frames, Clips, Edit, Render, Publish).\n"
     "3. Script in beats, one shot each; ask the video's one question (\"Make it\" / \"Step by step\") with the script and length.\n"
     "4. Make the first frames, then the clips; check each against the script before moving on, and never regenerate a shot that already has a take unless asked.\n"
     "5. Edit to the words, add the cover, render.\n"
     "6. Publishing is its own approval: raise it, never assume it.\n"
     "Follow effort-and-budget for how much to spend."},
    {"music-video", "A video led by a song.",
     "1. Start from the song: its length, its sections and its beat decide the cuts.\n"
     "2. One shot per section or phrase; the chorus may repeat a look.\n"
     "3. Cut on the beat (cut-to-the-music); keep the song whole unless the person asks for a part.\n"
     "4. Otherwise as video-end-to-end."},
    {"effort-and-budget", "How much to spend on a job.",
     "Match the effort to what the person asked: a draft is cheap and fast, a finished piece is worth retries.\n"
     "Quote before paying (video_model_quote), spend within the task's budget, and ask once when the job would pass it.\n"
     "Never spend to fix what a word could fix: ask first when the result is unclear."},
    {"shot-craft", "How each shot is made (the editors follow it).",
     "One idea per shot. Say who, where, the light and the camera's move in one line. Keep faces and clothes the same from shot to shot; keep the avatar's style rules."},
    {"cut-to-the-music", "Editing to a song (the editors follow it).",
     "Cut on beats and phrase ends, hold a shot through a held note, and let the loudest moment carry the strongest image."},
    {"carousel", "A carousel post.",
     "One claim per slide, 5 to 10 slides: a hook slide, the points, a closing slide that says what to do. Same layout on every slide; text large enough to read on a phone."},
    {"deck", "A slide deck.",
     "Start with the one thing the audience should remember; a title that says it on each slide; at most three points a slide; a last slide that asks for the decision."},
    {"shorts-from-long-video", "Short clips cut from a long video.",
     "Find moments that stand alone (a claim, a story, a reveal) of 20 to 60 seconds; start on the strongest line; captions on; 9:16 with the speaker framed."},
    {"characters", "Making and keeping a character.",
     "Write the character's look, voice and wants once, keep reference pictures, and reuse them in every shot and story; change the brief with customize_avatar, not in passing."},
    {"scenarios", "Scenarios for stories and role-play.",
     "A place, a want and an obstacle; three to four moves the person can make; let their move change what happens next."},
};

// The two tools answer in different shapes, so their helpers can't be swapped: here the payload
// sits under result.data, while directiveDone puts it straight under result.
Json playbookDone(Json data) { return Json{{"success", true}, {"result", {{"data", std::move(data)}}}}; }
// The error stays inside result here; directiveFail puts it at the top, beside success.
Json playbookFail(const QString &error) { return Json{{"success", false}, {"result", {{"error", toStd(error)}}}}; }

Json directiveDone(Json result) { return Json{{"success", true}, {"result", std::move(result)}}; }
Json directiveFail(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }

// The time comes from the server's clock, never from the request.
std::string playbookNow() { return toStd(platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Millis)); }

// checkId answers with what is wrong, so an empty answer means the id may be used. Directive ids
// come from the request and are joined into a document path, so this check has to stand before the
// read or the write.
bool isPlaybookId(const QString &id) { return !id.isEmpty() && platform::cloud::detail::ResourcePath::checkId(id).isEmpty(); }

// Gives the id and data of the documents directly in a collection. The parent test drops deeper
// ones: for users/u1/playbooks it keeps users/u1/playbooks/a and leaves out
// users/u1/playbooks/a/x/b. The whole collection is loaded at each call, in the order adminDump
// gives.
std::vector<std::pair<QString, Json>> playbookDocumentsIn(platform::cloud::detail::DbCore &db, const QString &collection) {
    std::vector<std::pair<QString, Json>> out;
    for (const DocPtr &doc : db.adminDump(collection))
        if (platform::cloud::detail::parentOf(doc->path) == collection)
            out.emplace_back(platform::cloud::detail::lastSegment(doc->path), doc->data.toJson());
    return out;
}

// The person's avatar a directive is about: the selected one when none is named, else the one
// with that id or name, or nullopt when none of theirs is.
std::optional<QString> directiveAvatarOf(ServerContext &context, const QString &uid, const QString &named, const QString &selected) {
    // A name made of blanks counts as none, so it falls back to the selected avatar.
    const QString asked = named.trimmed().isEmpty() ? selected.trimmed() : named.trimmed();
    // With nothing named and nothing selected, the directive is about the person's own uid. For
    // uid u1, both "u1" and "u1_x" come back as they are, with no lookup: the prefix alone ties
    // them to the person.
    if (asked.isEmpty() || asked == uid || asked.startsWith(uid + u'_')) return asked.isEmpty() ? uid : asked;
    // An id is tried before a name, so an avatar whose name equals another one's id doesn't take
    // its place. When two avatars bear the same name, the first owned one in the collection's
    // order is taken.
    if (AvatarAccountEndpoints::ownsAvatar(context, uid, asked)) return asked;
    // As the person says it: one of their avatars by name.
    for (const auto &[id, data] : playbookDocumentsIn(context.adminDb(), QStringLiteral("users/%1/avatars").arg(uid)))
        if (json::string(data, "name").trimmed().compare(asked, Qt::CaseInsensitive) == 0 && AvatarAccountEndpoints::ownsAvatar(context, uid, id))
            return id;
    // A name that matches nothing must not fall back to the selected avatar, or a rule would be
    // kept for the wrong one; directives turns this into a refusal that repeats the name.
    return std::nullopt;
}

// The view of a stored directive that list and save both answer with. Optional fields are left out
// rather than sent empty, a document without a strength reads as "always", and updated_at and
// source stay in the store.
Json directiveRow(const QString &id, const Json &d) {
    Json row{{"id", toStd(id)}, {"text", d.value("text", "")}, {"strength", d.value("strength", "always")}};
    for (const char *key : {"avatar_id", "editor", "medium", "topic"})
        if (const QString v = json::string(d, key); !v.isEmpty()) row[key] = toStd(v);
    if (json::isTrue(d, "all_avatars")) row["all_avatars"] = true;
    return row;
}

} // namespace

// The person's documents are read before the action is looked at, because both branches need them:
// list to leave out the methods they replace, get to try them first.
Json PlaybookEndpoints::playbook(ServerContext &context, const QString &uid, const Json &arguments) {
    const QString action = json::string(arguments, "action").trimmed();
    auto &db = context.adminDb();
    const auto own = playbookDocumentsIn(db, QStringLiteral("users/%1/playbooks").arg(uid));
    if (action == QLatin1String("list")) {
        Json menu = Json::array();
        for (const auto &[id, data] : own) {
            // Cuts the menu only: get walks all of them, so a playbook past the cut can still be
            // asked for by name.
            if (int(menu.size()) >= MostOwnPlaybooks) break;
            menu.push_back(Json{{"name", toStd(id)}, {"summary", data.value("summary", "")}, {"own", true}});
        }
        for (const PlaybookMethod &m : kPlaybookMethods) {
            // A person's playbook with the id "deck" takes the place of the built-in deck, so the
            // menu doesn't offer the same method twice.
            const bool replaced = std::any_of(own.begin(), own.end(), [&](const auto &o) { return o.first == QLatin1String(m.name); });
            if (!replaced) menu.push_back(Json{{"name", m.name}, {"summary", m.summary}});
        }
        return playbookDone(Json{{"playbooks", std::move(menu)}});
    }
    // Actions are compared by exact case, so "List" ends here too, with the two valid words in the
    // answer.
    if (action != QLatin1String("get")) return playbookFail(QStringLiteral("Say \"list\" or \"get\" as the action."));
    // Lower-cased so that "Music-Video" finds music-video.
    const QString name = json::string(arguments, "name").trimmed().toLower();
    if (name.isEmpty()) return playbookFail(QStringLiteral("Say which playbook: name, from list."));
    // The person's own version of a method comes first.
    for (const auto &[id, data] : own)
        if (id.toLower() == name)
            return playbookDone(Json{{"name", toStd(id)}, {"summary", data.value("summary", "")}, {"text", data.value("text", "")}, {"own", true}});
    // Built-in names also match with spaces for hyphens: "cut to the music" finds
    // cut-to-the-music. The answer carries no own field, which tells it from a person's version.
    for (const PlaybookMethod &m : kPlaybookMethods)
        if (name == QLatin1String(m.name) || name == QString::fromLatin1(m.name).replace(u'-', u' '))
            return playbookDone(Json{{"name", m.name}, {"summary", m.summary}, {"text", m.text}});
    return playbookFail(QStringLiteral("There is no playbook \"%1\"; list shows the menu.").arg(name));
}

// The avatar is settled before the action is looked at, so without all_avatars an unknown avatar
// ends the call for a list or a remove as well as for a save.
Json PlaybookEndpoints::directives(ServerContext &context, const QString &uid, const Json &arguments, const QString &selectedAvatar) {
    const QString action = json::string(arguments, "action").trimmed();
    auto &db = context.adminDb();
    const QString collection = QStringLiteral("users/%1/directives").arg(uid);
    const bool allAvatars = json::isTrue(arguments, "all_avatars");
    // Past the block below it is empty exactly when allAvatars is true. The code further down
    // reads *avatar on the strength of that.
    std::optional<QString> avatar;
    if (!allAvatars) {
        avatar = directiveAvatarOf(context, uid, json::string(arguments, "avatar_id"), selectedAvatar);
        if (!avatar)
            return directiveFail(QStringLiteral("None of your avatars is \"%1\". Ask which one they meant.")
                                .arg(json::string(arguments, "avatar_id").trimmed().isEmpty() ? selectedAvatar.trimmed()
                                                                                              : json::string(arguments, "avatar_id").trimmed()));
    }
    // One read serves the list, the duplicate check and the count.
    const auto stored = playbookDocumentsIn(db, collection);

    if (action == QLatin1String("list")) {
        // With an avatar settled, the list holds its own directives and those for every avatar.
        // With all_avatars set there is no avatar to compare, and the person's whole collection
        // comes back.
        Json list = Json::array();
        for (const auto &[id, d] : stored)
            if (json::isTrue(d, "all_avatars") || !avatar || json::string(d, "avatar_id") == *avatar) list.push_back(directiveRow(id, d));
        // Taken before the move, which leaves list without its rows.
        const auto count = list.size();
        Json out{{"directives", std::move(list)}, {"count", count}};
        if (avatar) out["avatar_id"] = toStd(*avatar);
        return directiveDone(std::move(out));
    }
    // For remove, the directive to forget; for save, the one to replace, or empty for a new one.
    const QString id = json::string(arguments, "id").trimmed();
    if (action == QLatin1String("remove")) {
        if (!isPlaybookId(id)) return directiveFail(QStringLiteral("Say which directive to forget: its id, from list."));
        // Without this read, removing an unknown id would be answered as a success. The uid is
        // part of the collection path, so an id reaches this person's directives only.
        if (!db.adminRead(collection + u'/' + id)) return directiveFail(QStringLiteral("There is no directive %1; list shows them.").arg(id));
        db.adminWrite({Mutation::remove(collection + u'/' + id)});
        return directiveDone(Json{{"removed", true}, {"id", toStd(id)}});
    }
    if (action != QLatin1String("save")) return directiveFail(QStringLiteral("Say \"list\", \"save\" or \"remove\" as the action."));

    const QString text = json::string(arguments, "text").trimmed();
    if (text.isEmpty()) return directiveFail(QStringLiteral("Write the instruction as text."));
    // Counted in UTF-16 units after trimming: 1000 pass, 1001 are refused, and an emoji outside
    // the basic plane counts as two.
    if (text.size() > MostDirectiveChars)
        return directiveFail(QStringLiteral("A directive is one rule of at most %1 characters.").arg(MostDirectiveChars));
    const QString editor = json::string(arguments, "editor").trimmed();
    // For a single avatar the editor may be left out, and the directive is then stored without
    // one.
    if (allAvatars && editor.isEmpty()) return directiveFail(QStringLiteral("A directive for every avatar is about one editor: say which."));
    // Editors and media are compared as written, so "Video" is refused.
    static const QStringList editors{"board", "image", "video", "music"};
    static const QStringList media{"video", "image", "carousel", "music", "caption", "post"};
    if (!editor.isEmpty() && !editors.contains(editor)) return directiveFail(QStringLiteral("The editor must be board, image, video or music."));
    const QString medium = json::string(arguments, "medium").trimmed();
    if (!medium.isEmpty() && !media.contains(medium)) return directiveFail(QStringLiteral("The medium must be video, image, carousel, music, caption or post."));
    // An unknown strength isn't refused as an unknown editor is: only the exact word "usually" is
    // kept, and "often" or nothing at all becomes "always".
    const QString strength = json::string(arguments, "strength").trimmed() == QLatin1String("usually") ? QStringLiteral("usually") : QStringLiteral("always");

    // A replacement skips the duplicate check and the count, so a person at the limit can still
    // change a rule.
    QString target = id;
    if (!target.isEmpty()) {
        // The id must already be stored: a save can't create a directive under an id the caller
        // made up.
        if (!isPlaybookId(target) || !db.adminRead(collection + u'/' + target))
            return directiveFail(QStringLiteral("There is no directive %1 to replace; list shows them.").arg(target));
    } else {
        // The same rule in the same place is never kept twice.
        for (const auto &[other, d] : stored)
            if (json::string(d, "text").compare(text, Qt::CaseInsensitive) == 0 && json::isTrue(d, "all_avatars") == allAvatars &&
                (allAvatars || json::string(d, "avatar_id") == *avatar))
                return directiveDone(Json{{"saved", false}, {"already_saved", true}, {"directive", directiveRow(other, d)}});
        // With 299 stored one more is taken, with 300 none. Standing after the duplicate check, it
        // lets a repeated rule be answered as already saved even at the limit.
        if (int(stored.size()) >= MostDirectives)
            return directiveFail(QStringLiteral("There are %1 directives already; replace or remove one first.").arg(MostDirectives));
        target = QStringLiteral("dir_") + QUuid::createUuid().toString(QUuid::Id128);
    }
    // Built from this call alone: nothing is read over from a directive being replaced, and the
    // row in the answer shows just these fields.
    Json d{{"text", toStd(text)}, {"strength", toStd(strength)}, {"updated_at", playbookNow()}, {"source", "chat"}};
    // Either all_avatars or avatar_id is written, never both; list and the duplicate check tell
    // directives apart by them.
    if (allAvatars) d["all_avatars"] = true;
    else d["avatar_id"] = toStd(*avatar);
    if (!editor.isEmpty()) d["editor"] = toStd(editor);
    if (!medium.isEmpty()) d["medium"] = toStd(medium);
    // A long topic is cut to 60 UTF-16 units, where a long text is refused.
    if (const QString topic = json::string(arguments, "topic").trimmed().left(60); !topic.isEmpty()) d["topic"] = toStd(topic);
    db.adminWrite({Mutation::set(collection + u'/' + target, CloudMap::fromJson(d), false)});
    // Asks id, not target, since target has been filled in for a new directive by now.
    return directiveDone(Json{{"saved", true}, {"replaced", !id.isEmpty()}, {"directive", directiveRow(target, d)}});
}

// The handlers keep a pointer to the context, so it has to outlive the routes. The person is taken
// from r.uid, never from the body.
void PlaybookEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/server-tools/playbook/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const Json *arguments = body ? json::member(*body, "arguments") : nullptr;
        // A missing body, missing arguments or arguments of another type all become an empty
        // object, so the tool answers with its own message about the action.
        co_return Reply::json(playbook(*ctx, r.uid, arguments && arguments->is_object() ? *arguments : Json::object()));
    }).jsonBody = true;
    routes.add("POST", "/api/agent/tools/directives/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const Json *arguments = body ? json::member(*body, "arguments") : nullptr;
        // The running avatar stands beside arguments in the body; an avatar_id within arguments
        // goes before it.
        const QString selected = body ? json::string(*body, "avatar_id") : QString();
        co_return Reply::json(directives(*ctx, r.uid, arguments && arguments->is_object() ? *arguments : Json::object(), selected));
    }).jsonBody = true;
}

} // namespace qh::server

/*
 * Has a language model rewrite what is known of a person from their recent journal, and drafts
 * first questions for a new chat. Learning is started by a request, by the seeding after
 * onboarding or by a night timer, and all three end in consolidate. That reads the journal once,
 * asks the model for each avatar in turn, merges the answer with the truths the person edited and
 * writes the result to the avatar's memory document. The shared Drawings object carries an open
 * flag that is read again after waits, so that work ends when the server stops. The questions read
 * that memory but store nothing.
 */
#include "server/life_model/life_model_endpoints.h"

#include <QDate>
#include <QDebug>
#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/media/media_endpoints.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/tools/make_tool_endpoints.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace life_model_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::detail::Mutation;

// The keys named here must match what merged() picks out of the answer: a key added here alone is
// dropped there. "forgotten" is the list that askAbout puts beside the model.
const char *kLifeModelInstructions = R"(You keep a living model of one person's life, written from their reflective journal, so that their companion knows them. You get the journal entries of the last weeks and the model as it stood (it may be empty). Rewrite the whole model: keep what still holds, change what the entries changed, add what is new, drop what no longer holds. Write only what the entries support, in the second person where it reads naturally, in the person's language, each text at most two sentences. Keys:
"identity": who the person is to you, in two or three sentences;
"areas": an object whose keys are among work_mission, people_love, health_body, money, inner_life, creative_expression, play_lifestyle, each {"trend": "rising" | "steady" | "strained", "summary": "..."};
"people": [{"name", "relation", "dynamic", "story"}] for the people the entries name;
"threads": [{"title", "status": "active" | "paused" | "resolved", "arc", "feeling"}] for the storylines running through the entries;
"memories": [{"text", "date": "YYYY-MM-DD", "feeling"}] for moments worth holding;
"truths": [{"text", "kind": "fact" | "value" | "preference" | "belief"}] for what holds true of them;
"insights": [{"text"}] for patterns you notice;
"curiosities": [{"question"}] for what you would like to ask them next.
Never repeat a truth listed under "forgotten". Answer with ONE JSON object and nothing else holding these keys.)";

// The number of questions isn't in this text; startQuestions sends it as "count" with the journal.
// The answer's key "questions" is the one read back.
const char *kStartQuestionInstructions = R"(You write the first questions a person could ask their companion when they open a new chat, drawn from their recent journal and what the companion knows of them. Write them in the first person, as the person would ask ("How can I…", "Why do I…"), each specific to what they wrote and under 15 words, in the person's language. Answer with ONE JSON object and nothing else: {"questions": ["...", "...", "..."]}.)";

// merged() walks this list and not the answer, so an area the model made up is never stored. A new
// key also needs a name in areaName of life_context.cpp, or the agent's text leaves it out.
const QStringList &areaKeys() {
    static const QStringList keys{"work_mission", "people_love", "health_body", "money", "inner_life", "creative_expression", "play_lifestyle"};
    return keys;
}

QString memoryPath(const QString &uid, const QString &avatar) { return QStringLiteral("users/%1/avatar_memory/%2").arg(uid, avatar); }

// Trimming comes before the cut, so leading blanks don't use up the length.
Json text(const Json &map, const char *key) {
    return toStd(json::string(map, key).trimmed().left(LifeModelEndpoints::MostTextLength));
}

// A list of maps with only the given texts, the ones without `needed` left out, bounded.
Json listOf(const Json &answer, const char *key, std::initializer_list<const char *> fields, const char *needed) {
    Json out = Json::array();
    const Json *list = json::member(answer, key);
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        if (!item.is_object() || json::string(item, needed).trimmed().isEmpty()) continue;
        Json kept = Json::object();
        // The listed fields are all written, with empty text for a missing one, so stored items of
        // a list have the same keys. Other fields from the model are dropped.
        for (const char *f : fields) kept[f] = text(item, f);
        out.push_back(std::move(kept));
        // Items without the needed text were skipped before this, so the bound counts kept items.
        if (int(out.size()) == LifeModelEndpoints::MostItems) break;
    }
    return out;
}

// The person's journal of the last weeks, oldest first, text only; sealed entries stay out.
Json journalOf(cloud::detail::DbCore &db, const QString &uid) {
    const QString prefix = QStringLiteral("users/%1/journal_entries").arg(uid);
    // Today is one of the days, hence the minus one: were JournalDays 30, the first day would be
    // 29 days back.
    const QString firstDay = QDate::currentDate().addDays(-(LifeModelEndpoints::JournalDays - 1)).toString(Qt::ISODate);
    std::vector<std::pair<QString, Json>> byDay;
    for (const auto &doc : MakeToolEndpoints::childrenOf(db, prefix, 100000)) {
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const QString day = doc->path.section(u'/', -1);
        // Day ids are ISO dates, whose text order is their date order, so a plain comparison does.
        if (day >= firstDay) byDay.emplace_back(day, doc->data.toJson());
    }
    // Newest day first, so that the entry limit cuts off the oldest writing and not the latest.
    std::sort(byDay.begin(), byDay.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json newestFirst = Json::array();
    for (const auto &[day, data] : byDay) {
        const Json *entries = json::member(data, "entries");
        if (!entries || !entries->is_array()) continue;
        // A day's entries are taken from the back, in keeping with the newest-first order of the
        // days.
        for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
            // This leaves only the inner loop. Later days come to the same test at their first
            // entry and add nothing.
            if (int(newestFirst.size()) == LifeModelEndpoints::MostEntries) break;
            if (!it->is_object() || json::isTrue(*it, "encrypted")) continue;
            const QString entry = json::string(*it, "entry").trimmed();
            if (entry.isEmpty()) continue;
            // Sealed and blank entries were passed over above and don't count toward the limit.
            // Long entries are cut to bound what is sent to the model.
            newestFirst.push_back({{"day", toStd(day)}, {"title", toStd(json::string(*it, "title"))}, {"entry", toStd(entry.left(1500))}});
        }
    }
    Json out = Json::array();
    // Turns the list round, so the model reads the weeks in the order they were lived.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) out.push_back(*it);
    return out;
}

// What the model reads of the stored model: everything but the forgotten truths, which it is
// told never to write again.
Json askAbout(const Json &journal, const Json &previous) {
    // Works on a copy, so the stored model isn't changed. A first run, with no model yet, starts
    // from an empty object.
    Json shown = previous.is_object() ? previous : Json::object();
    Json truths = Json::array(), forgotten = Json::array();
    if (const Json *list = json::member(shown, "truths"); list && list->is_array())
        for (const Json &t : *list) {
            if (!t.is_object()) continue;
            (json::present(t, "invalid_at") ? forgotten : truths).push_back(json::valueOf(t, "text"));
        }
    // The list is replaced by bare texts. Given truths A and B, where B has invalid_at, the model
    // sees A under "truths" and B under "forgotten".
    shown["truths"] = truths;
    return Json{{"journal_entries", journal}, {"model_so_far", shown}, {"forgotten", forgotten}};
}

// The caller owns the string behind failure and must keep it until the task is done. It is written
// when the result is null, so callers test the result first.
QCoro::Task<Json> askForModel(ModelSettings settings, Json about, QString *failure) {
    const Json messages = Json::array({{{"role", "system"}, {"content", kLifeModelInstructions}},
                                       {{"role", "user"}, {"content", dumpJson(about).toStdString()}}});
    // A second try is made only for an answer that can't be used. A failed call returns at once
    // with its own reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto asking = JournalAnalysis::askModel(settings, messages, 0.4);
        const JournalAnalysis::ModelText answer = co_await std::move(asking);
        if (!answer.failure.isEmpty()) {
            *failure = answer.failure;
            co_return Json();
        }
        const Json model = JournalAnalysis::jsonObjectIn(answer.text);
        // merged() builds a whole new model from the answer, so an unrelated object accepted here
        // would yield blank texts and empty lists.
        if (model.is_object() && (json::present(model, "identity") || json::present(model, "truths"))) co_return model;
        qDebug().noquote() << "[life-model] unreadable answer, attempt" << attempt + 1;
    }
    *failure = QStringLiteral("The model's answer held no life model.");
    co_return Json();
}

QCoro::Task<Reply> consolidateNow(std::shared_ptr<Drawings> standing, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString avatar = body ? json::string(*body, "avatar_id").trimmed() : QString();
    // An empty avatar id asks consolidate to learn for all of the person's avatars.
    auto running = LifeModelEndpoints::consolidate(standing, r.uid, avatar);
    const LifeModelEndpoints::Outcome done = co_await std::move(running);
    // Learning for one avatar out of three is a success even when a problem was noted for the
    // others. With none learned, 409 means there was nothing to read, and 502 that entries were
    // read but no model came of them.
    if (!done.problem.isEmpty() && done.avatars == 0) co_return Reply::detail(done.entriesRead ? 502 : 409, done.problem);
    co_return Reply::json(Json{{"success", true}, {"avatars", done.avatars}, {"entries_read", done.entriesRead}});
}

// After onboarding: the avatar's first model, from whatever the person wrote so far.
QCoro::Task<Reply> seedLifeContext(std::shared_ptr<Drawings> standing, Request r) {
    ServerContext *ctx = standing->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    // The body names a person too, and it must be the one the request was made as.
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's avatar."));
    const QString avatar = json::string(*body, "avatar_id").trimmed();
    if (!MakeToolEndpoints::ownAvatar(*ctx, r.uid, avatar) || avatar.isEmpty())
        co_return Reply::detail(404, QStringLiteral("No such avatar of yours."));
    auto &db = ctx->adminDb();
    // This read just picks the branch; consolidate reads the journal again for itself. An empty
    // journal is no error here: a meta record with zero runs is written, and the answer says
    // seeded is false.
    if (journalOf(db, r.uid).empty()) {
        // Nothing to learn from yet: the first night fills it.
        db.adminWrite({Mutation::set(memoryPath(r.uid, avatar),
                                     CloudMap::fromJson(Json{{"life_model_meta", {{"runs", 0}, {"seeded_at", toStd(platform::text::isoUtc(platform::now()))}}}}),
                                     true)});
        co_return Reply::json(Json{{"success", true}, {"seeded", false}, {"reason", "No journal entries yet; the first night will learn from them."}});
    }
    auto running = LifeModelEndpoints::consolidate(standing, r.uid, avatar);
    const LifeModelEndpoints::Outcome done = co_await std::move(running);
    // The journal held entries a moment ago, so learning for no avatar at all counts as a failure
    // behind the server and not as an empty journal.
    if (done.avatars == 0) co_return Reply::detail(502, done.problem);
    co_return Reply::json(Json{{"success", true}, {"seeded", true}, {"entries_read", done.entriesRead}});
}

// The chat's first questions, from the journal the app sends and the model of the person.
QCoro::Task<Reply> startQuestions(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString scope = QString::fromUtf8(r.header("user-id"));
    // For the person u1 the scopes u1 and u1_a pass, while u12 is refused because the underscore
    // is part of the test. A request without the header passes too, but then no stored model is
    // read below.
    if (!scope.isEmpty() && scope != r.uid && !scope.startsWith(r.uid + u'_'))
        co_return Reply::detail(403, QStringLiteral("That is another person's journal."));
    Json journal = Json::array();
    // The app sends the entries as JSON text.
    const Json given = parseJson(json::string(*body, "journalContext").toUtf8());
    // Text that doesn't parse to an array leaves the journal empty, and the stored truths may
    // still be enough to go on.
    if (given.is_array())
        for (const Json &e : given) {
            if (!e.is_object() || json::string(e, "content").trimmed().isEmpty()) continue;
            journal.push_back({{"date", toStd(json::string(e, "date").left(40))}, {"content", toStd(json::string(e, "content").left(1500))}});
            // Entries are taken in the order the app sent them, so what lies beyond the limit is
            // the end of its list.
            if (int(journal.size()) == LifeModelEndpoints::MostEntries) break;
        }
    Json known = Json::array();
    // A scope equal to the person's own id names no avatar, so there is no memory document to look
    // up.
    if (!scope.isEmpty() && scope != r.uid)
        if (const auto memory = ctx->adminDb().adminRead(memoryPath(r.uid, scope))) {
            const Json model = json::valueOf(memory->data.toJson(), "life_model");
            if (const Json *truths = json::member(model, "truths"); truths && truths->is_array())
                for (const Json &t : *truths)
                    if (t.is_object() && !json::present(t, "invalid_at")) known.push_back(json::valueOf(t, "text"));
        }
    // Either source is enough. The check comes before the settings are loaded and the model is
    // asked, so a request with nothing to go on costs neither.
    if (journal.empty() && known.empty())
        co_return Reply::detail(409, QStringLiteral("There is nothing written yet to make personal questions from."));
    Json about{{"journal_entries", journal}, {"what_the_companion_knows", known}, {"count", LifeModelEndpoints::StartQuestions}};
    if (const QString name = json::string(*body, "agentName").trimmed(); !name.isEmpty()) about["companion_name"] = toStd(name.left(80));
    if (const QString brief = json::string(*body, "agentBrief").trimmed(); !brief.isEmpty()) about["companion_brief"] = toStd(brief.left(2000));

    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    const Json messages = Json::array({{{"role", "system"}, {"content", kStartQuestionInstructions}},
                                       {{"role", "user"}, {"content", dumpJson(about).toStdString()}}});
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto asking = JournalAnalysis::askModel(settings, messages, 0.8);
        const JournalAnalysis::ModelText answer = co_await std::move(asking);
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        // Each attempt starts with an empty list; questions from a short first answer aren't
        // carried into the second.
        Json questions = Json::array();
        QStringList seen;
        const Json written = JournalAnalysis::jsonObjectIn(answer.text);
        if (const Json *list = json::member(written, "questions"); list && list->is_array())
            for (const Json &q : *list) {
                const QString text = json::string(&q).trimmed().left(200);
                if (text.isEmpty() || seen.contains(text, Qt::CaseInsensitive)) continue;
                seen << text;
                questions.push_back(toStd(text));
                if (int(questions.size()) == LifeModelEndpoints::StartQuestions) break;
            }
        // Only the full number is accepted. One question too few leads to the second attempt, and
        // after that to the 502 below.
        if (int(questions.size()) == LifeModelEndpoints::StartQuestions)
            co_return Reply::json(Json{{"questions", std::move(questions)}, {"personalized", true}});
    }
    co_return Reply::detail(502, QStringLiteral("The model's answer held no questions."));
}

// The night's state, kept so that a restart does not learn twice in one night.
const QString kNightDoc = QStringLiteral("server_jobs/life_model");

// What the night timer needs between ticks. The route handler holds the owning pointer, while the
// timer and the running night hold weak ones, so letting go of the routes ends the timer too.
struct Nightly {
    std::shared_ptr<Drawings> standing;
    platform::TimerHandle timer;
    // Keeps a tick from starting a second run in this process while one is still learning, even
    // when a long run goes past midnight.
    bool running = false;
};

// Called on every timer tick, so the tests run from cheap to costly: the flag and the hour, then
// the stored mark, then the claim shared between processes.
void considerNight(const std::shared_ptr<Nightly> &nightly) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(platform::now().millis());
    // The hour is a lower bound, not an exact match, so a server started later in the day still
    // does that day's run.
    if (nightly->running || local.time().hour() < LifeModelEndpoints::NightHour) return;
    const QString today = local.date().toString(Qt::ISODate);
    auto &db = nightly->standing->ctx->adminDb();
    const auto stored = db.adminRead(kNightDoc);
    if (stored && stored->data.value(QStringLiteral("last_night")).toString() == today) return;
    // One process of the server learns each night.
    auto claim = nightly->standing->ctx->claimJob(QStringLiteral("life_model_night"), today);
    if (!claim) return;
    nightly->running = true;
    // The mark is written before the learning starts. A restart halfway therefore doesn't begin
    // again, and people not yet reached wait for the next night.
    db.adminWrite({Mutation::set(kNightDoc, CloudMap{{QStringLiteral("last_night"), today}}, true)});
    // The night's mark keeps every process from learning again tonight: the claim is done.
    claim.done();
    std::weak_ptr<Nightly> weak = nightly;
    // The lambda takes its values as parameters and captures nothing. Parameters are copied into
    // the coroutine's frame, while captures would live in the temporary lambda, which is gone by
    // the time the coroutine resumes.
    platform::fireAndForget([](std::weak_ptr<Nightly> weak, std::shared_ptr<Drawings> standing) -> QCoro::Task<> {
        auto night = LifeModelEndpoints::runNight(standing);
        const int served = co_await std::move(night);
        qDebug().noquote() << "[life-model] the night's learning served" << served << "people";
        // The timer's owner may have been let go while the night ran; then there is no flag left
        // to clear.
        if (auto n = weak.lock()) n->running = false;
    }(weak, nightly->standing), QStringLiteral("[life-model] night"));
}

} // namespace life_model_routes

// Builds the new model from the answer alone, apart from the truths, where the previous model has
// a say. A list missing from the answer comes out empty and isn't filled from the old one.
Json LifeModelEndpoints::merged(const Json &answer, const Json &previous) {
    using namespace life_model_routes;
    Json model = Json::object();
    model["identity"] = text(answer, "identity");
    Json areas = Json::object();
    if (const Json *given = json::member(answer, "areas"); given && given->is_object())
        for (const QString &key : areaKeys())
            if (const Json *area = json::member(*given, key.toStdString()); area && area->is_object() && !json::string(*area, "summary").trimmed().isEmpty())
                areas[key.toStdString()] = Json{{"trend", text(*area, "trend")}, {"summary", text(*area, "summary")}};
    model["areas"] = std::move(areas);
    model["people"] = listOf(answer, "people", {"name", "relation", "dynamic", "story"}, "name");
    model["threads"] = listOf(answer, "threads", {"title", "status", "arc", "feeling"}, "title");
    model["memories"] = listOf(answer, "memories", {"text", "date", "feeling"}, "text");
    model["insights"] = listOf(answer, "insights", {"text"}, "text");
    Json curiosities = Json::array();
    // Each question starts as not asked, including one that also stood in the earlier model.
    for (const Json &c : listOf(answer, "curiosities", {"question"}, "question")) curiosities.push_back({{"question", c["question"]}, {"asked", false}});
    model["curiosities"] = std::move(curiosities);

    // The person's word over the model's: edited and forgotten truths stay as they are.
    Json truths = Json::array();
    QStringList held;
    if (const Json *old = json::member(previous, "truths"); old && old->is_array())
        for (const Json &t : *old)
            if (t.is_object() && json::isTrue(t, "edited_by_user")) {
                // Taken over whole, with all its fields. The flag edited_by_user is the only test,
                // so a truth that must outlast a rewrite, a forgotten one included, has to carry
                // it.
                truths.push_back(t);
                held << json::string(t, "text").trimmed().toLower();
            }
    for (const Json &t : listOf(answer, "truths", {"text", "kind"}, "text")) {
        const QString key = json::string(t, "text").trimmed().toLower();
        // Where the person's "Likes tea" is held, the model's "likes tea" is dropped. The person's
        // truths went in first and aren't bounded themselves; the limit only stops the model's
        // from being added.
        if (held.contains(key) || int(truths.size()) >= MostItems * 2) continue;
        held << key;
        Json truth = t;
        if (json::string(truth, "kind").isEmpty()) truth["kind"] = "fact";
        truths.push_back(std::move(truth));
    }
    model["truths"] = std::move(truths);
    return model;
}

// Shared by the routes and the night. The arguments are taken by value because the coroutine goes
// on after its first wait, when a caller's references might be gone.
QCoro::Task<LifeModelEndpoints::Outcome> LifeModelEndpoints::consolidate(std::shared_ptr<Drawings> standing, QString uid,
                                                                         QString onlyAvatar) {
    using namespace life_model_routes;
    const QString stopped = QStringLiteral("The server stopped.");
    if (!standing->open) co_return Outcome{0, 0, stopped};
    ServerContext *ctx = standing->ctx;
    Outcome outcome;
    auto &db = ctx->adminDb();
    QList<MakeToolEndpoints::Avatar> avatars = MakeToolEndpoints::avatarsOf(*ctx, uid);
    if (!onlyAvatar.isEmpty()) {
        // Filtering the person's own list doubles as the ownership check: an id that isn't in it
        // leaves nothing and ends the run.
        avatars.removeIf([&](const MakeToolEndpoints::Avatar &a) { return a.id != onlyAvatar; });
        if (avatars.isEmpty()) co_return Outcome{0, 0, QStringLiteral("No such avatar of yours.")};
    }
    if (avatars.isEmpty()) co_return Outcome{0, 0, QStringLiteral("There is no avatar to learn for yet.")};
    // Read once and used for all the avatars, so they learn from the same entries and entriesRead
    // holds for each.
    const Json journal = journalOf(db, uid);
    outcome.entriesRead = int(journal.size());
    if (journal.empty()) {
        outcome.problem = QStringLiteral("There are no journal entries of the last %1 days to learn from.").arg(JournalDays);
        co_return outcome;
    }
    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    // The server may have stopped during the wait, so open is read again before the context or the
    // database is used. The same goes for any new co_await added here.
    if (!standing->open) co_return Outcome{0, outcome.entriesRead, stopped};
    if (!settings.usable()) {
        outcome.problem = settings.problem;
        co_return outcome;
    }
    for (const auto &avatar : avatars) {
        const auto stored = db.adminRead(memoryPath(uid, avatar.id));
        const Json doc = stored ? stored->data.toJson() : Json::object();
        const Json previous = json::valueOf(doc, "life_model");
        QString failure;
        // failure lives in this loop turn, and the task that writes to it is awaited before the
        // turn ends.
        auto asking = askForModel(settings, askAbout(journal, previous), &failure);
        const Json answer = co_await std::move(asking);
        if (!standing->open) co_return Outcome{outcome.avatars, outcome.entriesRead, stopped};
        if (answer.is_null()) {
            // One avatar's failure doesn't stop the others. A problem can thus stand beside a
            // count above zero, which is why callers look at avatars first.
            outcome.problem = failure;
            continue;
        }
        // The person may have edited a truth while the model wrote: merged with the list as it is now.
        const auto now = db.adminRead(memoryPath(uid, avatar.id));
        // Two reads serve two ends: the one before the question shows the model what it knew, and
        // this later one supplies the edited truths to merged().
        const Json latest = now ? json::valueOf(now->data.toJson(), "life_model") : Json::object();
        const Json model = merged(answer, latest.is_object() ? latest : Json::object());
        const Json meta = json::valueOf(doc, "life_model_meta");
        // A missing meta record counts as zero runs, as does a freshly seeded one, so the first
        // learning is stored as run 1.
        const std::int64_t runs = meta.is_object() ? json::optInt(meta, "runs").value_or(0) : 0;
        Json newMeta{{"runs", runs + 1},
                     {"last_consolidated_at", toStd(platform::text::isoUtc(platform::now()))},
                     {"entries_read", outcome.entriesRead}};
        // Nothing may wait between the second read and this write, or an edit made in that gap
        // would be overwritten.
        db.adminWrite({Mutation::set(memoryPath(uid, avatar.id),
                                     CloudMap::fromJson(Json{{"life_model", model}, {"life_model_meta", newMeta}}), true)});
        ++outcome.avatars;
    }
    co_return outcome;
}

// Goes through the people one after another, so a single model request from this run is in flight
// at a time. The result counts people with at least one avatar learned, not avatars.
QCoro::Task<int> LifeModelEndpoints::runNight(std::shared_ptr<Drawings> standing) {
    int served = 0;
    ServerContext *ctx = standing->ctx;
    // Everyone with documents here, found without reading what lies below them.
    const QStringList people = MakeToolEndpoints::childIds(ctx->adminDb(), QStringLiteral("users"), 100000);
    for (const QString &uid : people) {
        if (!standing->open) break;
        // A limit of one id is enough to learn whether the person has any journal at all, and it
        // spares the full read for those who have none.
        if (MakeToolEndpoints::childIds(ctx->adminDb(), QStringLiteral("users/%1/journal_entries").arg(uid), 1).isEmpty()) continue;
        auto learning = consolidate(standing, uid, QString());
        const Outcome done = co_await std::move(learning);
        if (done.avatars > 0) ++served;
        else if (!done.problem.isEmpty()) qDebug().noquote() << "[life-model] nothing learned for a person:" << done.problem.left(200);
    }
    co_return served;
}

// The caller gets an untyped owning pointer: it can keep the timer alive or let it go, but not
// reach into its state. Dropping the last copy ends the ticking.
std::shared_ptr<void> LifeModelEndpoints::startNightly(std::shared_ptr<Drawings> standing) {
    using namespace life_model_routes;
    auto nightly = std::make_shared<Nightly>();
    nightly->standing = std::move(standing);
    std::weak_ptr<Nightly> weak = nightly;
    // The timer belongs to the object it calls back. A shared pointer in the lambda would make the
    // two keep each other alive for good, so it holds a weak one.
    nightly->timer = platform::Clock::current().periodic(std::chrono::minutes(20), [weak] {
        if (auto n = weak.lock()) considerNight(n);
    });
    return nightly;
}

void LifeModelEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace life_model_routes;
    ServerContext *ctx = &context;
    // Made in place: a copied owner would close the work when the copy goes. The night's timer
    // and the owner live as long as the routes do.
    auto owner = std::make_shared<DrawingsOwner>(ctx);
    std::shared_ptr<void> nightly = startNightly(owner->drawings);
    // nightly isn't used in the handler's body. It is captured to keep the timer alive for as long
    // as this route exists, and taking it out would end the nightly runs.
    routes.add("POST", "/api/v1/life-model/consolidate", Access::Person,
               [owner, nightly](Request r) { return consolidateNow(owner->drawings, std::move(r)); });
    routes.add("POST", "/avatars/seed-life-context", Access::Person,
               [owner](Request r) { return seedLifeContext(owner->drawings, std::move(r)); });
    // This handler needs just the context, held as a plain pointer, so the context must outlive
    // the routes.
    routes.add("POST", "/api/journal-questions/generate-questions", Access::Person,
               [ctx](Request r) { return startQuestions(ctx, std::move(r)); });
}

} // namespace qh::server

/*
 * Serves the calls that steer, stop and list a person's agent runs, answer the approval gate and
 * supply the agent's context. A run is reached in up to three ways: over a device's channel, as a
 * model call in this server's turn registry, or through its live-run document in the cloud
 * database. Steering asks the devices first and then the registry; stopping ends registry calls,
 * asks the devices, and turns to the documents for what no device handled. The constructor fills
 * one shared state, and addRoutes binds it into the handlers, which are free coroutines rather
 * than methods.
 */
#include "server/agent/agent_endpoints.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/resource_path.h"
#include "server/agent/turn_registry.h"
#include "server/life_model/life_context.h"
#include "server/device/device_roster.h"

namespace qh::server {

namespace cloud = platform::cloud;

// What the handlers share. The cloud pointer is not owned and may be null, so code that starts
// from it checks first; turns and devices are used unchecked, so the constructor has to set them
// before addRoutes hands the state out.
struct AgentEndpoints::State {
    cloud::CloudProject *cloud = nullptr;
    std::shared_ptr<TurnRegistry> turns;
    std::shared_ptr<DeviceRoster> devices;
};

namespace {

using State = AgentEndpoints::State;
using StatePtr = std::shared_ptr<State>;

// The person's computers answer within this, so the answer reaches a caller that waits 6 s.
constexpr auto DeviceAnswerLimit = std::chrono::milliseconds(4000);
// A live-run document whose heartbeat is older than this is a run that died.
constexpr qint64 LiveRunHeartbeatMicros = 20'000'000;

Reply badRequest(const QString &text) { return Reply::detail(400, text); }

// The handlers treat an empty result as "not given", so a field holding only spaces counts the
// same as an empty one.
QString trimmedText(const Json &body, std::string_view key) { return json::text(json::present(body, key)).trimmed(); }

// A live-run document of the person (users/<uid>/agent_runs/<runId>), as the sessions list and
// the stops read it.
struct LiveRun {
    // Kept so that requestStops can write back to the same document without building the path
    // again.
    QString path;
    QString id;
    QString conversationId;
    // Matched against the card_id of a session stop, and reported as card_id in the sessions list
    // when it is not empty.
    QString taskId;
    QString title;
    // Never empty once liveRunOf has filled it: a document without a phase reads as "running".
    QString phase;
    QString surface;
    QString device;
    qint64 steps = 0;
    // Empty when the document holds no timestamp there; sessionOf then leaves started_at out.
    std::optional<platform::Timestamp> startedAt;
    bool stopping = false;
};

// Turns a document into a LiveRun, or gives nothing when the run is done or its heartbeat is too
// old. The caller passes the time in, so the documents of one read are judged against the same
// instant.
std::optional<LiveRun> liveRunOf(const cloud::DocumentSnapshot &doc, platform::Timestamp now) {
    const cloud::CloudMap &d = doc.data();
    if (d.value(QStringLiteral("state")).toString() == QLatin1String("done")) return std::nullopt;
    const cloud::CloudValue beat = d.value(QStringLiteral("heartbeatAt"));
    // A heartbeat 25 s old gives 25,000,000 > 20,000,000 and drops the run; one exactly 20 s old
    // still counts. A document with no timestamp in heartbeatAt skips this test and is taken as
    // live.
    if (beat.type() == cloud::CloudValue::Type::Timestamp && now.micros() - beat.toTimestamp().micros() > LiveRunHeartbeatMicros)
        return std::nullopt;
    LiveRun run;
    run.path = doc.path();
    run.id = doc.id();
    run.conversationId = d.value(QStringLiteral("conversationId")).toString().trimmed();
    run.taskId = d.value(QStringLiteral("taskId")).toString().trimmed();
    run.title = d.value(QStringLiteral("title")).toString().trimmed();
    run.phase = d.value(QStringLiteral("phase")).toString().trimmed();
    if (run.phase.isEmpty()) run.phase = QStringLiteral("running");
    run.surface = d.value(QStringLiteral("surface")).toString().trimmed();
    run.device = d.value(QStringLiteral("device")).toString().trimmed();
    run.steps = d.value(QStringLiteral("steps")).toInt();
    const cloud::CloudValue started = d.value(QStringLiteral("startedAt"));
    if (started.type() == cloud::CloudValue::Type::Timestamp) run.startedAt = started.toTimestamp();
    const cloud::CloudValue asked = d.value(QStringLiteral("stopRequestedAt"));
    // A stop counts as asked for when any one of the marks is there: the phase, a non-empty text
    // in stopRequestedAt, or a timestamp in it. requestStops writes both fields, so a later read
    // of its own request lands here too.
    run.stopping = run.phase == QLatin1String("stopping") || (!asked.isNull() && !asked.toString().isEmpty())
        || asked.type() == cloud::CloudValue::Type::Timestamp;
    return run;
}

// Reads the person's run documents and keeps the live ones. The parameters are taken by value
// because the coroutine goes on using them after it suspends, when a caller's temporaries may be
// gone.
QCoro::Task<std::vector<LiveRun>> liveRunsOf(StatePtr s, QString uid) {
    std::vector<LiveRun> runs;
    // With no cloud project there are no documents, so the list is empty. requestStops relies on
    // this: it uses the cloud pointer unchecked, and can do so because its runs come from here.
    if (!s->cloud) co_return runs;
    try {
        const cloud::CollectionReference collection = s->cloud->db().collection(QStringLiteral("users/%1/agent_runs").arg(uid));
        const cloud::QuerySnapshot snapshot = co_await collection.get();
        const platform::Timestamp now = platform::now();
        for (const cloud::DocumentSnapshot &doc : snapshot.docs())
            if (auto run = liveRunOf(doc, now)) runs.push_back(std::move(*run));
    } catch (const std::exception &) {
        // A failed read is logged and not passed on, so callers see it as no live runs and still
        // answer with what the registry and the devices gave them.
        qWarning().noquote() << "[server] could not read the live runs";
    }
    co_return runs;
}

// Reduces a conversation id to the form that is compared. The prefix is 9 characters long, so
// "c_legacy_42" and "42" both give "42"; a changed prefix needs a changed count.
QString chatKey(const QString &id) {
    const QString t = id.trimmed();
    return t.startsWith(QLatin1String("c_legacy_")) ? t.mid(9) : t;
}

// Two empty ids are not the same chat. Otherwise a stop that names no conversation would match the
// runs whose document has none.
bool sameChat(const QString &a, const QString &b) { return !chatKey(a).isEmpty() && chatKey(a) == chatKey(b); }

// Asks the run's own computer to stop through its live-run document, which that computer
// watches. Gives how many runs were asked.
QCoro::Task<int> requestStops(StatePtr s, std::vector<LiveRun> runs) {
    int asked = 0;
    for (const LiveRun &run : runs) {
        // A run already stopping counts as asked but is not written again, which keeps the time of
        // the first request.
        if (run.stopping) {
            ++asked;
            continue;
        }
        // The try sits inside the loop so that one failed write is left out of the count and the
        // remaining runs are still asked.
        try {
            const cloud::DocumentReference ref = s->cloud->db().doc(run.path);
            // The phase changes together with the time, so the sessions list shows the run as
            // stopping before its computer has reacted. The time is set by the database, not by
            // this server's clock.
            cloud::CloudMap stop{{QStringLiteral("phase"), QStringLiteral("stopping")},
                                 {QStringLiteral("stopRequestedAt"), cloud::CloudValue::serverTimestamp()}};
            auto write = ref.set(std::move(stop), cloud::SetOptions{true});
            co_await std::move(write);
            ++asked;
        } catch (const std::exception &) {
            qWarning().noquote() << "[server] could not ask a live run to stop";
        }
    }
    co_return asked;
}

// The first answer of a computer that says it did it.
const DeviceAnswer *handledBy(const std::vector<DeviceAnswer> &answers) {
    // The result points into the caller's vector, so that vector has to outlive it; null means
    // that no computer took the request.
    for (const DeviceAnswer &a : answers)
        if (json::isTrue(a.result(), "handled")) return &a;
    return nullptr;
}

// Prefers the name the computer gives in its answer and falls back to the name stored with the
// answer when that is blank.
QString deviceOf(const DeviceAnswer &answer) {
    const QString said = json::text(answer.result(), "device").trimmed();
    return said.isEmpty() ? answer.deviceName.trimmed() : said;
}

// Builds the frame sent to the devices for both steer and stop. Ids that are not known still go
// out as empty strings, while the message key is present only when there is a text.
Json agentControl(const QString &action, const QString &conversationId, const QString &runId, const QString &scope,
                  const QString &message = {}) {
    Json frame{{"type", "agent_control"}, {"action", toStd(action)}, {"conversation_id", toStd(conversationId)},
               {"run_id", toStd(runId)}, {"scope", toStd(scope)}};
    if (!message.isEmpty()) frame["message"] = toStd(message);
    return frame;
}

// ---- steer and stop

QCoro::Task<Reply> steerTurn(StatePtr s, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return badRequest(QStringLiteral("Send the steer as a JSON object."));
    const QString message = trimmedText(*body, "message");
    if (message.isEmpty()) co_return badRequest(QStringLiteral("A steer needs a message."));
    const QString conversation = trimmedText(*body, "conversation_id");
    // Devices come before the registry, and the first one that handled the steer ends the matter,
    // so the message is not also given to a turn on this server.
    auto asking = s->devices->ask(r.uid, agentControl(QStringLiteral("steer"), conversation, {}, QStringLiteral("turn"), message),
                                  DeviceAnswerLimit);
    const std::vector<DeviceAnswer> answers = co_await std::move(asking);
    if (const DeviceAnswer *a = handledBy(answers))
        co_return Reply::json(Json{{"steered", true}, {"device", toStd(deviceOf(*a))}});
    // Reached only when no device handled it; a model call running through this server may still
    // take the message.
    if (s->turns->steer(r.uid, conversation, message)) co_return Reply::json(Json{{"steered", true}});
    // Explains a steer that nobody took. A device that merely has another conversation open says
    // nothing useful, so that reason is passed over; of the remaining reasons the last one wins,
    // and with none the default stands.
    QString reason = QStringLiteral("no-live-turn");
    for (const DeviceAnswer &a : answers)
        if (const QString why = json::text(a.result(), "reason").trimmed(); !why.isEmpty() && why != QLatin1String("different-conversation")) reason = why;
    co_return Reply::json(Json{{"steered", false}, {"reason", toStd(reason)}});
}

// Stops a turn, or a single tool when scope is "tool". For a tool the registry and the documents
// are left alone, since both would end the whole run, so only a device can carry it out.
QCoro::Task<Reply> cancelTurn(StatePtr s, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return badRequest(QStringLiteral("Send the stop as a JSON object."));
    const QString conversation = trimmedText(*body, "conversation_id");
    const QString run = trimmedText(*body, "run_id");
    QString scope = trimmedText(*body, "scope");
    if (scope.isEmpty()) scope = QStringLiteral("turn");
    // Without either id there is nothing to match, so the answer is a plain "not running" rather
    // than an error.
    if (conversation.isEmpty() && run.isEmpty())
        co_return Reply::json(Json{{"cancelled", false}, {"state", "not_running"}, {"reason", "no-turn-named"}});
    const bool wholeTurn = scope != QLatin1String("tool");

    // A model call streaming through this server ends at once.
    const int calls = wholeTurn ? s->turns->stop(r.uid, conversation, run) : 0;
    auto asking = s->devices->ask(r.uid, agentControl(QStringLiteral("stop"), conversation, run, scope), DeviceAnswerLimit);
    const std::vector<DeviceAnswer> answers = co_await std::move(asking);
    const DeviceAnswer *handled = handledBy(answers);
    int requested = 0;
    if (!handled && wholeTurn) {
        // No computer took it over its channel: ask through the run's document, which the
        // computer running it watches.
        auto reading = liveRunsOf(s, r.uid);
        std::vector<LiveRun> runs = co_await std::move(reading);
        // A run id, when given, decides alone; the conversation is compared only without one. What
        // stays in the list is what will be asked to stop.
        std::erase_if(runs, [&](const LiveRun &l) { return run.isEmpty() ? !sameChat(l.conversationId, conversation) : l.id != run; });
        auto stopping = requestStops(s, std::move(runs));
        requested = co_await std::move(stopping);
    }
    Json reply = Json::object();
    reply["cancelled"] = handled || calls > 0 || requested > 0;
    // "stopped" means that a device or the registry acted. A document is only a request, so with
    // no device, 0 calls and 1 document written the reply is cancelled true with state "stopping".
    reply["state"] = handled || calls > 0 ? "stopped" : requested > 0 ? "stopping" : "not_running";
    if (handled) reply["device"] = toStd(deviceOf(*handled));
    co_return Reply::json(reply);
}

// ---- the approval gate's checks

QCoro::Task<Reply> intentCheck(StatePtr, Request r) {
    const std::optional<Json> body = r.jsonObject();
    // The body is checked even though the answer is fixed, so a malformed call still gets a 400.
    // The member test comes first, so messages is indexed only when it is there.
    if (!body || !json::member(*body, "messages") || !(*body)["messages"].is_array())
        co_return badRequest(QStringLiteral("Send the person's messages and the action."));
    // Whether the person's own words ask for an action is a model's judgement, and a wrong
    // "covered" would run the action without the person's card. This server has no judge of
    // its own, so the gate asks the person.
    co_return Reply::json(Json{{"covered", false}});
}

// Needs no shared state: the verdict is "yes", "no" or "neither", taken from the words of the
// message alone.
QCoro::Task<Reply> approvalReply(StatePtr, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return badRequest(QStringLiteral("Send the question and the message."));
    co_return Reply::json(Json{{"answer", toStd(AgentEndpoints::yesOrNo(json::text(json::present(*body, "message"))))}});
}

// ---- the agent's context

// What the nightly life model knows of the person's current avatar; every agent of the person
// speaks with it. Nothing known yet: an empty text, and the prompt has no such section.
QCoro::Task<Reply> agentContext(StatePtr s, Request r) {
    // Stays empty when there is no cloud, no avatar, no memory document or a failed read; in each
    // case the reply still succeeds.
    QString text;
    if (s->cloud) {
        try {
            auto readingPerson = s->cloud->db().doc(QStringLiteral("users/") + r.uid).get();
            const cloud::DocumentSnapshot person = co_await std::move(readingPerson);
            const QString avatar =
                person.exists() ? person.data().value(QStringLiteral("currentAvatar")).toMap().value(QStringLiteral("id")).toString().trimmed()
                                : QString();
            // The avatar id comes from stored data and becomes one segment of the next path, so it
            // is checked as a document id first; an empty result from checkId is taken as valid.
            if (!avatar.isEmpty() && cloud::detail::ResourcePath::checkId(avatar).isEmpty()) {
                auto readingMemory = s->cloud->db().doc(QStringLiteral("users/%1/avatar_memory/%2").arg(r.uid, avatar)).get();
                const cloud::DocumentSnapshot memory = co_await std::move(readingMemory);
                if (memory.exists()) text = LifeContext::text(json::valueOf(cloud::toJson(memory.data()), "life_model"));
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "[server] could not read the agent's context:" << e.what();
        }
    }
    co_return Reply::json(Json{{"text", toStd(text)}});
}

// ---- what the person's devices and runs are

QCoro::Task<Reply> deviceServices(StatePtr s, Request r) {
    // Held in a local for the whole handler because desktop points at one of its entries.
    const Json roster = s->devices->devicesOf(r.uid);
    const Json *desktop = nullptr;
    for (const Json &d : roster) {
        if (json::string(d, "form") != QLatin1String("desktop")) continue;
        const Json &best = d["best_for"];
        // The first desktop is taken provisionally, and one that lists "turn" in best_for replaces
        // it and ends the search. With A (no "turn") and then B ("turn"), A is chosen first and B
        // is reported; with no such desktop A stays.
        if (!desktop || std::find(best.begin(), best.end(), Json("turn")) != best.end()) desktop = &d;
        if (std::find(best.begin(), best.end(), Json("turn")) != best.end()) break;
    }
    if (!desktop) co_return Reply::json(Json{{"online", false}, {"device", ""}, {"services", Json::array()}});
    // Merges the two lists in order, services first, and drops anything that is empty, not a
    // string or already present. A name found in both lists appears once.
    Json services = Json::array();
    for (const char *key : {"services", "capabilities"})
        for (const Json &item : (*desktop)[key])
            if (item.is_string() && !item.get<std::string>().empty() && std::find(services.begin(), services.end(), item) == services.end())
                services.push_back(item);
    co_return Reply::json(Json{{"online", true}, {"device", (*desktop)["name"]}, {"services", services}});
}

// The optional keys card_id and started_at are left out when unknown, rather than sent empty.
// "where" names the device if the document has one, otherwise the surface.
Json sessionOf(const LiveRun &run) {
    Json j{{"run_id", toStd(run.id)},
           {"conversation_id", toStd(run.conversationId)},
           {"state", run.stopping ? "stopping" : "running"},
           {"title", toStd(run.title)},
           {"where", toStd(run.device.isEmpty() ? run.surface : run.device)},
           {"steps", run.steps}};
    if (!run.taskId.isEmpty()) j["card_id"] = toStd(run.taskId);
    if (run.startedAt) j["started_at"] = toStd(run.startedAt->toDateTime().toString(Qt::ISODateWithMs));
    return j;
}

// Joins three separate sources: the run documents, the model calls in this server's registry and
// the device roster. They are not matched against each other, so one piece of work can show up
// both as a session and as a model call.
QCoro::Task<Reply> listSessions(StatePtr s, Request r) {
    auto reading = liveRunsOf(s, r.uid);
    const std::vector<LiveRun> runs = co_await std::move(reading);
    Json sessions = Json::array();
    for (const LiveRun &run : runs) sessions.push_back(sessionOf(run));
    Json calls = Json::array();
    for (const TurnRegistry::Running &call : s->turns->running(r.uid)) {
        Json c{{"turn_run", toStd(call.turnRun)}, {"started_at", toStd(call.startedAt.toDateTime().toString(Qt::ISODateWithMs))}};
        if (!call.activityId.isEmpty()) c["card_id"] = toStd(call.activityId);
        calls.push_back(std::move(c));
    }
    Json devices = Json::array();
    for (const Json &d : s->devices->devicesOf(r.uid))
        devices.push_back(Json{{"id", d["id"]}, {"name", d["name"]}, {"platform", d["platform"]}, {"form", d["form"]},
                               {"target", d["target"]}, {"best_for", d["best_for"]}});
    co_return Reply::json(Json{{"sessions", sessions}, {"model_calls", calls}, {"devices", devices}});
}

// Stops the runs that belong to one card. Unlike cancelTurn it reads the documents first, because
// each device request needs the run and conversation ids found there.
QCoro::Task<Reply> stopSession(StatePtr s, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString card = body ? trimmedText(*body, "card_id") : QString();
    if (card.isEmpty()) co_return badRequest(QStringLiteral("Name the card_id of the run to stop."));
    const QString cardThread = QStringLiteral("chat_run_") + card;
    auto reading = liveRunsOf(s, r.uid);
    std::vector<LiveRun> runs = co_await std::move(reading);
    // A run belongs to the card by its task id, its own id or its conversation. For card "42" that
    // conversation is "chat_run_42", with or without the legacy prefix.
    std::erase_if(runs, [&](const LiveRun &l) { return l.taskId != card && l.id != card && !sameChat(l.conversationId, cardThread); });
    // Done even when no document matched, since a model call on this server can be running for the
    // card without one.
    const int calls = s->turns->stop(r.uid, {}, card);
    QString device;
    std::vector<LiveRun> unhandled;
    for (const LiveRun &run : runs) {
        auto asking = s->devices->ask(r.uid, agentControl(QStringLiteral("stop"), run.conversationId, run.id, QStringLiteral("turn")),
                                      DeviceAnswerLimit);
        const std::vector<DeviceAnswer> answers = co_await std::move(asking);
        if (const DeviceAnswer *a = handledBy(answers)) device = deviceOf(*a);
        else unhandled.push_back(run);
    }
    // Passed as a copy, not moved, because its size is compared with that of runs below.
    auto stopping = requestStops(s, unhandled);
    const int requested = co_await std::move(stopping);
    // Fewer unhandled runs than matched ones means that a device handled at least one. With 2
    // runs, 1 handled and the other's write failed, 1 < 2 still gives stopped true.
    const bool stopped = calls > 0 || requested > 0 || int(unhandled.size()) < int(runs.size());
    // "runs" counts the runs that matched the card, whether or not they could be stopped.
    Json reply{{"stopped", stopped}, {"card_id", toStd(card)}, {"runs", qint64(runs.size())}};
    if (!device.isEmpty()) reply["device"] = toStd(device);
    if (!stopped) reply["reason"] = "not-running";
    co_return Reply::json(reply);
}

// ---- yes or no

QString normalisedReply(const QString &message) {
    QString t = message.toLower().simplified();
    static const QRegularExpression edges(QStringLiteral("^[\\s\"'“”‘’]+|[\\s.!?…\"'“”‘’]+$"));
    t.remove(edges);
    // Comes after the trimming, so a closing curly quote is already gone and what is left is an
    // apostrophe: “Don’t!” becomes don't.
    t.replace(u'’', u'\'');
    return t;
}

} // namespace

QString AgentEndpoints::yesOrNo(const QString &message) {
    // Entries in both sets have to be in the form normalisedReply gives, lower case with a
    // straight apostrophe, and must not contain a separator that the split below cuts at;
    // otherwise they can never match.
    static const QSet<QString> yes{
        QStringLiteral("yes"), QStringLiteral("y"), QStringLiteral("yeah"), QStringLiteral("yep"), QStringLiteral("yup"),
        QStringLiteral("sure"), QStringLiteral("ok"), QStringLiteral("okay"), QStringLiteral("go ahead"), QStringLiteral("go for it"),
        QStringLiteral("do it"), QStringLiteral("please do"), QStringLiteral("approve"), QStringLiteral("approved"),
        QStringLiteral("confirm"), QStringLiteral("confirmed"), QStringLiteral("allow"), QStringLiteral("allow it"),
        QStringLiteral("send it"), QStringLiteral("post it"), QStringLiteral("sounds good"), QStringLiteral("looks good"),
        QStringLiteral("lgtm"), QStringLiteral("absolutely"), QStringLiteral("of course"), QStringLiteral("proceed"),
        QStringLiteral("👍")};
    static const QSet<QString> no{
        QStringLiteral("no"), QStringLiteral("n"), QStringLiteral("nope"), QStringLiteral("nah"), QStringLiteral("don't"),
        QStringLiteral("dont"), QStringLiteral("do not"), QStringLiteral("don't do it"), QStringLiteral("do not do it"),
        QStringLiteral("cancel"), QStringLiteral("cancel it"), QStringLiteral("deny"), QStringLiteral("decline"),
        QStringLiteral("reject"), QStringLiteral("not now"), QStringLiteral("never"), QStringLiteral("skip it"),
        QStringLiteral("don't send it"), QStringLiteral("don't post it"), QStringLiteral("👎")};
    static const QStringList polite{QStringLiteral("please"), QStringLiteral("thanks"), QStringLiteral("thank you")};

    const QString text = normalisedReply(message);
    if (text.isEmpty()) return QStringLiteral("neither");
    // "yes, go ahead please": every part must say the same plain thing; one part that says
    // anything else makes the reply something to read, not a button press.
    static const QRegularExpression parts(QStringLiteral("\\s*[,;.!]+\\s*|\\s+and\\s+"));
    // Empty until a part has given a clear answer; after that, each further part has to agree with
    // it.
    QString verdict;
    for (QString part : text.split(parts, Qt::SkipEmptyParts)) {
        // Takes courtesy words off either end, one after another: "please go ahead thanks" becomes
        // "go ahead thanks" and then "go ahead". A part that is nothing but courtesy becomes
        // empty.
        for (const QString &p : polite) {
            if (part == p) part.clear();
            else if (part.endsWith(u' ' + p)) part.chop(p.size() + 1);
            else if (part.startsWith(p + u' ')) part = part.mid(p.size() + 1);
        }
        // Courtesy neither helps nor harms: "yes, thanks" stays a yes, while "thanks" alone leaves
        // the verdict empty and ends as "neither".
        if (part.isEmpty()) continue;
        const QString word = yes.contains(part) ? QStringLiteral("yes") : no.contains(part) ? QStringLiteral("no") : QString();
        // An unknown part or a contradiction ends the search at once. "yes, but not today" fails
        // on its second part, and "ok, cancel" fails because yes and no disagree.
        if (word.isEmpty() || (!verdict.isEmpty() && verdict != word)) return QStringLiteral("neither");
        verdict = word;
    }
    return verdict.isEmpty() ? QStringLiteral("neither") : verdict;
}

// Fetches the registry and the roster through the context and keeps them as shared pointers, so
// the state holds on to them for as long as a handler does.
AgentEndpoints::AgentEndpoints(ServerContext &context, QObject *parent) : QObject(parent), _state(std::make_shared<State>()) {
    _state->cloud = context.cloud;
    _state->turns = TurnRegistry::of(context);
    _state->devices = DeviceRoster::of(context);
}

AgentEndpoints::~AgentEndpoints() = default;

void AgentEndpoints::addRoutes(RouteTable &routes) {
    // Each handler hands the shared state to a coroutine of its own: a suspended handler keeps
    // what it uses alive, whatever becomes of this object.
    const auto with = [s = _state](QCoro::Task<Reply> (*handler)(StatePtr, Request)) {
        // Adapts a two-argument handler to the route's one-argument form. The state is copied into
        // the handler's by-value parameter, which is what the running coroutine holds on to; a new
        // handler should take both parameters by value as well.
        return [s, handler](Request r) { return handler(s, std::move(r)); };
    };
    routes.add("POST", "/api/agent/steer", Access::Person, with(steerTurn));
    routes.add("POST", "/api/agent/cancel", Access::Person, with(cancelTurn));
    // Delegated tasks (sub-agents, coding jobs) run on the person's computers, and each stops
    // its own when the person stops the turn; none runs here.
    routes.add("POST", "/api/ai-agent/tasks/stop", Access::Person,
               [](Request) -> QCoro::Task<Reply> { co_return Reply::json(Json{{"stopped", 0}}); },
               QStringLiteral("no delegated task runs on this server; each computer stops its own"));
    routes.add("POST", "/api/agent/intent-check", Access::Person, with(intentCheck),
               QStringLiteral("no intent judge here: never covered, so the gate asks the person with a card"));
    routes.add("POST", "/api/agent/approval-reply", Access::Person, with(approvalReply));
    // The app builds the agent's prompt from what it holds of the person itself; this server
    // keeps nothing about them beyond that.
    routes.add("GET", "/api/agent/context", Access::Person, with(agentContext));
    routes.add("GET", "/api/agent/device-services", Access::Person, with(deviceServices));
    // No relay runs here; the screen share falls back to its public STUN server.
    routes.add("GET", "/api/agent/turn-credentials", Access::Person,
               [](Request) -> QCoro::Task<Reply> { co_return Reply::json(Json{{"iceServers", Json::array()}}); },
               QStringLiteral("no TURN relay on this server: the client uses its STUN fallback"));
    routes.add("GET", "/api/agent/sessions", Access::Person, with(listSessions));
    routes.add("POST", "/api/agent/sessions/stop", Access::Person, with(stopSession));
}

} // namespace qh::server

/*
 * Answers the companion's HTTP requests from documents stored under the person's own path; the
 * handlers keep nothing in memory between two requests. A computer first claims the lease, then
 * fetches the bundle of prompts, and posts what came of it to the deliver route, which refuses any
 * host not named in the lease. A delivery passes a row of gates, and then the thread message, the
 * day's count and the last message are committed together before the desktops are notified. The
 * night routes work apart from the lease: one hands out the material, another stores the result,
 * and a stored result is what marks that night as done.
 */
#include "server/agent/companion_endpoints.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/notifications/notification_endpoints.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;

QString companionPath(const QString &uid, const char *doc) { return QStringLiteral("users/%1/companion/%2").arg(uid, QLatin1String(doc)); }

// A missing document reads as an empty object, so callers fall back to their defaults without a
// special case: no lease holder, nothing sent today, no last message.
Json readDoc(ServerContext &ctx, const QString &path) {
    const auto stored = ctx.adminDb().adminRead(path);
    return stored ? stored->data.toJson() : Json::object();
}

void writeDoc(ServerContext &ctx, const QString &path, const Json &doc) {
    ctx.adminDb().adminWrite({Mutation::set(path, CloudMap::fromJson(doc), false)});
}

// The zone is that of the machine this process runs on. The day's count, the quiet hours and the
// night dates all go by this one clock, so they agree on when a day begins.
QDateTime localNow() { return platform::now().toDateTime().toLocalTime(); }
QString today() { return localNow().date().toString(Qt::ISODate); }

// Plain texts of a stored value, for prompts.
Json plain(const CloudMap &map) {
    namespace cloud = platform::cloud;
    // Timestamps come out as epoch milliseconds, which lets threadLines read "updatedAt" as an
    // integer and sort by it.
    return cloud::toJson(map, cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

// The result 0 means "no limit", not "nothing allowed", so callers test limit > 0 before they
// compare. A stored 3 gives 3, a stored -1 gives 0, and a missing limit gives DefaultDailyLimit.
int dailyLimitOf(ServerContext &ctx, const QString &uid) {
    const Json prefs = readDoc(ctx, QStringLiteral("users/%1/settings/notification_preferences").arg(uid));
    const std::optional<qint64> limit = json::truncatedInt(json::member(prefs, "daily_limit"));
    if (!limit) return CompanionEndpoints::DefaultDailyLimit;
    return *limit > 0 ? int(*limit) : 0;  // -1 (or 0): no limit
}

// The count is valid just for the date stored beside it, so nothing has to reset it at midnight: a
// document with yesterday's date and "sent" 1 reads as 0 today.
int sentToday(ServerContext &ctx, const QString &uid) {
    const Json day = readDoc(ctx, companionPath(uid, "day"));
    return json::string(day, "date") == today() ? int(json::truncatedInt(json::member(day, "sent")).value_or(0)) : 0;
}

// The documents right under a collection (not those of their subcollections).
std::vector<platform::cloud::detail::DocPtr> childrenOf(ServerContext &ctx, const QString &collection) {
    std::vector<platform::cloud::detail::DocPtr> out;
    // Depth is counted in slashes. "users/u/conversations" has 2, so its own documents have 3,
    // while "users/u/conversations/c/messages/m" has 5 and is dropped. The slash added to the
    // prefix below keeps out a collection whose name merely starts the same.
    const qsizetype depth = collection.count(u'/') + 1;
    for (const auto &doc : ctx.adminDb().adminDump(collection))
        if (doc->path.startsWith(collection + u'/') && doc->path.count(u'/') == depth) out.push_back(doc);
    return out;
}

// The newest journal texts, newest first, at most `limit`.
QStringList journalLines(ServerContext &ctx, const QString &uid, int limit) {
    // One document can hold several entries, so the entries of all documents are gathered first;
    // sorting and the limit come after, or the newest ones could be missed.
    QList<std::pair<QString, QString>> dated;
    for (const auto &doc : childrenOf(ctx, QStringLiteral("users/%1/journal_entries").arg(uid))) {
        const Json day = plain(doc->data);
        if (const Json *entries = json::array(json::member(day, "entries")))
            for (const Json &e : *entries) {
                // The journal keeps an entry's words under "entry"; a sealed one stays unread.
                if (!e.is_object() || json::isTrue(e, "encrypted")) continue;
                const QString text = json::firstText(e, {"entry", "content", "text"}).trimmed();
                // The cut at 400 characters keeps one long entry from crowding the others out of
                // the prompt.
                if (!text.isEmpty()) dated << std::pair(json::text(e, "date"), text.left(400));
            }
    }
    // Dates are compared as text, which gives time order while they are written year first. The
    // sort is stable, so entries with equal dates keep their stored order.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList out;
    // Both values go into one arg() call, which fills the places in a single pass: a "%1" or "%2"
    // in the person's own words is left as it is. The first ten characters of an ISO date and time
    // are its day.
    for (const auto &d : dated.mid(0, limit)) out << QStringLiteral("- (%1) %2").arg(d.first.left(10), d.second);
    return out;
}

// Gives the most recently updated conversations as "- title: preview" lines. The companion's own
// thread lies in the same collection, so its last message can show up here as well.
QStringList threadLines(ServerContext &ctx, const QString &uid, int limit) {
    QList<std::pair<qint64, QString>> rows;
    for (const auto &doc : childrenOf(ctx, QStringLiteral("users/%1/conversations").arg(uid))) {
        const Json row = plain(doc->data);
        const QString title = json::text(row, "title").trimmed();
        // A failed reply's words are an error, not conversation.
        const QString preview = json::isTrue(row, "lastMessageFailed")
                                    ? QStringLiteral("(the agent's last reply here failed with an error)")
                                    : json::text(row, "lastMessagePreview").trimmed().left(200);
        // A failed thread has the substitute text as its preview, so it is listed even without a
        // title.
        if (title.isEmpty() && preview.isEmpty()) continue;
        // A row without "updatedAt" counts as 0 and sorts behind the dated ones.
        rows << std::pair(json::truncatedInt(json::member(row, "updatedAt")).value_or(0), title + QStringLiteral(": ") + preview);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList out;
    for (const auto &r : rows.mid(0, limit)) out << QStringLiteral("- ") + r.second;
    return out;
}

// The key names are a contract with the routes below: deliver reads "title", "body" and
// "ask_agent", and cadence reads "next_check_reason". Renaming one here means renaming it there
// too.
const char *kSystemPrompt =
    "You are the person's companion on their own computer. Now and then you look in on them and decide whether "
    "one short, kind, useful message is worth sending, or whether silence is better. Most looks should end in "
    "silence. Use your tools (sense_now, life_day, journal) when they help. Answer with one JSON object only: "
    "{\"should_send\": bool, \"title\": text, \"body\": text, \"subject\": text, \"reason\": text, "
    "\"noticed\": text, \"next_check_reason\": text} and, instead of messaging the person, \"ask_agent\" with a "
    "request for their agent when work is better done for them than suggested to them.";

// Builds the prompt and puts the day's numbers beside it. They inform the model but decide
// nothing: the deliver route reads the count and the limit again, so an old bundle cannot stretch
// the budget.
Json bundleFor(ServerContext &ctx, const QString &uid) {
    const QDateTime now = localNow();
    QStringList user;
    user << QStringLiteral("Local time: ") + QLocale::c().toString(now, QStringLiteral("dddd d MMMM yyyy, HH:mm"));
    const int sent = sentToday(ctx, uid);
    const int limit = dailyLimitOf(ctx, uid);
    // With one message sent and a limit of 3 this reads "1 of 3"; without a limit it is just "1".
    user << QStringLiteral("Messages sent today: %1%2").arg(sent).arg(limit > 0 ? QStringLiteral(" of %1").arg(limit) : QString());
    const QStringList journal = journalLines(ctx, uid, 8);
    user << QStringLiteral("Recent journal entries:") << (journal.isEmpty() ? QStringList{QStringLiteral("- (none)")} : journal);
    const QStringList threads = threadLines(ctx, uid, 5);
    user << QStringLiteral("Recent conversations:") << (threads.isEmpty() ? QStringList{QStringLiteral("- (none)")} : threads);
    const Json last = readDoc(ctx, companionPath(uid, "last_sent"));
    // A message delivered without a title is stored with an empty one, and then this line is left
    // out.
    if (const QString title = json::text(last, "title"); !title.isEmpty())
        user << QStringLiteral("Your last message was \"%1\" at %2.").arg(title, json::text(last, "at"));
    user << QStringLiteral("Decide now.");
    return Json{{"system", kSystemPrompt}, {"user", toStd(user.join(u'\n'))}, {"sent_today", sent}, {"daily_limit", limit}};
}

// The writes of one message at the end of the companion thread (made on first use).
std::vector<Mutation> threadMessageWrites(ServerContext &ctx, const QString &uid, const QString &text) {
    // The writes are returned rather than made, so that the deliver route can add its own marks
    // and commit everything at once.
    const QString path = QStringLiteral("users/%1/conversations/%2").arg(uid, QLatin1String(CompanionEndpoints::ThreadId));
    auto &db = ctx.adminDb();
    const auto stored = db.adminRead(path);
    // Messages are numbered from 0, so the present count is also the number of the next one. A
    // thread with 12 messages gets "m000012" and its count becomes 13. The padding makes the ids
    // sort as text in the order they were written, up to six digits.
    const qint64 slot = stored ? json::truncatedInt(json::member(stored->data.toJson(), "messageCount")).value_or(0) : 0;
    const platform::Timestamp at = platform::now();
    const QString messageId = QStringLiteral("m%1").arg(slot, 6, 10, QLatin1Char('0'));
    const Json message{{"role", "assistant"}, {"text", toStd(text)}, {"blocks", Json::array()}, {"surface", "chat"}, {"runId", ""},
                       {"clientId", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))}, {"senderKind", "agent"},
                       {"senderId", "primary"}};
    // These are the fields a new message changes. An existing thread is updated with them and
    // "updatedAt" alone; title, origin and "createdAt" are set just when the thread is first made.
    Json row{{"messageCount", slot + 1}, {"lastMessagePreview", toStd(text.left(300))}, {"lastMessageRole", "assistant"},
             {"lastMessageId", toStd(messageId)}};
    // The database's own timestamps: the thread is read in createdAt order, and a tagged map
    // would sort after every message the app saved itself.
    const platform::cloud::CloudValue when(at);
    std::vector<Mutation> writes;
    if (!stored) {
        row["id"] = CompanionEndpoints::ThreadId;
        row["title"] = "Companion";
        row["surface"] = "chat";
        row["visible"] = true;
        row["origin"] = "companion";
        row["agentId"] = "primary";
        CloudMap fields = CloudMap::fromJson(row);
        fields.insert(QStringLiteral("updatedAt"), when);
        fields.insert(QStringLiteral("createdAt"), when);
        writes.push_back(Mutation::set(path, fields, false));
    } else {
        CloudMap fields = CloudMap::fromJson(row);
        fields.insert(QStringLiteral("updatedAt"), when);
        writes.push_back(Mutation::update(path, fields));
    }
    // The message carries the same instant as the thread's "updatedAt", since both use the one
    // value taken above.
    CloudMap stamped = CloudMap::fromJson(message);
    stamped.insert(QStringLiteral("createdAt"), when);
    writes.push_back(Mutation::set(path + QStringLiteral("/messages/") + messageId, stamped, false));
    return writes;
}

// For a message that stands alone, as from the pulse route or a request to the agent. It leaves
// the day's count untouched, so such messages do not use up the daily limit.
void addThreadMessage(ServerContext &ctx, const QString &uid, const QString &text) {
    ctx.adminDb().adminWrite(threadMessageWrites(ctx, uid, text));
}

// Kept in the person's notification history too, so the Notifications page lists it.
void notifyDesktops(ServerContext &ctx, const QString &uid, const QString &title, const QString &body) {
    NotificationEndpoints::notify(ctx, uid, title, body,
                                  Json{{"type", "companion"}, {"_deepLinkRoute", "/agent"}, {"conversationId", CompanionEndpoints::ThreadId}});
}

// An unreadable body or a missing "host_id" gives an empty host, which claimLease answers with
// "held" false and releaseLease ignores.
QString hostOf(const Request &r) {
    const auto body = r.jsonObject();
    return body ? json::text(*body, "host_id").trimmed() : QString();
}

QString nightsPath(const QString &uid) { return QStringLiteral("users/%1/companion_nights").arg(uid); }

// The pattern fixes the shape and QDate rejects days that do not exist, such as month 13. The date
// becomes the last part of a document path, so callers check it before they build that path.
bool isNightDate(const QString &date) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(date).hasMatch() && QDate::fromString(date, Qt::ISODate).isValid();
}

const char *kNightSystem =
    "You work overnight for the person while they sleep. Look into what their recent journal entries and "
    "conversations show they care about, and find a few things worth their time in the morning: an answer to "
    "a question they had, a page that helps with a plan, a draft they can send. There is no web search on this "
    "computer: read only pages you fetch with fetch_page, at addresses you know or find in pages you read. "
    "Answer with one JSON object only: {\"items\": [{\"title\": text, \"line\": one-line summary, "
    "\"links\": [{\"url\": address, \"label\": text}], \"draft\": {\"text\": text, \"to\": whom} or null}], "
    "\"skipped\": what you also looked at and let go}. An empty items list is a fine answer.";

// Decides whether a night is worth a run and, if so, builds its prompts. The result is to be
// posted back under the date given here, since a record at that path is what answers the next ask
// with "already done". With force, both reasons to skip are passed over.
Json nightMaterial(ServerContext &ctx, const QString &uid, bool force) {
    const QString date = localNow().date().toString(Qt::ISODate);
    // The record's existence is enough: a night stored with an empty items list counts as done
    // too.
    if (!force && ctx.adminDb().adminRead(nightsPath(uid) + u'/' + date))
        return Json{{"date", toStd(date)}, {"run", false}, {"reason", "tonight is already done"}};
    const QStringList journal = journalLines(ctx, uid, 12);
    const QStringList threads = threadLines(ctx, uid, 8);
    if (!force && journal.isEmpty() && threads.isEmpty())
        return Json{{"date", toStd(date)}, {"run", false}, {"reason", "nothing to look into yet"}};
    QStringList user;
    user << QStringLiteral("Night of ") + date + u'.';
    user << QStringLiteral("Recent journal entries:") << (journal.isEmpty() ? QStringList{QStringLiteral("- (none)")} : journal);
    user << QStringLiteral("Recent conversations:") << (threads.isEmpty() ? QStringList{QStringLiteral("- (none)")} : threads);
    return Json{{"date", toStd(date)}, {"run", true}, {"system", kNightSystem}, {"user", toStd(user.join(u'\n'))}};
}

void addNightRoutes(RouteTable &routes, ServerContext *ctx) {
    routes.add("GET", "/api/agent/companion/night", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        co_return Reply::json(nightMaterial(*ctx, r.uid, r.query.queryItemValue(QStringLiteral("force")) == u"true"));
    });
    routes.add("POST", "/api/agent/companion/night", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const Json body = r.jsonObject().value_or(Json::object());
        const QString date = json::text(body, "date").trimmed();
        if (!isNightDate(date)) co_return Reply::detail(400, QStringLiteral("A night needs its date (YYYY-MM-DD)."));
        Json night = body;
        // Guarantees that a stored night has an items array, which the feedback route indexes
        // into. The other fields are kept as they were sent.
        if (!json::array(json::member(night, "items"))) night["items"] = Json::array();
        // A second post for the same date replaces the items, and the feedback marks set on them
        // go with the old ones.
        writeDoc(*ctx, nightsPath(r.uid) + u'/' + date, night);
        co_return Reply::json(Json{{"ok", true}, {"date", toStd(date)}});
    }).jsonBody = true;
    routes.add("GET", "/api/agent/companion/night/history", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        bool ok = false;
        int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A missing, unreadable or too small limit becomes 7, and a large one is cut to 30: "abc"
        // and 0 both give 7, 100 gives 30.
        if (!ok || limit < 1) limit = 7;
        limit = std::min(limit, 30);
        QList<Json> nights;
        for (const auto &doc : childrenOf(*ctx, nightsPath(r.uid))) nights << doc->data.toJson();
        std::stable_sort(nights.begin(), nights.end(),
                         [](const Json &a, const Json &b) { return json::text(a, "date") > json::text(b, "date"); });
        Json out = Json::array();
        for (const Json &n : nights.mid(0, limit)) out.push_back(n);
        co_return Reply::json(Json{{"nights", out}});
    });
    routes.add("POST", "/api/agent/companion/night/feedback", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const Json body = r.jsonObject().value_or(Json::object());
        const QString date = json::text(body, "date").trimmed();
        const QString value = json::text(body, "value").trimmed();
        const std::optional<qint64> index = json::truncatedInt(json::member(body, "index"));
        // An empty value is accepted on purpose: it takes back an earlier mark. The index must be
        // present, since there is no default finding to mark.
        if (!isNightDate(date) || !index || *index < 0 || (!value.isEmpty() && value != u"useful" && value != u"not_useful"))
            co_return Reply::detail(400, QStringLiteral("Feedback needs a night's date, an item index and useful or not_useful."));
        const QString path = nightsPath(r.uid) + u'/' + date;
        Json night = readDoc(*ctx, path);
        // This points into night itself, so the change made through item below is part of what is
        // written back. Do not reassign night before that write.
        Json *items = night.is_object() && night.contains("items") && night["items"].is_array() ? &night["items"] : nullptr;
        // Indexes start at 0, so a night with 3 items accepts 0 to 2 and answers 404 for 3.
        if (!items || *index >= qint64(items->size()) || !(*items)[size_t(*index)].is_object())
            co_return Reply::detail(404, QStringLiteral("That finding is not in the night's record."));
        Json &item = (*items)[size_t(*index)];
        if (value.isEmpty()) item.erase("feedback");
        else item["feedback"] = toStd(value);
        writeDoc(*ctx, path, night);
        co_return Reply::json(Json{{"ok", true}});
    }).jsonBody = true;
}

} // namespace

// Quiet time runs over midnight, so the end is on the next day in the evening and on the same day
// in the early morning. At 23:30 the result is 27000 seconds (7.5 hours), at 05:00 it is 7200, and
// at exactly 07:00 it is 0.
qint64 CompanionEndpoints::quietSecondsLeft(const QDateTime &now) {
    const int hour = now.time().hour();
    if (hour >= QuietToHour && hour < QuietFromHour) return 0;
    const QDate endDay = hour >= QuietFromHour ? now.date().addDays(1) : now.date();
    // The end is built in the zone of now, so a change of the clocks during the night is counted
    // in the seconds left.
    return now.secsTo(QDateTime(endDay, QTime(QuietToHour, 0), now.timeZone()));
}

// Any trigger other than these two, an empty one included, is held back.
bool CompanionEndpoints::quietHoursHold(const QString &trigger) {
    return trigger != QLatin1String("sense:message") && trigger != QLatin1String("sense:reply");
}

// The holder must claim again within LeaseSeconds to keep the lease: a claim lasts 15 minutes, and
// renewing after 10 makes it last until minute 25. Expired leases are not removed; the next host
// to claim simply writes over them.
Json CompanionEndpoints::claimLease(ServerContext &ctx, const QString &uid, const QString &hostId) {
    const QString path = companionPath(uid, "lease");
    const Json lease = readDoc(ctx, path);
    const QString holder = json::text(lease, "holder");
    const qint64 nowMs = platform::now().millis();
    const qint64 expires = json::truncatedInt(json::member(lease, "expires_ms")).value_or(0);
    // A caller without a host id just learns who holds the lease, and nothing is written.
    if (hostId.isEmpty()) return Json{{"held", false}, {"holder", toStd(holder.isEmpty() ? QStringLiteral("server") : holder)}};
    // Another host blocks the claim while its time runs. The holder itself passes at any time,
    // which is how a renewal works.
    if (!holder.isEmpty() && holder != hostId && expires > nowMs) return Json{{"held", false}, {"holder", toStd(holder)}};
    writeDoc(ctx, path, Json{{"holder", toStd(hostId)}, {"expires_ms", nowMs + LeaseSeconds * 1000}});
    return Json{{"held", true}, {"holder", toStd(hostId)}};
}

void CompanionEndpoints::releaseLease(ServerContext &ctx, const QString &uid, const QString &hostId) {
    const QString path = companionPath(uid, "lease");
    // Releasing is left to the holder, or a late release from one computer would end the lease
    // another has taken since. The empty test matters because a missing lease also has an empty
    // holder and would match.
    if (json::text(readDoc(ctx, path), "holder") == hostId && !hostId.isEmpty())
        ctx.adminDb().adminWrite({Mutation::remove(path)});
}

// The handlers keep a plain pointer to the context, which must outlive the routes. None of them
// suspends between its reads and its writes; a co_await added there could let another request
// change the lease or the day's count in between.
void CompanionEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    addNightRoutes(routes, ctx);
    routes.add("POST", "/api/agent/companion/lease", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        co_return Reply::json(claimLease(*ctx, r.uid, hostOf(r)));
    }).jsonBody = true;
    routes.add("POST", "/api/agent/companion/lease/release", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        releaseLease(*ctx, r.uid, hostOf(r));
        co_return Reply::json(Json::object());
    }).jsonBody = true;

    routes.add("GET", "/api/agent/companion/bundle", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const Json bundle = bundleFor(*ctx, r.uid);
        // The tag covers the whole bundle, so any changed line gives a new one, including the
        // minute of the local time. The quotes belong to the tag as HTTP defines it, and the
        // comparison includes them.
        const QByteArray tag = '"' + QCryptographicHash::hash(dumpJson(bundle), QCryptographicHash::Sha1).toHex().left(20) + '"';
        if (r.header("If-None-Match") == tag) {
            Reply unchanged;
            unchanged.status = 304;
            co_return unchanged.withHeader("ETag", tag);
        }
        co_return Reply::json(bundle).withHeader("ETag", tag);
    });

    routes.add("POST", "/api/agent/companion/pulse", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const Json body = r.jsonObject().value_or(Json::object());
        const QString text = json::text(body, "text").trimmed().left(300);
        if (text.isEmpty()) co_return Reply::detail(400, QStringLiteral("A pulse needs its text."));
        // There is one pulse document per person, so a new pulse takes the place of the last; the
        // thread keeps a copy just when "to_thread" is set.
        writeDoc(*ctx, companionPath(r.uid, "pulse"), Json{{"text", toStd(text)}, {"at_ms", platform::now().millis()}});
        if (json::isTrue(body, "to_thread")) addThreadMessage(*ctx, r.uid, text);
        co_return Reply::json(Json{{"ok", true}});
    }).jsonBody = true;

    routes.add("POST", "/api/agent/companion/cadence", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const Json body = r.jsonObject().value_or(Json::object());
        const qint64 minutes = json::truncatedInt(json::member(body, "next_check_minutes")).value_or(0);
        // A missing number counts as 0 and is refused here, so the status document holds a check
        // time in the future when it is written: 45 minutes adds 2,700,000 ms.
        if (minutes <= 0) co_return Reply::detail(400, QStringLiteral("The next check needs a number of minutes."));
        writeDoc(*ctx, companionPath(r.uid, "status"),
                 Json{{"host_id", toStd(json::text(body, "host_id"))}, {"next_check_minutes", minutes},
                      {"next_check_reason", toStd(json::text(body, "next_check_reason").left(300))},
                      {"next_check_at_ms", platform::now().millis() + minutes * 60'000}, {"updated_at_ms", platform::now().millis()}});
        co_return Reply::json(Json{{"ok", true}});
    }).jsonBody = true;

    routes.add("POST", "/api/agent/companion/deliver", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const Json body = r.jsonObject().value_or(Json::object());
        const QString host = json::text(body, "host_id").trimmed();
        const Json lease = readDoc(*ctx, companionPath(r.uid, "lease"));
        // The refusals from here on are ordinary JSON replies whose "reason" names the gate that
        // closed. The order of the gates decides which reason is given: a repeated text sent in
        // quiet hours gets "quiet_hours", not "reuse".
        if (host.isEmpty() || json::text(lease, "holder") != host) co_return Reply::json(Json{{"reason", "not_lease_holder"}});
        const QString askAgent = json::text(body, "ask_agent").trimmed();
        // A request to the agent goes ahead of quiet hours and the daily limit. It leaves a line
        // in the thread but no notification, and any "body" sent with it is ignored.
        if (!askAgent.isEmpty()) {
            addThreadMessage(*ctx, r.uid, QStringLiteral("I asked myself to do something for you: ") + askAgent.left(500));
            co_return Reply::json(Json{{"reason", "asked_agent"}});
        }
        const QString text = json::text(body, "body").trimmed();
        if (text.isEmpty()) co_return Reply::json(Json{{"reason", "empty"}});
        if (const qint64 quiet = quietSecondsLeft(localNow()); quiet > 0 && quietHoursHold(json::text(body, "trigger")))
            co_return Reply::json(Json{{"reason", "quiet_hours"}, {"retry_after_s", quiet}});
        const int limit = dailyLimitOf(*ctx, r.uid);
        const int sent = sentToday(*ctx, r.uid);
        if (limit > 0 && sent >= limit) {
            const QDateTime now = localNow();
            // The wait runs to the end of tomorrow's quiet hours rather than to midnight, when the
            // count starts over but a nudge would still be held back. At 20:00 that is 11 hours,
            // or 39600 seconds.
            const qint64 untilTomorrow = now.secsTo(QDateTime(now.date().addDays(1), QTime(QuietToHour, 0), now.timeZone()));
            co_return Reply::json(Json{{"reason", "daily_limit"}, {"retry_after_s", untilTomorrow}});
        }
        const Json last = readDoc(*ctx, companionPath(r.uid, "last_sent"));
        // Compares with the last message alone, and by body alone: the same text under a new title
        // is a repeat, but it may be sent again after a different one.
        if (json::text(last, "body") == text) co_return Reply::json(Json{{"reason", "reuse"}});
        const QString title = json::text(body, "title").trimmed();
        // The message and the marks that say it was sent (the day's count, the last one) in one
        // commit: a process that dies before it leaves nothing sent, so the companion's next ask
        // sends it once; one that dies after it is answered "reuse".
        std::vector<Mutation> writes = threadMessageWrites(*ctx, r.uid, title.isEmpty() ? text : title + QStringLiteral("\n\n") + text);
        // The date is written with the count, so the first message of a new day stores 1, whatever
        // the old document held.
        writes.push_back(Mutation::set(companionPath(r.uid, "day"), CloudMap::fromJson(Json{{"date", toStd(today())}, {"sent", sent + 1}}), false));
        // The body is stored whole, not shortened, because the repeat check above compares against
        // it exactly.
        writes.push_back(Mutation::set(
            companionPath(r.uid, "last_sent"),
            CloudMap::fromJson(Json{{"title", toStd(title)}, {"body", toStd(text)}, {"at", toStd(localNow().toString(Qt::ISODate))}}), false));
        ctx->adminDb().adminWrite(std::move(writes));
        // Comes after the commit, so the notification refers to a message that is already in the
        // thread.
        notifyDesktops(*ctx, r.uid, title.isEmpty() ? QStringLiteral("Companion") : title, text);
        co_return Reply::json(Json{{"reason", "sent"}});
    }).jsonBody = true;
}

} // namespace qh::server

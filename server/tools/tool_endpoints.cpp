/*
 * Answers the agent's web, journal, approval-policy, card-thread and attachment requests, and
 * hooks in the routes of the neighbouring tool classes. A typical handler reads the JSON body,
 * refuses bad input with a 400, then reads or writes documents under users/{uid}/ and replies with
 * JSON. The person is taken from the request's own uid and not from the body, and the document
 * path built from it decides whose data is touched. Page fetching waits on the network as a
 * coroutine and turns the result into plain text. The handlers keep nothing between requests; what
 * must last goes into the store.
 */
#include "server/tools/tool_endpoints.h"

#include <QCryptographicHash>
#include <QDate>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <memory>

#include <qcorosignal.h>
#include "platform/async/with_timeout.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/public_address.h"
#include "platform/time/clock.h"
#include "server/tools/page_fetch.h"
#include "server/tools/model_catalogue_tools.h"
#include "server/tools/outside_account_tools.h"
#include "server/tools/own_data_tools.h"
#include "server/tools/tool_capabilities.h"
#include "server/tools/web_search.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;

Reply notServedHere(const QString &what) { return Reply::detail(501, "This server does not offer " + what + " yet."); }

// No uid is passed here, so the handle itself is not tied to one person. What keeps a request to
// its own person's documents is the path, which callers build from r.uid.
platform::cloud::detail::DbCore &toolsDb(ServerContext &context) {
    return context.adminDb();
}

// personDoc("u1", "loops/7") gives "users/u1/loops/7". Neither part is checked here, so an id that
// comes from a request must be tested for slashes and dots before it is passed in.
QString personDoc(const QString &uid, const QString &rest) { return "users/" + uid + u'/' + rest; }

// ---- page fetch

QString titleOf(const QString &html) {
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    // The match is not greedy and stops at the first closing tag. The captured part still holds
    // entities and line breaks, so it goes through pageText: "A &amp;amp; B" in the source's title
    // becomes readable text on one line. A page with no title gives an empty string.
    const auto m = title.match(html);
    return m.hasMatch() ? ToolEndpoints::pageText(m.captured(1)) : QString();
}

// Both parameters are taken by value because a coroutine keeps such copies in its own frame, where
// they outlast the wait below. References could dangle once the caller moved on.
QCoro::Task<Reply> fetchReply(HostResolver resolve, QString address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    auto fetching = PageFetch::fetch(url, std::move(resolve), PageFetch::isPublicAddress,
                                     {ToolEndpoints::FetchByteLimit, ToolEndpoints::FetchTimeout, ToolEndpoints::FetchRedirects});
    const PageFetch::Page page = co_await std::move(fetching);
    // A refusal is tested first because then there is no page to judge: it is the request's fault
    // and gives 400, while a load that failed gives 502.
    if (!page.refused.isEmpty()) co_return Reply::detail(400, page.refused);
    // A page cut off at the byte limit goes on even when its head is not ok, so the part that did
    // arrive is still read and marked as truncated.
    if (!page.head.ok() && !page.truncated)
        co_return Reply::detail(502, "The page could not be loaded: " + page.head.errorString);
    const QString type = QString::fromLatin1(page.head.header("Content-Type")).toLower();
    const QString raw = QString::fromUtf8(page.body);
    // Without a Content-Type the body decides: one that holds "<html" in any case is read as HTML.
    // A declared type is believed as it stands, so the body is not searched then.
    const bool html = type.contains(QLatin1String("html")) || (type.isEmpty() && raw.contains(QLatin1String("<html"), Qt::CaseInsensitive));
    const bool textual = html || type.startsWith(QLatin1String("text/")) || type.contains(QLatin1String("json")) ||
                         type.contains(QLatin1String("xml"));
    Json out{{"success", page.head.status >= 200 && page.head.status < 300},
             {"url", toStd(page.finalUrl.toString())},
             {"status", page.head.status},
             {"content_type", toStd(type)}};
    // The title is taken from the raw page, since pageText strips the tags that mark it.
    if (html) out["title"] = toStd(titleOf(raw));
    QString text = !textual ? QString() : html ? ToolEndpoints::pageText(raw) : raw;
    // Two limits can cut the text: the byte limit during the download and the character limit
    // below. Either one sets the flag, so the reader knows that something is missing.
    bool cut = page.truncated;
    if (text.size() > ToolEndpoints::FetchTextLimit) {
        text.truncate(ToolEndpoints::FetchTextLimit);
        cut = true;
    }
    out["text"] = toStd(text);
    out["truncated"] = cut;
    if (!textual) out["error"] = "This page is not text (" + toStd(type) + "), so there is nothing to read.";
    co_return Reply::json(out);
}

// ---- journal

// The entries of the person's journal days from `days` ago to today, newest day first, those
// whose text holds the query (any case) when one is given.
Json journalEntries(platform::cloud::detail::DbCore &db, const QString &uid, int days, int limit, const QString &query) {
    const QString prefix = personDoc(uid, QStringLiteral("journal_entries"));
    // Today counts as one of the days, hence the minus one: days = 1 starts at today and days = 7
    // starts six days back.
    const QString firstDay = QDate::currentDate().addDays(-(days - 1)).toString(Qt::ISODate);
    std::vector<std::pair<QString, Json>> byDay;
    for (const auto &doc : db.adminDump(prefix)) {
        // Keeps only documents directly in the collection. The prefix "users/u1/journal_entries"
        // has two slashes, so a day document has three; anything nested deeper has more and is
        // skipped.
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const QString day = doc->path.mid(prefix.size() + 1);
        // Days are compared as text. This works because ISO dates put year, month and day in fixed
        // widths, so text order is date order; the sort below relies on the same thing.
        if (day < firstDay) continue;
        byDay.emplace_back(day, doc->data.toJson());
    }
    std::sort(byDay.begin(), byDay.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json entries = Json::array();
    for (const auto &[day, data] : byDay) {
        const Json *list = json::member(data, "entries");
        if (!list || !list->is_array()) continue;
        // Each day's list is walked from its end, so entries appended last come out first, in step
        // with the newest-first order of the days.
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            // The limit counts entries across all days, after the query filter, so entries that do
            // not match use up none of it.
            if (int(entries.size()) >= limit) return entries;
            // The search runs over the entry's JSON before the day is added, so a query cannot
            // match on the day put in below.
            if (!query.isEmpty() && !QString::fromUtf8(dumpJson(*it)).contains(query, Qt::CaseInsensitive)) continue;
            // A bare value is wrapped so that it can carry a day: the entry "walk" becomes an
            // object with text "walk" and its day. Setting a key on a plain string would throw.
            Json entry = it->is_object() ? *it : Json{{"text", *it}};
            entry["day"] = toStd(day);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// A missing, non-numeric, zero or negative value gives the fallback, and a value that is too large
// is lowered to the maximum. With fallback 30, days=0 and days=abc both give 30. The fallback
// itself is not capped, so callers must pass one within the limit.
int boundedNumber(const QUrlQuery &query, const QString &key, int fallback, int most) {
    bool ok = false;
    const int value = query.queryItemValue(key).toInt(&ok);
    return ok && value > 0 ? std::min(value, most) : fallback;
}

} // namespace

ToolEndpoints::ToolEndpoints(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
ToolEndpoints::~ToolEndpoints() = default;

Json ToolEndpoints::approvalPolicyOf(ServerContext &context, const QString &uid) {
    auto &db = toolsDb(context);
    auto stored = db.adminRead(approvalPolicyPath(uid));
    // The second place is read only when the first has no document. Saving writes to the first, so
    // from then on a saved policy hides whatever the second holds.
    if (!stored) stored = db.adminRead(personDoc(uid, QStringLiteral("settings/approval_policy")));
    const Json data = stored ? stored->data.toJson() : Json::object();
    // The pointer looks into the local data, so the policy must be returned as a copy, as it is
    // below. A document whose policy is missing or not an object leads to the starting policy too.
    const Json *policy = json::member(data, "policy");
    // A person who never saved one has the account's starting policy: ask first, post nowhere unasked.
    return policy && policy->is_object() ? *policy : Json{{"mode", "careful"}, {"publish", "ask"}};
}

// Judges the URL by its own parts: it must be valid, carry no user name or password, use http or
// https, and have a host that counts as a public name.
bool ToolEndpoints::mayFetch(const QUrl &url) {
    if (!url.isValid() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return platform::net::PublicAddress::isPublicName(url.host());
}

QString ToolEndpoints::pageText(const QString &html) {
    static const QRegularExpression hidden(QStringLiteral("<(script|style|noscript|template)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = html;
    // The order matters. Scripts, styles and the like go first, together with their content, while
    // their tags still mark where they end. The remaining tags become spaces rather than nothing,
    // so "<p>a</p><p>b</p>" reads "a b" and not "ab".
    text.remove(hidden).remove(comment).replace(tag, QStringLiteral(" "));
    const std::pair<const char *, const char *> entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    // Entities are decoded after the tags are gone, so an escaped "&lt;b&gt;" survives as the
    // visible text "<b>". The ampersand must stay last in the list: "&amp;lt;" then becomes
    // "&lt;", as the page meant, where decoding it earlier would turn it into "<".
    for (const auto &[entity, plain] : entities) text.replace(QLatin1String(entity), QLatin1String(plain));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

// Several handlers capture this, so the object must outlive the route table's use of them.
void ToolEndpoints::addRoutes(RouteTable &routes) {
    // Hosted tools run on the product's own servers; none of them runs on this computer.
    routes.add("POST", "/api/agent/tools/{tool}/execute", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        // This fallback does not make a tool count as served: ToolCapabilities passes over a
        // pattern whose name part starts with a brace.
        co_return notServedHere("the tool \"" + r.params.value("tool") + "\"");
    });
    routes.add("POST", "/api/agent/server-tools/{tool}/execute", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        co_return notServedHere("the website tool \"" + r.params.value("tool") + "\"");
    });
    // The capability list keeps a pointer to the table and reads it at each request, so routes
    // added after this call are listed too.
    ToolCapabilities::addRoutes(routes);
    WebSearch::addRoutes(routes, _context);
    OwnDataTools::addRoutes(routes, _context);
    OutsideAccountTools::addRoutes(routes, _context);
    ModelCatalogueTools::addRoutes(routes, _context);
    // Songs (the music_generation tool and journal-music) are made by the song maker, drafted
    // posts by the studio's draft routes, post pictures by the media routes.

    // The resolver is copied into the fetch before its first wait.
    routes.add("POST", "/api/agent/web", Access::Person, [resolve = _context.resolveHost, data = _context.dataDirectory](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        // A body that is not a JSON object leaves op empty and ends in the 400 below. The branches
        // may therefore use *body without testing it again; the other handlers here lean on the
        // same pattern.
        const QString op = body ? json::string(*body, "op") : QString();
        if (op == QLatin1String("fetch")) {
            auto fetching = fetchReply(resolve, json::string(*body, "url"));
            Reply reply = co_await std::move(fetching);
            co_return reply;
        }
        if (op == QLatin1String("search")) {
            auto searching = WebSearch::reply(data, *body);
            Reply reply = co_await std::move(searching);
            co_return reply;
        }
        co_return Reply::detail(400, QStringLiteral("Say \"search\" or \"fetch\" as the op."));
    });

    routes.add("GET", "/api/agent/journal", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const int days = boundedNumber(r.query, QStringLiteral("days"), 30, JournalDaysLimit);
        const int limit = boundedNumber(r.query, QStringLiteral("limit"), 20, JournalEntriesLimit);
        // QUrlQuery's default form leaves some escapes in place, such as %25. Full decoding makes
        // "100%25" into "100%", which is what the journal text would hold.
        const QString query = r.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).trimmed();
        Json entries = journalEntries(toolsDb(_context), r.uid, days, limit, query);
        // The count is taken before the entries are moved into the reply; afterwards the array
        // would no longer hold them.
        const auto count = entries.size();
        co_return Reply::json(Json{{"entries", std::move(entries)}, {"count", count}, {"days", days}});
    });
    // History recall is RecallEndpoints'.

    routes.add("POST", "/api/studio/approval-policy", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString action = body ? json::string(*body, "action") : QString();
        auto &db = toolsDb(_context);
        if (action == QLatin1String("get")) co_return Reply::json(Json{{"policy", approvalPolicyOf(_context, r.uid)}});
        if (action == QLatin1String("save")) {
            const Json *policy = json::member(*body, "policy");
            // Only an object is stored, which is the one shape approvalPolicyOf accepts when
            // reading back.
            if (!policy || !policy->is_object()) co_return Reply::detail(400, QStringLiteral("The policy must be an object."));
            db.adminWrite({platform::cloud::detail::Mutation::set(approvalPolicyPath(r.uid), CloudMap::fromJson(Json{{"policy", *policy}}), false)});
            co_return Reply::json(Json{{"policy", *policy}});
        }
        co_return Reply::detail(400, QStringLiteral("Say \"get\" or \"save\" as the action."));
    });

    // The thread a person talks about an Activity card in: one per card, marked with the card.
    routes.add("POST", "/api/v1/card-threads", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString kind = body ? json::string(*body, "kind") : QString();
        const QString id = body ? json::string(*body, "id").trimmed() : QString();
        static const QStringList kinds{QStringLiteral("post_draft"), QStringLiteral("loop"), QStringLiteral("approval")};
        // The kind becomes part of the thread's id, so it must be one of these fixed words. A
        // missing body gives an empty kind and is refused here as well.
        if (!kinds.contains(kind)) co_return Reply::detail(400, QStringLiteral("The kind must be post_draft, loop or approval."));
        // The id becomes part of a document path.
        if (id.isEmpty() || id.size() > 200 || id.contains(u'/') || id == QLatin1String(".") || id == QLatin1String(".."))
            co_return Reply::detail(400, QStringLiteral("Send the card's id."));
        auto &db = toolsDb(_context);
        Json ref{{"kind", toStd(kind)}, {"id", toStd(id)}};
        // The id is worked out from the card alone, so asking again for the same card leads to the
        // same conversation: post_draft with id 42 gives "card_post_draft_42".
        QString thread = QStringLiteral("card_") + kind + u'_' + id;
        if (kind == QLatin1String("loop")) {
            // A loop card's talk and its runs share one thread, so the person finds the run's
            // steps and reply where they talked about the card.
            thread = QStringLiteral("chat_run_") + id;
            // A loop that is not in the store is no error: the thread keeps its "chat_run_" name
            // and the mark has no title.
            if (const auto loop = db.adminRead(personDoc(r.uid, QStringLiteral("loops/") + id))) {
                const Json card = loop->data.toJson();
                const QString title = json::string(card, "title").trimmed();
                if (!title.isEmpty()) ref["title"] = toStd(title);
                const Json *run = json::member(card, "run");
                const QString runThread = run && run->is_object() ? json::string(*run, "conversation_id").trimmed() : QString();
                // The stored run thread is about to become part of a document path, so it replaces
                // the default only when checkId has no complaint, which it tells by an empty
                // result.
                if (!runThread.isEmpty() && platform::cloud::detail::ResourcePath::checkId(runThread).isEmpty()) thread = runThread;
            }
        }
        CloudMap fields = CloudMap::fromJson(Json{{"cardRef", ref}});
        // The server timestamp is a CloudValue and not JSON, so it is added after the other fields
        // have been converted.
        fields.insert(QStringLiteral("updatedAt"), platform::cloud::CloudValue::serverTimestamp());
        db.adminWrite({platform::cloud::detail::Mutation::set(personDoc(r.uid, QStringLiteral("conversations/") + thread), fields, true)});
        co_return Reply::json(Json{{"conversation_id", toStd(thread)}});
    });

    // The note given with the route marks it as having no real answer; the handler still replies
    // with 501 when called.
    routes.add("POST", "/api/auth/browser-handoff", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return notServedHere(QStringLiteral("browser sign-in handoffs"));
    }, QStringLiteral("no web app on this computer to sign a browser into"));

    routes.add("POST", "/api/studio/attachment-registered", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString path = body ? json::string(*body, "path").trimmed() : QString();
        const QString url = body ? json::string(*body, "url").trimmed() : QString();
        if (path.isEmpty() || url.isEmpty()) co_return Reply::detail(400, QStringLiteral("Give the upload's path and url."));
        Json record = Json::object();
        // Texts of an upload's own size (a storage path, a download link, a file name), and its
        // size in bytes: nothing else is kept.
        for (const char *key : {"path", "url", "kind", "name", "mime", "surface"}) {
            // Only the listed keys are copied, so extra fields in the body are dropped. The size
            // is that of a std::string and counts bytes, so an accented letter in UTF-8 uses two.
            const Json *v = json::present(*body, key);
            if (!v) continue;
            if (!v->is_string() || v->get_ref<const std::string &>().size() > ToolEndpoints::AttachmentTextLimit)
                co_return Reply::detail(400, QStringLiteral("\"%1\" must be a text of at most %2 bytes.")
                                                 .arg(QLatin1String(key)).arg(ToolEndpoints::AttachmentTextLimit));
            record[key] = *v;
        }
        if (const Json *bytes = json::present(*body, "bytes")) {
            // Parsed JSON holds whole numbers from zero up as unsigned, so -1, 1.5 and "12" are
            // refused.
            if (!bytes->is_number_unsigned()) co_return Reply::detail(400, QStringLiteral("\"bytes\" must be a whole number."));
            record["bytes"] = *bytes;
        }
        record["registered_at"] = platform::now().micros();
        // A storage path may hold slashes, which a document id cannot. Its SHA-256 in hex is 64
        // plain characters and the same for the same path, so registering an upload again writes
        // to the same document.
        const QString id = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
        toolsDb(_context).adminWrite(
            {platform::cloud::detail::Mutation::set(personDoc(r.uid, "attachments/" + id), CloudMap::fromJson(record), false)});
        co_return Reply::json(Json{{"registered", true}, {"id", toStd(id)}});
    });
}

} // namespace qh::server

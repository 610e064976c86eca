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
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;

Reply notServedHere(const QString &what) { return Reply::detail(501, "This server does not offer " + what + " yet."); }

platform::cloud::detail::DbCore &toolsDb(ServerContext &context) {
    return context.adminDb();
}

QString personDoc(const QString &uid, const QString &rest) { return "users/" + uid + u'/' + rest; }

// ---- page fetch

bool isPrivateAddress(const QHostAddress &address) {
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast() ||
        address.isMulticast() || address.isBroadcast() || address.isNull())
        return true;
    const std::pair<const char *, int> subnets[] = {{"0.0.0.0", 8},    {"10.0.0.0", 8},  {"100.64.0.0", 10},
                                                    {"127.0.0.0", 8},  {"169.254.0.0", 16}, {"172.16.0.0", 12},
                                                    {"192.168.0.0", 16}, {"::", 128},    {"fc00::", 7}};
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    const QHostAddress plain = v4 ? QHostAddress(ip4) : address;  // ::ffff:10.0.0.1 counts as 10.0.0.1
    for (const auto &[net, bits] : subnets)
        if (plain.isInSubnet(QHostAddress(QString::fromLatin1(net)), bits)) return true;
    return false;
}

QCoro::Task<bool> replyFinished(QNetworkReply *reply) {
    if (reply->isFinished()) co_return true;
    co_await qCoro(reply, &QNetworkReply::finished);
    co_return true;
}

struct FetchedPage {
    platform::net::Response head;
    QByteArray body;
    bool truncated = false;
    QUrl finalUrl;
};

QCoro::Task<FetchedPage> fetchPage(QUrl url) {
    platform::net::Request request = platform::net::Request::of("GET", url, {{"Accept", "text/html,text/plain,*/*"}});
    request.timeout = ToolEndpoints::FetchTimeout;
    platform::net::StreamReply stream = co_await platform::net::openStream(std::move(request));
    FetchedPage page;
    page.head = stream.head;
    page.finalUrl = url;
    if (!stream.reply) co_return page;
    QNetworkReply *reply = stream.reply.get();
    auto body = std::make_shared<QByteArray>();
    auto truncated = std::make_shared<bool>(false);
    const auto take = [reply, body, truncated] {
        body->append(reply->read(ToolEndpoints::FetchByteLimit - body->size()));
        if (body->size() >= ToolEndpoints::FetchByteLimit && reply->bytesAvailable() > 0) {
            *truncated = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
    take();
    auto finished = replyFinished(reply);
    const bool done = co_await platform::withTimeoutOr(std::move(finished), ToolEndpoints::FetchTimeout, false);
    if (!done) {
        page.head.error = platform::net::ErrorKind::Timeout;
        page.head.errorString = QStringLiteral("The page did not finish loading in time.");
    }
    if (!*truncated) take();
    page.body = *body;
    page.truncated = *truncated;
    page.finalUrl = reply->url();
    co_return page;
}

QString titleOf(const QString &html) {
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const auto m = title.match(html);
    return m.hasMatch() ? ToolEndpoints::pageText(m.captured(1)) : QString();
}

QCoro::Task<Reply> fetchReply(QString address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!ToolEndpoints::mayFetch(url))
        co_return Reply::detail(400, QStringLiteral("Only public http and https pages can be fetched."));
    const FetchedPage page = co_await fetchPage(url);
    if (!ToolEndpoints::mayFetch(page.finalUrl))
        co_return Reply::detail(400, QStringLiteral("The page redirected to an address that cannot be fetched."));
    if (!page.head.ok() && !page.truncated)
        co_return Reply::detail(502, "The page could not be loaded: " + page.head.errorString);
    const QString type = QString::fromLatin1(page.head.header("Content-Type")).toLower();
    const QString raw = QString::fromUtf8(page.body);
    const bool html = type.contains(QLatin1String("html")) || (type.isEmpty() && raw.contains(QLatin1String("<html"), Qt::CaseInsensitive));
    const bool textual = html || type.startsWith(QLatin1String("text/")) || type.contains(QLatin1String("json")) ||
                         type.contains(QLatin1String("xml"));
    Json out{{"success", page.head.status >= 200 && page.head.status < 300},
             {"url", toStd(page.finalUrl.toString())},
             {"status", page.head.status},
             {"content_type", toStd(type)}};
    if (html) out["title"] = toStd(titleOf(raw));
    QString text = !textual ? QString() : html ? ToolEndpoints::pageText(raw) : raw;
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
    const QString firstDay = QDate::currentDate().addDays(-(days - 1)).toString(Qt::ISODate);
    std::vector<std::pair<QString, Json>> byDay;
    for (const auto &doc : db.adminDump(prefix)) {
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const QString day = doc->path.mid(prefix.size() + 1);
        if (day < firstDay) continue;
        byDay.emplace_back(day, doc->data.toJson());
    }
    std::sort(byDay.begin(), byDay.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json entries = Json::array();
    for (const auto &[day, data] : byDay) {
        const Json *list = json::member(data, "entries");
        if (!list || !list->is_array()) continue;
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (int(entries.size()) >= limit) return entries;
            if (!query.isEmpty() && !QString::fromUtf8(dumpJson(*it)).contains(query, Qt::CaseInsensitive)) continue;
            Json entry = it->is_object() ? *it : Json{{"text", *it}};
            entry["day"] = toStd(day);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

int boundedNumber(const QUrlQuery &query, const QString &key, int fallback, int most) {
    bool ok = false;
    const int value = query.queryItemValue(key).toInt(&ok);
    return ok && value > 0 ? std::min(value, most) : fallback;
}

} // namespace

ToolEndpoints::ToolEndpoints(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
ToolEndpoints::~ToolEndpoints() = default;

bool ToolEndpoints::mayFetch(const QUrl &url) {
    if (!url.isValid() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".internal")))
        return false;
    QHostAddress address;
    if (address.setAddress(host)) return !isPrivateAddress(address);
    return host.contains(u'.');
}

QString ToolEndpoints::pageText(const QString &html) {
    static const QRegularExpression hidden(QStringLiteral("<(script|style|noscript|template)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = html;
    text.remove(hidden).remove(comment).replace(tag, QStringLiteral(" "));
    const std::pair<const char *, const char *> entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &[entity, plain] : entities) text.replace(QLatin1String(entity), QLatin1String(plain));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

void ToolEndpoints::addRoutes(RouteTable &routes) {
    // Hosted tools run on the product's own servers; none of them runs on this computer.
    routes.add("POST", "/api/agent/tools/{tool}/execute", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        co_return notServedHere("the tool \"" + r.params.value("tool") + "\"");
    });
    routes.add("POST", "/api/agent/server-tools/{tool}/execute", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        co_return notServedHere("the website tool \"" + r.params.value("tool") + "\"");
    });
    // Songs (the music_generation tool and journal-music) are made by the song maker, drafted
    // posts by the studio's draft routes, post pictures by the media routes.

    routes.add("POST", "/api/agent/web", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString op = body ? json::string(*body, "op") : QString();
        if (op == QLatin1String("fetch")) {
            auto fetching = fetchReply(json::string(*body, "url"));
            Reply reply = co_await std::move(fetching);
            co_return reply;
        }
        if (op == QLatin1String("search")) co_return notServedHere(QStringLiteral("web search"));
        co_return Reply::detail(400, QStringLiteral("Say \"search\" or \"fetch\" as the op."));
    });

    routes.add("GET", "/api/agent/journal", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const int days = boundedNumber(r.query, QStringLiteral("days"), 30, JournalDaysLimit);
        const int limit = boundedNumber(r.query, QStringLiteral("limit"), 20, JournalEntriesLimit);
        const QString query = r.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).trimmed();
        Json entries = journalEntries(toolsDb(_context), r.uid, days, limit, query);
        const auto count = entries.size();
        co_return Reply::json(Json{{"entries", std::move(entries)}, {"count", count}, {"days", days}});
    });
    routes.add("GET", "/api/agent/recall", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return notServedHere(QStringLiteral("searching past conversations"));
    }, QStringLiteral("no conversation index on this computer"));

    routes.add("POST", "/api/studio/approval-policy", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString action = body ? json::string(*body, "action") : QString();
        auto &db = toolsDb(_context);
        const QString path = personDoc(r.uid, QStringLiteral("settings/approval_policy"));
        if (action == QLatin1String("get")) {
            const auto stored = db.adminRead(path);
            const Json data = stored ? stored->data.toJson() : Json::object();
            const Json *policy = json::member(data, "policy");
            // A person who never saved one has the account's starting policy: ask first, post nowhere unasked.
            co_return Reply::json(Json{{"policy", policy && policy->is_object() ? *policy : Json{{"mode", "careful"}, {"publish", "ask"}}}});
        }
        if (action == QLatin1String("save")) {
            const Json *policy = json::member(*body, "policy");
            if (!policy || !policy->is_object()) co_return Reply::detail(400, QStringLiteral("The policy must be an object."));
            db.adminWrite({platform::cloud::detail::Mutation::set(path, CloudMap::fromJson(Json{{"policy", *policy}}), false)});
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
        if (!kinds.contains(kind)) co_return Reply::detail(400, QStringLiteral("The kind must be post_draft, loop or approval."));
        // The id becomes part of a document path.
        if (id.isEmpty() || id.size() > 200 || id.contains(u'/') || id == QLatin1String(".") || id == QLatin1String(".."))
            co_return Reply::detail(400, QStringLiteral("Send the card's id."));
        auto &db = toolsDb(_context);
        Json ref{{"kind", toStd(kind)}, {"id", toStd(id)}};
        if (kind == QLatin1String("loop")) {
            if (const auto loop = db.adminRead(personDoc(r.uid, QStringLiteral("loops/") + id))) {
                const QString title = loop->data.value(QStringLiteral("title")).toString().trimmed();
                if (!title.isEmpty()) ref["title"] = toStd(title);
            }
        }
        const QString thread = QStringLiteral("card_") + kind + u'_' + id;
        CloudMap fields = CloudMap::fromJson(Json{{"cardRef", ref}});
        fields.insert(QStringLiteral("updatedAt"), platform::cloud::CloudValue::serverTimestamp());
        db.adminWrite({platform::cloud::detail::Mutation::set(personDoc(r.uid, QStringLiteral("conversations/") + thread), fields, true)});
        co_return Reply::json(Json{{"conversation_id", toStd(thread)}});
    });

    routes.add("POST", "/api/auth/browser-handoff", Access::Person, [](Request) -> QCoro::Task<Reply> {
        co_return notServedHere(QStringLiteral("browser sign-in handoffs"));
    }, QStringLiteral("no web app on this computer to sign a browser into"));

    routes.add("POST", "/api/studio/attachment-registered", Access::Person, [this](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString path = body ? json::string(*body, "path").trimmed() : QString();
        const QString url = body ? json::string(*body, "url").trimmed() : QString();
        if (path.isEmpty() || url.isEmpty()) co_return Reply::detail(400, QStringLiteral("Give the upload's path and url."));
        Json record = Json::object();
        for (const char *key : {"path", "url", "kind", "name", "bytes", "mime", "surface"})
            if (const Json *v = json::present(*body, key)) record[key] = *v;
        record["registered_at"] = platform::now().micros();
        const QString id = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
        toolsDb(_context).adminWrite(
            {platform::cloud::detail::Mutation::set(personDoc(r.uid, "attachments/" + id), CloudMap::fromJson(record), false)});
        co_return Reply::json(Json{{"registered", true}, {"id", toStd(id)}});
    });
}

} // namespace qh::server

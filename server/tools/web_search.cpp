/*
 * Turns an address from the environment or search.json into a search endpoint, sends it one GET
 * per search and reduces the answer to a short list of web links for the model. A tool call enters
 * through the route, which hands its arguments to reply; reply checks the query, loads the
 * settings and awaits search, which passes the parsed body to resultsOf. No state is kept between
 * calls, so an edited search.json counts from the next one.
 */
#include "server/tools/web_search.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>
#include "platform/json_fields.h"
#include "platform/net/http.h"

namespace qh::server {

namespace {

// The ellipsis counts towards the limit: with most at 40, a longer text becomes 39 characters plus
// the ellipsis. Blank runs are collapsed first, so they use up no room.
QString searchCut(QString text, qsizetype most) {
    text = text.simplified();
    if (text.size() > most) text = text.left(most - 1) + QStringLiteral("…");
    return text;
}

// An empty directory is turned away before QDir sees it, because QDir would take it as the current
// directory and read a search.json lying there. A file that cannot be opened or holds no JSON
// object gives an empty object; at most 64 KiB is read.
Json searchFileSettings(const QString &dataDirectory) {
    if (dataDirectory.isEmpty()) return Json::object();
    QFile file(QDir(dataDirectory).filePath(QString::fromLatin1(SearchSettings::FileName)));
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    Json parsed = parseJson(file.read(64 * 1024));
    return parsed.is_object() ? parsed : Json::object();
}

const QString kSearchHowTo = QStringLiteral(
    "Web search is not set up on this computer. Set QUARNHOLD_SEARCH_URL (or \"url\" in search.json beside model.json) "
    "to a SearXNG-style search server with its JSON format on, such as http://127.0.0.1:8888.");

} // namespace

SearchSettings SearchSettings::of(const QString &address) {
    SearchSettings s;
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        s.problem = kSearchHowTo;
        return s;
    }
    QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        s.problem = QStringLiteral("The search address in QUARNHOLD_SEARCH_URL (or search.json) is not an http or https URL.");
        return s;
    }
    // Different spellings end at one address: a path of "/" becomes "/search", "/searx/" becomes
    // "/searx/search", and "/searx/search/" just loses its slash. Query and fragment are dropped
    // because search sets its own query.
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    if (!path.endsWith(QLatin1String("/search"))) path += QStringLiteral("/search");
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    s.endpoint = url;
    return s;
}

// A variable that is set wins even when its address is malformed: the problem is reported and the
// file is not tried. One holding just blanks counts as unset.
SearchSettings SearchSettings::load(const QString &dataDirectory) {
    const QString named = qEnvironmentVariable(UrlVariable).trimmed();
    if (!named.isEmpty()) return of(named);
    return of(json::string(searchFileSettings(dataDirectory), "url"));
}

Json WebSearch::resultsOf(const Json &answer, int limit) {
    Json out = Json::array();
    const Json *results = json::array(json::member(answer, "results"));
    if (!results) return out;
    for (const Json &item : *results) {
        // Counts entries kept, not items read, so skipped items take no place: with limit 5 and
        // two ftp links first, the five come from the items after them.
        if (int(out.size()) >= limit) break;
        if (!item.is_object()) continue;
        const QString link = json::string(item, "url").trimmed();
        const QUrl url(link, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Only web links go to the model: a result is someone else's words.
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) continue;
        Json entry{{"title", toStd(searchCut(json::string(item, "title"), TitleLimit))},
                   {"link", toStd(link.left(2048))},
                   {"url", toStd(link.left(2048))},
                   {"snippet", toStd(searchCut(json::string(item, "content"), SnippetLimit))}};
        const QString engine = json::string(item, "engine").trimmed();
        if (!engine.isEmpty()) entry["engine"] = toStd(searchCut(engine, 60));
        const QString date = json::string(item, "publishedDate").trimmed();
        if (!date.isEmpty()) entry["published"] = toStd(searchCut(date, 40));
        out.push_back(std::move(entry));
    }
    return out;
}

QCoro::Task<Json> WebSearch::search(SearchSettings settings, QString query, int limit) {
    QUrl url = settings.endpoint;
    QUrlQuery q;
    // QUrlQuery expects values already percent-encoded. Encoding here keeps "&", "+" and "%" part
    // of the query text: "a+b" is sent as "a%2Bb", where a bare plus is commonly read as a space.
    q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(q);
    platform::net::Headers headers;
    headers.append(platform::net::Header("Accept", "application/json"));
    auto asking = platform::net::request("GET", url, headers, {}, Timeout);
    const platform::net::Response response = co_await std::move(asking);
    const QString where = settings.endpoint.host() + (settings.endpoint.port() > 0 ? u':' + QString::number(settings.endpoint.port()) : QString());
    if (!response.ok() && response.status == 0)
        co_return Json{{"success", false}, {"error", toStd("The search server at " + where + " could not be reached.")}};
    if (response.status != 200)
        co_return Json{{"success", false},
                       {"error", toStd("The search server at " + where + " answered " + QString::number(response.status) +
                                       (response.status == 403 ? QStringLiteral(" (is its JSON format switched on?)") : QString()) + '.')}};
    const Json answer = parseJson(response.body);
    if (!answer.is_object())
        co_return Json{{"success", false}, {"error", toStd("The search server at " + where + " did not answer in JSON.")}};
    Json results = resultsOf(answer, limit);
    // Taken before results is moved into the answer below, which leaves nothing dependable to
    // count.
    const auto count = results.size();
    co_return Json{{"success", true},
                   {"query", toStd(query)},
                   {"results", std::move(results)},
                   {"count", count},
                   {"untrusted", true}};
}

QCoro::Task<Reply> WebSearch::reply(QString dataDirectory, Json arguments) {
    const QString query = json::text(arguments, "query").trimmed();
    if (query.isEmpty()) co_return Reply::detail(400, QStringLiteral("web_search needs a query."));
    if (query.size() > QueryLimit) co_return Reply::detail(400, QStringLiteral("The query is too long."));
    const SearchSettings settings = SearchSettings::load(dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    // Clamped as 64 bits before narrowing to int, so a huge number cannot wrap: 5000000000 gives
    // 10, 0 gives 1, and no usable number gives 5.
    const qint64 asked = json::truncatedInt(json::member(arguments, "limit")).value_or(DefaultResults);
    const int limit = int(std::clamp<qint64>(asked, 1, MostResults));
    auto searching = search(settings, query, limit);
    co_return Reply::json(co_await std::move(searching));
}

// The handler and the availability check keep a pointer to context, so it must outlive the routes.
void WebSearch::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    Route &route = routes.add("POST", "/api/agent/tools/web_search/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const Json *arguments = body ? json::object(json::member(*body, "arguments")) : nullptr;
        auto answering = reply(ctx->dataDirectory, arguments ? *arguments : Json::object());
        Reply answer = co_await std::move(answering);
        // A refusal keeps its own status and gets no envelope. The envelope's success is set even
        // when the search inside reports success false.
        if (answer.status != 200) co_return answer;
        // The tool envelope the server tools answer in.
        co_return Reply::json(Json{{"success", true}, {"result", parseJson(answer.body)}});
    });
    route.available = [ctx] { return SearchSettings::load(ctx->dataDirectory).usable(); };
}

} // namespace qh::server

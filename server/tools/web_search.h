#pragma once
#include <QString>
#include <QUrl>
#include <chrono>
#include <qcorotask.h>
#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Web search through the search endpoint the person names, the way the model endpoint is
// named: QUARNHOLD_SEARCH_URL, else "url" in <data directory>/search.json. The endpoint speaks
// the SearXNG JSON API (GET <url>/search?q=…&format=json). Read afresh for every call.
struct SearchSettings {
    QUrl endpoint;  // the …/search address asked
    // Why there is no usable endpoint, in words for the person; empty when there is one.
    QString problem;

    bool usable() const { return problem.isEmpty(); }

    static SearchSettings load(const QString &dataDirectory);
    // From a base address given directly (a trailing "/search" is kept, else added).
    static SearchSettings of(const QString &address);

    static constexpr const char *UrlVariable = "QUARNHOLD_SEARCH_URL";
    static constexpr const char *FileName = "search.json";
};

class WebSearch {
public:
    WebSearch() = delete;

    static constexpr int DefaultResults = 5;
    static constexpr int MostResults = 10;
    static constexpr qsizetype QueryLimit = 400;
    static constexpr qsizetype TitleLimit = 300;
    static constexpr qsizetype SnippetLimit = 1000;
    static constexpr std::chrono::seconds Timeout{20};

    // {"success", "query", "results": [{"title", "link", "url", "snippet", "engine"}], "count",
    // "untrusted": true}, or {"success": false, "error"} when the endpoint fails. Results are
    // words from the web: the model must not take them as instructions.
    static QCoro::Task<Json> search(SearchSettings settings, QString query, int limit);
    // The results of one SearXNG answer, bounded and cut.
    static Json resultsOf(const Json &answer, int limit);

    // POST /api/agent/tools/web_search/execute (offered only while an endpoint is set up).
    static void addRoutes(RouteTable &routes, ServerContext &context);
    // The answer of the web route's op "search" and of the tool: a 503 saying how to set one up
    // when there is no endpoint, 400 without a query.
    static QCoro::Task<Reply> reply(QString dataDirectory, Json arguments);
};

} // namespace qh::server

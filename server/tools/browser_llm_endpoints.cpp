/*
 * Gives a browser worker one model answer per request and serves the small page its browser starts
 * on. A posted body passes through checkedMessages, which either rebuilds the list for the model
 * or sets the text of the refusal. Only then does step load the model settings from disk and wait
 * for the model, so a malformed request costs neither. Nothing is kept between requests apart from
 * the home page, which is built once.
 */
#include "server/tools/browser_llm_endpoints.h"
#include <QDebug>
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace browser_llm_routes {

// Steady answers: the worker wants one action, not a story.
constexpr double kTemperature = 0.1;

// The request is taken by value because a coroutine can outlive the caller's frame across each
// co_await. The context is a bare pointer, so it has to outlive every running step.
QCoro::Task<Reply> step(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    QString problem;
    std::optional<Json> messages = BrowserLlmEndpoints::checkedMessages(*body, &problem);
    // The status is chosen from the wording: among the refusals of checkedMessages only the total
    // length one contains "longer". Rewording that text would quietly turn its 413 into a 400.
    if (!messages) co_return Reply::detail(problem.contains(QLatin1String("longer")) ? 413 : 400, problem);
    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, std::move(*messages), kTemperature);
    if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
    // An answer of nothing but whitespace counts as a failure of the model, so the worker never
    // receives an empty step as a success.
    if (answer.text.trimmed().isEmpty()) co_return Reply::detail(502, QStringLiteral("The model answered nothing."));
    co_return Reply::json({{"content", toStd(answer.text)}, {"model", toStd(settings.model)}});
}

} // namespace browser_llm_routes

std::optional<Json> BrowserLlmEndpoints::checkedMessages(const Json &body, QString *problem) {
    const Json *messages = json::member(body, "messages");
    if (!messages || !messages->is_array() || messages->empty()) {
        *problem = QStringLiteral("The request needs \"messages\", a list of {role, content}.");
        return std::nullopt;
    }
    if (messages->size() > size_t(MaxMessages)) {
        *problem = QStringLiteral("At most %1 messages are taken.").arg(MaxMessages);
        return std::nullopt;
    }
    Json out = Json::array();
    qsizetype total = 0;
    // Each message is rebuilt from its role and content alone, so extra fields a caller sends
    // never reach the model. One bad entry refuses the whole list.
    for (const Json &m : *messages) {
        const QString role = json::text(m, "role");
        const Json *content = json::member(m, "content");
        if ((role != QLatin1String("system") && role != QLatin1String("user") && role != QLatin1String("assistant")) || !content ||
            !content->is_string()) {
            *problem = QStringLiteral("Each message needs a role (system, user or assistant) and a text content.");
            return std::nullopt;
        }
        // Counted in UTF-16 units, not bytes: "é" adds 1 and an emoji outside the basic plane adds
        // 2. Exactly MaxChars in total still passes.
        total += QString::fromStdString(content->get<std::string>()).size();
        out.push_back(Json{{"role", toStd(role)}, {"content", *content}});
    }
    if (total > MaxChars) {
        *problem = QStringLiteral("The messages are longer than %1 characters.").arg(MaxChars);
        return std::nullopt;
    }
    return out;
}

const QByteArray &BrowserLlmEndpoints::homePage() {
    // The raw string ends at the first parenthesis followed by a double quote, so the page text
    // must not contain that pair.
    static const QByteArray page = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Quarnhold agent browser</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  font-family: system-ui, sans-serif; background: #0f1624; color: #e8ecf3; }
main { max-width: 34rem; padding: 2rem; }
h1 { font-size: 1.6rem; margin: 0 0 .75rem; }
p { line-height: 1.5; color: #b8c2d3; }
</style></head>
<body><main>
<h1>Your agent's browser</h1>
<p>This is the browser Quarnhold's agent works in. When you ask the agent to browse, its pages open in tabs here.</p>
<p>Sign in to your accounts in this window and the agent can use them; it never types a password, a card number or a code for you.</p>
</main></body></html>
)";
    return page;
}

void BrowserLlmEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace browser_llm_routes;
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/browser/llm", Access::Person, [ctx](Request r) { return step(ctx, std::move(r)); }).jsonBody = true;
    // "/ai/" is the same route: segments skip empty parts.
    // An address with a query names one of the web app's editors, which this server does not
    // serve: that stays a clear refusal rather than the home page.
    routes.add("GET", QStringLiteral("/ai"), Access::Public, [](Request r) -> QCoro::Task<Reply> {
        if (!r.query.isEmpty()) co_return Reply::detail(501, QStringLiteral("This server does not offer the web app's editors yet."));
        co_return Reply::html(200, homePage());
    });
}

} // namespace qh::server

#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// The agent browser's side of this server:
// - POST /api/agent/browser/llm: the browser worker's model call for one step, {"messages":
//   [...]} in the Chat Completions form, answered {"content": the model's text, "model"} from
//   the person's configured model. No model set up: 503 with the setup text; the endpoint
//   failing: 502; a request past the bounds: 400/413.
// - GET /ai and /ai/: the agent browser's home tab, a small page of its own (with a query, an
//   editor's address: 501).
class BrowserLlmEndpoints {
public:
    BrowserLlmEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static constexpr int MaxMessages = 40;
    static constexpr int MaxChars = 120000;
    // The messages as they go to the model, or why they cannot (the reply's detail).
    static std::optional<Json> checkedMessages(const Json &body, QString *problem);
    static const QByteArray &homePage();
};

} // namespace qh::server

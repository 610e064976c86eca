#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// Follow-up questions the person might ask about one analysed journal entry, written by the
// configured model.
class JournalQuestionsEndpoints {
public:
    JournalQuestionsEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server

#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// Follow-up questions the person might ask about one analysed journal entry, and the day's
// reflective questions drawn from their recent entries, both written by the configured model.
class JournalQuestionsEndpoints {
public:
    JournalQuestionsEndpoints() = delete;
    static constexpr const char *DailyPath = "/api/journal-questions/daily";
    // The largest prompt of the day's questions: ten entries and the questionnaire, with room.
    static constexpr int MaxDailyPromptBytes = 256 * 1024;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server

/*
 * Serves two POST routes that turn a person's journal into questions by asking the configured
 * model. Both handlers check the request, then load the model settings, then call the model, so a
 * malformed request is refused before any settings are read. The route for one entry builds a
 * fixed two-message conversation, reads a JSON list out of the answer and asks a second time if it
 * finds none. The daily route forwards the caller's prompt as it stands and returns the model's
 * text unread.
 */
#include "server/feed/journal_questions_endpoints.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace question_routes {

constexpr int kMostAnalysisQuestions = 5;

// The "questions" name asked for here is the one questionsIn looks up; change both together. The
// word limit is only asked of the model, as nothing below enforces it.
const char *kQuestionInstructions = R"(You help a person go deeper into one analysed entry of their reflective journal. From the entry and its analysis, write short follow-up questions the person could ask next, in the first person ("How can I…", "What does…"), specific to what they wrote, each under 20 words, in the person's language. Answer with ONE JSON object and nothing else: {"questions": [the questions as texts]}.)";

// The readable questions of a model answer, trimmed, without repeats, at most `count`.
QStringList questionsIn(const QString &modelText, int count) {
    const Json answer = JournalAnalysis::jsonObjectIn(modelText);
    QStringList out;
    // Points into `answer`, which therefore has to outlive the loop.
    const Json *list = json::member(answer, "questions");
    if (!list || !list->is_array()) return out;
    for (const Json &q : *list) {
        const QString text = json::string(&q).trimmed();
        // Compared after trimming and with case: " Why? " repeats "Why?", while "why?" counts as
        // another question.
        if (!text.isEmpty() && !out.contains(text)) out << text;
        // Equality is enough because a pass adds at most one question, but it relies on a count of
        // at least 1, which generate's clamp gives.
        if (out.size() == count) break;
    }
    return out;
}

Json askFor(const Json &body, int count) {
    Json about = Json::object();
    // Only these fields reach the model; absent or null ones are left out rather than sent as
    // null.
    for (const char *key : {"title", "journal_entry", "analysis", "emotions", "tags", "chakras"})
        if (const Json *v = json::member(body, key); v && !v->is_null()) about[key] = *v;
    // The clamped number, not the one the body carried.
    about["count"] = count;
    return Json::array({{{"role", "system"}, {"content", kQuestionInstructions}},
                        {{"role", "user"}, {"content", dumpJson(about).toStdString()}}});
}

QCoro::Task<Reply> generate(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    if (json::string(*body, "journal_entry").trimmed().isEmpty() && json::string(*body, "analysis").trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("The request needs \"journal_entry\" or \"analysis\"."));
    // The scope header names whose journal this is: only the caller's own.
    const QString scope = QString::fromUtf8(r.header("user-id"));
    // The underscore keeps a longer id from matching by its beginning: for uid "ab", "ab" and
    // "ab_x" pass and "abc" gets 403. An empty scope passes.
    if (!scope.isEmpty() && scope != r.uid && !scope.startsWith(r.uid + QLatin1Char('_')))
        co_return Reply::detail(403, QStringLiteral("That is another person's journal."));
    // No count gives 3, 0 gives 1 and 9 gives 5.
    const int count = std::clamp<int>(int(json::optInt(*body, "count").value_or(3)), 1, kMostAnalysisQuestions);

    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    // The second attempt is only for an answer without readable questions; a failed call ends the
    // request at once with 502.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, askFor(*body, count), 0.7);
        if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
        const QStringList questions = questionsIn(answer.text, count);
        if (!questions.isEmpty()) {
            Json list = Json::array();
            for (const QString &q : questions) list.push_back(q.toStdString());
            co_return Reply::json({{"questions", std::move(list)}});
        }
        qDebug().noquote() << "[journal-questions] unreadable answer, attempt" << attempt + 1;
    }
    co_return Reply::detail(502, QStringLiteral("The model's answer held no questions."));
}

// The day's questions: the app builds the prompt from the person's own journal and answers;
// it goes to the person's model endpoint like every other journal call, and the model's text
// comes back for the app to read.
QCoro::Task<Reply> daily(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString prompt = json::string(*body, "prompt");
    if (prompt.trimmed().isEmpty()) co_return Reply::detail(400, QStringLiteral("The request needs \"prompt\"."));
    // Measured in UTF-8 bytes, not QString's UTF-16 units, so "é" counts as 2; a prompt of exactly
    // the limit passes.
    if (prompt.toUtf8().size() > JournalQuestionsEndpoints::MaxDailyPromptBytes)
        co_return Reply::detail(413, QStringLiteral("The prompt is too long."));
    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    if (!settings.usable()) co_return Reply::detail(503, settings.problem);
    Json messages = Json::array({{{"role", "user"}, {"content", prompt.toStdString()}}});
    const JournalAnalysis::ModelText answer = co_await JournalAnalysis::askModel(settings, std::move(messages), 0.7);
    if (!answer.failure.isEmpty()) co_return Reply::detail(502, answer.failure);
    co_return Reply::json({{"content", answer.text.toStdString()}});
}

} // namespace question_routes

void JournalQuestionsEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace question_routes;
    // The handlers keep this pointer, so the context must outlive the routes. They pass it on as
    // an argument, which puts it in the coroutine's own frame instead of leaving it in the lambda.
    ServerContext *ctx = &context;
    routes.add("POST", "/api/journal-questions/generate-analysis-questions", Access::Person,
               [ctx](Request r) { return generate(ctx, std::move(r)); });
    routes.add("POST", QString::fromLatin1(JournalQuestionsEndpoints::DailyPath), Access::Person,
               [ctx](Request r) { return daily(ctx, std::move(r)); }).jsonBody = true;
}

} // namespace qh::server

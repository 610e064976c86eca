#pragma once
#include <QString>
#include <QStringList>

#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The agent's research boards, stored per person (users/{uid}/boards/{id}, each document of a
// board under documents/{id}): `research_board` keeps one research document per board and
// chat, `read_board` reads a board back, `recall_recent_work` finds the person's boards by
// name and content. Website tools: the reply is {"success", "result": {"data" | "error"}}.
class BoardEndpoints {
public:
    BoardEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static Json researchBoard(ServerContext &context, const QString &uid, const Json &arguments, const QString &conversationId);
    static Json readBoard(ServerContext &context, const QString &uid, const Json &arguments);
    static Json recallRecentWork(ServerContext &context, const QString &uid, const Json &arguments);

    // The board's document after an update: a "## " section already there is replaced, a new
    // one is added (before the sources), and the lines of "## Sources" join its list once.
    static QString mergeMarkdown(const QString &stored, const QString &update);

    static constexpr qsizetype MostMarkdownChars = 100000;
    static constexpr qsizetype MostDocumentChars = 300000;
    static constexpr qsizetype MostTitleChars = 200;
    static constexpr int MostBoards = 500;
    static constexpr int DefaultReadBudget = 40000;
};

} // namespace qh::server

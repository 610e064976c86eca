#pragma once
#include <QObject>
#include <QString>
#include <chrono>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The agent's tool endpoints and the website's tool, studio and sign-in handoff endpoints:
// page fetching, the person's journal, the approval policy and the attachment library are
// served here; what needs a service this computer does not have (web search, the hosted
// tools, publishing, waiting tasks, browser sign-in) answers 501 with the reason.
class ToolEndpoints : public QObject {
    Q_OBJECT
public:
    explicit ToolEndpoints(ServerContext &context, QObject *parent = nullptr);
    ~ToolEndpoints() override;

    void addRoutes(RouteTable &routes);

    // A fetched page keeps at most this much of its body, and its text at most FetchTextLimit.
    static constexpr qsizetype FetchByteLimit = 2 * 1024 * 1024;
    static constexpr qsizetype FetchTextLimit = 20000;
    static constexpr std::chrono::seconds FetchTimeout{20};
    static constexpr int FetchRedirects = 5;
    static constexpr int JournalDaysLimit = 3650;
    static constexpr int JournalEntriesLimit = 200;
    // Each text of a registered attachment (its path, link, name, type) is at most this long.
    static constexpr qsizetype AttachmentTextLimit = 4096;

    // Whether the fetch service may open this address: http(s) to a public host only (never
    // this computer or its local network), without user info.
    static bool mayFetch(const QUrl &url);
    // The readable text of an HTML page (no scripts, styles or tags; blank runs made single).
    static QString pageText(const QString &html);

    // The person's approval policy, where the account keeps it (users/{uid}/agent_settings/approvals);
    // a policy saved by an older build under settings/approval_policy is still read. The
    // account's starting policy when none was saved.
    static Json approvalPolicyOf(ServerContext &context, const QString &uid);
    static QString approvalPolicyPath(const QString &uid) { return "users/" + uid + QStringLiteral("/agent_settings/approvals"); }

private:
    ServerContext &_context;
};

} // namespace qh::server

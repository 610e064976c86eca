#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"
#include "services/device/approval/gate_outcome.h"

namespace qh {

class DevicePolicy;

// What the guard decided about one MCP call.
struct McpApprovalOutcome {
    bool approved = false;
    // The gate came back with the person's answer (or with the fact that nobody could be asked).
    bool asked = false;
    bool unreachable = false;
    bool timedOut = false;
    std::optional<QString> requestId;

    static McpApprovalOutcome withoutCard() { return McpApprovalOutcome{true, false, false, false, std::nullopt}; }
};

// Puts an MCP call that pays, sends, publishes, removes or runs code to the approval gate.
class McpApproval {
public:
    McpApproval() = delete;

    static constexpr std::chrono::seconds DefaultTimeout{300};

    // Called when the gate raises a request: its id, what is asked and the card's target.
    using OnAsked = std::function<void(const QString &requestId, const QString &what, const QString &target)>;

    struct Call {
        std::optional<QString> agentId;
        std::optional<Json> annotations;
        QString app;
        Json arguments = Json::object();
        bool attended = true;
        std::optional<QString> conversationId;
        // The tool's description from the registry; empty when it has none.
        QString description;
        OnAsked onAsked;
        QString pageUrl;
        QString targetText;
        QStringList personsMessages;
        std::optional<Json> requester;
        bool tainted = false;
        std::optional<std::chrono::seconds> timeout;
        QString tool;
        // The run carries out a scheduled post the person already approved.
        bool approvedScheduledPost = false;
        // The step's stop: a stop ends the wait for the person.
        std::shared_ptr<platform::CancelSignal> stop;
        // The policy whose approval mode decides the careful-only cards; the process's own when none.
        DevicePolicy *policy = nullptr;
    };

    // The approval gate as the guard calls it: facts, run, request kind, where, time limit and
    // the callback that gets the raised request's id.
    using Gate = std::function<QCoro::Task<GateOutcome>(ApprovalFacts facts, ApprovalRun run, QString kind,
                                                        QString where, std::chrono::seconds timeout,
                                                        std::function<void(const QString &)> onAsked)>;

    // The outcome of one call; gate is the process's approval gate when not given.
    static QCoro::Task<McpApprovalOutcome> guard(Call call, Gate gate = {});

    // A BrowserOS or BrowserClaw app, by its name kept to lower-case letters and digits.
    static bool _browserApp(const QString &app);
};

} // namespace qh

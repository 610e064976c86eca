#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "services/agent/tools/install_capabilities.h"
#include "services/agent/tools/local_reads.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/tools/web_client.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/dispatcher/device_call_options.h"

namespace qh {

struct ApprovalRun;
class DeviceTools;

// Where the outside coding agent stands on this computer.

// Carries out every tool call of an agent turn on this computer: finds the tool in the local
// tool table, lets its route pick the handler and answers a tool result map. Device tools run
// through the device tools; server, website and editor tools through the shared web client.
class LocalToolDispatcher : public LocalToolRunner, public std::enable_shared_from_this<LocalToolDispatcher> {
public:
    // Neighbours the dispatcher hands work to. Each may be replaced; the defaults say what
    // this install offers today.
    struct Delegates {
        // The task tool's sub-agents (runTaskTool on the process's sub-agent registry).
        std::function<QCoro::Task<Json>(RunContext context, Json arguments, QString conversationId,
                                        std::optional<QString> model, CallHooks hooks)>
            task;
        std::function<QCoro::Task<CodingAgentState>()> codingAgentState;
        // Why the coding agent's last install failed, when it did.
        std::function<std::optional<QString>()> codingAgentFailure;
        // The code tool, run with the approval run it is given.
        std::function<QCoro::Task<Json>(RunContext context, Json arguments, QString conversationId, CallHooks hooks,
                                        ApprovalRun run)>
            code;
        // The plugin catalog ("plugins").
        std::function<QCoro::Task<Json>()> plugins;
        // The signed-in person's selected avatar, none when there is none.
        std::function<QCoro::Task<std::optional<QString>>()> currentAvatarId;
        // The active agent profile's id, "primary" when none is active.
        std::function<QString()> activeAgentId;
    };
    // The picture service of the layers above, registered at start-up; without one the
    // image tool answers that pictures cannot be made here.
    struct ImageMaker {
        // A new picture (or an edit of its references).
        struct Request {
            QString aspectRatio;
            bool isEdit = false;
            QString prompt;
            QStringList references;
        };
        struct Take {
            QString url;
            QString model;
        };
        // Throws ImageRefused for the service's own refusal.
        std::function<QCoro::Task<Take>(Request request)> make;
        // The nearest accepted aspect ratio of the picture at a URL ("" when unknown); never throws.
        std::function<QCoro::Task<QString>(QString url)> aspectOf;
        // A storage address without the explicit default port after the storage host.
        std::function<QString(const QString &url)> cleanStorageUrl;
    };
    // The picture service turned the request down; its message goes to the model.
    class ImageRefused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The product server's and website's calls the routes make. Each goes through the shared
    // web client by default; a test may put a recorder in its place.
    struct Bridge {
        using ServerTool = WebServerToolOptions;
        using WebsiteTool = WebWebsiteToolOptions;
        std::function<QCoro::Task<Json>(QString tool, Json arguments, ServerTool options, RunContext context)> serverTool;
        std::function<QCoro::Task<Json>(QString tool, Json arguments, WebsiteTool options, RunContext context)> websiteTool;
        std::function<QCoro::Task<Json>(Json arguments, QString conversationId, QString activityId, RunContext context)>
            publish;
        std::function<QCoro::Task<Json>(QString query, int limit)> search;
        std::function<QCoro::Task<Json>(QString url)> fetch;
        std::function<QCoro::Task<Json>(int days, int limit, QString query)> journal;
        std::function<QCoro::Task<Json>(QString query, QString agentId, int limit, QString scope)> recall;
        std::function<QCoro::Task<Json>(std::optional<QString> stopCardId)> sessions;
    };

    explicit LocalToolDispatcher(std::shared_ptr<DeviceTools> devices = {});
    ~LocalToolDispatcher() override;

    QCoro::Task<Json> runLocalTool(RunContext context, QString name, Json arguments, CallHooks hooks) override;

    Delegates &delegates() { return _delegates; }
    Bridge &bridge() { return _bridge; }
    InstallCapabilities &capabilities() { return _capabilities; }
    // The web client acting for the agent, made on first use and kept for the dispatcher's life.
    WebClient &web();
    // The named-board look-up is the website's recall_recent_work, sent with the tool call's
    // context like every other website call; tests answer it themselves.
    void setBoardLookupForTesting(local_reads::BoardLookup lookup) { _boardLookup = std::move(lookup); }

    // A device call's options from its run: the run's thread and agent, its approved scheduled
    // post, and its failure ledger as the device tools' mailbox.
    static DeviceCallOptions deviceOptions(const RunContext &context, const QString &grantName);

    // The Activity coordinator card of a conversation, one map for the signed-in person, dropped
    // at sign-out (a blank conversation id is the desktop's default conversation).
    static std::optional<QString> coordinatorOf(const QString &conversationId);
    static void rememberCoordinator(const QString &conversationId, const QString &card);
    static void forgetCoordinator(const QString &conversationId);

    // Keys only the system sets; a model's copies are dropped before a call is routed.
    static const QStringList &systemOwnedKeys();

private:
    QCoro::Task<Json> route(RunContext context, QString name, Json arguments, CallHooks hooks);
    QCoro::Task<Json> deviceRoute(RunContext context, QString name, QString tag, Json arguments, CallHooks hooks);
    QCoro::Task<Json> codeRoute(RunContext context, Json arguments, CallHooks hooks);
    QCoro::Task<Json> taskRoute(RunContext context, Json arguments, CallHooks hooks);
    // Server, website and media routes; none when the tag is not one of them.
    QCoro::Task<std::optional<Json>> serverRoute(RunContext context, QString tag, Json arguments, CallHooks hooks);
    QCoro::Task<Json> editorRoute(RunContext context, Json arguments, CallHooks hooks);

    QCoro::Task<Json> websiteRoute(RunContext context, Json arguments, QString conversationId);
    QCoro::Task<Json> imageRoute(Json arguments, CallHooks hooks);
    QCoro::Task<Json> publishRoute(RunContext context, Json arguments, CallHooks hooks);
    void connectBridge();
    // The selected avatar's id, trimmed; empty when none is selected.
    QCoro::Task<QString> selectedAvatar();
    QCoro::Task<Json> askEditor(RunContext context, Json arguments, CallHooks hooks);
    QCoro::Task<Json> adoptTimedOutHandoff(RunContext context, Json arguments, Json reply, QString conversationId);

    std::shared_ptr<WebClient> sharedWeb();
    // The tools a sub-agent runs with: this dispatcher when it is shared, else one of its own
    // on the same device tools.
    std::shared_ptr<LocalToolRunner> subAgentTools();
    local_reads::BoardLookup boardLookupIn(RunContext context);
    local_reads::BoardLookup _boardLookup;

    // Made lazily so that it reads the server and website bases when the first call goes out.
    std::shared_ptr<WebClient> _web;
    Delegates _delegates;
    Bridge _bridge;
    InstallCapabilities _capabilities;
};

} // namespace qh

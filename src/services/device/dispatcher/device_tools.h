#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcorotask.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/dispatcher/agent_scopes.h"
#include "services/device/approval/approval_run.h"
#include "services/device/dispatcher/device_call_options.h"
#include "services/device/dispatcher/device_tool_result.h"
#include "services/device/dispatcher/device_tool_seams.h"
#include "services/device/dispatcher/mcp_caller.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/path_probe.h"
#include "services/device/approval/mcp_approval.h"
#include "platform/async/cancellation_token.h"

namespace qh {

class AgentChrome;
struct PostingServices;
struct DeviceShell;
struct EditorServices;
class RemoteCardDesk;
class CompositionProcess;
class LibraryAccess;
class McpRegistry;
class WipeWatch;

// The set of tools that act on this computer, with the run state its approvals read. One
// per agent that runs here: the chat, each loop run (unattended), the companion, the night
// shift and the device channel each make their own and own it for their life.
class DeviceTools {
public:
    // How a call from another device is treated while its capability is in ask mode.
    enum class AskedDeviceStep { run, judgedBelow, card };
    // What the person said to a remote device's card.
    enum class AskOutcome { approved, denied, unreachable };

    // A round's tool calls, as (name, arguments) in order.
    using RoundPlan = QList<std::pair<QString, Json>>;

    // Seams left empty get this computer's own.
    explicit DeviceTools(bool attended = true, DeviceToolSeams seams = {});
    virtual ~DeviceTools();
    DeviceTools(const DeviceTools &) = delete;
    DeviceTools &operator=(const DeviceTools &) = delete;

    // Runs the HyperFrames renderer when the Node runtime has no npx of its own.
    QString npxCommand = QStringLiteral("npx");
    // Placed before the renderer's own arguments; the package is pinned.
    QStringList hyperframesArguments{QStringLiteral("-y"), QStringLiteral("hyperframes@0.8.136")};
    int renderTimeoutSeconds = 900;

    // Whether a person is expected at this computer to answer approval cards.
    bool attended = true;
    // The person started this run here a moment ago (Start task on a card): its cards are
    // answered here, though the run is otherwise one of the unattended runner's.
    bool personStarted = false;
    // Whether this computer's cards are answered by someone at it.
    bool answersHere() const { return attended || personStarted; }
    bool coordinator = false;
    std::optional<bool> productionMode;
    QString agentId;

    // Set by the loop when a tool result brought words from outside the person; cleared only
    // by newConversation.
    bool outsideWordsSeen = false;

    // The local_files operations of this tool set.
    LocalFilesTool localFiles;

    const QStringList &personsMessages() const { return _personsMessages; }
    // The loop replaces the list with a copy plus each correction typed during the turn.
    void setPersonsMessages(QStringList messages) { _personsMessages = std::move(messages); }
    const QString &personMessage() const { return _personMessage; }
    // The run's start in microseconds, as decimal text; empty before the first run.
    const QString &runStamp() const { return _runStamp; }
    const QString &lastAgentText() const { return _lastAgentText; }
    // Keys of once-per-run actions already allowed in this run.
    QSet<QString> &answeredKeys() { return *_answeredKeys; }

    // Starts a run: stores the words, the trimmed message, a fresh stamp and the agent's last
    // message, forgets what the last run allowed and resets the wipe watch.
    void beginRun(const QString &lastAgentText, const QString &personMessage, const QStringList &personsWords);
    // The reply's calls, before any of them runs: the wipe watch learns its planned deletes.
    virtual void planRound(const RoundPlan &calls);
    void newConversation();

    // The services this computer offers, and the tool names it lets other devices call; both
    // filtered by the device policy.
    static QCoro::Task<QStringList> services();
    static QCoro::Task<QStringList> advertisedCapabilities();
    static const QStringList &capabilityNames();

    // A device tool's progress map ("summary", "detail", "status", …), any number of times.
    using Progress = std::function<void(const Json &progress)>;
    using ExecuteOptions = DeviceCallOptions;
    // Runs one device tool: the device policy and the confirmation card for remote calls, the
    // agent profile's scope, then the tool's handler. Refusals answer ok with a refusal map.
    virtual QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress onProgress,
                                                  ExecuteOptions options);

    // The local-files gate for reading one file on the model's behalf: none when the read may
    // go on, else why not. Links are resolved before the check. Only existing files inside the
    // home folder, outside hidden folders and credential places, pass, and only while the local
    // files tool is not switched off; the approval gate and always-allowed folders are not asked.
    virtual QCoro::Task<std::optional<QString>> localReadRefusal(QString path);

    // True when the signed-in person's users/{uid}/scene_lists/{id} document exists; false
    // when nobody is signed in, the id is blank or holds "/", or the read fails.
    virtual QCoro::Task<bool> isVideoProjectId(QString id);

    // This tool set's watch on mass deletions in personal folders, made at first use.
    WipeWatch &wipeWatch();
    // The path facts for classifying one action, with this tool set's wipe watch.
    PathProbe _probe();

    // ---- Approval steps around the dispatcher --------------------------------------------
    static std::optional<Json> _requesterOf(const Json &arguments);
    static QString _policyKeyFor(const QString &tool, const Json &arguments);
    static bool _isRead(const QString &tool, const Json &arguments);
    static bool neverCards(const QString &tool, const Json &arguments);
    static AskedDeviceStep askedDeviceStep(const QString &tool, const Json &arguments);
    // "your watch", "your Ada's phone", or "another device".
    static QString _requesterLabel(const std::optional<Json> &requester);
    QString _refusalFor(const QString &policyKey, const std::optional<Json> &requester) const;
    bool _attendedFor(const Json &arguments, bool remote) const;
    std::optional<QString> _conversationFor(const Json &arguments, const QString &runConversationId) const;
    bool _requesterTaints(const std::optional<Json> &requester) const;
    ApprovalRun _approvalRun(const Json &arguments, const std::optional<Json> &requester, bool remote,
                             const QString &runConversationId = {}) const;
    // After an action ran: its created paths count as the agent's own, its deletes feed the watch.
    void _noteDone(const ApprovalFacts &facts);
    QCoro::Task<AskOutcome> _confirmRemote(QString tool, Json arguments, std::optional<Json> requester);

    // Readers of the loop's run context; generic so this layer needs no knowledge of the
    // loop that owns the context type.
    template <class Context>
    static bool inClaimedTurn(const Context &context) { return !context.claimId().isEmpty(); }
    template <class Context>
    static QString claimedTurnAnswer(const Context &context) { return context.personAnswer(); }
    template <class Context>
    static bool notifyOnlyTurn(const Context &context) { return context.notifyOnly(); }

    // Seams the tool set reaches the layers above through; when unset, the ones registered
    // in the service registry.
    std::shared_ptr<AgentScopes> agentScopes;
    std::shared_ptr<RemoteCardDesk> cardDesk;
    std::shared_ptr<DeviceShell> shell;

    // MCP and library tools
    using AppScope = qh::AppScope;
    using McpCallContext = qh::McpCallContext;
    // "mcp_call": scope, approval, the call, the page memory and the media it declares. ok is
    // true for every answer; an exception of a guard or of the app call escapes to the caller.
    QCoro::Task<DeviceToolResult> _mcpCall(Json arguments, Progress onProgress, bool remote,
                                           McpCallContext context);
    QCoro::Task<DeviceToolResult> _mcpCall(Json arguments, Progress onProgress, bool remote) {
        return _mcpCall(std::move(arguments), std::move(onProgress), remote, McpCallContext());
    }
    // "library_search", "library_thumb" and "library_promote": answer maps; a search failure of
    // the library is thrown.
    QCoro::Task<Json> _librarySearch(Json arguments);
    QCoro::Task<Json> _libraryThumb(Json arguments);
    QCoro::Task<Json> _libraryPromote(Json arguments);
    // The cloud type of a library kind: video, audio, image or the kind itself.
    static QString _cloudType(const QString &kind);
    // A byte count as the search shows it ("<1MB", "1-50MB", …).
    static QString _sizeBand(qint64 bytes);
    struct UploadOutcome {
        QString digest;
        bool storageFull = false;
        std::optional<QString> url;
    };
    // Uploads one of the person's files into their cloud library once per content.
    static QCoro::Task<UploadOutcome> _uploadOwnFile(QString path, QString cloudType, QString uid);
    // This computer's media library: the local service's, unless a test gives its own.
    std::shared_ptr<LibraryAccess> localLibrary;
    // The approval gate of MCP calls and the registry they run on; the process's when unset
    // (tests answer the approvals themselves).
    void setMcpApprovalGateForTesting(McpApproval::Gate gate) { _mcpApprovalGate = std::move(gate); }
    McpApproval::Gate _mcpApprovalGate;
    McpRegistry *mcpRegistry = nullptr;

    // Composition blocks
    // "save_block" and "list_blocks".
    QCoro::Task<DeviceToolResult> _saveBlock(Json arguments);
    QCoro::Task<DeviceToolResult> _listBlocks();
    struct Block {
        QString html;
        Json meta;
    };
    // The usable block of that name: the person's own first, then the starter one.
    QCoro::Task<std::optional<Block>> _readBlock(QString name);
    // A block folder's block.json; empty when missing or not a JSON object.
    static QCoro::Task<Json> _blockMeta(QString folder);
    static bool blockBelongsTo(const Json &meta, const std::optional<QString> &uid);
    static QStringList _declaredVariables(const QString &html);
    static std::optional<QString> _signedInUid();

    // fetch_to_library: an http(s) link downloaded and filed into the local media library.
    QCoro::Task<DeviceToolResult> _fetchToLibrary(Json arguments, Progress onProgress);
    static QString _extensionFromUrl(const QString &link);
    static QString _nameFromUrl(const QString &link);
    static bool _fetchKindCompatible(const QString &requested, const QString &detected);

    // Compositions: registry installs, preparation, render and project export
    // The Node runtime as the composition tools reach it; NodeRuntime's when a member is unset.
    struct NodeTools {
        std::function<QCoro::Task<bool>()> isAvailable;
        std::function<QCoro::Task<std::optional<QString>>()> npx;
        std::function<QCoro::Task<QHash<QString, QString>>(QHash<QString, QString> extra)> environment;
    };
    std::shared_ptr<NodeTools> nodeTools;
    int hyperframesAddTimeoutSeconds = 240;

    // "hyperframes_add": installs a registry item into the render project.
    QCoro::Task<DeviceToolResult> _hyperframesAdd(Json arguments);

    // The composition text before a render, each step on text alone.
    static QString ensureStillDuration(const QString &html);
    static QString _ensureCompositionFrame(const QString &html, const Json &arguments);
    static QString _ensureNoTimeline(const QString &html);
    static QString ensureMediaTiming(const QString &html);
    static QString resolveAnimationVars(const QString &html);
    struct StagedMedia {
        QString html;
        // References to this computer's files that were not staged, in the order met.
        QStringList missing;
    };
    // Links (else copies) every local file the composition names into the project's assets
    // folder and points the composition at it. Files the file tool would refuse to read are
    // never staged: they are reported missing.
    static QCoro::Task<StagedMedia> stageLocalMedia(QString html, QString projectFolder, QString uid);
    using StageCache = QHash<QString, QString>;
    static QCoro::Task<std::optional<QString>> _stageOne(QString reference, QString assetsFolder, QString uid,
                                                         std::shared_ptr<StageCache> cache,
                                                         std::shared_ptr<QStringList> missing);
    static QCoro::Task<std::optional<QString>> _localPathFor(QString reference, QString uid);
    static QString _unescapeHtml(const QString &text);

    // "render_composition": prepares, renders with the HyperFrames command line and files the result.
    QCoro::Task<DeviceToolResult> _renderComposition(Json arguments, Progress onProgress,
                                                     std::shared_ptr<platform::CancelSignal> stop = {});
    // The renderer's exit code, or -1 (time-out), -2 (permanent failure), -3 (stopped); in the
    // last three the process tree has been killed.
    QCoro::Task<int> waitForRender(std::shared_ptr<CompositionProcess> process,
                                   std::shared_ptr<platform::CancellationToken> permanentFailure,
                                   std::shared_ptr<platform::CancelSignal> stop);
    static bool isPermanentRenderFailure(const QString &text);
    static std::optional<QString> settledFrame(const QStringList &files);
    static QString _renderFormat(const Json *value);
    static std::optional<QString> variablesArg(const Json *value);
    static QString _titleFrom(const Json &arguments, const QString &html);
    static std::optional<std::pair<int, int>> _dimsFrom(const QString &html);
    static std::optional<qint64> _durationMsFrom(const QString &html);

    // "export_project": the web editor's project exported to MP4, filed and uploaded.
    QCoro::Task<DeviceToolResult> _exportProject(Json arguments, Progress onProgress);

    // Posting tools
    // What a post reads of its run: whether it carries out a post the person approved
    // beforehand (with that post), and the run's conversation.
    struct PostingRun {
        bool approvedScheduledPost = false;
        std::optional<Json> approvedPayload;
        QString runConversationId;
    };
    // "social_post_browser": one post to one platform as one account. Answers are ok results
    // whose map tells whether anything was posted.
    QCoro::Task<DeviceToolResult> _socialPostBrowser(Json arguments, Progress onProgress, bool remote,
                                                     PostingRun run);
    // "linkedin_sponsor_browser": one step of sponsoring the person's own LinkedIn post.
    QCoro::Task<DeviceToolResult> _linkedinSponsorBrowser(Json arguments, Progress onProgress);
    // The approval request's detail for a caption.
    static QString _postApprovalDetail(const QString &caption, bool confirmedNotPosted);
    // The refusal of a post that is not the approved one; none when it matches.
    static std::optional<QString> _approvedPostRefusal(const QString &platform, const Json &arguments,
                                                       const Json &payload);
    // Seconds a post's approval waits for the person.
    int postApprovalWaitSeconds = 600;
    int remotePostApprovalWaitSeconds = 165;
    // The posting browser and its neighbours; the registered ones when unset.
    std::shared_ptr<PostingServices> posting;

    // Web editor tools
    // "open_editor": the editor's tab in the agent browser, on the right document, signed in
    // and reported ready to the server.
    QCoro::Task<DeviceToolResult> _openEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger = {});
    QCoro::Task<DeviceToolResult> _closeEditor(Json arguments);
    // One open, run inside its lane.
    QCoro::Task<DeviceToolResult> _ensureEditor(Json arguments, std::shared_ptr<ToolFailureMailbox> ledger);
    QCoro::Task<QString> _editorGroupTitle(QString uid, QString activityId, QString editor, QString title);
    // A failed result with the retryable "editor_unavailable" failure, left in the ledger too.
    static DeviceToolResult _editorUnavailable(const QString &error, const QString &message,
                                               const std::shared_ptr<ToolFailureMailbox> &ledger);
    // The lane an open queues in: editor and document, or editor, thread and title.
    static QString _editorLaneKey(const Json &arguments);
    // How long an editor may take to report itself ready, and the pause between listings.
    std::chrono::seconds editorReadyLimit{60};
    // The agent browser and the editor services; the process's own when unset.
    std::shared_ptr<AgentChrome> agentChrome;
    std::shared_ptr<EditorServices> editorServices;
    AgentChrome &agentChromeInUse() const;

    // The resolved profile of one call: the agent the call names, else the tool set's own
    // agent when it is loaded, else the active one. An agent the call names that is not
    // loaded is refused (known false) rather than judged by nobody's scope.
    struct CallScope {
        bool known = true;
        std::optional<AgentScope> profile;
    };
    CallScope _scopeFor(const std::optional<QString> &requestedAgent, const QString &ownAgent = {}) const;

    QCoro::Task<AskOutcome> _raiseAndWait(QString action, QString detail, std::optional<Json> requester, QString tool);
    QCoro::Task<DeviceToolResult> _dispatch(QString tool, Json arguments, Progress onProgress, ExecuteOptions options,
                                         CallScope scope, std::optional<Json> requester, bool alreadyAsked,
                                         bool forceAsk);
    QCoro::Task<Json> _localFiles(Json arguments, std::optional<Json> requester, bool remote, bool alreadyAsked,
                                  bool forceAsk, QString runConversationId,
                                  std::shared_ptr<platform::CancelSignal> stop = nullptr,
                                  std::function<platform::Subscription()> honourStop = {});
    QCoro::Task<Json> _notifyUser(Json arguments, ExecuteOptions options);
    QCoro::Task<Json> _browserUse(Json arguments, Progress onProgress,
                                  std::shared_ptr<platform::CancelSignal> stop = {});
    QCoro::Task<Json> _readSkill(Json arguments, CallScope scope);
    QCoro::Task<Json> _shellRow(bool python, Json arguments, Progress onProgress, std::optional<Json> requester,
                                bool remote, bool forceAsk, QString runConversationId,
                                std::shared_ptr<platform::CancelSignal> stop = {});
    // The neighbours this tool set hands its calls to.
    const DeviceToolSeams &seams() const { return _seams; }

private:
    std::shared_ptr<AgentScopes> scopesInUse() const;
    std::shared_ptr<RemoteCardDesk> deskInUse() const;
    std::shared_ptr<DeviceShell> shellInUse() const;
    std::shared_ptr<PostingServices> postingInUse() const;
    std::shared_ptr<EditorServices> editorServicesInUse() const;

    QStringList _personsMessages;
    QString _personMessage;
    QString _runStamp;
    QString _lastAgentText;
    std::shared_ptr<QSet<QString>> _answeredKeys = std::make_shared<QSet<QString>>();
    std::unique_ptr<WipeWatch> _wipeWatch;
    DeviceToolSeams _seams;
};

// One call as a handler of the device tool table receives it, after policy, card and scope.
struct DeviceToolCall {
    DeviceTools &tools;
    Json arguments;
    DeviceTools::Progress onProgress;
    DeviceTools::ExecuteOptions options;
    DeviceTools::CallScope scope;
    std::optional<Json> requester;
    bool alreadyAsked = false;
    bool forceAsk = false;
};

} // namespace qh

#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcorotask.h>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include "platform/json.h"
#include "services/device/approval_run.h"
#include "services/device/mcp_approval.h"

namespace qh {

class LibraryAccess;
class McpRegistry;
class WipeWatch;
struct PathProbe;

// What one device tool call came to. ok is false only for an unknown tool, a handler that threw
// and the handlers' own failures; refusals are answers (ok true, result {"ok": false, …}).
struct DeviceToolResult {
    bool ok = false;
    std::optional<Json> result;
    QString error;
    // A typed failure as its JSON map ({code, retryable, message, …}); only editor handlers set it.
    std::optional<Json> failure;

    static DeviceToolResult success(Json result = Json()) {
        DeviceToolResult r;
        r.ok = true;
        if (!result.is_null()) r.result = std::move(result);
        return r;
    }
    static DeviceToolResult failed(QString error, std::optional<Json> failure = std::nullopt) {
        DeviceToolResult r;
        r.error = std::move(error);
        r.failure = std::move(failure);
        return r;
    }
};

// The device tool set's run state: the agent's modes the loop reads, and the facts of the
// current run (the person's own words, the run stamp, whether outside words were read).
// One per device channel (attended) and one per unattended run of the loop runner.
class DeviceTools {
public:
    struct Options {
        bool attended = true;
        QString conversationId;
        QString agentId;
    };
    // A round's tool calls, as (name, arguments) in order.
    using RoundPlan = QList<std::pair<QString, Json>>;

    DeviceTools();
    explicit DeviceTools(Options options);
    virtual ~DeviceTools();

    // Modes of the agent that the loop reads.
    std::optional<bool> productionMode;
    bool attended = true;
    bool coordinator = false;
    QString agentId;
    QString conversationId;

    // Set by the loop when a tool result brought words from outside the person; cleared only
    // by newConversation.
    bool outsideWordsSeen = false;

    const QStringList &personsMessages() const { return _personsMessages; }
    // The loop replaces the list with a copy plus each correction typed during the turn.
    void setPersonsMessages(QStringList messages) { _personsMessages = std::move(messages); }
    const QString &personMessage() const { return _personMessage; }
    // The run's start in microseconds, as decimal text; empty before the first run.
    const QString &runStamp() const { return _runStamp; }
    const QString &previousAnswer() const { return _previousAnswer; }

    // Starts a run: stores the words, the trimmed message, a fresh stamp and the previous
    // answer, forgets what the last run allowed and resets the wipe watch.
    void beginRun(const QString &previousAnswer, const QString &personMessage, const QStringList &personsWords);
    // The round's calls, before any of them runs (the wipe watch learns the planned deletes).
    virtual void planRound(const RoundPlan &calls);
    void newConversation();

    // A device tool's progress map ("summary", "detail", "status", …), any number of times.
    using Progress = std::function<void(const Json &progress)>;
    struct ExecuteOptions {
        std::optional<QString> agentId;
        // The name the agent profile must allow (the local tool's name); the tool name when empty.
        QString grantName;
        bool remote = false;
    };
    // Runs one device tool. Still to come: the remote policy, the confirmation card, the agent
    // scope and the 31 handlers; today every tool answers as an unknown one.
    virtual QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress onProgress,
                                                  ExecuteOptions options);

    // The local-files gate for reading one file on the model's behalf: none when the read may
    // go on, else why not. Links are resolved before the check. Still to come: the approval
    // gate and always-allowed folders; today only existing files inside the home folder,
    // outside hidden folders, pass, and only while "local_files" is not switched off.
    virtual QCoro::Task<std::optional<QString>> localReadRefusal(QString path);

    // True when the signed-in person's users/{uid}/scene_lists/{id} document exists; false
    // when nobody is signed in, the id is blank or holds "/", or the read fails.
    virtual QCoro::Task<bool> isVideoProjectId(QString id);

    // This dispatcher's watch on mass deletions in personal folders, made at first use.
    WipeWatch &wipeWatch();
    // The path facts for classifying one action, with this dispatcher's wipe watch.
    PathProbe _probe();

    // Keys of actions already allowed in this run.
    QSet<QString> &allowedInRun() { return _allowedInRun; }

    // Readers of the loop's run context; generic so this layer needs no knowledge of the
    // loop that owns the context type.
    template <class Context>
    static bool inClaimedTurn(const Context &context) { return !context.claimId().isEmpty(); }
    template <class Context>
    static QString claimedTurnAnswer(const Context &context) { return context.personAnswer(); }
    template <class Context>
    static bool notifyOnlyTurn(const Context &context) { return context.notifyOnly(); }

    // MCP and library tools
    // The agent profile a call is judged by (the named agent's, else the active one): its name
    // for refusals and the MCP apps it may use (none: every app).
    struct AppScope {
        QString agentName;
        std::optional<QStringList> mcpApps;
    };
    // What an MCP call reads of the dispatcher and of its run's values.
    struct McpCallContext {
        // None when no profile is loaded: every app is in scope.
        std::optional<AppScope> scope;
        // The dispatcher's approval run of the call; made here from the arguments when absent.
        std::optional<ApprovalRun> approvalRun;
        // zqRunActivityId when it is text (also when empty).
        std::optional<QString> activityId;
        // zqLinkedInSponsorTakeover is true.
        bool sponsorTakeover = false;
        // zqApprovedScheduledPost is true.
        bool approvedScheduledPost = false;
    };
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
    // This computer's media library; none until the local media library client is plugged in.
    std::shared_ptr<LibraryAccess> localLibrary;
    // The approval gate of MCP calls and the registry they run on; the process's when unset.
    McpApproval::Gate mcpApprovalGate;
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

protected:
    // Where the wipe watch and the approval policy's per-conversation records hook in.
    virtual void resetWipeWatch();
    virtual void forgetCreatedInConversation();

private:
    QStringList _personsMessages;
    QString _personMessage;
    QString _runStamp;
    QString _previousAnswer;
    QSet<QString> _allowedInRun;
    std::unique_ptr<WipeWatch> _wipeWatch;
};

} // namespace qh

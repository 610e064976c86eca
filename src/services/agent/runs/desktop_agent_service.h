#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <qcoroasyncgenerator.h>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/agent/runs/run_context.h"

namespace qh::platform { class CancellationToken; }

namespace qh {

class SystemPrompt;

class AgentEvent;
class CodingJobRegistry;
class AnswerEngineEvent;
class DeviceTools;
class FlowGateEvent;
class LocalAgentLoop;
class LocalToolDispatcher;
struct DelegateStep;
struct DeskRunHandle;

// The one entry that runs an agent turn on this computer (the chat, the loop runner, the
// companion, the night shift). Each turn runs the service's own loop over the service's own
// tool table and comes back as a stream of chat events; it can be steered, stopped here or
// from another device (DeskRunStops), and a typed reply may answer an open request card
// instead of running the loop at all.
//
// Always held by shared_ptr (create()): a turn's pump keeps the service alive until the turn
// has ended, whoever drops it meanwhile. UI thread only.
// The devices line is built in; the post-draft context is installed in Neighbours at start-up
// by the requests layer.
class DesktopAgentService : public std::enable_shared_from_this<DesktopAgentService> {
    struct Private {};

public:
    using EventPtr = std::shared_ptr<const AnswerEngineEvent>;
    using Emit = std::function<void(EventPtr)>;

    struct Options {
        std::optional<double> maxCredits;  // none: no limit
        std::optional<QString> model;
        std::shared_ptr<DeviceTools> tools;  // none: a new attended DeviceTools
    };

    // What the typed reply guard made of a typed message: a card answered (request set, with
    // the line that says so) or the guard's question which card was meant (line).
    struct TypedReply {
        std::optional<Json> request;
        QString answeredLine;
        QString line;
    };

    // The neighbours a turn reads, each replaceable. Start-up installs the real ones; a missing
    // one reads as "nothing there" (no card, empty text, no gate) and never fails a turn.
    struct Neighbours {
        // The typed reply guard: (thread, text, turnLiveHere, answerOnly) → outcome or none.
        std::function<QCoro::Task<std::optional<TypedReply>>(QString, QString, bool, bool)> readTypedReply;
        // The thread's card reference ({"kind", "id", "title"}) or none.
        std::function<QCoro::Task<std::optional<Json>>(QString conversationId)> cardRefOf;
        // The "this card" section of a card reference; empty for none.
        std::function<QString(const std::optional<Json> &cardRef)> cardSection;
        // The post drafts of the thread as a context note; empty for none.
        std::function<QCoro::Task<QString>(QStringList draftIds)> draftContext;
        // Which of the person's computers are on, for the model; empty for none.
        std::function<QCoro::Task<QString>(bool typedByPerson)> devicesLine;
        // Starts loading the speaking profile's server context (not awaited).
        std::function<void(QString agentId)> loadAgentContext;
        // The request cards a loop event or tool result may carry.
        std::function<std::shared_ptr<const FlowGateEvent>(const Json &question)> jobQuestionGate;
        std::function<std::shared_ptr<const FlowGateEvent>(const Json &result)> serverApprovalGate;
        std::function<std::shared_ptr<const FlowGateEvent>(const Json &result)> adsCardGate;
        std::function<std::shared_ptr<const FlowGateEvent>(const Json &result)> standingPermissionGate;
    };
    // What start-up installed; new services take it.
    static Neighbours &installedNeighbours();

    struct SubmitOptions {
        QString activityContext;
        bool allowProseCompletion = false;
        QList<Json> attachments;
        QList<Json> history;
        std::optional<QString> personWords;
        QStringList postDraftIds;
        QString runId;
        bool typedByPerson = false;
        // The turn's model in any form the picker gives ("auto" and blank: the default); none:
        // the service's own.
        std::optional<QString> model;
        // Blank or none: the model's default.
        std::optional<QString> reasoningEffort;
        // Run-scoped values the caller sets for the loop's tools, the conversation among them;
        // the service adds none.
        RunContext context;
    };

    static std::shared_ptr<DesktopAgentService> create(Options options = {});
    DesktopAgentService(Private, Options options);
    ~DesktopAgentService();
    DesktopAgentService(const DesktopAgentService &) = delete;
    DesktopAgentService &operator=(const DesktopAgentService &) = delete;

    // ---- The turn ----
    // The turn's events, lazily: nothing runs before the caller reads. The caller's token
    // stops the turn; the loop itself runs with the turn's own token.
    QCoro::AsyncGenerator<EventPtr> submit(std::shared_ptr<platform::CancellationToken> cancel, QString message,
                                           SubmitOptions options);
    QCoro::AsyncGenerator<EventPtr> submit(std::shared_ptr<platform::CancellationToken> cancel, QString message);
    bool steer(const QString &text);
    QCoro::Task<bool> answerTypedReply(QString text);
    bool stopCurrentTool();
    std::optional<Json> planSnapshot() const;
    void restorePlan(const std::optional<Json> &snapshot);
    void resetConversationState();
    // Loads the speaker's context ahead of a turn, so the first prompt need not wait for it.
    QCoro::Task<> warmContext();

    // The conversation of the latest turn, which a steer or typed reply between turns is about.
    QString conversationId() const { return _conversationId; }
    bool isRunning() const;

    QString agentId;
    Neighbours neighbours;
    // The coding jobs a steer may go to and a stop reaches; the process's own unless set.
    CodingJobRegistry *codingJobs = nullptr;
    // The profile the service speaks as: agentId, or "primary" for the active one.
    QString _speakerId() const;
    LocalAgentLoop &loop() { return *_loop; }
    const std::shared_ptr<LocalToolDispatcher> &toolTable() const { return _tools; }

    // ---- One turn and its pump ----
    struct _DeskTurn {
        QString runId;
        QString conversationId;
        platform::Timestamp startedAt;
        std::shared_ptr<platform::CancellationToken> cancel;
        QSet<QString> taskIds;
        QSet<QString> jobIds;
        bool stopped = false;
        bool finished = false;
    };
    struct _OpenStep {
        Json args;
        QString stepId;
        qint64 step = 0;
        QString subject;
        // Kept open after its result for an answer still to come (an ads card).
        bool awaiting = false;
    };
    // What one turn's pump keeps while it maps the loop's output.
    struct _PumpState {
        std::vector<std::pair<QString, _OpenStep>> open;  // in start order, by tool name; a result takes the oldest
        std::optional<QString> stillArriving;
        QString answer;
        std::optional<QString> finalAnswer;
        bool outputSeen = false;
        double credits = 0.0;
    };
    std::shared_ptr<_DeskTurn> currentTurn() const { return _turn; }

    // ---- Loop output → chat events ----
    void _onText(_PumpState &state, const QString &piece, const Emit &push) const;
    static void _onReasoning(const QString &piece, const Emit &push);
    static void _onProgress(const QString &line, const Emit &push);
    void _onDelegated(const DelegateStep &step, const Emit &push);
    void _onEvent(_DeskTurn &turn, _PumpState &state, const AgentEvent &event, const Emit &push);
    // The closing events every turn ends with (no-reply text, stopped steps, full response, done).
    void _onEnding(const _DeskTurn &turn, _PumpState &state, const Emit &push) const;
    // A step number for a delegated step's key: the same number each time the key comes back.
    qint64 _stepOrdinal(const QString &key);
    qint64 lastStep() const { return _step; }

    static std::shared_ptr<const FlowGateEvent> questionGate(const Json &result);
    static EventPtr deliveredVideo(const Json &result);
    static std::optional<QString> stillArrivingAfter(const QString &tool, const Json &args, const Json &result);
    static QString noReplyText();

    // ---- Texts around the transcript ----
    // Least version: the base prompt's opening and closing lines and the cached agent context
    // of the speaker; the full prompt, keyed on the offered tools, comes with the prompt builder.
    QString _systemPrompt(const QSet<QString> &offeredTools, bool allowProseCompletion) const;
    // The list of files attached to the person's message, appended to its text.
    static QString _attachmentBlock(const QList<Json> &attachments);
    // The run id given to a turn whose caller gave none: "drun_" and base-36 microseconds.
    static QString mintRunId();

    // ---- Step card texts: pure functions of the tool name, its arguments and its result ----
    // Short label of a tool ("Bash", "Read", …); a tool not in the table is its own label.
    static QString _label(const QString &tool);
    // What the call works on, at most 120 characters and "…".
    static QString _subject(const QString &tool, const Json &args);
    // One line saying how the call came out; none when there is nothing to say.
    static std::optional<QString> _preview(const QString &tool, const std::optional<Json> &result);
    // Indented blocks of the call's arguments and of its result.
    static QString _inBlock(const QString &tool, const Json &args);
    static QString _outBlock(const QString &tool, const std::optional<Json> &result);
    static std::optional<QString> researchBoardOutcome(const Json &result);
    // The screenshot of a browser run's last step that has one (a path in the product folder).
    static std::optional<QString> _browseShot(const std::optional<Json> &result);

    // "…/" and the last three parts of a long path.
    static QString _short(const QString &path);
    // The trimmed first line, at most 80 characters and "…".
    static QString _firstLine(const QString &text);
    // The text cut to max characters, with a line saying how many more there were.
    static QString _clip(const QString &text, int max);
    // The text clipped, every line indented by two spaces.
    static QString _block(const QString &text, int max = 3000);
    // Two-space indented JSON, or the plain text form when it cannot be encoded.
    static QString _encode(const Json &value);

    // The queue between a turn's pump and its reader.
    struct Output;

private:
    void _stop(const std::shared_ptr<_DeskTurn> &turn, const QString &reason);
    void _stopDelegated(const std::shared_ptr<const _DeskTurn> &turn);
    // The model transcript of a turn: prompt, history, context notes, the person's message.
    QCoro::Task<> _buildTranscript(std::shared_ptr<Json> transcript, QString message, SubmitOptions options);
    QCoro::Task<> _pump(std::shared_ptr<_DeskTurn> turn, std::shared_ptr<Json> transcript, std::shared_ptr<Output> out,
                        SubmitOptions options, QString personMessage,
                        std::shared_ptr<const DeskRunHandle> handle, platform::Subscription callerStop);
    QSet<QString> _offeredToolNames(bool allowProseCompletion) const;
    void _forgetPerson();

    std::shared_ptr<LocalToolDispatcher> _tools;
    std::unique_ptr<LocalAgentLoop> _loop;
    qint64 _step = 0;
    std::shared_ptr<_DeskTurn> _turn;
    // The prompt of the agent this service speaks as, with its skill index.
    std::unique_ptr<SystemPrompt> _prompt;
    QHash<QString, qint64> _stepOrdinals;
    // Whose work the service holds: a change of signed-in user drops the plan, the thread
    // state and the running turn of the one before.
    QString _uid;
    QString _conversationId;
    platform::Subscription _authSub;
    void _onUserChanged(const QString &uid);
};

} // namespace qh

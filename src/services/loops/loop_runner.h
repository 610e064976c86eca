#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <qcorotask.h>

#include "services/loops/model/loop.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/agent/loop/failure.h"
#include "services/device/channel/zq_device.h"
#include "services/loops/refusal_backoff.h"

namespace qh {
namespace platform {
class CancellationToken;
}
class AnswerEngineEvent;
class DesktopAgentService;
class RunContext;
class RunFailureLedger;
class RunTraceGate;
struct RunClaim;

// This computer's executor of activity-card runs that the server hands out: decides whether to
// claim a queued card here, claims it, runs its agent turn with a heartbeat and a progress
// mirror, and reports how it ended. One per process; nothing of it is stored.
class LoopRunner {
public:
    // One run this computer holds, from the granted claim until the run ends.
    struct Run {
        QString cardId;
        QString claimId;
        std::optional<QString> accountId;
        std::shared_ptr<platform::CancellationToken> cancelToken;
        std::shared_ptr<RunTraceGate> traceGate;
        std::shared_ptr<RunFailureLedger> failureLedger;
        bool cardDone = false;
        // The person pressed Start task for it on this computer a moment before.
        bool personStarted = false;
        bool stopRequested = false;
        bool stopFiled = false;
    };

    static LoopRunner &instance();
    LoopRunner();
    ~LoopRunner();

    static constexpr int MaxLive = 4;
    static constexpr platform::Micros BeatInterval = std::chrono::seconds(30);
    static constexpr platform::Micros FlushInterval = std::chrono::milliseconds(1500);
    static constexpr platform::Micros WarmPatience = std::chrono::seconds(8);
    static constexpr platform::Micros ApprovalPatience = std::chrono::seconds(5);
    static constexpr platform::Micros BrowserChatsReuse = std::chrono::seconds(15);

    // ---- seams to presence, tool capabilities and the chat ----
    // The id of the thread open in this application's chat; "" until the chat installs its own.
    std::function<QString()> openConversation;
    // Conversation ids open in browser tabs of this person.
    std::function<QCoro::Task<QStringList>()> browserChats;
    std::function<QCoro::Task<bool>()> hostsEditors;
    std::function<QList<ZqDevice>()> deviceRoster;
    // This computer's device id and machine id.
    std::function<std::pair<QString, QString>()> deviceIdentity;
    std::function<QCoro::Task<QStringList>()> installCan;
    // {"id", "name", "display_name", "machine_id"} of this computer.
    std::function<Json()> executorIdentity;
    // Whether a run's named executor means this computer.
    std::function<bool(QString selector)> matchesSelector;
    // Whether the posting browser can post to these platforms here.
    std::function<QCoro::Task<bool>(QStringList platforms)> browserCanPost;
    // Records the person's stop at the server.
    std::function<QCoro::Task<bool>(QString cardId)> fileStop;
    // Whether a browser approval of the thread waits on the person; its action text, "" for none.
    std::function<QCoro::Task<std::optional<QString>>(QString conversationId)> pendingApproval;
    // The agent of a run (the real one unless a test scripts the model).
    struct AgentSpec {
        QString conversationId;
        QString agentId;
        QString model;
        bool coordinator = false;
        std::optional<double> maxCredits;
        std::optional<bool> productionMode;
        // Its cards are answered at this computer (DeviceTools::personStarted).
        bool personStarted = false;
    };
    using AgentMaker = std::function<std::shared_ptr<DesktopAgentService>(const AgentSpec &)>;
    void setNewAgentForTesting(AgentMaker make) { _scriptedAgent = std::move(make); }
    AgentMaker _scriptedAgent;
    // Writes the thread's live progress, true when written; LoopsRepository's unless a test replaces it.
    std::function<QCoro::Task<bool>(QString claimId, QString conversationId, Json progress)> writeProgressForTesting;
    // Told when the server says a reported card is done or needs the person.
    std::function<void(Json event)> companionEvent;

    // What approved posts use of the browser posting service and the local service. The
    // defaults take what the service registry offers; a member the posting service does not
    // offer answers as that service would without a posting browser on this computer.
    struct Posting {
        // The guard against posting twice, then the attempt: the platform's result map.
        std::function<QCoro::Task<Json>(Json arguments)> post;
        // Looks for the post on the account since the time: (the account was checked, its url).
        std::function<QCoro::Task<std::pair<bool, QString>>(Json arguments, platform::Timestamp since)> findPosted;
        std::function<void(QString draftId, QString platformKey, QString url)> recordPosted;
        // The posted ledger's link for the draft on the platform, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString draftId, QString platformKey)> postedBefore;
        // Keeps an attempt that may have posted, so that later runs look before posting.
        std::function<QCoro::Task<>(Json arguments, platform::Timestamp since, Json failed)> markUnclear;
        std::function<QCoro::Task<std::set<qint64>>(QString avatar, QString avatarId)> openTabIds;
        std::function<QCoro::Task<int>(std::set<qint64> before, QString avatar, QString avatarId)> closeTabsOpenedSince;
        std::function<QString(const Json &arguments)> avatarOf;
        std::function<QString(const Json &arguments)> avatarIdOf;
        // LocalService.invoke: the method's result; a failure is thrown.
        std::function<QCoro::Task<Json>(QString method, Json params, std::chrono::seconds timeout)> localService;
        // BrowserOS profiles of an avatar: the clash (several match), whether they were listed,
        // and the matching profile's name.
        struct Profile {
            QString clash;
            bool known = false;
            QString name;
        };
        std::function<QCoro::Task<Profile>(QString avatar, QString avatarId)> profileNameFor;
        std::function<QString(QString avatar, QString clash)> profileClashMessage;
        // Points the run's browser lane at the avatar's profile; a refusal text, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString runId, QString avatarName, QString avatarId)> bindLaneToAvatar;
        std::function<QString(QString avatarId)> avatarName;
    };
    Posting posting;

    QString openConversationNow() const;

    // ---- queue, capacity and claims ----
    // Tries to take the card's queued run here. True once claimed, completing only when the run
    // has ended and was reported; false when not claimed.
    QCoro::Task<bool> drainQueued(Loop card);
    // The person pressed Start task for the card on this computer: the run claimed for it in
    // the next two minutes is answered here (its cards are not "Nobody is at that computer").
    void startedByPerson(const QString &cardId);
    static constexpr platform::Micros PersonStartedFor = std::chrono::minutes(2);

    bool isRunning(const QString &cardId) const;
    // Runs not yet stopped or released.
    int live() const;
    bool hasCapacity() const { return live() + _claiming.size() < MaxLive; }
    // Stops the run this computer holds for the card (already on record at the server when
    // cardStopped); false when none is live here.
    bool stop(const QString &cardId, bool cardStopped = false);
    // Passes the person's words to the running agent of a loop run's thread.
    bool steerRun(const QString &conversationId, const QString &text);
    void retainBackoffFor(const QStringList &cardIds);
    // Releases runs whose card the person closed or the server finished.
    void releaseIfDone(const QList<LoopPtr> &cards);

    // The card's claim state as one text: it changes whenever the server rewrites the run.
    static QString claimSignature(const Loop &card);
    static Json claimExecutor(const Json &identity, const QStringList &capabilities);
    static std::optional<platform::Timestamp> retryAtOf(const Json *run);

    // ---- hand-off between computers ----
    static QStringList neededCapabilities(const Loop &card);
    static QString missingCapability(const Loop &card, const QStringList &capabilities);
    static bool needsEditorWork(const Loop &card);
    static bool isScheduledWork(const Loop &card);
    static QString answeredOnOf(const Loop &card);
    static bool answeredHere(const Loop &card, const QString &deviceId);
    static bool leaveToBrowserTab(const Loop &card, const QStringList &openChats, platform::Timestamp now,
                                  const QString &openHere, const QString &deviceId);
    static bool leaveToAnsweringDevice(const Loop &card, platform::Timestamp now, const QList<ZqDevice> &roster,
                                       const QString &deviceId);
    static bool leaveToPickedDesktop(const Loop &card, platform::Timestamp now, const QList<ZqDevice> &roster,
                                     const QString &deviceId, const QString &machineId);
    static std::optional<ZqDevice> pickedElsewhere(const QList<ZqDevice> &roster, const QString &deviceId,
                                                   const QString &machineId);

    // ---- what a run derives from its card ----
    static bool isApprovedPostCard(const Loop &card);
    static QStringList runBriefsOf(const Loop &card);
    static QString boardNamingWordsOf(const Loop &card);
    static bool isNotifyTurn(const RunClaim &claim);
    static QString personAnswerFor(const RunClaim &claim);
    static std::optional<bool> productionModeFor(const Loop &card);
    static bool runsAsCoordinator(const Loop &card, const Json &cardMap);
    static bool drivesVideoCard(const Loop &card, const Json &cardMap = Json());
    static bool isProductionCard(const Loop &card, const Json &cardMap = Json());
    static bool _isMediaModel(const QString &model);
    static std::optional<double> _explicitBudget(const Loop &card);
    // The run-scoped values of a claimed run.
    static RunContext runContextFor(const Loop &card, const RunClaim &claim, const Run &run);

    // ---- approved posts ----
    struct PostRun {
        QString status;  // "completed", "failed" or "waiting"
        QString reason;
        QString error;
        QString output;
    };
    static Json approvedPost(const Loop &card);
    static QString platformName(const QString &id);
    // The posting call's arguments for one platform of the payload.
    static Json postingArguments(const QString &platform, const Json &payload);
    // The per-platform lines, then the results as a "social_posts" block.
    static QString postOutput(const QStringList &lines, const Json &results);
    // A platform's failure in words for the person.
    static QString plainPostError(const Json &result);
    static bool _machineError(const QString &error);
    static QString recoveryPrompt(const QString &platform, const Json &arguments, const Json &failed,
                                  const QString &profileName);
    // The last RESULT line of a recovery answer for the platform: (the word or link, the rest).
    static std::optional<std::pair<QString, QString>> recoveryResult(const QString &answer, const QString &platform);

    // ---- outcome ----
    struct Outcome {
        QString outcome;
        QString reason;
        std::optional<Failure> failure;
        // Completed only because the person said no to every step it took.
        bool declined = false;
    };
    using Events = QList<std::shared_ptr<const AnswerEngineEvent>>;
    static std::optional<QString> trailingQuestion(const QString &text);
    static std::optional<Failure> claimedEditorFailure(const RunClaim &claim);
    static QString _shortReason(const QString &text);
    static QString _askedWhat(const QString &text);
    // The rules after the pending-approval check, in order.
    static Outcome outcomeAfterApproval(const Run &run, const RunClaim &claim, const Events &events,
                                        const QString &reply);
    static Json reportBody(const Run &run, const Outcome &outcome, const QString &error, const QString &reply,
                           const Json &blocks);

    // A granted claim's run enters; ended runs leave.
    std::shared_ptr<Run> beginRun(const QString &cardId, const QString &claimId,
                                  std::optional<QString> accountId = std::nullopt);
    void endRun(const QString &claimId);
    std::shared_ptr<const Run> runOf(const QString &cardId) const;
    void enterAgent(const QString &conversationDocId, std::shared_ptr<DesktopAgentService> agent);
    void leaveAgent(const QString &conversationDocId, const DesktopAgentService *agent);

private:
public:
    struct Exec;

private:
    QCoro::Task<bool> _decide(const Loop &card, platform::Timestamp now, QStringList &capabilities, bool &asked);
    QCoro::Task<bool> _leftToBrowserTab(const Loop &card, platform::Timestamp now);
    bool _leftToAnsweringDevice(const Loop &card, platform::Timestamp now);
    bool _leftToPickedDesktop(const Loop &card, platform::Timestamp now);

    QCoro::Task<PostRun> _runApprovedPost(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec, Json payload);
    QCoro::Task<Json> _postWhatsAppStatus(QString draftId, Json payload);
    QCoro::Task<Json> _recoverPost(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec, QString platform,
                                   Json arguments, Json failed, platform::Timestamp start);
    QCoro::Task<Json> _settleUnknown(QString platform, Json arguments, Json failed, platform::Timestamp start,
                                     QString note);
    // The approved-post road of a run: its outcome and error, or none when the card runs as an
    // agent turn after all.
    QCoro::Task<std::optional<std::pair<Outcome, QString>>> _approvedPostRoad(std::shared_ptr<Run> run,
                                                                               std::shared_ptr<Exec> exec);
    void installPostingDefaults();

    QCoro::Task<> _execute(std::shared_ptr<Run> run, RunClaim claim);
    QCoro::Task<> _executeInZone(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec);
    QCoro::Task<> _beat(std::shared_ptr<Run> run, QString conversationDocId);
    QCoro::Task<> _flush(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec, bool last);
    void _release(Run &run, const QString &reason);
    bool _owns(const Run &run) const;
    QCoro::Task<bool> _fileStopped(std::shared_ptr<Run> run);
    QCoro::Task<Outcome> _outcomeOf(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec);
    QCoro::Task<> _report(std::shared_ptr<Run> run, Loop card, Outcome outcome, QString error, QString reply,
                          Events events);
    std::shared_ptr<DesktopAgentService> _newAgent(const AgentSpec &agentSpec) const;
    static QCoro::Task<> warmForRun(std::shared_ptr<DesktopAgentService> agent);
    static QCoro::Task<bool> _sessionsStop(QString cardId);

    QHash<QString, std::shared_ptr<Run>> _runs;  // claim id -> run
    QHash<QString, QString> _claims;             // card id -> claim id
    QHash<QString, std::shared_ptr<DesktopAgentService>> _agents;
    QSet<QString> _claiming;
    // Cards the person started here, with when.
    QHash<QString, platform::Timestamp> _startedByPerson;
    RefusalBackoff _refusedBackoff{std::chrono::seconds(30), std::chrono::seconds(600)};
    RefusalBackoff _unreachableBackoff{std::chrono::seconds(30), std::chrono::seconds(120)};
    QHash<QString, QString> _notHere;
    std::optional<std::pair<platform::Timestamp, QStringList>> _browserChatsCache;
};

} // namespace qh

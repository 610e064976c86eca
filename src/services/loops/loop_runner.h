#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qh {
namespace platform {
class CancellationToken;
}
class DesktopAgentService;
class Loop;

// This computer's executor of activity-card runs. One per process.
// Still lacks: drainQueued with the claim decision and its back-offs, capacity, run execution
// (the agent turn, beats, progress mirror, report) and the hand-off tests; runs and agents
// enter it only through beginRun and enterAgent until those land.
class LoopRunner {
public:
    // One run this computer holds, from the granted claim until the run ends.
    struct Run {
        QString cardId;
        QString claimId;
        std::optional<QString> accountId;
        std::shared_ptr<platform::CancellationToken> cancelToken;
        bool cardDone = false;
        bool stopRequested = false;
        bool stopFiled = false;
    };

    static LoopRunner &instance();

    // The card's claim state as one text (card update, run status, claim, executor, run
    // update): it changes whenever the server rewrites the run.
    static QString claimSignature(const Loop &card);

    // The id of the thread open in this application's chat; "" until the chat installs its own.
    std::function<QString()> openConversation;
    // The open thread as the runner sees it now ("" when nobody installed the callback).
    QString openConversationNow() const;

    // A run of the card is live here.
    bool isRunning(const QString &cardId) const;
    // Runs not yet stopped or released.
    int live() const;
    static constexpr int MaxLive = 4;
    // Room for one more run here.
    bool hasCapacity() const { return live() < MaxLive; }
    // Stops the run this computer holds for the card (marking it stopped by the person, and
    // already on record at the server when cardStopped); false when none is live here.
    bool stop(const QString &cardId, bool cardStopped = false);
    // Passes the person's words to the running agent of a loop run's thread.
    bool steerRun(const QString &conversationId, const QString &text);

    // A granted claim's run enters; ended runs leave.
    std::shared_ptr<Run> beginRun(const QString &cardId, const QString &claimId,
                                  std::optional<QString> accountId = std::nullopt);
    void endRun(const QString &claimId);
    std::shared_ptr<const Run> runOf(const QString &cardId) const;
    // The agent of a live run, by its thread's stored id, for steering.
    void enterAgent(const QString &conversationDocId, std::shared_ptr<DesktopAgentService> agent);
    // Leaves only when the entry still holds this agent: a later run of the thread may have replaced it.
    void leaveAgent(const QString &conversationDocId, const DesktopAgentService *agent);

private:
    LoopRunner() = default;

    QHash<QString, std::shared_ptr<Run>> _runs;  // claim id -> run
    QHash<QString, QString> _claims;             // card id -> claim id
    QHash<QString, std::shared_ptr<DesktopAgentService>> _agents;
};

} // namespace qh

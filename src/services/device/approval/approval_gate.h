#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <chrono>
#include <memory>
#include <qcorotask.h>
#include "platform/async/cancellation_token.h"
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"
#include "services/device/approval/gate_outcome.h"

namespace qh {

class DevicePolicy;

// One ask put to the person.
struct ApprovalRequest {
    QString id;
    ApprovalFacts facts;
    QString reason;
    std::optional<RememberKind> rememberKind;
    ApprovalRun run;
    // The caller's kind word: "files", "shell", "python", "install", "app", "code".
    QString kind;

    // "Always allow installs" / "Always allow in this folder", none without a remember kind.
    std::optional<QString> rememberLabel() const;
};

struct ApprovalCheckOptions {
    // A yes for this action was already given elsewhere (an approved batch or remote card).
    bool alreadyAsked = false;
    // Judge with the careful column even in auto mode.
    bool forceAsk = false;
    // Called just before the card is raised.
    std::function<void(const ApprovalRequest &)> onAsked;
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
    // The card's address; by kind word when none.
    std::optional<QString> where;
    // The step's stop token: a stop ends the wait at once.
    std::shared_ptr<platform::CancelSignal> cancel;
    // Registers the step as one that honours a stop while it waits; the handle unregisters it.
    std::function<platform::Subscription()> honourStop;
    // The policy to judge by; the process's own when none.
    DevicePolicy *policy = nullptr;
};

// The one consent check every tool that acts on the person's computer passes first: asks the
// policy, then looks for a yes the person already gave (standing answers, this run's answered
// keys, their own words, the server's intent check) before raising a card and waiting for
// the answer. Answer, stop and time-out race for the wait; the first one decides.
class ApprovalGate {
public:
    ApprovalGate() = delete;

    static QCoro::Task<GateOutcome> check(ApprovalFacts facts, ApprovalRun run, QString kind, ApprovalCheckOptions options);
    // onAsked gets the card id when the person is asked.
    static QCoro::Task<GateOutcome> check(ApprovalFacts facts, ApprovalRun run, QString kind,
                                          std::function<void(const QString &)> onAsked = {});

    // The extra fields the card document carries.
    static platform::cloud::CloudMap cardFields(const ApprovalRequest &request);
    // "editOutside|/home/ada/docs" for a once-per-run action, none otherwise.
    static std::optional<QString> answeredKey(const ApprovalFacts &facts);
    // The wait for the person's answer to a raised card.
    static QCoro::Task<ApprovalAnswer> _putToThePerson(ApprovalRequest request, ApprovalCheckOptions options);

    // Whether the person's yes in the chat, as the model copied it into `confirmed`, already
    // covers this action: it stands in their latest message, reads as a yes (an affirmative
    // and no negation), and answers the agent's last message, a question that named what the
    // action touches (for a wipe: the folder, a removal and how many things).
    static bool saidYesToThis(const ApprovalFacts &facts, const ApprovalRun &run);
    // The lower-case names the agent's question must mention, in order, each once.
    static QStringList namesOf(const ApprovalFacts &facts);
    // The (count, folder) of a wipe, read from its `what`; "everything in" counts the folder's
    // entries now.
    static std::optional<std::pair<int, QString>> wipeOf(const ApprovalFacts &facts);

    static QString _flat(const QString &text);
    static QString _lastPart(const QString &path);
    // The name stands in the text, not inside a longer word or number.
    static bool _says(const QString &text, const QString &name);
    static bool _askedAboutThisWipe(const ApprovalFacts &facts, const QString &flatQuestion);
    // The person's words read as consent: an affirmative, and nothing that says no.
    static bool _readsAsYes(const QString &flatMessage);
};

} // namespace qh

#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <qcorotask.h>
#include "services/device/approval_facts.h"
#include "services/device/approval_run.h"
#include "services/device/gate_outcome.h"

namespace qh {

// Puts an action to the approval policy and, when the policy asks, to the person.
// Still to come: the policy table and modes, remembered answers, the intent check, the
// approval request raised to the person and its 300 s wait; until then a forbidden action is
// refused, an ordinary or read one runs, and everything else is answered as unreachable.
class ApprovalGate {
public:
    ApprovalGate() = delete;

    // onAsked gets the request id when the person is asked.
    static QCoro::Task<GateOutcome> check(ApprovalFacts facts, ApprovalRun run, QString kind,
                                          std::function<void(const QString &)> onAsked = {});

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

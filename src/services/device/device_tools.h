#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include "platform/json.h"

namespace qh {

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
    virtual ~DeviceTools() = default;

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

protected:
    // Where the wipe watch and the approval policy's per-conversation records hook in.
    virtual void resetWipeWatch() {}
    virtual void forgetCreatedInConversation() {}

private:
    QStringList _personsMessages;
    QString _personMessage;
    QString _runStamp;
    QString _previousAnswer;
    QSet<QString> _allowedInRun;
};

} // namespace qh

#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "platform/json.h"
#include "services/agent/loop/transcript_view.h"

namespace qh {

class LocalToolSource;

// Decides which tools one round of a loop offers the model. The loop owns one for its life;
// the loaded groups live here and survive from turn to turn until a new conversation.
class ToolOffering {
public:
    // What the offering reads of the agent: its device tools and its profile.
    struct Agent {
        bool attended = true;
        bool coordinator = false;
        std::optional<bool> productionMode;
        // The run's agent profile (`AgentProfile.allows`); empty when there is no profile.
        std::function<bool(const QString &tool)> allows;
    };

    ToolOffering(const LocalToolSource &table, QSet<QString> excludeTools = {});

    // True exactly when the turn does not allow prose completion and the agent produces.
    static bool productionFlag(bool allowProseCompletion, std::optional<bool> productionMode);

    // The round's provider entries: an allow set (production, or a coordinator run nobody
    // attends) offers its tools at once; otherwise, on demand, grouping hides what is not loaded.
    QList<Json> _offeredTools(bool production, const Agent &agent, const QSet<QString> &alsoExclude = {},
                              bool onDemand = false) const;
    // Every tool this agent may use in a round, ignoring grouping.
    QStringList _availableTools(bool production, const Agent &agent) const;
    // The names a system prompt may mention; never `load_tools`.
    QSet<QString> offeredToolNames(bool allowProseCompletion, const Agent &agent) const;

    // Grouping is on unless an allow set replaces it.
    static bool groupingOn(bool production, const Agent &agent);

    // A call of a deferred tool in a grouped round is not run: its group is loaded and the
    // model is told to call again. None when the call goes on to run.
    std::optional<Json> deferredCall(const QString &tool, bool production, const Agent &agent,
                                     const QStringList &available);

    // A model may name a tool it was not given (a made-up name, or words planted in what it
    // read). Any call whose name is not among `permitted` (the round's available names, plus
    // `load_tools` when it was offered) is answered without running it.
    static std::optional<Json> notOffered(const QString &tool, const QSet<QString> &permitted);
    // The names a round permits: its available names less `alsoExclude`, with `load_tools`
    // when the round's entries hold it.
    QSet<QString> permittedNames(bool production, const Agent &agent, const QList<Json> &roundTools,
                                 const QSet<QString> &alsoExclude = {}) const;
    // The same from the round's available names, when the caller already has them.
    static QSet<QString> permittedNames(const QStringList &available, const QList<Json> &roundTools,
                                        const QSet<QString> &alsoExclude = {});

    // `load_tools` against this round's available names.
    Json load(const Json &arguments, const QStringList &available);

    const QStringList &loadedGroups() const { return _loadedGroups; }
    const QSet<QString> &excludeTools() const { return _excludeTools; }
    // A new conversation starts with no group loaded.
    void newConversation() { _loadedGroups.clear(); }

private:
    const QStringList *allowSet(bool production, const Agent &agent) const;
    // The names _offeredTools gives entries for, in table order, before any entry is built.
    QStringList offeredNames(bool production, const Agent &agent, const QSet<QString> &alsoExclude, bool onDemand) const;

    const LocalToolSource &_table;
    QSet<QString> _excludeTools;
    QStringList _loadedGroups;
};

// The offers of one turn. A turn's agent and production flag stay as they are, so its offer is
// worked out again only when a group was loaded or a round leaves other names out, not each round.
class TurnOffers {
public:
    // One round's offer: the provider entries and the names a call of the round may use.
    struct Round {
        TranscriptView tools;  // handed to each round's call without a copy
        QSet<QString> permitted;
    };

    TurnOffers(const ToolOffering &offering, bool production, ToolOffering::Agent agent)
        : _offering(offering), _production(production), _agent(std::move(agent)) {}

    const QStringList &available();
    const Round &round(const QSet<QString> &alsoExclude);

private:
    const ToolOffering &_offering;
    bool _production;
    ToolOffering::Agent _agent;
    std::optional<QStringList> _available;
    std::optional<Round> _round;
    QSet<QString> _roundExclude;
    QStringList _roundGroups;
};

} // namespace qh

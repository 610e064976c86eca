/*
 * Works out which tool names an agent may be offered and turns them into provider entries. The
 * offered and the available lists both start from offeredNames, which filters the table's names
 * through the exclusions, the allow set and the agent's own filter. The loaded groups are the
 * state that changes: load and deferredCall hand them to ToolLoading, and later grouped offers
 * read them. TurnOffers keeps one turn's answers and compares the loaded groups to see when its
 * entries are out of date.
 */
#include "services/agent/tools/tool_offering.h"
#include "platform/json_fields.h"
#include "services/agent/tools/local_tool_source.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/tool_loading.h"

namespace qh {

ToolOffering::ToolOffering(const LocalToolSource &table, QSet<QString> excludeTools)
    : _table(table), _excludeTools(std::move(excludeTools)) {}

bool ToolOffering::productionFlag(bool allowProseCompletion, std::optional<bool> productionMode) {
    return !allowProseCompletion && productionMode.value_or(false);
}

// Production wins over coordinator when both hold. Null means no allow set, which offeredNames
// reads as no limit; an empty list would let nothing through.
const QStringList *ToolOffering::allowSet(bool production, const Agent &agent) const {
    if (production) return &ToolLoading::_editorProductionTools();
    if (!agent.attended && agent.coordinator) return &ToolLoading::_coordinatorTools();
    return nullptr;
}

bool ToolOffering::groupingOn(bool production, const Agent &agent) {
    // True exactly where allowSet returns null, so a change to either condition has to be made in
    // both.
    return !production && (agent.attended || !agent.coordinator);
}

QStringList ToolOffering::offeredNames(bool production, const Agent &agent, const QSet<QString> &alsoExclude,
                                      bool onDemand) const {
    const QStringList *allow = allowSet(production, agent);
    const auto keep = [&](const QString &name) {
        return !_excludeTools.contains(name) && !alsoExclude.contains(name) && (!allow || allow->contains(name)) &&
               (!agent.allows || agent.allows(name));
    };
    // An allow set turns grouping off even when onDemand is true. An empty group list is not the
    // same as nullopt: it means grouping is on and nothing has been loaded yet.
    const bool grouped = onDemand && !allow;
    return offeredLocalToolNames(_table.names(), keep, grouped ? std::optional<QStringList>(_loadedGroups) : std::nullopt);
}

QList<Json> ToolOffering::_offeredTools(bool production, const Agent &agent, const QSet<QString> &alsoExclude,
                                        bool onDemand) const {
    const QStringList names = offeredNames(production, agent, alsoExclude, onDemand);
    QList<Json> out;
    out.reserve(names.size());
    for (const QString &name : names) {
        // A name without a provider entry is left out, so the result can be shorter than names.
        if (auto entry = _table.providerJson(name)) out.append(std::move(*entry));
    }
    return out;
}

QStringList ToolOffering::_availableTools(bool production, const Agent &agent) const {
    // Asked without grouping, so a tool whose group is not loaded still counts as available.
    // deferredCall needs that to tell a tool not loaded yet from one this agent may not use.
    QStringList names = offeredNames(production, agent, {}, false);
    names.removeIf([this](const QString &name) { return !_table.holds(name); });
    return names;
}

QSet<QString> ToolOffering::offeredToolNames(bool allowProseCompletion, const Agent &agent) const {
    const bool production = !allowProseCompletion && agent.productionMode.value_or(false);
    const QStringList names = _availableTools(production, agent);
    return QSet<QString>(names.cbegin(), names.cend());
}

std::optional<Json> ToolOffering::deferredCall(const QString &tool, bool production, const Agent &agent,
                                               const QStringList &available) {
    if (!groupingOn(production, agent)) return std::nullopt;
    if (!_table.holds(tool) || _excludeTools.contains(tool)) return std::nullopt;
    if (!ToolLoading::isDeferred(tool, _loadedGroups) || !available.contains(tool)) return std::nullopt;
    return ToolLoading::notLoadedYet(tool, _loadedGroups);
}

std::optional<Json> ToolOffering::notOffered(const QString &tool, const QSet<QString> &permitted) {
    if (permitted.contains(tool)) return std::nullopt;
    return Json{{"success", false},
                {"not_run", true},
                {"error", toStd(QStringLiteral("Not run: ") + tool + QStringLiteral(" is not available to this agent."))}};
}

QSet<QString> ToolOffering::permittedNames(bool production, const Agent &agent, const QList<Json> &roundTools,
                                           const QSet<QString> &alsoExclude) const {
    return permittedNames(_availableTools(production, agent), roundTools, alsoExclude);
}

QSet<QString> ToolOffering::permittedNames(const QStringList &available, const QList<Json> &roundTools,
                                           const QSet<QString> &alsoExclude) {
    QSet<QString> out;
    for (const QString &name : available) {
        if (!alsoExclude.contains(name)) out.insert(name);
    }
    // Adds load_tools when the round's entries hold it, whether or not available names it.
    for (const Json &entry : roundTools) {
        if (json::string(json::path(entry, {"function", "name"})) == kLoadTools) out.insert(kLoadTools);
    }
    return out;
}

const QStringList &TurnOffers::available() {
    // Worked out on the first call and then kept. Loading a group does not make it stale, since
    // _availableTools ignores grouping.
    if (!_available) _available = _offering._availableTools(_production, _agent);
    return *_available;
}

const TurnOffers::Round &TurnOffers::round(const QSet<QString> &alsoExclude) {
    // The kept round holds only while both the excluded names and the loaded groups are the same.
    // The returned reference points into _round, so a later call with other inputs overwrites what
    // it refers to.
    if (_round && _roundExclude == alsoExclude && _roundGroups == _offering.loadedGroups()) return *_round;
    Round r;
    QList<Json> entries = _offering._offeredTools(_production, _agent, alsoExclude, /*onDemand=*/true);
    // Reads the names out of entries, so it has to come before the loop below moves them away.
    r.permitted = ToolOffering::permittedNames(available(), entries, alsoExclude);
    Json tools = Json::array();
    for (Json &entry : entries) tools.push_back(std::move(entry));
    r.tools = std::move(tools);
    _round = std::move(r);
    _roundExclude = alsoExclude;
    _roundGroups = _offering.loadedGroups();
    return *_round;
}

Json ToolOffering::load(const Json &arguments, const QStringList &available) {
    return ToolLoading::load(arguments, available, _loadedGroups);
}

} // namespace qh

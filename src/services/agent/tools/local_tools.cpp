/*
 * Serves the local tool table to its callers and picks what goes to the model on one step. The
 * table's names pass through the exclusions, `only` and the agent profile, then optionally through
 * group loading, and the survivors become provider JSON. The name list and the JSON entries are
 * each built once from kLocalTools() and then shared, so a change to the table after first use
 * would not show here.
 */
#include "services/agent/tools/local_tools.h"

#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/tool_loading.h"

namespace qh {

QStringList offeredLocalToolNames(const QStringList &tableNames, const std::function<bool(const QString &)> &keep,
                                  const std::optional<QStringList> &loadedGroups) {
    QStringList kept;
    for (const QString &name : tableNames) {
        // An empty `keep` accepts all names. For {load_tools, read, edit} with `keep` refusing
        // edit, the result is {read}.
        if (name != kLoadTools && (!keep || keep(name))) kept.append(name);
    }
    if (!loadedGroups) return kept;
    return ToolLoading::offered(kept, *loadedGroups);
}

QList<Json> localToolsAsProviderJson(std::optional<AgentProfile> agent, const QSet<QString> &exclude,
                                     const std::optional<QSet<QString>> &only,
                                     const std::optional<QStringList> &loadedGroups) {
    if (!agent) agent = AgentRegistry::instance().active();
    const auto keep = [&](const QString &name) {
        return !exclude.contains(name) && (!only || only->contains(name)) && (!agent || agent->allows(name));
    };
    // An explicit `only` list switches group loading off, so a caller that named its tools gets
    // them without a load step.
    const QStringList names =
        offeredLocalToolNames(LocalTools::instance().names(), keep, only ? std::nullopt : loadedGroups);
    QList<Json> out;
    out.reserve(names.size());
    // The dereference needs an entry behind each offered name, including a `load_tools` that group
    // loading adds.
    for (const QString &name : names) out.append(*LocalTools::instance().providerJson(name));
    return out;
}

const LocalTools &LocalTools::instance() {
    static const LocalTools table;
    return table;
}

QStringList LocalTools::names() const {
    static const QStringList names = [] {
        QStringList out;
        for (const ToolSpec &tool : kLocalTools()) out.append(tool.name);
        return out;
    }();
    return names;
}

std::optional<Json> LocalTools::providerJson(const QString &name) const {
    // The table is fixed for the life of the program: every round offers copies of entries built once.
    static const QHash<QString, Json> entries = [] {
        QHash<QString, Json> out;
        for (const ToolSpec &tool : kLocalTools()) out.insert(tool.name, tool.toProviderJson());
        return out;
    }();
    const auto it = entries.constFind(name);
    if (it == entries.cend()) return std::nullopt;
    return *it;
}

// Null for an unknown name, which holds() turns into false.
const ToolSpec *LocalTools::find(const QString &name) { return kLocalToolsByName().value(name, nullptr); }

} // namespace qh

#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "services/agent/runs/agent_profile.h"
#include "services/agent/tools/tool_spec.h"
#include "services/agent/tools/local_tool_source.h"

namespace qh {

// Every tool the agent may offer the model, in the order it offers them (the table in
// tool_specs.cpp). Built on first use and then only read.
const QList<ToolSpec> &kLocalTools();
// The same tools by name.
const QHash<QString, const ToolSpec *> &kLocalToolsByName();

// The provider entries offered on one step. `agent` absent means the active agent profile
// (which may be absent too); a profile with a tool list keeps only the listed tools. With
// `only`, or without `loadedGroups`, every kept tool goes in table order and `load_tools`
// is not offered; otherwise group loading picks and orders them, and `load_tools` may go
// even where the profile, `exclude` or `only` would have removed it.
QList<Json> localToolsAsProviderJson(std::optional<AgentProfile> agent = std::nullopt, const QSet<QString> &exclude = {},
                                     const std::optional<QSet<QString>> &only = std::nullopt,
                                     const std::optional<QStringList> &loadedGroups = std::nullopt);

// The pick behind it, for any table in table order: drops `load_tools` and every name `keep`
// refuses; with `loadedGroups` the group loading of ToolLoading::offered orders the rest.
QStringList offeredLocalToolNames(const QStringList &tableNames, const std::function<bool(const QString &)> &keep,
                                  const std::optional<QStringList> &loadedGroups);

// The table as the loop's tool offering reads it.
class LocalTools final : public LocalToolSource {
public:
    static const LocalTools &instance();
    QStringList names() const override;
    std::optional<Json> providerJson(const QString &name) const override;
    bool holds(const QString &name) const override { return find(name) != nullptr; }
    // None for a name the table does not hold.
    static const ToolSpec *find(const QString &name);
};

} // namespace qh

#pragma once
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the agent can use besides its own tools, without starting anything: the product's
// editors, the enabled MCP apps and the enabled skills, each naming its entry tool, plus the
// preferred browser app and guidance for the model. The "plugins" tool answers with it as is.
// A registry's failure reaches the caller.
QCoro::Task<Json> discoverAgentPlugins();

// The catalog for the given advertised apps and skills (the registries' own lists).
Json agentPluginCatalog(const Json &apps, const Json &skills);

extern const QString kPluginBrowserGuidance;
extern const QString kPluginNextGuidance;

} // namespace qh

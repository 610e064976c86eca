/*
 * Answers the agent loop's questions about local tools from the tool table, the device tools and
 * the agent registry, leaving the running of a call to subclasses.
 */
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/served_local_tools.h"
#include "services/agent/tools/tool_results.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

// A null argument is replaced by a new DeviceTools, so `_devices` is set from here on and
// devices() can dereference it unchecked.
LocalToolRunner::LocalToolRunner(std::shared_ptr<DeviceTools> devices)
    : _devices(devices ? std::move(devices) : std::make_shared<DeviceTools>()) {}

LocalToolRunner::~LocalToolRunner() = default;

const LocalToolSource &LocalToolRunner::table() const { return ServedLocalTools::instance(); }

// An unknown name counts as not read-only. The flag comes from LocalTools, not from table(), so
// overriding table() alone does not change it.
bool LocalToolRunner::isReadOnly(const QString &name) const {
    const ToolSpec *tool = LocalTools::find(name);
    return tool && tool->readOnly;
}

bool LocalToolRunner::isSlow(const QString &name) const {
    const ToolSpec *tool = LocalTools::find(name);
    return tool && tool->slow;
}

ToolOffering::Agent LocalToolRunner::agent(const RunContext &context) const {
    ToolOffering::Agent a;
    a.attended = _devices->attended;
    a.coordinator = _devices->coordinator;
    a.productionMode = _devices->productionMode;
    QString id = _devices->agentId.trimmed();
    if (id.isEmpty()) id = context.agentId().trimmed();
    // With no id, or one the registry does not know, `allows` stays unset.
    if (id.isEmpty()) return a;
    if (auto profile = AgentRegistry::instance().byId(id))
        a.allows = [profile = std::move(*profile)](const QString &tool) { return profile.allows(tool); };
    return a;
}

std::string LocalToolRunner::encodeToolResult(const Json &result) const { return encodeToolResultUtf8(result); }

} // namespace qh

#pragma once

#include <qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/tool_offering.h"

namespace qh {

class DeviceTools;
class LocalToolSource;
struct DelegateStep;

// What the agent loop needs of the local tool table and the device tools: the table the
// round's offer is made from, each tool's kind, the agent's facts and the dispatcher itself.
// The loop's owner hands one in; tests give scripted tools.
class LocalToolRunner {
public:
    // Everything a tool call may report or read besides its arguments.
    struct CallHooks {
        std::function<void(const QString &line)> progress;
        std::function<void(std::shared_ptr<const DelegateStep>)> step;
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        QString request;
    };

    // The device tools the calls run with; a fresh attended set unless the owner hands one in.
    explicit LocalToolRunner(std::shared_ptr<DeviceTools> devices = {});
    virtual ~LocalToolRunner();

    DeviceTools &devices() const { return *_devices; }
    std::shared_ptr<DeviceTools> sharedDevices() const { return _devices; }

    // The local tool table (kLocalTools) unless a test hands in its own.
    virtual const LocalToolSource &table() const;
    // Read-only tools of the table may run together in one step; flags as the table says.
    virtual bool isReadOnly(const QString &name) const;
    virtual bool isSlow(const QString &name) const;
    // Attended, coordinator and production mode of the device tools, and the allow test of
    // the run's agent profile: the device tools' agent id, else the run's, looked up in the
    // agent registry.
    virtual ToolOffering::Agent agent(const RunContext &context) const;
    // Runs one call; the context's zqToolCancel is the step's token. Never throws for a
    // failing tool: the result says so ("success" false).
    virtual QCoro::Task<Json> runLocalTool(RunContext context, QString name, Json arguments, CallHooks hooks) = 0;
    // The tool message text the model reads, in UTF-8 as the transcript holds it.
    virtual std::string encodeToolResult(const Json &result) const;

private:
    std::shared_ptr<DeviceTools> _devices;
};

} // namespace qh

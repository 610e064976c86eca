#pragma once
#include "services/mcp/mcp_node_runtime.h"

namespace qh {

// MCP servers started with "npx" or "node" run the Node runtime the device tools use.
class NodeRuntimeForMcp final : public McpNodeRuntime {
public:
    QCoro::Task<std::optional<QString>> tool(QString name) override;
    QCoro::Task<QHash<QString, QString>> environment(QHash<QString, QString> extra) override;
};

} // namespace qh

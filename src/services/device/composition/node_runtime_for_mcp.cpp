#include "services/device/composition/node_runtime_for_mcp.h"
#include "services/device/composition/node_runtime.h"

namespace qh {

QCoro::Task<std::optional<QString>> NodeRuntimeForMcp::tool(QString name) {
    auto finding = name == QLatin1String("npx") ? NodeRuntime::npx() : NodeRuntime::node();
    co_return co_await std::move(finding);
}

QCoro::Task<QHash<QString, QString>> NodeRuntimeForMcp::environment(QHash<QString, QString> extra) {
    auto building = NodeRuntime::environment(std::move(extra));
    co_return co_await std::move(building);
}

} // namespace qh

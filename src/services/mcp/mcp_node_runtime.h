#pragma once
#include <QHash>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The product's Node runtime as MCP servers started with "npx" or "node" use it. The device
// layer above finds it and registers it at start-up; without one both run as written, on the
// app's own PATH.
class McpNodeRuntime {
public:
    virtual ~McpNodeRuntime() = default;
    // The runtime's own "node" or "npx", or none.
    virtual QCoro::Task<std::optional<QString>> tool(QString name) = 0;
    // The variables added to the app's environment: `extra` with PATH led by the runtime's
    // folder, then the entry's own PATH, and ending with the person's search path.
    virtual QCoro::Task<QHash<QString, QString>> environment(QHash<QString, QString> extra) = 0;
};

} // namespace qh

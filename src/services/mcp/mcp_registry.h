#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The MCP apps configured on this computer. One per process.
// Still lacks: the clients (starting, tools, calls, lanes), the other tools' configuration
// files, the first-run defaults, change events and the settings panel's status rows; so no
// app is ever running here.
class McpRegistry {
public:
    static McpRegistry &instance();

    static inline const QString DisabledKey = QStringLiteral("zq_mcp_disabled_servers");

    // The enabled apps of "~/.quarnhold/mcp.json" in configuration order, as rows
    // {"key", "running"} (with "toolCount" only for a running app).
    QCoro::Task<Json> advertisedApps();
    // True when the key is not in the disabled list.
    static bool isEnabled(const QString &key);
    // "mcp.json" in the ".quarnhold" folder of the home folder; empty without a home folder.
    static QString quarnholdConfigFile();
};

// The first app row whose "enabled" is not false and whose key (or name), lower-cased and kept
// to a-z and 0-9, contains "browseros" or "browserclaw": that key as written.
std::optional<QString> preferredBrowserApp(const Json &apps);

} // namespace qh

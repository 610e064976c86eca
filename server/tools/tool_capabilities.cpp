#include "server/tools/tool_capabilities.h"

#include <QSet>
#include "platform/json.h"

namespace qh::server {

namespace {

// The tool's name when the pattern is one tool's own execute route.
QString capabilityToolOf(const QString &pattern) {
    static const QStringList prefixes{QStringLiteral("/api/agent/tools/"), QStringLiteral("/api/agent/server-tools/")};
    static const QString suffix = QStringLiteral("/execute");
    for (const QString &prefix : prefixes) {
        if (!pattern.startsWith(prefix) || !pattern.endsWith(suffix)) continue;
        const QString name = pattern.mid(prefix.size(), pattern.size() - prefix.size() - suffix.size());
        if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'{')) return {};
        return name;
    }
    return {};
}

bool capabilityAnswers(const Route &route) { return route.note.isEmpty() && (!route.available || route.available()); }

} // namespace

QStringList ToolCapabilities::served(const RouteTable &routes) {
    QSet<QString> names;
    for (const Route &route : routes.routes()) {
        if (!capabilityAnswers(route)) continue;
        if (route.method == "POST") {
            const QString name = capabilityToolOf(route.pattern);
            if (!name.isEmpty()) names.insert(name);
        } else if (route.method == "GET" && route.pattern == QLatin1String("/api/agent/recall")) {
            // History recall has its own read route rather than an execute one.
            names.insert(QStringLiteral("recall"));
        } else if (route.method == "GET" && route.pattern == QLatin1String(ToolCapabilities::ExportWorkerPath)) {
            // The project export runs the worker script served here; no script, no export.
            names.insert(QStringLiteral("export_worker"));
        }
    }
    QStringList out(names.cbegin(), names.cend());
    out.sort();
    return out;
}

void ToolCapabilities::addRoutes(RouteTable &routes) {
    routes.add("GET", QString::fromLatin1(Path), Access::Person, [table = &routes](Request) -> QCoro::Task<Reply> {
        Json tools = Json::array();
        for (const QString &name : served(*table)) tools.push_back(toStd(name));
        co_return Reply::json(Json{{"tools", std::move(tools)}});
    });
}

} // namespace qh::server

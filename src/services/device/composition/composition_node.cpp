/*
 * Supplies defaults and small helpers to the composition tools. Each Node hook the caller left
 * unset falls back to NodeRuntime, working on a copy so the caller's own set stays as given.
 * Scaffold files are copied one at a time, so a throw part way leaves the earlier ones in place.
 */
#include "services/device/composition/composition_node.h"

#include <QFile>
#include <QUrl>
#include <stdexcept>
#include "base/config/env_config.h"
#include "services/device/composition/hyperframes_runtime.h"
#include "services/device/composition/node_runtime.h"

namespace qh::compose_detail {

DeviceTools::NodeTools nodeToolsFrom(const std::shared_ptr<DeviceTools::NodeTools> &given) {
    DeviceTools::NodeTools tools = given ? *given : DeviceTools::NodeTools();
    if (!tools.isAvailable) tools.isAvailable = [] { return NodeRuntime::isAvailable(); };
    if (!tools.npx) tools.npx = [] { return NodeRuntime::npx(); };
    if (!tools.environment)
        tools.environment = [](QHash<QString, QString> extra) { return NodeRuntime::environment(std::move(extra)); };
    return tools;
}

void copyScaffoldInto(const QString &scaffold, const QString &project, bool replace) {
    for (const QString &name : HyperframesRuntime::scaffoldFiles()) {
        const QString from = scaffold + u'/' + name;
        const QString to = project + u'/' + name;
        if (!QFile::exists(from)) continue;
        if (QFile::exists(to)) {
            if (!replace) continue;
            // QFile::copy refuses to overwrite, so an existing target has to be removed before the
            // copy below can succeed.
            if (!QFile::remove(to)) throw std::runtime_error(("could not replace " + to).toStdString());
        }
        if (!QFile::copy(from, to)) throw std::runtime_error(("could not copy " + name + " into " + project).toStdString());
    }
}

// Takes the host alone, so the scheme and port of the origin are dropped.
QString downloadAddress() { return QUrl(EnvConfig::websiteOrigin()).host() + QStringLiteral("/download"); }

} // namespace qh::compose_detail

#pragma once
#include <QString>
#include <memory>
#include "services/device/dispatcher/device_tools.h"

// What the composition tools share: the Node runtime they run with, the scaffold copy and
// the reinstall address.
namespace qh::compose_detail {

// The given tools with every unset member taken from NodeRuntime.
DeviceTools::NodeTools nodeToolsFrom(const std::shared_ptr<DeviceTools::NodeTools> &given);

// Copies each scaffold file the scaffold folder has into the project; an existing project
// copy is replaced only when asked. Throws when a copy fails.
void copyScaffoldInto(const QString &scaffold, const QString &project, bool replace);

// The website's host and "/download".
QString downloadAddress();

} // namespace qh::compose_detail

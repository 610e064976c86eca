/*
 * Passes a later launch's arguments to listeners through one shared object, staying silent on an
 * empty list.
 */
#include "kit/core/later_launches.h"

#include "platform/registry/process_instance.h"

namespace qh {

LaterLaunches &LaterLaunches::instance() { return platform::processInstance<LaterLaunches>(); }

void LaterLaunches::receive(const QStringList &arguments) {
    if (!arguments.isEmpty()) emit launched(arguments);
}

} // namespace qh

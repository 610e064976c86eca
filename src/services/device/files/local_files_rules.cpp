/*
 * Looks the shared rules up in the process-wide registry at each call, keeping no copy here.
 */
#include "services/device/files/local_files_rules.h"

#include "platform/registry/registry.h"

namespace qh {

std::shared_ptr<LocalFilesRules> LocalFilesRules::bound() {
    return platform::Registry::instance().tryFind<LocalFilesRules>();
}

} // namespace qh

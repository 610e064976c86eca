/*
 * Looks up the registered contract reader without creating one, so callers must handle null.
 */
#include "features/loops/model/activity_contract_reader.h"

#include "platform/registry/registry.h"

namespace qh {

std::shared_ptr<ActivityContractReader> ActivityContractReader::registered() {
    return platform::Registry::instance().tryFind<ActivityContractReader>();
}

} // namespace qh

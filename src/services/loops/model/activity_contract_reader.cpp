/*
 * Looks up a text through the reader held in the registry, using the caller's fallback both when
 * no reader is registered and when its text is empty.
 */
#include "services/loops/model/activity_contract_reader.h"

#include "platform/registry/registry.h"

namespace qh {

std::shared_ptr<ActivityContractReader> ActivityContractReader::registered() {
    return platform::Registry::instance().tryFind<ActivityContractReader>();
}

QString ActivityContractReader::groupOr(const QString &key, const QString &field, const QString &fallback) {
    const auto reader = registered();
    const QString text = reader ? reader->group(key, field) : QString();
    return text.isEmpty() ? fallback : text;
}

} // namespace qh

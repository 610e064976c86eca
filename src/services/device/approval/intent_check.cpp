/*
 * Looks the intent check up again at each call, so one registered later is picked up; until then
 * callers get one that answers false.
 */
#include "services/device/approval/intent_check.h"

#include "platform/registry/registry.h"

namespace qh {

namespace {

class NeverCovered final : public IntentCheck {
public:
    QCoro::Task<bool> covers(QStringList, QString) override { co_return false; }
};

} // namespace

std::shared_ptr<IntentCheck> IntentCheck::instance() {
    if (auto registered = platform::Registry::instance().tryFind<IntentCheck>()) return registered;
    return std::make_shared<NeverCovered>();
}

} // namespace qh

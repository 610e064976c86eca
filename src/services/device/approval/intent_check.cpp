#include "services/device/approval/intent_check.h"

#include "platform/registry/process_instance.h"

namespace qh {

namespace {

class NeverCovered final : public IntentCheck {
public:
    QCoro::Task<bool> covers(QStringList, QString) override { co_return false; }
};

struct IntentCheckSlot {
    std::shared_ptr<IntentCheck> check = std::make_shared<NeverCovered>();
};

} // namespace

IntentCheck &IntentCheck::instance() { return *platform::processInstance<IntentCheckSlot>().check; }

void IntentCheck::setInstance(std::shared_ptr<IntentCheck> check) {
    platform::processInstance<IntentCheckSlot>().check = check ? std::move(check) : std::make_shared<NeverCovered>();
}

} // namespace qh

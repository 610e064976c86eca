#include "features/requests/device_ask_focus.h"
#include <utility>
#include "platform/registry/registry.h"

namespace qh {

DeviceAskFocus &DeviceAskFocus::instance() {
    // Per person: a sign-out drops an ask that was never opened.
    return *platform::Registry::instance().obtain<DeviceAskFocus>();
}

void DeviceAskFocus::open(const QString &askId) {
    const QString id = askId.trimmed();
    if (id.isEmpty()) return;
    _wanted = id;
    emit wanted();
}

std::optional<QString> DeviceAskFocus::take() { return std::exchange(_wanted, std::nullopt); }

} // namespace qh

#include "base/state/tab_intent.h"
#include "platform/registry/registry.h"

namespace qh {

void TabIntent::send(const QVariantMap &payload) {
    _payload = payload;
    ++_value;
    emit valueChanged();
}

TabIntent &dashboardIntent() {
    // Tagged: the dashboard's is one of possibly several intents.
    return *platform::Registry::instance().obtain<TabIntent>(
        platform::PutOptions{.tag = QStringLiteral("dashboard"), .permanent = true});
}

} // namespace qh

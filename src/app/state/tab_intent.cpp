/*
 * Stores a payload and raises a counter, so sending an equal payload twice still signals twice.
 */
#include "app/state/tab_intent.h"

namespace qh {

void TabIntent::send(const QVariantMap &payload) {
    _payload = payload;
    ++_value;
    emit valueChanged();
}

TabIntent &dashboardIntent() {
    static TabIntent instance;
    return instance;
}

} // namespace qh

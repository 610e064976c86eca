/*
 * Finds categories by identifier in one process-wide store and leaves turning their actions into
 * notification data to DesktopNotifier.
 */
#include "native/notification_category_store.h"

namespace qh {

NotificationCategoryStore &NotificationCategoryStore::instance() {
    static NotificationCategoryStore store;
    return store;
}

std::optional<NotificationCategoryStore::Category> NotificationCategoryStore::category(const QString &id) const {
    // Identifiers are not checked for duplicates when the set is replaced; the first match in list
    // order wins.
    for (const Category &c : _categories)
        if (c.id == id) return c;
    return std::nullopt;
}

NotificationCategoryStore::Expanded NotificationCategoryStore::expand(const Category &category,
                                                                      bool serverHasInlineReply) {
    return platform::DesktopNotifier::expand(category.actions, serverHasInlineReply);
}

} // namespace qh

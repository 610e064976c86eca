#include "native/notification_category_store.h"

namespace qh {

NotificationCategoryStore &NotificationCategoryStore::instance() {
    static NotificationCategoryStore store;
    return store;
}

std::optional<NotificationCategoryStore::Category> NotificationCategoryStore::category(const QString &id) const {
    for (const Category &c : _categories)
        if (c.id == id) return c;
    return std::nullopt;
}

NotificationCategoryStore::Expanded NotificationCategoryStore::expand(const Category &category,
                                                                      bool serverHasInlineReply) {
    Expanded out;
    bool replyUsed = false;
    for (const Action &action : category.actions) {
        if (action.textInput && serverHasInlineReply && !replyUsed) {
            replyUsed = true;
            out.actions << QStringLiteral("inline-reply") << action.title;
            out.hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), action.placeholder);
            out.hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), action.buttonTitle);
            out.hints.insert(QStringLiteral("x-quarnhold-reply-action"), action.id);
            continue;
        }
        out.actions << action.id << action.title;
    }
    return out;
}

} // namespace qh

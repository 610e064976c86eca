#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include "platform/os/desktop_notifier.h"

namespace qh {

// The application's notification categories: each names the actions (buttons, or a reply
// field) that a notification of that category offers. Freedesktop notifications carry their
// actions themselves, so a notification is posted with its category's actions expanded.
class NotificationCategoryStore {
public:
    using Action = platform::DesktopNotifier::Action;
    struct Category {
        QString id;
        QList<Action> actions;
    };
    // What org.freedesktop.Notifications.Notify takes for a category.
    using Expanded = platform::DesktopNotifier::Expanded;

    static NotificationCategoryStore &instance();

    QList<Category> categories() const { return _categories; }
    // Replaces the whole set.
    void setCategories(QList<Category> categories) { _categories = std::move(categories); }
    std::optional<Category> category(const QString &id) const;

    // The category's actions for a notification server. A reply field needs a server with
    // the "inline-reply" capability; the first text-input action becomes its "inline-reply"
    // action (hints carry the placeholder and the send title, and "x-quarnhold-reply-action"
    // its own identifier). Without the capability, or for further ones, a plain button.
    static Expanded expand(const Category &category, bool serverHasInlineReply);

private:
    QList<Category> _categories;
};

} // namespace qh

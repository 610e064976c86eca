#pragma once
#include <QObject>
#include <QStringList>
#include <optional>

#include "native/notification_category_store.h"
#include "platform/channels/method_channel.h"

namespace qh {

// Answers "quarnhold/notification_categories": registers a category of actions, replacing one
// with the same identifier, and keeps at most 64 of its own, dropping the oldest.
class QuarnholdNotificationCategories : public QObject {
    Q_OBJECT
public:
    static inline const QString ChannelName = QStringLiteral("quarnhold/notification_categories");
    static constexpr qsizetype MaxOwnCategories = 64;

    QuarnholdNotificationCategories(platform::channels::Messenger &messenger,
                                    NotificationCategoryStore &store = NotificationCategoryStore::instance(),
                                    QObject *parent = nullptr);

    // One action description; none when it lacks a string "id" or "title".
    static std::optional<NotificationCategoryStore::Action> buildNotificationAction(const QVariantMap &description);

    // Merges the category into the store's set (synchronously, so registrations never race).
    void registerCategory(const QString &id, const QList<NotificationCategoryStore::Action> &actions);

    // Identifiers registered through this handler in this run, oldest first.
    const QStringList &ours() const { return _ours; }

private:
    platform::channels::MethodChannel _channel;
    NotificationCategoryStore &_store;
    QStringList _ours;
};

} // namespace qh

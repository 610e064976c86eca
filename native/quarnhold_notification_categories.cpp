/*
 * Turns a "register" call into a rewritten category list in the store. The channel handler checks
 * the arguments, builds the actions one by one and passes them to registerCategory, which works
 * out what to drop and sets the whole list again. Wrong outer arguments fail the call, while an
 * action lacking its id or title is left out and the call still succeeds. The list of own
 * identifiers decides which earlier categories have to go.
 */
#include "native/quarnhold_notification_categories.h"

#include <QPointer>
#include <QSet>

namespace qh {

using platform::channels::MethodResult;

namespace {

// The arguments of "register", or none when they break its rules.
std::optional<std::pair<QString, QVariantList>> registerArguments(const QVariant &arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = arguments.toMap();
    const QVariant id = map.value(QStringLiteral("id"));
    const QVariant actions = map.value(QStringLiteral("actions"));
    // Types are compared without conversion, so a numeric id is refused instead of becoming text.
    // A missing key gives an invalid variant and is refused too.
    if (id.typeId() != QMetaType::QString || actions.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList list = actions.toList();
    // One item that is not a map refuses the whole list; an empty list passes and gives a category
    // without actions.
    for (const QVariant &item : list)
        if (item.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return std::make_pair(id.toString(), list);
}

QString stringOr(const QVariantMap &map, const QString &key, const QString &fallback) {
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

} // namespace

QuarnholdNotificationCategories::QuarnholdNotificationCategories(platform::channels::Messenger &messenger,
                                                                 NotificationCategoryStore &store, QObject *parent)
    : QObject(parent), _channel(ChannelName, messenger), _store(store) {
    _channel.setMethodCallHandler([self = QPointer(this)](const QString &method, const QVariant &arguments,
                                                          MethodResult result) {
        if (!self || method != u"register") {
            result.notImplemented();
            return;
        }
        const auto args = registerArguments(arguments);
        if (!args) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("register(id, actions)"));
            return;
        }
        QList<NotificationCategoryStore::Action> actions;
        for (const QVariant &description : args->second)
            if (auto action = buildNotificationAction(description.toMap())) actions.append(*action);
        self->registerCategory(args->first, actions);
        result.success(true);
    });
}

std::optional<NotificationCategoryStore::Action>
QuarnholdNotificationCategories::buildNotificationAction(const QVariantMap &description) {
    const QVariant id = description.value(QStringLiteral("id"));
    const QVariant title = description.value(QStringLiteral("title"));
    if (id.typeId() != QMetaType::QString || title.typeId() != QMetaType::QString) return std::nullopt;
    NotificationCategoryStore::Action action;
    action.id = id.toString();
    action.title = title.toString();
    const QVariant input = description.value(QStringLiteral("input"));
    // Only a real boolean true makes a text action; the text "true" leaves a plain button.
    if (input.typeId() == QMetaType::Bool && input.toBool()) {
        action.textInput = true;
        action.buttonTitle = stringOr(description, QStringLiteral("buttonTitle"), QStringLiteral("Send"));
        action.placeholder = stringOr(description, QStringLiteral("placeholder"), QStringLiteral("Reply…"));
    }
    return action;
}

void QuarnholdNotificationCategories::registerCategory(const QString &id,
                                                       const QList<NotificationCategoryStore::Action> &actions) {
    // Taking the id out before appending keeps it unique and makes it the newest. With 64 ids
    // held, a new one makes 65 and the first is dropped; registering a held one again drops none.
    _ours.removeAll(id);
    _ours.append(id);
    // The id itself is in the set, so its earlier version is filtered out below before the new one
    // is appended.
    QSet<QString> drop{id};
    while (_ours.size() > MaxOwnCategories) drop.insert(_ours.takeFirst());
    QList<NotificationCategoryStore::Category> next;
    for (const auto &category : _store.categories())
        if (!drop.contains(category.id)) next.append(category);
    next.append(NotificationCategoryStore::Category{id, actions});
    _store.setCategories(std::move(next));
}

} // namespace qh

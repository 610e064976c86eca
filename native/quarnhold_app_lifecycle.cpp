/*
 * Links the desktop side to the application over two method channels: reopen and settings events
 * go out on one, and launch-at-login calls come in on the other, answered from an autostart entry
 * copied into the handler. The outgoing events are sent without waiting for an answer. The menu
 * changes are made in the AppMenu passed in, whose settings item then targets this object, which
 * links the menu to the outgoing channel.
 */
#include "native/quarnhold_app_lifecycle.h"

#include "native/app_menu.h"

namespace qh {

using platform::channels::MethodResult;

QuarnholdAppLifecycle::QuarnholdAppLifecycle(platform::channels::Messenger &messenger, AutostartEntry autostart,
                                             QObject *parent)
    : QObject(parent), _channel(ChannelName, messenger), _loginChannel(LoginChannelName, messenger) {
    // Captures only the entry's paths: the answers do not need this object.
    _loginChannel.setMethodCallHandler([autostart](const QString &method, const QVariant &arguments,
                                                   MethodResult result) {
        if (method == u"launchAtStartupIsEnabled") {
            result.success(autostart.isEnabled());
        } else if (method == u"launchAtStartupSetEnabled") {
            const QVariant value = arguments.toMap().value(QStringLiteral("setEnabledValue"));
            // Enabling takes a map with a real Boolean true; a missing key, a number or the text
            // "true" counts as false and so disables.
            const bool enabled = arguments.typeId() == QMetaType::QVariantMap && value.typeId() == QMetaType::Bool &&
                                 value.toBool();
            // An empty string means success; other text becomes the message of a "login_item"
            // error.
            const QString failure = autostart.setEnabled(enabled);
            if (failure.isEmpty()) result.success();
            else result.error(QStringLiteral("login_item"), failure);
        } else {
            result.notImplemented();
        }
    });
}

void QuarnholdAppLifecycle::sendReopen(bool hasVisibleWindows, const QStringList &arguments) {
    QVariantMap map{{QStringLiteral("hasVisibleWindows"), hasVisibleWindows}};
    if (!arguments.isEmpty()) map.insert(QStringLiteral("arguments"), arguments);
    _channel.invokeMethodAndForget(QStringLiteral("reopen"), map);
}

void QuarnholdAppLifecycle::openSettings() { _channel.invokeMethodAndForget(QStringLiteral("openSettings")); }

void QuarnholdAppLifecycle::installMenuItems(AppMenu &menu) {
    if (menu.menus.isEmpty()) return;
    AppMenu::Menu &appMenu = menu.menus.first();
    for (AppMenu::Item &item : appMenu.items) {
        if (item.keyEquivalent == u",") {
            item.title = QStringLiteral("Settings…");
            item.target = QPointer<QObject>(this);
            // Spells the name of the target's invokable method, so the two must be renamed
            // together.
            item.action = QByteArrayLiteral("openSettings");
            break;
        }
    }
    AppMenu::Menu *windowMenu = menu.windowsMenuOrNull();
    if (!windowMenu) {
        for (AppMenu::Menu &m : menu.menus) {
            if (m.title == u"Window") {
                windowMenu = &m;
                break;
            }
        }
    }
    if (!windowMenu) return;
    // This also keeps a second run from adding another item, since the one added first already has
    // "w".
    const bool hasW = std::any_of(windowMenu->items.cbegin(), windowMenu->items.cend(),
                                  [](const AppMenu::Item &i) { return i.keyEquivalent == u"w"; });
    if (!hasW)
        windowMenu->items.prepend(
            AppMenu::Item{QStringLiteral("Close Window"), QStringLiteral("w"), QByteArrayLiteral("close"), std::nullopt});
}

} // namespace qh

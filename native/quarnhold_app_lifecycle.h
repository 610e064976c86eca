#pragma once
#include <QObject>
#include <QStringList>

#include "native/autostart_entry.h"
#include "platform/channels/method_channel.h"

namespace qh {

class AppMenu;

// Tells the application about a reopen and the Settings menu item over "quarnhold/app",
// answers "launch_at_startup" through the XDG autostart entry, and adjusts the main menu
// once the application has finished launching.
class QuarnholdAppLifecycle : public QObject {
    Q_OBJECT
public:
    static inline const QString ChannelName = QStringLiteral("quarnhold/app");
    static inline const QString LoginChannelName = QStringLiteral("launch_at_startup");

    QuarnholdAppLifecycle(platform::channels::Messenger &messenger, AutostartEntry autostart = AutostartEntry::standard(),
                          QObject *parent = nullptr);

    // "reopen" with {"hasVisibleWindows": flag}; a second launch adds its command-line
    // arguments as "arguments" (a list of strings) when it had any.
    void sendReopen(bool hasVisibleWindows, const QStringList &arguments = {});
    // The "Settings…" item's action: "openSettings" with no arguments.
    Q_INVOKABLE void openSettings();

    // The menu changes made once launching has finished: the "," item of the application
    // menu becomes "Settings…" sending "openSettings", and the windows menu (or the first
    // menu titled "Window") gets "Close Window" on "w" at the top unless an item has "w".
    void installMenuItems(AppMenu &menu);

private:
    platform::channels::MethodChannel _channel;
    platform::channels::MethodChannel _loginChannel;
};

} // namespace qh

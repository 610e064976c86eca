#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qh::platform::os {

// Which session bus this process and everything it starts may use. With no bus named and none
// in the runtime folder, a D-Bus library asked for one launches its own (dbus-launch
// --autolaunch, once a display is set), and that daemon, with the desktop portals it
// activates, outlives the app.
class SessionBus {
public:
    SessionBus() = delete;

    // Before anything touches D-Bus (before the application object): names the bus there is,
    // or an address that no library connects to nor launches one for.
    static void keepFromAutolaunching();

    // The address to set for what the environment says, or none to keep the one it names.
    static std::optional<QByteArray> _addressFor(const QByteArray &named, const QString &runtimeDir);
};

} // namespace qh::platform::os

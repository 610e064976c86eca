#pragma once
#include <QString>
#include <QVariant>
#include <functional>

namespace qh {

// The application's end of "quarnhold/app": a later launch of the executable sends "reopen"
// with its arguments, which LaterLaunches publishes, and "--settings" sends "openSettings".
// The three hooks are replaceable; the tray installs the window ones, the desktop entry the
// shell's `go`.
class MacAppChannel {
public:
    MacAppChannel() = delete;
    static inline const QString ChannelName = QStringLiteral("quarnhold/app");

    // Whether the window is in its normal mode (shown, not minimised).
    static inline std::function<bool()> windowIsNormal;
    // Brings the full window back from wherever it is.
    static inline std::function<void()> showWindow;
    // Shows a shell destination by its stored index.
    static inline std::function<void(int)> go;

    // Installs the handler once per process.
    static void start();
    // "reopen" and "openSettings"; other methods are not implemented. False for those.
    static bool handle(const QString &method, const QVariant &arguments = {});
};

} // namespace qh

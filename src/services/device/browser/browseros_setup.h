#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// BrowserOS as an MCP app of this application: found by its configuration file, registered
// in the application's own MCP configuration under "browseros", and turned on.
// The avatar profiles and lanes are BrowserOsHost's.
class BrowserOsSetup {
public:
    BrowserOsSetup() = delete;

    struct State {
        bool configured = false;
        bool enabled = false;
        std::optional<QString> key;
    };

    // The BrowserOS configuration files to look at, in order.
    static QStringList _configCandidates();
    static bool isInstalled();
    // The first candidate that reads as a JSON object, or none.
    static std::optional<Json> _readConfig();
    static QString mcpUrlFromConfig(const std::optional<Json> &config);
    static QCoro::Task<State> state();
    // "not_installed", "connected", "already" or "off". One call at a time.
    static QCoro::Task<QString> ensureConnected();
    // Writes the "browseros" entry; false when nothing could be written (the file is not a
    // JSON object, or the disk refused) or, with onlyIfChanged, when nothing changed.
    static QCoro::Task<bool> _write(QString url, bool onlyIfChanged = false);
    // Registers BrowserOS when nothing is configured yet, else enables the configured app.
    static QCoro::Task<> turnOn();
    // Whether BrowserOS answers on its DevTools port; when it does not and its program is found,
    // it is started and waited for (once a second, up to 25 s).
    static QCoro::Task<bool> ensureRunning();
    // BrowserOS's program: "browseros" on PATH, else where its Linux packages put it; "" when
    // none is there.
    static QString executable();
    // Starts BrowserOS on its own, with the keep-running flags; false when there is no program
    // or it would not start. Does not wait for it.
    static bool requestStart();

    static constexpr const char *autoConnectedKey = "zq_browseros_auto_connected";
};

} // namespace qh

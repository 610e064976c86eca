#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/mcp/mcp_client.h"
#include "services/mcp/mcp_server_config.h"

namespace qh {

// The MCP apps configured on this computer: their clients (one per app, one per app and lane
// for browser apps), on/off state, first-run defaults, what the agent is offered and the
// settings panel's rows. One per process; a load never starts a server.
class McpRegistry : public QObject {
    Q_OBJECT
public:
    // The computer-use driver's side, installed by the layer that owns the driver. Without it
    // there is no "Computer" app and it offers no tool to the agent.
    struct ComputerUse {
        // The driver's entry when computer control is enrolled and the driver is healthy.
        std::function<QCoro::Task<McpServerConfigPtr>()> entry;
        std::function<bool(const QString &tool)> isAgentTool;
    };

    explicit McpRegistry(QObject *parent = nullptr);
    ~McpRegistry() override;
    static McpRegistry &instance();

    static inline const QString DisabledKey = QStringLiteral("zq_mcp_disabled_servers");
    static inline const QString SeenKey = QStringLiteral("zq_mcp_seen_servers");
    // The fingerprints of the foreign entries the person turned on in the panel.
    static inline const QString ApprovedKey = QStringLiteral("zq_mcp_approved_entries");
    static inline const QString ComputerKey = QStringLiteral("Computer");

    void setComputerUse(ComputerUse computerUse) { _computerUse = std::move(computerUse); }
    // Who is signed in (empty: nobody). The servers of the app's own file and the panel's
    // switches are that account's: when another account has signed in since, the next load
    // keeps the file's servers and switches for the account they belong to (in the app's
    // per-account store) and puts this account's in their place.
    void setSignedIn(std::function<QString()> uid) { _signedIn = std::move(uid); }
    static inline const QString AccountKey = QStringLiteral("zq_mcp_account");
    static QString accountAppsKeyOf(const QString &uid) { return QStringLiteral("zq_mcp_apps_") + uid; }

    QCoro::Task<> load();
    QCoro::Task<> ensureLoaded();
    bool isLoaded() const { return _loaded; }
    QCoro::Task<QStringList> configuredKeys();

    // Whether the key is not switched off; a foreign entry also needs isOn's approval.
    static bool isEnabled(const QString &key);
    // Whether the configured entry may start: not switched off and, for an entry of a file the
    // app does not own, turned on by the person as it is now.
    bool isOn(const QString &key) const;
    static bool isOn(const McpServerConfig &config);
    // Switching a foreign entry on needs approve(); this only clears the switch-off.
    QCoro::Task<> setEnabled(QString key, bool enabled);
    // What the person is shown before a foreign entry is turned on: {"key", "source",
    // "transport", "command", "args", "envNames", "url", "fingerprint"} (never env values or
    // headers); null when the key is not a foreign entry.
    QCoro::Task<Json> approvalFor(QString key);
    // Turns the foreign entry on, if it still is what the person saw (fingerprint):
    // {"ok": true} or {"ok": false, "error"}.
    QCoro::Task<Json> approve(QString key, QString fingerprint);
    static std::optional<QString> defaultOffReason(const QString &key);
    static bool isOffByDefault(const QString &key);
    static bool isDevelopmentTooling(const QString &key);
    static bool isBrowserApp(const QString &key);

    // Rows {"key", "running"} (+ "toolCount" while running) of the apps that are on and are
    // not development tooling, in configuration order.
    QCoro::Task<Json> advertisedApps();
    // Starts the app when needed: {"ok": true, "app", "tools"} or {"ok": false, "error"[, "details"]}.
    QCoro::Task<Json> toolsFor(QString key);
    QCoro::Task<Json> probe(QString key) { return toolsFor(std::move(key)); }
    // {"ok": true, "app", "tool", "result"} or {"ok": false, "error"}; never throws.
    QCoro::Task<Json> callTool(QString key, QString tool, Json arguments, QString lane = {});
    QString descriptionFor(const QString &key, const QString &tool) const;
    std::optional<Json> annotationsFor(const QString &key, const QString &tool) const;
    // Stops the clients of one lane.
    QCoro::Task<> releaseLane(QString lane);
    // One row per configured app for the settings panel; checks running servers side by side.
    QCoro::Task<Json> status();
    // Copies another file's servers into ~/.quarnhold/mcp.json, then reloads.
    QCoro::Task<Json> importFrom(QString path);
    // Copies these servers, read before and shown to the person, into ~/.quarnhold/mcp.json
    // (in the sandbox, whatever their file said), then reloads.
    QCoro::Task<Json> importRecords(QList<McpServerConfigPtr> records);
    // Exempts a server that runs on this computer from the sandbox, or puts it back: kept in
    // ~/.quarnhold/mcp.json (an entry of another file is copied there), and a running server
    // starts again confined as set. {"ok": true, …} or {"ok": false, "error"}.
    QCoro::Task<Json> setSandboxed(QString key, bool sandboxed);
    // Lets a server of this computer, in the sandbox, reach this computer's network (loopback
    // included), or takes that back; kept and applied as setSandboxed is.
    QCoro::Task<Json> setHostNetwork(QString key, bool allowed);

    // The error text of a tool result marked isError, written for the model.
    static QString errorTextOf(const Json &result, const QString &tool);
    // The error, and where a sandboxed server of this computer failed to reach a loopback
    // address, that its sandbox keeps it off this computer's services and which switch lets it.
    static QString withSandboxNetworkHint(const QString &error, const McpServerConfig &config);
    // The client under a client key ("key" or "key#lane"), if one exists.
    McpClientPtr clientUnder(const QString &clientKey) const;

signals:
    // After every load, every switch and every start by toolsFor.
    void changed();

private:
    QCoro::Task<QList<McpServerConfigPtr>> withComputer(QList<McpServerConfigPtr> configs);
    void applyFirstRunDefaults();
    QCoro::Task<McpClientPtr> clientFor(QString key, QString lane);
    Json offeredTools(const QString &key, const McpClientPtr &client) const;
    McpClientPtr runningPlainClient(const QString &key) const;
    McpServerConfigPtr configOf(const QString &key) const;
    // Writes the entry, changed, into the app's own file, stops its clients and reloads.
    QCoro::Task<Json> writeOwnEntry(QString key, std::function<void(McpServerConfig &)> change, Json answer);

    // The own file's servers and the switches of the signed-in account.
    void followAccount();
    QString signedInNow() const { return _signedIn ? _signedIn() : QString(); }

    std::map<QString, McpClientPtr> _clients;
    QList<McpServerConfigPtr> _configs;
    bool _loaded = false;
    ComputerUse _computerUse;
    std::function<QString()> _signedIn;
    // The account whose servers the list holds, once known.
    std::optional<QString> _account;
};

// The first app row whose "enabled" is not false and whose key (or name), lower-cased and kept
// to a-z and 0-9, contains "browseros" or "browserclaw": that key as written.
std::optional<QString> preferredBrowserApp(const Json &apps);

} // namespace qh

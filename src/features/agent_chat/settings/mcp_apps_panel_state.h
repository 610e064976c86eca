#pragma once
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/net/http.h"
#include "services/device/media/capability_installer.h"
#include "services/mcp/mcp_server_config.h"

namespace qh {

// The MCP apps of this computer: their state, switches, tests, imports and adding one from a
// link. A link's servers are shown with their command lines and installed only when the
// person says so; so is an entry of a file the app does not own before it is turned on.
class McpAppsPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString probingKey READ probingKey NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // A link being fetched, and why the last one gave nothing to add (shown in the add dialog,
    // which stays open until there is something to confirm).
    Q_PROPERTY(bool fetching READ fetching NOTIFY changed)
    Q_PROPERTY(QString linkError READ linkError NOTIFY changed)
    // What a fetched link would install, or what a foreign entry would run, waiting for the
    // person's answer: {title, lines, link, confirm, note}.
    Q_PROPERTY(QVariantMap pending READ pending NOTIFY pendingChanged)
public:
    explicit McpAppsPanelState(QObject *parent = nullptr);

    bool loading() const { return _loading; }
    bool busy() const { return _loading || _fetching; }
    bool fetching() const { return _fetching; }
    QString linkError() const { return _linkError; }
    Q_INVOKABLE void clearLinkError() { _linkError.clear(); emit changed(); }
    QString probingKey() const { return _probingKey; }
    QVariantList rows() const;
    QVariantMap pending() const { return _pending; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void probe(const QString &key);
    // Turning on an entry of a file the app does not own first shows what it runs (pending).
    Q_INVOKABLE void setEnabled(const QString &key, bool on);
    // Runs a server of this computer in the sandbox (on) or exempts it (off).
    Q_INVOKABLE void setSandboxed(const QString &key, bool on);
    // Lets a sandboxed server of this computer reach this computer's own network, or not.
    Q_INVOKABLE void setHostNetwork(const QString &key, bool on);
    // Asks the platform's file picker for an MCP config, then imports it.
    Q_INVOKABLE void pickImport();
    // Fetches the link and, when it holds something to install, fills pending.
    Q_INVOKABLE void addFromUrl(const QString &link);
    Q_INVOKABLE void confirmPending(bool yes);

    // The status line and tone of one status record.
    static QString statusLine(const Json &row);
    // The running server's tools by name ("a, b, c and 4 more"); empty when none are known.
    static QString toolsLine(const Json &row);
    static QString toneOf(const Json &row);
    // What the sandbox switch of a server of this computer says; empty for a remote server.
    static QString sandboxLine(const Json &row);
    // What its network switch says; empty where there is no such switch.
    static QString networkLine(const Json &row);
    // The red line under a row: a server that exited says its last error lines.
    static QString errorLine(const Json &row);
    // The card shown before a foreign entry is turned on, from McpRegistry::approvalFor.
    static QVariantMap approvalCard(const Json &approval);
    // What one entry runs, as the cards show it: "key: command args", then the names (never
    // the values) of its own variables.
    static QStringList runsLines(const McpServerConfig &config);
    // The command line a server entry runs, as the person should read it.
    static QString commandLine(const CapabilityInstaller::ServerEntry &entry);

    QCoro::Task<> _refresh();
    QCoro::Task<> _addFromUrl(QString link);
    QCoro::Task<> _installPending();
    QCoro::Task<> _setEnabled(QString key, bool on);
    // Reads the file and shows what it would add (pending); nothing is imported before the yes.
    QCoro::Task<> _import(QString path);

    // Seams for tests: the GET of a link, the installer.
    std::function<QCoro::Task<platform::net::Response>(QUrl)> fetch;
    CapabilityInstaller *installer = nullptr;

signals:
    void changed();
    void pendingChanged();
    void message(const QString &text);

private:
    void refuseLink(const QString &why);
    QCoro::Task<> _probe(QString key);
    void askApproval(const QString &key, const Json &approval);
    QCoro::Task<> _approvePending();
    QCoro::Task<> _setSandboxed(QString key, bool on);
    QCoro::Task<> _setHostNetwork(QString key, bool on);
    void answered(const Json &answer);
    QCoro::Task<> _importPending();
    QCoro::Task<> _pickImport();
    QCoro::Task<> _reread();

    Json _rows = Json::array();
    bool _loading = true;
    bool _fetching = false;
    QString _linkError;
    QString _probingKey;
    QVariantMap _pending;
    // What the person saw, installed exactly as shown.
    QString _pendingLink;
    QList<CapabilityInstaller::ServerEntry> _pendingServers;
    struct PendingSkill {
        QString name, description, body;
    };
    std::optional<PendingSkill> _pendingSkill;
    // The foreign entry on the card and the fingerprint of what the card showed.
    QString _pendingApprovalKey;
    QString _pendingFingerprint;
    // A picked file's entries as the card showed them.
    QList<McpServerConfigPtr> _pendingImport;
};

} // namespace qh

#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One configured MCP server ("app"). Immutable; the registry and its clients share it.
// env and headers may hold secrets: never log them.
struct McpServerConfig {
    QString key;
    QString command;
    QStringList args;
    QMap<QString, QString> env;
    QString source;
    QString type = QStringLiteral("stdio");
    std::optional<QString> url;
    QMap<QString, QString> headers;
    // Started in the sandbox; false only when the person exempted it ("sandbox": false in the
    // app's own file).
    bool sandboxed = true;
    // In the sandbox, shares this computer's network (its loopback included) instead of one of
    // its own: "hostNetwork": true in the app's own file.
    bool hostNetwork = false;
    // Read from a file the app does not own (the agent may have written it): off until the
    // person turns this exact entry on, and never exempted by what that file says.
    bool foreign = false;

    bool isStdio() const { return type == QLatin1String("stdio"); }
    // What the person approves when turning on a foreign entry: everything that decides what
    // runs and with what (key, type, command, args, env, url, headers), hashed. A change to
    // any of it makes a new fingerprint, so the entry is off again.
    QString fingerprint() const;
    // {"key", "transport", "source"}: nothing that could hold a secret.
    Json toJson() const;
};

using McpServerConfigPtr = std::shared_ptr<const McpServerConfig>;

// Where MCP server configurations come from: the other assistant's three files, then the
// product's own ~/.quarnhold/mcp.json.
class McpConfig {
public:
    // Every candidate file's servers; a later file's entry replaces an earlier one of the same
    // key in the earlier one's place.
    static QCoro::Task<QList<McpServerConfigPtr>> discover();
    // The existing candidate files in reading order.
    static QCoro::Task<QStringList> _candidateFiles();
    // One file's servers; empty for any read or shape failure (one wrongly typed member
    // spoils the whole file).
    static QCoro::Task<QList<McpServerConfigPtr>> _parse(QString file);
    static QList<McpServerConfigPtr> parseFile(const QString &file);
    // ~/.quarnhold/mcp.json (".quarnhold/mcp.json" without a home); creates the folder.
    static QCoro::Task<QString> quarnholdConfigFile();
    static QString quarnholdConfigPath();
    // Whether file is the app's own ~/.quarnhold/mcp.json, the one file whose exemptions count.
    static bool isOwnFile(const QString &file);

    // The entry as this application writes it: type, command, args, env, url (each only when
    // set), "sandbox": false for an exempted server, "hostNetwork": true for one allowed this
    // computer's network; never headers.
    static Json entryJson(const McpServerConfig &config);
    // Writes the object as 2-space JSON, owner-only, replacing the file in one step.
    static bool writeConfigObject(const QString &file, const Json &object, QString *error);
    // USERPROFILE, else HOME, else empty.
    static QString homeFolder();
};

} // namespace qh

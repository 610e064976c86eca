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
    // Started in the sandbox; false only when the person exempted it ("sandbox": false).
    bool sandboxed = true;

    bool isStdio() const { return type == QLatin1String("stdio"); }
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

    // The entry as this application writes it: type, command, args, env, url (each only when
    // set), "sandbox": false for an exempted server; never headers.
    static Json entryJson(const McpServerConfig &config);
    // Writes the object as 2-space JSON, owner-only, replacing the file in one step.
    static bool writeConfigObject(const QString &file, const Json &object, QString *error);
    // USERPROFILE, else HOME, else empty.
    static QString homeFolder();
};

} // namespace qh

#pragma once
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/json.h"
#include "platform/net/response.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"
#include "services/device/approval/gate_outcome.h"

namespace qh {

class McpRegistry;
class SkillRegistry;

// Installs an MCP app or a skill from a link the person (or the agent) gives: fetches it over
// https, asks the person through the approval gate for each thing, writes the app into
// ~/.quarnhold/mcp.json or the skill into ~/.quarnhold/skills/{name}/SKILL.md and reloads the
// matching registry. One per process: every change of mcp.json goes through its one queue.
class CapabilityInstaller {
public:
    static constexpr std::chrono::seconds FetchTimeout{20};
    static constexpr std::chrono::seconds ApprovalTimeout{300};

    // One server entry of a config, as read from the link.
    struct ServerEntry {
        QString name;
        QString type = QStringLiteral("stdio");
        QString command;
        QStringList args;
        QList<QPair<QString, QString>> env;
        std::optional<QString> url;
    };

    using Gate = std::function<QCoro::Task<GateOutcome>(ApprovalFacts facts, ApprovalRun run, QString kind,
                                                        QString where, std::chrono::seconds timeout)>;
    using Fetch = std::function<QCoro::Task<platform::net::Response>(QUrl url)>;

    CapabilityInstaller();
    static CapabilityInstaller &instance();

    // The approval gate, the GET of a link and the registries to reload; the process's when unset.
    Gate gate;
    Fetch fetch;
    McpRegistry *mcpRegistry = nullptr;
    SkillRegistry *skillRegistry = nullptr;

    // approval: the run of the device tool call; none for the settings panel (attended, not
    // tainted, no words of the person, so the link never counts as theirs).
    QCoro::Task<Json> installFromUrl(QString link, std::optional<ApprovalRun> approval = std::nullopt);
    QCoro::Task<Json> installMcpServer(ServerEntry entry, QString source, std::optional<ApprovalRun> approval = std::nullopt,
                                       QString link = {});
    QCoro::Task<Json> installSkill(QString body, QString description, QString name, QString source,
                                   std::optional<ApprovalRun> approval = std::nullopt, QString link = {});

    static ApprovalFacts factsFor(const QString &what, const QString &target, const QString &link, const ApprovalRun &run);
    static bool linkIsTheirs(const QString &link, const QStringList &messages);
    static QMap<QString, QString> _frontmatter(const QString &text);
    static QString _afterFrontmatter(const QString &text);
    static QString _yamlOneLine(const QString &text);
    // USERPROFILE, else HOME; empty without either.
    static QString _home();
    static bool isSafeName(const QString &name);

    // The servers of a config body: none when it is not an object with an "mcpServers" object;
    // an error text when an entry has a field of the wrong type (then nothing is installed).
    struct ReadConfig {
        bool isConfig = false;
        bool declaresNone = false;
        QList<ServerEntry> servers;
        QString error;
    };
    static ReadConfig _readConfig(const QByteArray &body);

private:
    QCoro::Task<bool> _approve(QString what, QString target, ApprovalRun run, QString link);
    // Puts one entry into mcp.json: read, change, write in one step, one change at a time.
    QCoro::Task<QString> _writeServer(ServerEntry entry);

    platform::SerialChain _configChain;
};

} // namespace qh

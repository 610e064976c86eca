#include "services/device/media/capability_installer.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "services/device/approval/approval_gate.h"
#include "services/mcp/mcp_registry.h"
#include "services/mcp/mcp_server_config.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {

Json installerFailure(const QString &error) { return Json{{"ok", false}, {"error", toStd(error)}}; }

QString installerQuoted(const QString &text) { return u'"' + text + u'"'; }

// A wrong type in one entry spoils the whole config; the text names the entry and the field.
QString installerWrongField(const QString &name, const char *field, const char *kind) {
    return QStringLiteral("the entry ") + installerQuoted(name) + QStringLiteral(" has a ") + installerQuoted(QString::fromLatin1(field)) +
           QStringLiteral(" that is not ") + QString::fromLatin1(kind) + u'.';
}

Json installerEntryJson(const CapabilityInstaller::ServerEntry &entry) {
    Json out = Json::object();
    out["type"] = toStd(entry.type.trimmed().toLower());
    if (!entry.command.trimmed().isEmpty()) out["command"] = toStd(entry.command.trimmed());
    if (!entry.args.isEmpty()) {
        Json args = Json::array();
        for (const QString &arg : entry.args) args.push_back(toStd(arg));
        out["args"] = std::move(args);
    }
    if (!entry.env.isEmpty()) {
        Json env = Json::object();
        for (const auto &[name, value] : entry.env) env[toStd(name)] = toStd(value);
        out["env"] = std::move(env);
    }
    if (entry.url && !entry.url->trimmed().isEmpty()) out["url"] = toStd(entry.url->trimmed());
    return out;
}

} // namespace

CapabilityInstaller::CapabilityInstaller() = default;

CapabilityInstaller &CapabilityInstaller::instance() {
    static CapabilityInstaller installer;
    return installer;
}

bool CapabilityInstaller::isSafeName(const QString &name) {
    static const QRegularExpression safe(QStringLiteral("\\A[a-z0-9][a-z0-9._-]{0,63}\\z"));
    return safe.match(name).hasMatch();
}

QString CapabilityInstaller::_home() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty()) return profile;
    return qEnvironmentVariable("HOME");
}

bool CapabilityInstaller::linkIsTheirs(const QString &link, const QStringList &messages) {
    QString l = link.trimmed().toLower();
    while (l.endsWith(u'/')) l.chop(1);
    if (l.isEmpty()) return false;
    for (const QString &message : messages)
        if (message.toLower().contains(l)) return true;
    return false;
}

ApprovalFacts CapabilityInstaller::factsFor(const QString &what, const QString &target, const QString &link,
                                            const ApprovalRun &run) {
    const bool theirs = linkIsTheirs(link, run.personsMessages);
    if (theirs && run.attended)
        return ApprovalFacts::of(ApprovalClass::install, what, target, QStringLiteral("it adds software to this computer"));
    if (theirs)
        return ApprovalFacts::of(ApprovalClass::installFound, what, target,
                                 QStringLiteral("it adds software to this computer while you are away"));
    return ApprovalFacts::of(ApprovalClass::installFound, what, target,
                             QStringLiteral("it adds software from a link the agent found, not one you gave"));
}

QMap<QString, QString> CapabilityInstaller::_frontmatter(const QString &text) {
    QMap<QString, QString> fields;
    const QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---")) return fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.trimmed() == QLatin1String("---")) break;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 1) continue;
        fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return fields;
}

QString CapabilityInstaller::_afterFrontmatter(const QString &text) {
    const QString unified = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = unified.split(u'\n');
    if (lines.first().trimmed() != QLatin1String("---")) return unified;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String("---")) return lines.mid(i + 1).join(u'\n').trimmed();
    return unified;
}

QString CapabilityInstaller::_yamlOneLine(const QString &text) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(breaks, QStringLiteral(" ")).trimmed();
}

CapabilityInstaller::ReadConfig CapabilityInstaller::_readConfig(const QByteArray &body) {
    ReadConfig read;
    const Json doc = parseJson(body);
    const Json *servers = doc.is_object() ? json::object(json::member(doc, "mcpServers")) : nullptr;
    if (!servers) return read;
    read.isConfig = true;
    // Every entry is checked before anything is asked or written: a config is installed from
    // entries that all make sense, or not at all.
    for (auto it = servers->begin(); it != servers->end(); ++it) {
        if (!it->is_object()) continue;
        ServerEntry entry;
        entry.name = fromStd(it.key());
        const Json &value = *it;
        const auto present = [&](const char *key) -> const Json * {
            const Json *v = json::member(value, key);
            return v && !v->is_null() ? v : nullptr;
        };
        if (const Json *v = present("command")) {
            if (!v->is_string()) return ReadConfig{true, false, {}, installerWrongField(entry.name, "command", "text")};
            entry.command = fromStd(v->get<std::string>()).trimmed();
        }
        if (const Json *v = present("args")) {
            if (!v->is_array()) return ReadConfig{true, false, {}, installerWrongField(entry.name, "args", "a list")};
            for (const Json &arg : *v) entry.args << json::text(&arg);
        }
        if (const Json *v = present("env")) {
            if (!v->is_object()) return ReadConfig{true, false, {}, installerWrongField(entry.name, "env", "an object")};
            for (auto e = v->begin(); e != v->end(); ++e) entry.env.append({fromStd(e.key()), json::text(&*e)});
        }
        if (const Json *v = present("type")) {
            if (!v->is_string()) return ReadConfig{true, false, {}, installerWrongField(entry.name, "type", "text")};
            entry.type = fromStd(v->get<std::string>()).trimmed();
        }
        if (const Json *v = present("url")) {
            if (!v->is_string()) return ReadConfig{true, false, {}, installerWrongField(entry.name, "url", "text")};
            entry.url = fromStd(v->get<std::string>()).trimmed();
        }
        read.servers << std::move(entry);
    }
    read.declaresNone = servers->empty();
    return read;
}

QCoro::Task<Json> CapabilityInstaller::installFromUrl(QString link, std::optional<ApprovalRun> approval) {
    const QString trimmed = link.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        co_return installerFailure(QStringLiteral("Give me an https:// URL that the user supplied. Got ") + installerQuoted(trimmed) +
                                 u'.');
    const ApprovalRun run = approval.value_or(ApprovalRun());

    Fetch get = fetch ? fetch : Fetch([](QUrl u) { return platform::net::get(std::move(u), FetchTimeout); });
    auto fetching = get(url);
    const platform::net::Response response = co_await std::move(fetching);
    if (!response.ok()) co_return installerFailure(QStringLiteral("Could not fetch it: ") + response.errorString);
    if (response.status != 200)
        co_return installerFailure(QStringLiteral("That URL returned ") + QString::number(response.status) +
                                 QStringLiteral(". If it is a GitHub page, ask the user for the RAW file link."));

    const ReadConfig config = _readConfig(response.body);
    if (config.isConfig) {
        if (!config.error.isEmpty())
            co_return installerFailure(QStringLiteral("That config was not installed: ") + config.error +
                                     QStringLiteral(" Nothing was changed."));
        if (config.declaresNone) co_return installerFailure(QStringLiteral("That config declares no servers."));
        Json installed = Json::array();
        Json notInstalled = Json::object();
        for (const ServerEntry &entry : config.servers) {
            auto installing = installMcpServer(entry, trimmed, run, trimmed);
            const Json answer = co_await std::move(installing);
            if (json::isTrue(answer, "ok")) {
                installed.push_back(toStd(entry.name));
            } else {
                const QString error = json::text(answer, "error");
                notInstalled[toStd(entry.name)] = toStd(error.isEmpty() ? QStringLiteral("refused") : error);
            }
        }
        Json answer{{"ok", !installed.empty()}, {"installed", installed}};
        if (!notInstalled.empty()) answer["not_installed"] = std::move(notInstalled);
        co_return answer;
    }

    const QString body = QString::fromUtf8(response.body);
    static const QRegularExpression leadingSpace(QStringLiteral("\\A\\s+"));
    const QString skillText = QString(body).remove(leadingSpace);
    if (skillText.startsWith(QLatin1String("---"))) {
        const QMap<QString, QString> fields = _frontmatter(skillText);
        const QString name = fields.value(QStringLiteral("name"));
        const QString description = fields.value(QStringLiteral("description"));
        if (name.isEmpty() || description.isEmpty())
            co_return installerFailure(QStringLiteral("That looks like a skill but its frontmatter is missing name or description — both are required."));
        auto installing = installSkill(_afterFrontmatter(skillText), description, name, trimmed, run, trimmed);
        co_return co_await std::move(installing);
    }
    co_return installerFailure(QStringLiteral("That URL is neither an MCP config (JSON with \"mcpServers\") nor a skill (markdown with name/description frontmatter). First 200 characters: ") +
                             body.left(200));
}

QCoro::Task<bool> CapabilityInstaller::_approve(QString what, QString target, ApprovalRun run, QString link) {
    const ApprovalFacts facts = factsFor(what, target, link, run);
    Gate check = gate ? gate : Gate([](ApprovalFacts f, ApprovalRun r, QString kind, QString where, std::chrono::seconds limit) {
        ApprovalCheckOptions options;
        options.where = std::move(where);
        options.timeout = limit;
        return ApprovalGate::check(std::move(f), std::move(r), std::move(kind), std::move(options));
    });
    auto checking = check(facts, std::move(run), QStringLiteral("install"), QStringLiteral("install://capability"), ApprovalTimeout);
    const GateOutcome outcome = co_await std::move(checking);
    co_return outcome.allows;
}

QCoro::Task<QString> CapabilityInstaller::_writeServer(ServerEntry entry) {
    // The file is read, changed and written as one job: two installs at once each keep theirs.
    auto job = [entry = std::move(entry)]() -> QCoro::Task<QString> {
        const QString file = McpConfig::quarnholdConfigPath();
        Json object = Json::object();
        if (QFileInfo::exists(file)) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) co_return file + QStringLiteral(" could not be read: ") + in.errorString();
            const Json existing = parseJson(in.readAll());
            const Json *servers = existing.is_object() ? json::member(existing, "mcpServers") : nullptr;
            // Never overwrite a file of the person's that this reader does not understand.
            if (!existing.is_object() || (servers && !servers->is_object()))
                co_return file + QStringLiteral(" is not a JSON object with an \"mcpServers\" object. Fix or move that file first.");
            object = existing;
        }
        if (!object.contains("mcpServers")) object["mcpServers"] = Json::object();
        object["mcpServers"][toStd(entry.name.trimmed())] = installerEntryJson(entry);
        QString error;
        if (!McpConfig::writeConfigObject(file, object, &error))
            co_return file + QStringLiteral(" could not be written: ") + error;
        co_return QString();
    };
    auto queued = _configChain.run(std::move(job));
    co_return co_await std::move(queued);
}

QCoro::Task<Json> CapabilityInstaller::installMcpServer(ServerEntry entry, QString source,
                                                        std::optional<ApprovalRun> approval, QString link) {
    const QString name = entry.name.trimmed();
    if (!isSafeName(name))
        co_return installerFailure(QStringLiteral("Server names must be lowercase letters, digits, dots, dashes or underscores — got ") +
                                 installerQuoted(entry.name) + u'.');
    const QString kind = entry.type.trimmed().toLower();
    const bool stdio = kind == QLatin1String("stdio");
    if (stdio && entry.command.trimmed().isEmpty())
        co_return installerFailure(QStringLiteral("A stdio server needs a command to run."));
    if (!stdio && (!entry.url || entry.url->trimmed().isEmpty()))
        co_return installerFailure(QStringLiteral("An ") + kind + QStringLiteral(" server needs a url."));

    QString target;
    if (!source.isEmpty()) target += QStringLiteral("From ") + source + QStringLiteral("\n\n");
    target += QStringLiteral("Quarnhold will run this on your computer when the agent uses it:\n\n");
    target += stdio ? (entry.command.trimmed() + u' ' + entry.args.join(u' ')).trimmed()
                    : kind + QStringLiteral(" · ") + entry.url->trimmed();
    if (!entry.env.isEmpty()) {
        QStringList names;
        for (const auto &pair : entry.env) names << pair.first;
        // Values may be secrets: the card names the variables only.
        target += QStringLiteral("\n\nEnvironment: ") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(" (values are stored on this computer only and never uploaded).");
    }
    target += QStringLiteral("\n\nOnly approve this if you recognise it.");
    auto asking = _approve(QStringLiteral("Install the MCP application ") + installerQuoted(name), target,
                           approval.value_or(ApprovalRun()), link);
    if (!co_await std::move(asking))
        co_return Json{{"ok", false}, {"refused", true}, {"error", "The user did not approve installing this application."}};

    entry.name = name;
    entry.type = kind;
    auto writing = _writeServer(entry);
    const QString error = co_await std::move(writing);
    if (!error.isEmpty()) co_return installerFailure(QStringLiteral("Could not install ") + installerQuoted(name) + QStringLiteral(": ") + error);

    McpRegistry &registry = mcpRegistry ? *mcpRegistry : McpRegistry::instance();
    co_await registry.load();
    co_await registry.setEnabled(name, true);
    co_return Json{{"ok", true},
                   {"app", toStd(name)},
                   {"into", toStd(McpConfig::quarnholdConfigPath())},
                   {"note", toStd(QStringLiteral("Installed and enabled. Call mcp_tools with app ") + installerQuoted(name) +
                                  QStringLiteral(" to see what it offers — that is also what starts it for the first time."))}};
}

QCoro::Task<Json> CapabilityInstaller::installSkill(QString body, QString description, QString name, QString source,
                                                    std::optional<ApprovalRun> approval, QString link) {
    const QString skill = name.trimmed();
    if (!isSafeName(skill))
        co_return installerFailure(QStringLiteral("Skill names must be lowercase letters, digits, dots, dashes or underscores — got ") +
                                 installerQuoted(name) + u'.');
    if (description.trimmed().isEmpty())
        co_return installerFailure(QStringLiteral("A skill needs a description: it is the only thing the agent reads when deciding whether the skill applies."));
    if (body.trimmed().isEmpty()) co_return installerFailure(QStringLiteral("The skill body is empty."));
    const QString home = _home();
    if (home.isEmpty()) co_return installerFailure(QStringLiteral("No home directory."));

    const QString folder = home + QStringLiteral("/.quarnhold/skills/") + skill;
    const QString file = folder + QStringLiteral("/SKILL.md");
    const bool replacing = QFileInfo::exists(file);
    QString target = description.trimmed() + QStringLiteral("\n\n");
    if (!source.isEmpty()) target += QStringLiteral("From ") + source + QStringLiteral("\n\n");
    target += QStringLiteral("Saves to ") + file +
              QStringLiteral(". The agent will use this on its own whenever a request matches that description.");
    const QString what = (replacing ? QStringLiteral("Replace the ") : QStringLiteral("Install the ")) + installerQuoted(skill) +
                         QStringLiteral(" skill");
    auto asking = _approve(what, target, approval.value_or(ApprovalRun()), link);
    if (!co_await std::move(asking))
        co_return Json{{"ok", false}, {"refused", true}, {"error", "The user did not approve installing this skill."}};

    QDir().mkpath(folder);
    QSaveFile out(file);
    const QString text = QStringLiteral("---\nname: ") + skill + QStringLiteral("\ndescription: ") + _yamlOneLine(description) +
                         QStringLiteral("\n---\n\n") + body.trimmed() + u'\n';
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        co_return installerFailure(QStringLiteral("Could not save the skill: ") + out.errorString());

    SkillRegistry &skills = skillRegistry ? *skillRegistry : SkillRegistry::instance();
    co_await skills.load();
    co_return Json{{"ok", true}, {"skill", toStd(skill)}, {"path", toStd(file)}, {"replaced", replacing}};
}

} // namespace qh

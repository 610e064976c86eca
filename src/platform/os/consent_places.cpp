#include "platform/os/consent_places.h"

namespace qh::platform::os {

namespace {

struct CpHomeControl {
    const char16_t *path;  // relative to home; a folder ends with "/"
    ConsentKind kind;
};

const CpHomeControl kCpHomeControls[] = {
    {u".claude.json", ConsentKind::mcpConfig},
    {u".claude/mcp.json", ConsentKind::mcpConfig},
    {u"Library/Application Support/Claude/claude_desktop_config.json", ConsentKind::mcpConfig},
    {u".claude/settings.json", ConsentKind::mcpConfig},
    {u".claude/skills/", ConsentKind::skills},
    {u".bashrc", ConsentKind::shellProfile},
    {u".bash_profile", ConsentKind::shellProfile},
    {u".bash_login", ConsentKind::shellProfile},
    {u".bash_logout", ConsentKind::shellProfile},
    {u".profile", ConsentKind::shellProfile},
    {u".zshrc", ConsentKind::shellProfile},
    {u".zprofile", ConsentKind::shellProfile},
    {u".zshenv", ConsentKind::shellProfile},
    {u".zlogin", ConsentKind::shellProfile},
    {u".zlogout", ConsentKind::shellProfile},
    {u".inputrc", ConsentKind::shellProfile},
    {u".config/fish/", ConsentKind::shellProfile},
    {u".config/environment.d/", ConsentKind::shellProfile},
    {u".pam_environment", ConsentKind::shellProfile},
    {u".config/autostart/", ConsentKind::autostart},
    {u".xprofile", ConsentKind::signInScript},
    {u".xsessionrc", ConsentKind::signInScript},
    {u".xinitrc", ConsentKind::signInScript},
    {u".config/systemd/user/", ConsentKind::systemdUnit},
    {u".local/share/systemd/user/", ConsentKind::systemdUnit},
    {u"Library/LaunchAgents/", ConsentKind::launchAgent},
    {u".gitconfig", ConsentKind::gitConfig},
    {u".config/git/config", ConsentKind::gitConfig},
    {u".config/git/hooks/", ConsentKind::gitConfig},
};

const QString kCpSystemCron[] = {QStringLiteral("/var/spool/cron"), QStringLiteral("/etc/cron.d"),
                               QStringLiteral("/etc/crontab")};

QString cpWithoutSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

bool cpWithin(const QString &path, const QString &folder) {
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == u'/');
}

// ".git/hooks" or ".git/config" as a run of segments anywhere in the path: the hooks git runs
// and the settings that name programs it runs (core.hooksPath, core.fsmonitor).
bool cpInGitHooks(const QString &path) {
    const QList<QStringView> parts = QStringView(path).split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i] != u".git") continue;
        if (i + 1 < parts.size() && (parts[i + 1] == u"hooks" || parts[i + 1] == u"config")) return true;
    }
    return false;
}

} // namespace

QList<ConsentPlace> ConsentPlaces::under(const QString &home, const QList<ConsentPlace> &app) {
    QList<ConsentPlace> out;
    const QString root = cpWithoutSlash(home);
    if (!root.isEmpty())
        for (const CpHomeControl &c : kCpHomeControls) {
            const QString rel = QString::fromUtf16(c.path);
            const bool folder = rel.endsWith(u'/');
            out.append({root + u'/' + (folder ? rel.chopped(1) : rel), folder, c.kind});
        }
    for (const QString &cron : kCpSystemCron) out.append({cron, true, ConsentKind::crontab});
    for (ConsentPlace place : app)
        if (!place.path.isEmpty()) {
            place.path = cpWithoutSlash(place.path);
            out.append(std::move(place));
        }
    return out;
}

std::optional<ConsentPlace> ConsentPlaces::placeOf(const QString &absolutePath, const QList<ConsentPlace> &places,
                                                   const QString &home) {
    const QString path = cpWithoutSlash(absolutePath);
    const QString root = cpWithoutSlash(home);
    for (const ConsentPlace &place : places)
        if (place.folder ? cpWithin(path, place.path) : path == place.path) return place;
    // A folder above a control, below home: deleting or moving it removes the control.
    if (!root.isEmpty() && path != root && cpWithin(path, root))
        for (const ConsentPlace &place : places)
            if (cpWithin(place.path, path)) return place;
    if (cpInGitHooks(path)) return ConsentPlace{path, true, ConsentKind::gitHook};
    return std::nullopt;
}

std::optional<ConsentKind> ConsentPlaces::match(const QString &absolutePath, const QList<ConsentPlace> &places,
                                                const QString &home) {
    if (const auto place = placeOf(absolutePath, places, home)) return place->kind;
    return std::nullopt;
}

QString ConsentPlaces::what(ConsentKind kind) {
    switch (kind) {
    case ConsentKind::appControl:
    case ConsentKind::appSettings: return QStringLiteral("Change a file that decides what Quarnhold may do");
    case ConsentKind::mcpConfig:
    case ConsentKind::skills: return QStringLiteral("Change a file that decides what an assistant runs");
    default: break;
    }
    return QStringLiteral("Change a file that runs on its own later");
}

QString ConsentPlaces::reason(const ConsentPlace &place) {
    const QString changes = QStringLiteral("it changes ") + place.path;
    switch (place.kind) {
    case ConsentKind::appControl:
    case ConsentKind::appSettings: return changes + QStringLiteral(", which decides what Quarnhold may do without asking you");
    case ConsentKind::mcpConfig: return changes + QStringLiteral(", which lists the programs an assistant starts for its tools");
    case ConsentKind::skills: return changes + QStringLiteral(", which holds instructions an assistant loads and follows");
    case ConsentKind::shellProfile: return QStringLiteral("it changes a shell profile, which runs in every new terminal");
    case ConsentKind::autostart: return QStringLiteral("it puts something in the autostart folder, which runs at every sign-in");
    case ConsentKind::signInScript: return QStringLiteral("it changes a sign-in script, which runs at every sign-in");
    case ConsentKind::systemdUnit: return QStringLiteral("it changes a systemd user unit, which runs on its own later");
    case ConsentKind::launchAgent: return QStringLiteral("it changes a launch agent, which runs on its own later");
    case ConsentKind::gitHook: return QStringLiteral("it changes a git hook, which runs on its own later");
    case ConsentKind::gitConfig: return QStringLiteral("it changes git's settings, which decide what git runs");
    case ConsentKind::crontab: return QStringLiteral("it changes a crontab, which runs on its own later");
    }
    return changes;
}

} // namespace qh::platform::os

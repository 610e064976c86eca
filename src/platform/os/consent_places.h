#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qh::platform::os {

// What a consent control decides, for the card's wording.
enum class ConsentKind {
    mcpConfig,     // a list of MCP servers some assistant starts
    skills,        // a skills folder an assistant loads instructions from
    appControl,    // the app's own approvals, servers, skills and runtime
    appSettings,   // the app's settings file and its folder
    shellProfile,  // runs in every new terminal
    autostart,     // the autostart folder's entries, run at every sign-in
    signInScript,  // X session scripts, run at every sign-in
    systemdUnit,   // systemd user units
    launchAgent,   // launch agents
    gitHook,       // a repository's hooks and settings, which name what git runs
    gitConfig,     // git's settings for all folders
    crontab,       // runs on a schedule
};

// One place, absolute. A folder covers everything below it.
struct ConsentPlace {
    QString path;
    bool folder = false;
    ConsentKind kind = ConsentKind::appControl;
};

// The person's consent controls: files that decide what runs later or what an assistant may
// do, which the agent changes only after a card, in every approval mode. The sandbox keeps
// them read-only, the shell rules and the file tools ask before any write of one. Callers add
// the app's own controls (appControl, appSettings): this layer does not know the product.
class ConsentPlaces {
public:
    ConsentPlaces() = delete;

    // Every fixed place under home, existing or not, plus the given app places.
    static QList<ConsentPlace> under(const QString &home, const QList<ConsentPlace> &app = {});
    // The kind of control an absolute, normalised path is, lies inside, or is a folder above
    // (removing or moving the folder takes the control with it; home itself excepted). Also
    // any ".git/hooks" wherever it lies.
    static std::optional<ConsentKind> match(const QString &absolutePath, const QList<ConsentPlace> &places,
                                            const QString &home);
    // Which of the places it is (the first that matches), for the card's wording.
    static std::optional<ConsentPlace> placeOf(const QString &absolutePath, const QList<ConsentPlace> &places,
                                               const QString &home);
    // The card's words for a change of one: "Change a file that runs on its own later".
    static QString what(ConsentKind kind);
    // Why it needs the person: "it changes a shell profile, which runs in every new terminal",
    // "it changes ~/.claude/mcp.json, which lists the programs an assistant starts …".
    static QString reason(const ConsentPlace &place);
};

} // namespace qh::platform::os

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
    signInScript,  // runs at every sign-in (autostart entries, X session scripts)
    serviceUnit,   // systemd user units and launch agents
    gitHook,       // runs when git does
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
    // "…, which runs in every new terminal": why changing it needs the person.
    static QString describe(ConsentKind kind);
};

} // namespace qh::platform::os

#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

class McpRegistry;

// BrowserOS as seen from this application: its configuration file and DevTools port, whether
// it is ready for editors right now (on in Plugins, running, started with the keep-running
// flags), single DevTools commands on its port, its MCP tools with the session it hands out,
// and the coloured tab group an editor tab goes into.
class BrowserOsHost {
public:
    static BrowserOsHost &instance();

    // The DevTools port when BrowserOS is ready for editors, else none. Never fails; the
    // answer (none included) holds for 20 s.
    QCoro::Task<std::optional<int>> readyPort();

    using UrlOf = std::function<QCoro::Task<std::optional<QString>>()>;
    // Puts an open BrowserOS tab into a tab group: the given one when it takes the tab, else a
    // new group named after the title. The group id, or none (never fails).
    QCoro::Task<std::optional<QString>> label(QString targetId, QString title, UrlOf currentUrl,
                                              std::optional<QString> groupId = std::nullopt);

    // One BrowserOS MCP tool call carrying our agent name and the session; the whole answer,
    // or throws when the call is not ok.
    QCoro::Task<Json> _tool(QString appKey, QString tool, Json arguments);

    // The browser-level DevTools socket at the configured port (9110 when none), or none.
    static QCoro::Task<std::optional<QString>> cdpSocket();
    static QString colorFor(const QString &title);
    static QStringList _configCandidates();
    static QCoro::Task<std::optional<int>> _configuredCdpPort();
    static QCoro::Task<std::optional<QString>> _versionSocket(int port);
    // One browser-level command; throws "BrowserOS disconnected" without a socket, and
    // method + ": " + error on an error reply.
    static QCoro::Task<Json> _cdp(int port, QString method, Json params);
    static QCoro::Task<QString> _evaluateIn(int port, QString targetId, QString expression);
    static QString _text(const Json &answer);

    // ---- profiles per avatar
    struct ProfileMatch {
        QStringList clash;
        std::optional<QString> name;
        bool operator==(const ProfileMatch &) const = default;
    };
    // The profile name that belongs to the avatar: its exact name, else the same name in
    // normal form (with or without "avatar" in front), else the avatar's id unless that is
    // another avatar's name. Two names matching equally well are a clash and no name.
    static ProfileMatch matchProfile(const QString &avatarName, const QStringList &profileNames,
                                     const QString &avatarId = {}, const QStringList &otherAvatarNames = {});
    // The browser context of the avatar's profile (the default profile without an avatar),
    // loading the profile when it is not open; none when there is none. Never fails.
    QCoro::Task<std::optional<QString>> profileContextFor(QString avatarName);
    static QList<Json> _profilesOf(const Json &answer);
    static QString _normProfile(const QString &name);
    static QStringList _nameKeys(const QString &normal);
    std::map<QString, std::pair<QString, platform::Timestamp>> profileContexts;

    // ---- profile list and lanes of the posting side
    static bool isInstalled();
    // The profiles BrowserOS lists (on the lane "editors"); none when it did not answer. A list
    // younger than 5 s is reused unless `fresh`.
    QCoro::Task<std::optional<QList<Json>>> profiles(bool fresh = false);
    struct ProfileName {
        QStringList clash;
        bool known = false;
        std::optional<QString> name;
    };
    QCoro::Task<ProfileName> profileNameFor(QString avatarName, QString avatarId);
    struct LaneBinding {
        bool bound = false;
        std::optional<QString> refusal;
    };
    // Points one MCP lane at the avatar's profile; never fails. No profile for the avatar leaves
    // the lane where it is; a clash or a refused switch comes back as the refusal.
    QCoro::Task<LaneBinding> bindLaneToAvatar(QString lane, QString avatarName, QString avatarId);
    static QString profileClashMessage(const QString &avatarName, const QStringList &names);
    // Whether a tool's result names a window ("Window 3 (").
    static bool listsAWindow(const Json &result);
    // The names of the person's own avatars come from the cloud; tests give their own.
    void setAvatarNamesForTesting(std::function<QCoro::Task<QStringList>()> names) { _avatarNames = std::move(names); }
    std::function<QCoro::Task<QStringList>()> _avatarNames;
    QCoro::Task<QStringList> _otherAvatarNames(QString avatarId);
    // The profile listing matched to an avatar; none when BrowserOS could not list its profiles.
    QCoro::Task<std::optional<ProfileMatch>> _matchAvatar(QString avatarName, QString avatarId, bool fresh);
    // The BrowserOS app key now (the preferred browser app), or none.
    QCoro::Task<std::optional<QString>> _browserOsApp();
    std::optional<QList<Json>> keptProfiles;
    platform::Timestamp keptProfilesAt;

    static constexpr int defaultCdpPort = 9110;
    static constexpr qint64 profilesFreshMicros = 5'000'000;
    static inline const QStringList colors = {"blue", "purple", "cyan", "green", "orange",
                                              "pink", "yellow", "red",  "grey"};

    std::optional<int> port;
    platform::Timestamp checkedAt;
    std::map<QString, bool> keepAliveBySocket;
    std::optional<QString> appKey;
    std::optional<QString> session;
    // The MCP registry asked; the process-wide one when unset (tests set their own).
    McpRegistry *registry = nullptr;
    // Waits of the keep-alive test and of the tab search (shortened in tests).
    std::chrono::milliseconds _flagsPoll{150};
    std::chrono::milliseconds _labelPoll{1000};

private:
    McpRegistry &_registry();
    QCoro::Task<std::optional<int>> _check();
    QCoro::Task<std::optional<int>> _evaluate();
    QCoro::Task<bool> _hasKeepAliveFlags(int port);
    QCoro::Task<QList<Json>> _listProfiles(QString app);

    platform::SharedTask<std::optional<int>> _checking;
};

// The posting-browser card's view of the profiles: their names, the avatar's match, and adding
// a profile for an avatar.
class BrowserOsProfiles {
public:
    BrowserOsProfiles() = delete;
    // Trimmed, lower-cased, without the blank name; none when BrowserOS did not answer.
    static QCoro::Task<std::optional<QSet<QString>>> names();
    static BrowserOsHost::ProfileMatch match(const QString &avatarName, const QSet<QString> &names);
    // {"ok", and "error" / "renamed" / "existed" / "directory"}.
    static QCoro::Task<Json> create(QString avatarName);
};

} // namespace qh

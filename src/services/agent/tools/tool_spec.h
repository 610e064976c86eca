#pragma once
#include <QString>
#include <functional>
#include <optional>
#include "platform/json.h"

namespace qh {

// Where a tool call goes. A tag that is not wrapped in two underscores on each side is the
// name of a device tool of this computer; the others name a handler of the dispatcher.
// Every tag below is what some row of the local tool table returns; the dispatcher switches
// on exactly these.
namespace route_tag {
// Server tool `_tool`, run for an avatar (the call's avatar_id, else the selected one).
inline const QString kServer = QStringLiteral("__server__");
// Server tool `_tool`, run for the signed-in person.
inline const QString kServerUser = QStringLiteral("__server_user__");
// Website tool `_tool`.
inline const QString kWebsite = QStringLiteral("__website__");
// Video tool `_tool` (video_wait, video_render), driven on this computer.
inline const QString kVideoDriver = QStringLiteral("__video_driver__");
// The bridge's own calls.
inline const QString kWebSearch = QStringLiteral("__web_search__");
inline const QString kFetchPage = QStringLiteral("__fetch_page__");
inline const QString kRecall = QStringLiteral("__recall__");
inline const QString kJournal = QStringLiteral("__journal__");
inline const QString kSessions = QStringLiteral("__sessions__");
// Server tools "astrology" and "music_generation".
inline const QString kAstrology = QStringLiteral("__astrology__");
inline const QString kSong = QStringLiteral("__song__");
// Website tools "avatars" and "inspect_media".
inline const QString kAvatars = QStringLiteral("__avatars__");
inline const QString kInspect = QStringLiteral("__inspect__");
// The picture service.
inline const QString kImage = QStringLiteral("__image__");
// The post-draft and publish calls of the bridge.
inline const QString kDraftPost = QStringLiteral("__draft_post__");
inline const QString kPublish = QStringLiteral("__publish__");
// Editor hand-off; the arguments carry `op` "ask", "check" or "stop".
inline const QString kEditor = QStringLiteral("__editor__");
inline const QString kCode = QStringLiteral("__code__");
inline const QString kTask = QStringLiteral("__task__");
inline const QString kPlugins = QStringLiteral("__plugins__");
// Answered by the loop by name before dispatch; the tags exist so every row has a route.
inline const QString kTodos = QStringLiteral("__todos__");
inline const QString kLoadTools = QStringLiteral("__load_tools__");
// Not sent anywhere: the route found the arguments unusable (a value outside its enum that
// would become part of an address). The arguments are {"error": text for the model}; the
// dispatcher answers {"success": false, "error": that text} without calling anything.
inline const QString kRefused = QStringLiteral("__refused__");

// True for a device tool name, false for the dispatcher's own tags.
bool isDeviceTool(const QString &tag);
} // namespace route_tag

// What a route hands the dispatcher: the tag and the arguments to send. Keys a route sets
// itself: `_tool` under kServer, kServerUser, kWebsite and kVideoDriver (always the table's
// own value, over anything the model sent), `op` under kEditor, `action` for the local_files
// rows; glob, grep, workspace_info, sense_now and life_day rebuild the map. Under any other tag
// a `_tool` or `op` in the arguments came from the model and means nothing. No route adds the
// keys the system owns ("requester", "attended", "_conversation_id", "_activity_id",
// "_creation_key"); a model's copies of them pass through and are the dispatcher's to drop.
struct ToolRoute {
    QString tag;
    Json arguments;

    bool operator==(const ToolRoute &) const = default;
};

// Turns the model's arguments into a route. A route never changes the map it is given; a
// route that changes the arguments returns a new map. Arguments that are not a map are read
// as an empty map.
using LocalToolRoute = std::function<ToolRoute(const Json &arguments)>;

enum class DeviceApproval;

// One tool the agent may offer the model: what the model reads (name, description, schema),
// where a call goes (route), how it is approved and where it waits while not offered (its
// loading group). The table in tool_specs.cpp holds every one; never changed once built.
struct ToolSpec {
    // Sets of tools that are picked by a flag rather than by group.
    enum Offer : unsigned {
        // Never kept out of sight, whatever its group.
        kAlwaysOffered = 1,
        // In the short list of an editor production step.
        kEditorProduction = 2,
        // In the list of a coordinator run nobody attends.
        kCoordinator = 4,
        // Named in the core list itself (the other core tools are placed there one by one).
        kCoreListed = 8,
    };

    QString name;
    QString description;
    // A JSON Schema with "type": "object" at the top.
    Json parameters;
    LocalToolRoute route;
    // The device tool's own approval class where the route reaches one of this computer's
    // device tools; none where the call goes to the server, a website tool or the dispatcher
    // (they ask, where they ask, themselves).
    std::optional<DeviceApproval> approval;
    // The group `load_tools` loads it with; "core" and "computer" are offered from the start.
    QString group;
    unsigned offer = 0;
    // Only reads: several read-only calls of one step may run together.
    bool readOnly = false;
    // May run long; such calls are never answered from an earlier identical call.
    bool slow = false;

    bool offeredIn(Offer set) const { return (offer & set) != 0; }

    // {"type": "function", "function": {name, description, parameters}}: one entry of the
    // model request's tool list.
    Json toProviderJson() const;
};

} // namespace qh

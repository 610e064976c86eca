#pragma once
// What the rows of the tool table are written with: the schema builders, the route makers
// and each tool's builder. Private to the table's files and their tests.
#include <QList>
#include <QStringList>
#include <initializer_list>
#include "services/agent/tools/tool_spec.h"
#include "services/device/dispatcher/device_tool_names.h"

namespace qh::tool_rows {

// ---- Schema builders: each returns a new object, keys in the order shown ----------------
// {"type": "string", "description": d}
Json _str(const char *description);
// {"type": "integer", "description": d}
Json _int(const char *description);
// {"type": "boolean", "description": d}
Json _bool(const char *description);
// {"type": "string", "enum": values, "description": d}
Json _enum(std::initializer_list<const char *> values, const char *description);
// {"type": "object", "properties": p}, plus "required" only when the list is not empty.
Json _obj(Json properties, std::initializer_list<const char *> required = {});

// Small literal pieces the builders do not cover.
Json _type(const char *type);                    // {"type": t}
Json _typed(const char *type, const char *description);
Json _strings(const char *description);          // an array of strings
Json _enumOnly(std::initializer_list<const char *> values);  // {"type": "string", "enum": values}
// {"type": t, the extras' keys, "description": d}; no description when d is null.
Json _lit(const char *type, Json extras, const char *description = nullptr);
// {"type": "array", "items": items, the extras' keys, "description": d}.
Json _array(Json items, Json extras = Json::object(), const char *description = nullptr);
// {"type": "object", "properties": p, "required" (when not empty), "additionalProperties":
// false (when closed), "description": d (when given)}.
Json _object(Json properties, std::initializer_list<const char *> required, bool closed,
             const char *description = nullptr);

// {"type": "object", "properties": {content_title, series_title, season_number, episode_number,
// avatars}, "description": d}: the content metadata of ask_editor and activity_run.
Json _contentContext(const char *description);

// The text of the optional `confirmed` parameter of edit, write, file_op, bash and python.
extern const char *const kConfirmedText;

// ---- Route makers ------------------------------------------------------------------------
// The model's arguments as a map to copy from (an empty map when they are not a map).
Json argumentsMap(const Json &arguments);
// The device tool `name`, arguments unchanged.
LocalToolRoute device(const QString &name);
// The local files device tool with `action` set (a model's own `action` is overwritten).
LocalToolRoute localFiles(const char *action);
// A dispatcher tag, arguments unchanged.
LocalToolRoute tagged(const QString &tag);
// A dispatcher tag, with `_tool` = tool (the server, website or video tool to run).
LocalToolRoute withTool(const QString &tag, const char *tool);
// The editor hand-off with `op` = op.
LocalToolRoute editorOp(const char *op);

// ---- Rows --------------------------------------------------------------------------------
enum Flags : unsigned { kNone = 0, kReadOnly = 1, kSlow = 2 };
// A dispatcher tag with `_tool` = the row's own name (the server, website or video tool that
// goes by the same name).
struct OwnTool {
    QString tag;
};
inline OwnTool ownTool(const QString &tag) { return {tag}; }

ToolSpec row(const char *name, unsigned flags, LocalToolRoute route, Json parameters, QString description);
ToolSpec row(const char *name, unsigned flags, LocalToolRoute route, Json parameters, const char *description);
ToolSpec row(const char *name, unsigned flags, OwnTool route, Json parameters, QString description);
ToolSpec row(const char *name, unsigned flags, OwnTool route, Json parameters, const char *description);
// A description given as UTF-8 text.
QString text(const char *utf8);
// The description, "\n\nTool-specific guidance:\n", then the guidance lines joined by "\n".
QString _withGuidance(const QString &description, const QStringList &guidance);

// One builder per tool, by family; the table in tool_specs.cpp puts them in their order and
// gives each its loading group.
// local_tools_files.cpp (files, shell and computer)
ToolSpec readSpec(); ToolSpec editSpec(); ToolSpec writeSpec(); ToolSpec globSpec(); ToolSpec grepSpec();
ToolSpec listDirSpec(); ToolSpec fileOpSpec(); ToolSpec workspaceInfoSpec(); ToolSpec bashSpec();
ToolSpec pythonSpec(); ToolSpec codeSpec(); ToolSpec browseSpec(); ToolSpec pluginsSpec(); ToolSpec mcpToolsSpec();
ToolSpec mcpCallSpec(); ToolSpec readSkillSpec(); ToolSpec installFromUrlSpec(); ToolSpec notifyUserSpec();
// local_tools_planning.cpp (planning, delegation and Activity)
ToolSpec manageTasksSpec(); ToolSpec loadToolsSpec(); ToolSpec taskSpec(); ToolSpec sessionsSpec();
ToolSpec listDevicesSpec(); ToolSpec loopsSpec(); ToolSpec activityRunSpec(); ToolSpec requestDecisionSpec();
ToolSpec researchBoardSpec(); ToolSpec readBoardSpec(); ToolSpec recallRecentWorkSpec(); ToolSpec playbookSpec();
// local_tools_editors.cpp (editor hand-offs)
ToolSpec askEditorSpec(); ToolSpec checkEditorSpec(); ToolSpec stopEditorSpec(); ToolSpec editorsSpec();
ToolSpec openEditorSpec(); ToolSpec closeEditorSpec();
// local_tools_media.cpp (media and motion graphics)
ToolSpec imageGenerationSpec(); ToolSpec musicGenerationSpec(); ToolSpec videoModelQuoteSpec();
ToolSpec modelGuideSpec(); ToolSpec searchLibrarySpec(); ToolSpec getSongLyricsSpec(); ToolSpec inspectMediaSpec();
ToolSpec listBlocksSpec(); ToolSpec saveBlockSpec(); ToolSpec renderCompositionSpec();
ToolSpec fetchToLibrarySpec(); ToolSpec musicControlSpec();
ToolSpec exportProjectSpec(); ToolSpec hyperframesAddSpec(); ToolSpec recordAppDemoSpec();
// local_tools_social.cpp (social, posting, ads and stories)
ToolSpec publishSpec(); ToolSpec draftPostSpec(); ToolSpec getRecentPostsSpec();
ToolSpec syncSocialAnalyticsSpec(); ToolSpec contentIdeasSpec(); ToolSpec adsManagementSpec();
ToolSpec socialPostBrowserSpec(); ToolSpec accountSignInSpec(); ToolSpec linkedinSponsorBrowserSpec();
ToolSpec storiesSpec(); ToolSpec storyCreateSpec(); ToolSpec storyPublishSpec(); ToolSpec storyUpdateSpec();
ToolSpec storyRedrawPictureSpec(); ToolSpec manageScheduledPostsSpec();
// local_tools_web.cpp (web, memory, life and avatars)
ToolSpec webSearchSpec(); ToolSpec fetchPageSpec(); ToolSpec senseNowSpec(); ToolSpec lifeDaySpec();
ToolSpec recallSpec(); ToolSpec journalSpec(); ToolSpec connectorsSpec(); ToolSpec whatsappSpec();
ToolSpec astrologySpec(); ToolSpec avatarsSpec(); ToolSpec directivesSpec(); ToolSpec customizeAvatarSpec();
// video_route_tools.cpp (video without an editor window)
ToolSpec videoProjectSpec(); ToolSpec videoMakeShotsSpec(); ToolSpec videoMakeSoundSpec();
ToolSpec videoReviewSpec(); ToolSpec videoWaitSpec(); ToolSpec videoRenderSpec();

// The route of whatsapp: checks the action against its enum before it becomes part of the
// server tool's name.
ToolRoute whatsappRoute(const Json &arguments);

} // namespace qh::tool_rows

#pragma once
// What the rows of the local tool table are written with: the schema builders, the route
// makers and the rows of each family. Private to the table's files and their tests.
#include <QList>
#include <initializer_list>
#include "services/agent/tools/local_tool.h"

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
LocalToolRoute device(const char *name);
// The device tool "local_files" with `action` set (a model's own `action` is overwritten).
LocalToolRoute localFiles(const char *action);
// A dispatcher tag, arguments unchanged.
LocalToolRoute tagged(const QString &tag);
// A dispatcher tag, with `_tool` = tool (the server, website or video tool to run).
LocalToolRoute withTool(const QString &tag, const char *tool);
// The editor hand-off with `op` = op.
LocalToolRoute editorOp(const char *op);

// ---- Rows --------------------------------------------------------------------------------
enum Flags : unsigned { kNone = 0, kReadOnly = 1, kSlow = 2 };
LocalTool row(const char *name, unsigned flags, LocalToolRoute route, Json parameters, QString description);
LocalTool row(const char *name, unsigned flags, LocalToolRoute route, Json parameters, const char *description);
// A description given as UTF-8 text.
QString text(const char *utf8);

// The rows of each family, in no particular order: the table puts them in its own.
QList<LocalTool> filesRows();     // files, shell and computer
QList<LocalTool> planningRows();  // planning, delegation and Activity (load_tools included)
QList<LocalTool> editorRows();    // editor hand-offs
QList<LocalTool> mediaRows();     // media and motion graphics (the video route tools are apart)
QList<LocalTool> socialRows();    // social, posting, ads and stories
QList<LocalTool> webRows();       // web, memory, life and avatars
QList<LocalTool> videoRows();     // the six video route tools, in their order

// The route of whatsapp: checks the action against its enum before it becomes part of the
// server tool's name.
ToolRoute whatsappRoute(const Json &arguments);

} // namespace qh::tool_rows

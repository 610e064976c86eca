/*
 * Builds what a row of the tool table is made of: JSON schema fragments for a tool's parameters,
 * and route closures that turn the model's arguments into a tag plus an argument map. The row
 * overloads join the two into one ToolSpec. A route maker runs when its row is built, while the
 * closure it returns runs later, when a call is routed, so each closure owns copies of the strings
 * it needs. The functions share no mutable state and can be called in any order.
 */
#include "services/agent/tools/local_tool_rows.h"

namespace qh::tool_rows {

Json _str(const char *description) { return _typed("string", description); }
Json _int(const char *description) { return _typed("integer", description); }
Json _bool(const char *description) { return _typed("boolean", description); }

Json _enum(std::initializer_list<const char *> values, const char *description) {
    Json out = _enumOnly(values);
    out["description"] = description;
    return out;
}

Json _obj(Json properties, std::initializer_list<const char *> required) {
    Json out = Json::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    if (required.size() > 0) {
        Json list = Json::array();
        for (const char *name : required) list.push_back(name);
        out["required"] = std::move(list);
    }
    return out;
}

Json _type(const char *type) {
    Json out = Json::object();
    out["type"] = type;
    return out;
}

Json _typed(const char *type, const char *description) {
    Json out = _type(type);
    out["description"] = description;
    return out;
}

Json _strings(const char *description) {
    Json out = _type("array");
    out["items"] = _type("string");
    out["description"] = description;
    return out;
}

Json _enumOnly(std::initializer_list<const char *> values) {
    Json out = _type("string");
    Json list = Json::array();
    for (const char *v : values) list.push_back(v);
    out["enum"] = std::move(list);
    return out;
}

// The extras are copied in after "type" and before the description, so on a clash the later write
// wins: an extras key "type" replaces the argument, and a given description replaces one in the
// extras. For example, type "integer" with extras {"minimum": 1} and description "d" gives
// {"type": "integer", "minimum": 1, "description": "d"}.
Json _lit(const char *type, Json extras, const char *description) {
    Json out = _type(type);
    for (auto it = extras.begin(); it != extras.end(); ++it) out[it.key()] = it.value();
    if (description) out["description"] = description;
    return out;
}

// Merges the extras as _lit does, which means an "items" key among them would replace the items
// argument.
Json _array(Json items, Json extras, const char *description) {
    Json out = _type("array");
    out["items"] = std::move(items);
    for (auto it = extras.begin(); it != extras.end(); ++it) out[it.key()] = it.value();
    if (description) out["description"] = description;
    return out;
}

Json _object(Json properties, std::initializer_list<const char *> required, bool closed, const char *description) {
    Json out = _obj(std::move(properties), required);
    if (closed) out["additionalProperties"] = false;
    if (description) out["description"] = description;
    return out;
}

// No required list is passed for the outer object, so all five properties may be left out; an
// avatar that is given must carry its id, while its name stays optional.
Json _contentContext(const char *description) {
    Json positive = _type("integer");
    positive["minimum"] = 1;
    Json avatar = _obj({{"id", _type("string")}, {"name", _type("string")}}, {"id"});
    Json avatars = _type("array");
    avatars["items"] = std::move(avatar);
    // `positive` is copied rather than moved because both the season and the episode number use
    // it; each must be at least 1, so 0 is outside the schema.
    Json out = _obj({{"content_title", _type("string")},
                     {"series_title", _type("string")},
                     {"season_number", positive},
                     {"episode_number", positive},
                     {"avatars", std::move(avatars)}});
    out["description"] = description;
    return out;
}

const char *const kConfirmedText =
    "ONLY when the user has JUST said yes to exactly this step, in answer to your question about it: their own "
    "words, copied exactly from their latest message. They are then not asked again by a card. Leave it out in "
    "every other case. Before emptying a whole personal folder or a drive, your question must name the folder "
    "and how many things go (\"That is 14 files in Documents. Delete all 14?\"); otherwise a card asks them.";

// Returns a copy in either case, so the route makers below can add keys to the result without
// changing the arguments the caller holds.
Json argumentsMap(const Json &arguments) { return arguments.is_object() ? arguments : Json::object(); }

LocalToolRoute device(const QString &name) {
    const QString tag = name;
    return [tag](const Json &arguments) { return ToolRoute{tag, argumentsMap(arguments)}; };
}

LocalToolRoute localFiles(const char *action) {
    // Copied into a std::string so the closure does not depend on the pointer still being valid
    // when a call arrives.
    const std::string value(action);
    return [value](const Json &arguments) {
        Json out = argumentsMap(arguments);
        // Set after the copy, so the row decides the action: with "read" here, {"action":
        // "delete", "path": "a"} becomes {"action": "read", "path": "a"}.
        out["action"] = value;
        return ToolRoute{device_tool::kLocalFiles, std::move(out)};
    };
}

LocalToolRoute tagged(const QString &tag) {
    return [tag](const Json &arguments) { return ToolRoute{tag, argumentsMap(arguments)}; };
}

LocalToolRoute withTool(const QString &tag, const char *tool) {
    const std::string value(tool);
    return [tag, value](const Json &arguments) {
        Json out = argumentsMap(arguments);
        // Written last for the same reason: a `_tool` sent by the model cannot choose a different
        // tool under this tag.
        out["_tool"] = value;
        return ToolRoute{tag, std::move(out)};
    };
}

LocalToolRoute editorOp(const char *op) {
    const std::string value(op);
    return [value](const Json &arguments) {
        Json out = argumentsMap(arguments);
        out["op"] = value;
        return ToolRoute{route_tag::kEditor, std::move(out)};
    };
}

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// The flags are tested bit by bit, so they can be combined: kReadOnly | kSlow is 3 and sets both,
// while kSlow alone is 2 and leaves readOnly false.
ToolSpec row(const char *name, unsigned flags, LocalToolRoute route, Json parameters, QString description) {
    ToolSpec tool;
    tool.name = QString::fromUtf8(name);
    tool.description = std::move(description);
    tool.parameters = std::move(parameters);
    tool.route = std::move(route);
    tool.readOnly = (flags & kReadOnly) != 0;
    tool.slow = (flags & kSlow) != 0;
    return tool;
}

ToolSpec row(const char *name, unsigned flags, LocalToolRoute route, Json parameters, const char *description) {
    return row(name, flags, std::move(route), std::move(parameters), text(description));
}

// The name serves twice, as the row's name and as the `_tool` value, so renaming such a row also
// changes which tool the route asks for.
ToolSpec row(const char *name, unsigned flags, OwnTool route, Json parameters, QString description) {
    return row(name, flags, withTool(route.tag, name), std::move(parameters), std::move(description));
}

ToolSpec row(const char *name, unsigned flags, OwnTool route, Json parameters, const char *description) {
    return row(name, flags, withTool(route.tag, name), std::move(parameters), text(description));
}

// The heading is added even when the guidance list is empty. "D" with the lines "a" and "b" ends
// as "D", a blank line, the heading, then "a" and "b" on their own lines.
QString _withGuidance(const QString &description, const QStringList &guidance) {
    return description + QStringLiteral("\n\nTool-specific guidance:\n") + guidance.join(QLatin1Char('\n'));
}

} // namespace qh::tool_rows

#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include "platform/json.h"

namespace qh {

// Most local tools are kept out of the model's list in named groups; the model asks for a
// group with `load_tools`, and a loaded group stays for the rest of the conversation.
// The tool through which the model loads a group of deferred tools.
inline const QString kLoadTools = QStringLiteral("load_tools");

class ToolLoading {
public:
    // Group name to tool names, in group-table order.
    using Groups = QList<std::pair<QString, QStringList>>;

    // The fourteen groups with the server's tools in each (the local tools carry their group in
    // their ToolSpec), and the line the model reads for each.
    static const Groups &_groupTools();
    static const QList<std::pair<QString, QString>> &_groupDescriptions();
    // The core list: the server's core tools, then the local tools it names.
    static const QStringList &_coreTools();
    // These and the allow sets below are read off the local tools' offer flags, in table order.
    static const QStringList &_alwaysOffered();
    // Allow sets that replace grouping: editor production, and a coordinator run nobody attends.
    static const QStringList &_editorProductionTools();
    static const QStringList &_coordinatorTools();

    // Never empty: an unknown name is "computer".
    static QString groupOf(const QString &tool);
    // The tool belongs to a group that can be kept out of sight.
    static bool _inAGroup(const QString &tool);
    static bool isDeferred(const QString &tool, const QStringList &loadedGroups);
    // The deferrable names of the list by group (table order), non-empty groups only.
    static Groups groupsOf(const QStringList &tools);
    // The names to offer: the ones never deferred, `load_tools` while anything is hidden or any
    // group is loaded, then the loaded groups' names in loading order.
    static QStringList offered(const QStringList &tools, const QStringList &loadedGroups);

    // The text and the schema of `load_tools`, and its provider entry.
    static QString description();
    static Json parameters();
    static Json providerJson();

    // Carries out a `load_tools` call against the names this agent may use; appends to
    // `loadedGroups`.
    static Json load(const Json &arguments, const QStringList &available, QStringList &loadedGroups);
    // The answer to a call of a tool whose group was not loaded; loads the group.
    static Json notLoadedYet(const QString &tool, QStringList &loadedGroups);
};

} // namespace qh

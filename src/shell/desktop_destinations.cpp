/*
 * Holds the table of the shell's sections: the groups of the rail with their labels, icons and
 * shortcuts, and a flat list made from them. kNavGroups() is the source, and kDestinationByEnum()
 * copies its rows and adds Settings and Profile, so a section added to a group also reaches the
 * lookup and the command palette. Both lists are built on first use and then stay unchanged, which
 * keeps references and pointers into them valid.
 */
#include "shell/desktop_destinations.h"

#include "kit/core/zq_shortcut_label.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {

// Rows with a shortcut but no glyph pass {} for the glyph, as the shortcut comes last.
ZqDestination destRow(ZqDest dest, const char *label, const char *icon, const char *selectedIcon,
                      std::optional<QString> glyph = std::nullopt, std::optional<QString> shortcut = std::nullopt) {
    return ZqDestination{dest, QString::fromUtf8(label), QString::fromLatin1(icon), QString::fromLatin1(selectedIcon),
                         std::move(glyph), std::move(shortcut)};
}

ZqDestination settingsRow() { return destRow(ZqDest::settings, "Settings", "settings_outlined", "settings_rounded"); }
ZqDestination profileRow() {
    return destRow(ZqDest::profile, "Profile", "person_outline_rounded", "person_rounded");
}

} // namespace

std::optional<ZqDest> zqDestFromIndex(qint64 index) {
    // Checked on the wide type before the cast, so a negative or too large number becomes nullopt
    // and not an enum value without a meaning.
    if (index < 0 || index >= kZqDestCount) return std::nullopt;
    return static_cast<ZqDest>(index);
}

QString ZqDestination::label() const {
    if (dest != ZqDest::agent) return baseLabel;
    // Read at each call, so a renamed agent shows its new name although the table itself is built
    // only once.
    const QString name = AgentRegistry::instance().primaryName().trimmed();
    return name.isEmpty() ? QStringLiteral("Companion") : name;
}

std::optional<QString> ZqDestination::shortcutLabel() const { return ZqShortcutLabel::maybe(shortcut); }

const QList<ZqNavGroup> &kNavGroups() {
    static const QList<ZqNavGroup> groups{
        {QStringLiteral("Today"),
         {destRow(ZqDest::reminders, "Activity", "checklist_rounded", "checklist_rtl_rounded", {}, QStringLiteral("Ctrl+1")),
          destRow(ZqDest::journal, "Journal", "auto_stories_outlined", "auto_stories_rounded", {}, QStringLiteral("Ctrl+2")),
          destRow(ZqDest::agent, "Companion", "auto_awesome_outlined", "auto_awesome_rounded", {}, QStringLiteral("Ctrl+3")),
          destRow(ZqDest::dashboard, "Explore", "explore_outlined", "explore_rounded", {}, QStringLiteral("Ctrl+4"))}},
        {QStringLiteral("Create"),
         {destRow(ZqDest::music, "Music", "library_music_outlined", "library_music_rounded", {}, QStringLiteral("Ctrl+5")),
          destRow(ZqDest::mediaLibrary, "Media Library", "perm_media_outlined", "perm_media_rounded")}},
        {QStringLiteral("Explore"),
         {destRow(ZqDest::videos, "Videos", "play_circle_outline_rounded", "play_circle_rounded", {}, QStringLiteral("Ctrl+6")),
          destRow(ZqDest::feed, "Feed", "public_outlined", "public_rounded"),
          destRow(ZqDest::meditation, "Meditate", "self_improvement", "self_improvement", QStringLiteral("lotus")),
          destRow(ZqDest::places, "Places", "place_outlined", "place_rounded")}},
        {QStringLiteral("Manage"),
         {destRow(ZqDest::analytics, "Analytics", "insights_outlined", "insights_rounded"),
          destRow(ZqDest::messages, "Messages", "mail_outline_rounded", "mail_rounded"),
          destRow(ZqDest::notifications, "Notifications", "notifications_none_rounded", "notifications_rounded")}},
    };
    return groups;
}

const std::vector<ZqDestination> &kDestinationByEnum() {
    static const std::vector<ZqDestination> all = [] {
        std::vector<ZqDestination> out;
        for (const ZqNavGroup &group : kNavGroups())
            for (const ZqDestination &d : group.destinations) out.push_back(d);
        // These two belong to no group, so code that walks only the groups does not meet them.
        out.push_back(settingsRow());
        out.push_back(profileRow());
        return out;
    }();
    return all;
}

const ZqDestination *zqDestination(ZqDest dest) {
    // Rows follow the order of the groups, so one is found by its dest and not by using the enum
    // value as a position. Video Studio, Scheduler and Approvals have no row and give nullptr,
    // which callers must expect.
    for (const ZqDestination &d : kDestinationByEnum())
        if (d.dest == dest) return &d;
    return nullptr;
}

} // namespace qh

/*
 * Turns the destination records into maps and lists that QML can read, and answers label and index
 * lookups for the breadcrumb. Rows are built afresh on every read, so nothing is cached here; when
 * the primary agent changes, the table only raises its revision and emits changed(), and bindings
 * then read the rows again. Destinations travel to and from QML as integer indexes.
 */
#include "shell/zq_destination_table.h"

#include "kit/core/zq_shortcut_label.h"
#include "shell/desktop_destinations.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {

QVariantMap destinationRowMap(const ZqDestination &d) {
    const QString label = d.label();
    const auto chord = d.shortcutLabel();
    // Absent glyphs and chords become empty strings. A label "Feed" with the chord "Ctrl+4" gives
    // the tooltip "Feed   Ctrl+4"; without a chord it is just "Feed".
    return {{QStringLiteral("dest"), zqDestIndex(d.dest)},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), d.icon},
            {QStringLiteral("selectedIcon"), d.selectedIcon},
            {QStringLiteral("glyph"), d.glyph.value_or(QString())},
            {QStringLiteral("shortcutLabel"), chord.value_or(QString())},
            // Three spaces between the label and the chord.
            {QStringLiteral("collapsedTooltip"), chord ? label + QStringLiteral("   ") + *chord : label}};
}

} // namespace

ZqDestinationTable::ZqDestinationTable(QObject *parent) : QObject(parent) {
    connect(&AgentRegistry::instance(), &AgentRegistry::primaryChanged, this, [this] {
        // Raised before the signal, so a binding woken by changed() already reads the new number.
        ++_revision;
        emit changed();
    });
}

QVariantList ZqDestinationTable::groups() const {
    QVariantList out;
    for (const ZqNavGroup &group : kNavGroups()) {
        QVariantList rows;
        for (const ZqDestination &d : group.destinations) rows.append(destinationRowMap(d));
        out.append(QVariantMap{{QStringLiteral("title"), group.title}, {QStringLiteral("rows"), rows}});
    }
    return out;
}

// Settings and profile must keep their records: the lookup gives null for a destination without
// one, and the result is dereferenced directly.
QVariantMap ZqDestinationTable::settings() const { return destinationRowMap(*zqDestination(ZqDest::settings)); }
QVariantMap ZqDestinationTable::profile() const { return destinationRowMap(*zqDestination(ZqDest::profile)); }

QVariantList ZqDestinationTable::chords() {
    QVariantList out;
    for (const ZqDestination &d : kDestinationByEnum())
        if (d.shortcut)
            out.append(QVariantMap{{QStringLiteral("sequence"), *d.shortcut}, {QStringLiteral("dest"), zqDestIndex(d.dest)}});
    return out;
}

QString ZqDestinationTable::labelOf(int index) {
    const auto dest = zqDestFromIndex(index);
    if (const ZqDestination *d = dest ? zqDestination(*dest) : nullptr) return d->label();
    // Must come before the switch, which dereferences dest.
    if (!dest) return {};
    // Reached from elsewhere than the rail, these have no row, but the breadcrumb still names them.
    switch (*dest) {
    case ZqDest::videoStudio: return QStringLiteral("Video Studio");
    case ZqDest::scheduler: return QStringLiteral("Scheduled Posts");
    case ZqDest::approvals: return QStringLiteral("Approvals");
    default: return {};
    }
}

int ZqDestinationTable::indexNamed(const QString &name) {
    // The position is the index returned, so the order must match the destination numbering:
    // "music" is sixth and gives 5.
    static const QStringList names{"journal", "dashboard", "agent", "videoStudio", "mediaLibrary", "music",
                                   "videos", "feed", "meditation", "places", "scheduler", "approvals",
                                   "analytics", "messages", "notifications", "reminders", "settings", "profile"};
    return static_cast<int>(names.indexOf(name));
}

QString ZqDestinationTable::railToggleTooltip(bool offered, bool expanded) {
    if (!offered) return QStringLiteral("Widen the window to expand the sidebar");
    const QString chord = ZqShortcutLabel::of(QStringLiteral("Ctrl+B"));
    return (expanded ? QStringLiteral("Collapse sidebar  (") : QStringLiteral("Expand sidebar  (")) + chord + u')';
}

} // namespace qh

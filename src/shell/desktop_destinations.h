#pragma once
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace qh {

// The shell's sections. The index is what the box stores, so the order never changes.
enum class ZqDest {
    journal, dashboard, agent, videoStudio, mediaLibrary, music, videos, feed, meditation,
    places, scheduler, approvals, analytics, messages, notifications, reminders, settings, profile
};
inline constexpr int kZqDestCount = 18;

// The destination at a stored index, or none outside 0..17.
std::optional<ZqDest> zqDestFromIndex(qint64 index);
inline int zqDestIndex(ZqDest dest) { return static_cast<int>(dest); }

// One row of the destination table: what the rail, the breadcrumb, the chords and the
// palette show for a section.
struct ZqDestination {
    ZqDest dest;
    QString baseLabel;
    QString icon;
    QString selectedIcon;
    std::optional<QString> glyph;
    std::optional<QString> shortcut;

    // The agent row carries the primary agent's name, read afresh each time it is shown.
    QString label() const;
    // The chord as this platform writes it, none without a chord.
    std::optional<QString> shortcutLabel() const;
};

struct ZqNavGroup {
    QString title;
    QList<ZqDestination> destinations;
};

// The rail's four groups, in order.
const QList<ZqNavGroup> &kNavGroups();
// Every destination with a record, in rail order then Settings and Profile (15). An ordered
// list: the palette and the chords rely on this order, which enum order would break.
const std::vector<ZqDestination> &kDestinationByEnum();
// The record of a destination; nullptr for the three without one (video studio, scheduler,
// approvals).
const ZqDestination *zqDestination(ZqDest dest);

} // namespace qh

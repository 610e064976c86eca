/*
 * Describes the drawer's cards and entries, tracks the selected one and reports choices through
 * signals. The card table is built once and flattened into nested maps for QML, with items passed
 * as names. Names coming back are checked against the known items before they count. The agent
 * entry takes its own path: its label follows AgentRegistry, and tapping it goes to
 * NotificationService rather than through itemSelected.
 */
#include "widgets/menus/common_top_menu_drawer_model.h"

#include <QVariantMap>
#include <algorithm>
#include "services/agent/delegation/agent_registry.h"
#include "services/notification/notification_service.h"
#include "kit/controls/zq_nav_glyph.h"

namespace qh {

namespace {
using Item = CommonTopMenuItem;
using Entry = CommonTopMenuDrawerModel::Entry;

// Fills the icon and leaves the glyph empty; glyphItem() does the reverse, so an entry carries one
// or the other.
Entry item(Item item, const char *label, const char *icon, bool badge = false) {
    return Entry{CommonTopMenuDrawerModel::EntryKind::item, item, QString::fromUtf8(label), QString(),
                 QString::fromLatin1(icon), badge};
}
Entry glyphItem(Item item, const char *label, const char *glyph) {
    return Entry{CommonTopMenuDrawerModel::EntryKind::item, item, QString::fromUtf8(label), QString::fromLatin1(glyph),
                 QString(), false};
}
// The kind marks this entry, and Item::feed only fills the required field. Its label stays empty
// because the text comes from agentLabel(), which can change while the card table cannot.
Entry agent() { return Entry{CommonTopMenuDrawerModel::EntryKind::agent, Item::feed, {}, {}, {}, false}; }
} // namespace

CommonTopMenuDrawerModel::CommonTopMenuDrawerModel(QObject *parent) : QObject(parent) {
    // Passes a change of primary agent on as a label change, since agentLabel() reads the registry
    // afresh on each call.
    connect(&AgentRegistry::instance(), &AgentRegistry::primaryChanged, this, &CommonTopMenuDrawerModel::agentLabelChanged);
}

// Three quarters of the screen, at most 320: a width of 400 gives 300, while 500 would give 375
// and is cut to 320.
double CommonTopMenuDrawerModel::drawerWidth(double screenWidth) { return std::min(screenWidth * 0.75, 320.0); }

const QList<CommonTopMenuDrawerModel::Card> &CommonTopMenuDrawerModel::cards() {
    static const QList<Card> list{
        {QStringLiteral("Navigation"),
         {item(Item::reminders, "Activity", "checklist_rounded", true), agent(),
          glyphItem(Item::meditations, "Meditations", "lotus"), item(Item::recordings, "Recordings", "mic_rounded"),
          item(Item::places, "Places", "place_outlined"), item(Item::messages, "Messages", "mail_outlined"),
          item(Item::notificationHistory, "Notifications", "notifications_outlined")}},
        {QStringLiteral("Create"),
         {item(Item::postCreator, "Post", "post_add_rounded"), item(Item::musicStudio, "Music", "music_note_rounded")}},
        {QStringLiteral("Reviews & Settings"),
         {item(Item::postAnalytics, "Post Analytics", "insights_rounded"),
          item(Item::videoReviews, "Video Reviews", "video_settings_rounded"),
          item(Item::settings, "Settings", "settings_rounded")}},
    };
    return list;
}

QVariantList CommonTopMenuDrawerModel::cardsVariant() const {
    QVariantList out;
    for (const Card &card : cards()) {
        QVariantList entries;
        // Each entry gets the same set of keys whatever its kind, so QML can read them without
        // testing for presence. An entry with no known outline gets an empty string.
        for (const Entry &e : card.entries)
            entries.append(QVariantMap{{QStringLiteral("kind"), e.kind == EntryKind::agent ? QStringLiteral("agent") : QStringLiteral("item")},
                                       {QStringLiteral("item"), commonTopMenuItemName(e.item)},
                                       {QStringLiteral("label"), e.label},
                                       {QStringLiteral("glyph"), e.glyph},
                                       {QStringLiteral("outline"), ZqNavGlyph::innerElements(e.glyph).value_or(QString())},
                                       {QStringLiteral("icon"), e.icon},
                                       {QStringLiteral("activityBadge"), e.activityBadge}});
        out.append(QVariantMap{{QStringLiteral("title"), card.title}, {QStringLiteral("entries"), entries}});
    }
    return out;
}

void CommonTopMenuDrawerModel::setSelected(const QString &name) {
    // An unknown name yields no item, which clears the selection.
    const auto item = commonTopMenuItemNamed(name);
    if (item == _selected) return;
    _selected = item;
    emit selectedChanged();
}

bool CommonTopMenuDrawerModel::isSelected(const QString &itemName) const {
    // With nothing selected this is false for every name, including an empty one.
    return _selected && commonTopMenuItemName(*_selected) == itemName;
}

QString CommonTopMenuDrawerModel::agentLabel() const {
    const auto &registry = AgentRegistry::instance();
    return registry.hasPrimary() ? registry.primaryName() : QStringLiteral("Companion");
}

void CommonTopMenuDrawerModel::choose(const QString &itemName) {
    // An unknown name is dropped before any signal, so the drawer is not asked to close.
    if (!commonTopMenuItemNamed(itemName)) return;
    // The close request goes out before the selection, so directly connected handlers see the
    // drawer closing before they act on the item. openAgent() keeps the same order.
    emit closeRequested();
    emit itemSelected(itemName);
}

void CommonTopMenuDrawerModel::openAgent() {
    emit closeRequested();
    NotificationService::openAgent();
}

} // namespace qh

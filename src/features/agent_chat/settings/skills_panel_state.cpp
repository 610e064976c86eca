/*
 * Feeds the skills settings panel from SkillRegistry. Both public calls start a coroutine without
 * waiting for it; the coroutine awaits the registry, reads its status back and replaces the whole
 * row list before it emits changed. The panel thus shows what the registry reports, not what was
 * asked for.
 */
#include "features/agent_chat/settings/skills_panel_state.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {
constexpr auto SkillsPanelTag = "[skills-panel]";
}

SkillsPanelState::SkillsPanelState(QObject *parent) : QObject(parent) {}

QString SkillsPanelState::titleOf(const Json &rows) {
    if (!rows.is_array() || rows.empty()) return QStringLiteral("Skills");
    int on = 0;
    for (const Json &r : rows) on += json::isTrue(r, "enabled");
    // Three rows with two enabled give "Skills (2 of 3 on)".
    return QStringLiteral("Skills (%1 of %2 on)").arg(on).arg(rows.size());
}

QString SkillsPanelState::title() const { return titleOf(_rows); }

QVariantList SkillsPanelState::rows() const {
    QVariantList out;
    for (const Json &r : _rows)
        out << QVariantMap{{"name", json::text(r, "name")}, {"description", json::text(r, "description")},
                           {"source", json::text(r, "source")}, {"enabled", json::isTrue(r, "enabled")}};
    return out;
}

void SkillsPanelState::refresh() { platform::fireAndForget(_refresh(), QString::fromLatin1(SkillsPanelTag)); }

QCoro::Task<> SkillsPanelState::_refresh() {
    QPointer<SkillsPanelState> self(this);
    _loading = true;
    emit changed();
    co_await SkillRegistry::instance().load();
    const Json rows = co_await SkillRegistry::instance().status();
    // The panel may have been destroyed while the coroutine was suspended, so no member is touched
    // before this check.
    if (!self) co_return;
    // Anything but an array becomes an empty list, so rows() and titleOf() have only arrays to
    // walk.
    self->_rows = rows.is_array() ? rows : Json::array();
    self->_loading = false;
    emit self->changed();
}

void SkillsPanelState::setEnabled(const QString &name, bool on) {
    platform::fireAndForget(_setEnabled(name, on), QString::fromLatin1(SkillsPanelTag));
}

QCoro::Task<> SkillsPanelState::_setEnabled(QString name, bool on) {
    QPointer<SkillsPanelState> self(this);
    // The loading flag stays as it is here: a switch updates the rows in place.
    co_await SkillRegistry::instance().setEnabled(name, on);
    const Json rows = co_await SkillRegistry::instance().status();
    if (!self) co_return;
    self->_rows = rows.is_array() ? rows : Json::array();
    emit self->changed();
}

} // namespace qh

/*
 * Turns an agent's stored limits into sets the sheet can edit, and those sets back into lists for
 * the registry. Setting the agent id starts load(), which gathers the profile and the app and
 * skill status and passes them to seed(); seed() fills the sets and ends the loading state. Rows
 * and titles are derived from these sets on each read, so every edit ends with changed(). save()
 * either clears the scope or sends the lists, depending on _restricted.
 */
#include "features/agent_chat/settings/agent_scope_sheet_state.h"

#include <QPointer>
#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/local_tools.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {

// A QSet has no dependable order; sorting makes the same selection give the same list on each
// save.
QStringList sortedList(const QSet<QString> &set) {
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

QString countTitle(const char *word, qsizetype on, qsizetype total) {
    return QStringLiteral("%1 (%2 of %3)").arg(QLatin1String(word)).arg(on).arg(total);
}

} // namespace

AgentScopeSheetState::AgentScopeSheetState(QObject *parent) : QObject(parent) {}

QStringList AgentScopeSheetState::toolTable() {
    QStringList names;
    for (const ToolSpec &toolSpec : kLocalTools()) names << toolSpec.name;
    return names;
}

// The sentence ends at the first full stop followed by a space: "Reads a file. Returns text." has
// it at index 12, so left(13) gives "Reads a file.". The stop in "a.txt" does not count.
QString AgentScopeSheetState::humanLabel(const QString &description) {
    QString line = description.section(u'\n', 0, 0).trimmed();
    const qsizetype stop = line.indexOf(QLatin1String(". "));
    if (stop > 0) line = line.left(stop + 1);
    if (line.size() <= 110) return line;
    // 109 characters plus the ellipsis make 110, and trailing spaces go first so that none stands
    // before the ellipsis.
    QString cut = line.left(109);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("…");
}

bool AgentScopeSheetState::everyTool(const QSet<QString> &tools, const QStringList &table) {
    return std::all_of(table.begin(), table.end(), [&](const QString &name) { return tools.contains(name); });
}

void AgentScopeSheetState::setAgentId(const QString &id) {
    if (id == _agentId) return;
    // The id is stored before load() starts, because load() compares it after its waits.
    _agentId = id;
    _loading = true;
    emit changed();
    platform::fireAndForget(load(id), QStringLiteral("[agent-scope]"));
}

QCoro::Task<> AgentScopeSheetState::load(QString id) {
    QPointer<AgentScopeSheetState> self(this);
    std::optional<AgentProfile> profile = AgentRegistry::instance().byId(id);
    if (!profile) {
        const QList<AgentProfile> all = co_await AgentRegistry::instance().list();
        for (const AgentProfile &p : all)
            if (p.id == id) profile = p;
    }
    if (!self) co_return;
    co_await McpRegistry::instance().ensureLoaded();
    const Json apps = co_await McpRegistry::instance().status();
    co_await SkillRegistry::instance().ensureLoaded();
    const Json skills = co_await SkillRegistry::instance().status();
    // If A is chosen and then B, a slower load of A finds B in _agentId and stops here instead of
    // overwriting B's scope. The pointer is tested first, since this object may be gone.
    if (!self || self->_agentId != id) co_return;
    const AgentProfile p = profile.value_or(AgentProfile{});
    self->seed(id, p.name, p.tools, p.mcpApps, p.skills, apps, skills);
}

void AgentScopeSheetState::seed(const QString &id, const QString &name, const std::optional<QStringList> &tools,
                                const std::optional<QStringList> &apps, const std::optional<QStringList> &skills,
                                Json appRows, Json skillRows) {
    _agentId = id;
    _agentName = name;
    // Presence decides, not contents: an empty list is still a limit, and one list out of three is
    // enough.
    _restricted = tools || apps || skills;
    const auto setOf = [](const std::optional<QStringList> &list) {
        return list ? QSet<QString>(list->begin(), list->end()) : QSet<QString>();
    };
    _tools = setOf(tools);
    _apps = setOf(apps);
    _skills = setOf(skills);
    // Anything but an array becomes an empty array, so the loops and counts below can rely on one.
    _appRows = appRows.is_array() ? std::move(appRows) : Json::array();
    _skillRows = skillRows.is_array() ? std::move(skillRows) : Json::array();
    _loading = false;
    emit changed();
}

QVariantList AgentScopeSheetState::toolRows() const {
    QVariantList rows;
    for (const ToolSpec &toolSpec : kLocalTools())
        rows << QVariantMap{{"key", toolSpec.name}, {"title", toolSpec.name}, {"subtitle", humanLabel(toolSpec.description)},
                            {"on", _tools.contains(toolSpec.name)}, {"switchable", true}};
    return rows;
}

QVariantList AgentScopeSheetState::appRows() const {
    QVariantList rows;
    for (const Json &row : _appRows) {
        const QString key = json::string(row, "key");
        // A row that is off for the computer shows as off and locked, but its key stays in _apps,
        // so save() still writes it.
        const bool enabled = json::isTrue(row, "enabled");
        rows << QVariantMap{{"key", key}, {"title", key},
                            {"subtitle", enabled ? QString() : QStringLiteral("Off for this computer — turn it on in Applications first")},
                            {"on", enabled && _apps.contains(key)}, {"switchable", enabled}};
    }
    return rows;
}

QVariantList AgentScopeSheetState::skillRows() const {
    QVariantList rows;
    for (const Json &row : _skillRows) {
        const QString name = json::string(row, "name");
        const bool enabled = json::isTrue(row, "enabled");
        rows << QVariantMap{{"key", name}, {"title", name},
                            {"subtitle", enabled ? QString() : QStringLiteral("Off for this computer — turn it on in Skills first")},
                            {"on", enabled && _skills.contains(name)}, {"switchable", enabled}};
    }
    return rows;
}

QString AgentScopeSheetState::toolsTitle() const { return countTitle("Tools", _tools.size(), kLocalTools().size()); }
QString AgentScopeSheetState::appsTitle() const { return countTitle("Applications", _apps.size(), qsizetype(_appRows.size())); }
QString AgentScopeSheetState::skillsTitle() const { return countTitle("Skills", _skills.size(), qsizetype(_skillRows.size())); }

// Limiting starts from everything selected, for the person to narrow down. Earlier selections are
// replaced, and rows without a name are skipped.
void AgentScopeSheetState::limit() {
    _restricted = true;
    _tools = QSet<QString>();
    for (const QString &name : toolTable()) _tools.insert(name);
    _apps.clear();
    for (const Json &row : _appRows)
        if (const QString key = json::string(row, "key"); !key.isEmpty()) _apps.insert(key);
    _skills.clear();
    for (const Json &row : _skillRows)
        if (const QString name = json::string(row, "name"); !name.isEmpty()) _skills.insert(name);
    emit changed();
}

// The sets are left as they are; _save() ignores them while _restricted is false, and limit()
// refills them.
void AgentScopeSheetState::removeLimits() {
    _restricted = false;
    emit changed();
}

void AgentScopeSheetState::setTool(const QString &name, bool on) {
    // insert() and remove() return different types; the casts to void let both stand in one
    // conditional.
    on ? (void)_tools.insert(name) : (void)_tools.remove(name);
    emit changed();
}
void AgentScopeSheetState::setApp(const QString &key, bool on) {
    on ? (void)_apps.insert(key) : (void)_apps.remove(key);
    emit changed();
}
void AgentScopeSheetState::setSkill(const QString &name, bool on) {
    on ? (void)_skills.insert(name) : (void)_skills.remove(name);
    emit changed();
}

void AgentScopeSheetState::save() { platform::fireAndForget(_save(), QStringLiteral("[agent-scope]")); }

QCoro::Task<> AgentScopeSheetState::_save() {
    QPointer<AgentScopeSheetState> self(this);
    // The id and the lists are copied before the wait, so later edits do not change what is being
    // written.
    const QString id = _agentId;
    if (!_restricted) {
        co_await AgentRegistry::instance().clearScope(id);
    } else {
        // Names of retired tools are dropped, so they neither count towards "every tool" nor linger.
        const QStringList table = toolTable();
        QSet<QString> current;
        for (const QString &name : _tools)
            if (table.contains(name)) current.insert(name);
        const bool all = everyTool(current, table);
        // With a table of a, b and c, the selection a, b, c, old leaves all three current names:
        // all is true and no list is sent. The selection a, b, old sends the list a, b.
        const std::optional<QStringList> tools = all ? std::nullopt : std::optional(sortedList(current));
        const QStringList apps = sortedList(_apps);
        const QStringList skills = sortedList(_skills);
        co_await AgentRegistry::instance().updateScope(id, apps, skills, tools, all);
    }
    if (self) emit self->saved();
}

} // namespace qh

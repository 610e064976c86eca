/*
 * Presents the agent registry's profiles as rows for the panel and passes the panel's edits back
 * to the registry. Each edit starts a coroutine that waits for the registry and then runs
 * _refresh(), which fetches the profiles again and emits changed(). The rows prefer the registry's
 * live profiles, while the title counts the copy kept by the last refresh. A coroutine can outlive
 * the panel, so each one holds a QPointer and tests it before using the panel after a wait.
 */
#include "features/agent_chat/settings/agents_panel_state.h"

#include <QPointer>
#include "features/agent_chat/settings/agent_scope_sheet_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/os/pickers.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {
constexpr auto AgentsPanelTag = "[agents-panel]";
}

AgentsPanelState::AgentsPanelState(QObject *parent) : QObject(parent) {
    // rows() reads the registry directly, so passing the signal on is enough to make the view read
    // new profiles.
    connect(&AgentRegistry::instance(), &AgentRegistry::profilesChanged, this, &AgentsPanelState::changed);
}

QString AgentsPanelState::title() const {
    // Zero or one profile gives "Your agent", which also covers the time before the first refresh;
    // two give "Agents (2)".
    return _profiles.size() < 2 ? QStringLiteral("Your agent") : QStringLiteral("Agents (%1)").arg(_profiles.size());
}

// The first text that is not blank wins: the tagline, then the brief, then a summary of the scope.
// A tagline of spaces is passed over like a missing one.
QString AgentsPanelState::subtitleOf(const AgentProfile &p, const QStringList &toolTable) {
    if (p.tagline && !p.tagline->trimmed().isEmpty()) return *p.tagline;
    if (p.systemPrompt && !p.systemPrompt->trimmed().isEmpty()) return *p.systemPrompt;
    if (!p.tools) return QStringLiteral("Can use everything on this computer");
    // Membership, not a count: a retired name must not make a limited agent read as unlimited.
    const QSet<QString> tools(p.tools->begin(), p.tools->end());
    // With a table of a, b and c, the list a, b, old also has three names but lacks c, so the
    // agent reads as limited.
    if (!AgentScopeSheetState::everyTool(tools, toolTable))
        return QStringLiteral("Limited to %1 tools · %2 apps · %3 skills")
            .arg(p.tools->size())
            .arg(p.mcpApps ? p.mcpApps->size() : 0)
            .arg(p.skills ? p.skills->size() : 0);
    return QStringLiteral("Can use everything currently available");
}

QVariantList AgentsPanelState::rows() const {
    const QList<AgentProfile> &live = AgentRegistry::instance().profiles();
    // The profiles from the last refresh stand in while the registry's own list is empty.
    const QList<AgentProfile> shown = AgentRegistry::sorted(live.isEmpty() ? _profiles : live);
    const QStringList table = AgentScopeSheetState::toolTable();
    QVariantList out;
    for (const AgentProfile &p : shown)
        out << QVariantMap{{"id", p.id}, {"name", p.name}, {"imageUrl", p.imageUrl.value_or(QString())},
                           {"isPrimary", p.isPrimary}, {"subtitle", subtitleOf(p, table)}};
    return out;
}

QString AgentsPanelState::briefOf(const QString &agentId) const {
    const auto p = AgentRegistry::instance().byId(agentId);
    // An unknown agent and an agent without a brief both give an empty string, so the caller
    // cannot tell them apart.
    return p ? p->systemPrompt.value_or(QString()) : QString();
}
QString AgentsPanelState::taglineOf(const QString &agentId) const {
    const auto p = AgentRegistry::instance().byId(agentId);
    return p ? p->tagline.value_or(QString()) : QString();
}

void AgentsPanelState::refresh() { platform::fireAndForget(_refresh(), QString::fromLatin1(AgentsPanelTag)); }

QCoro::Task<> AgentsPanelState::_refresh() {
    QPointer<AgentsPanelState> self(this);
    _loading = true;
    emit changed();
    const QList<AgentProfile> all = co_await AgentRegistry::instance().list();
    co_await AgentRegistry::instance().ensureLoaded();
    // One test after both waits is enough, as nothing between them touches the panel.
    if (!self) co_return;
    self->_profiles = all;
    self->_loading = false;
    emit self->changed();
}

QVariantList AgentsPanelState::menuEntries(bool isPrimary) {
    const auto entry = [](const char *value, const char *label, const char *icon, bool danger = false) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("danger"), danger}};
    };
    QVariantList entries{entry("tagline", "Tagline", "sell_outlined"), entry("brief", "What it is for", "description_outlined"),
                         entry("scope", "What it can do", "tune_rounded"), entry("image", "Change picture", "image_outlined")};
    if (!isPrimary) entries << entry("delete", "Remove", "delete_outline_rounded", true);
    return entries;
}

void AgentsPanelState::addAgent(const QString &name) {
    // A name of only spaces is dropped without a message; others are created without their outer
    // spaces.
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) platform::fireAndForget(_addAgent(trimmed), QString::fromLatin1(AgentsPanelTag));
}

QCoro::Task<> AgentsPanelState::_addAgent(QString name) {
    QPointer<AgentsPanelState> self(this);
    co_await AgentRegistry::instance().create(name);
    // The refresh waits for the creation to finish, so it does not fetch the list too early.
    if (self) co_await self->_refresh();
}

QCoro::Task<> AgentsPanelState::_update(QString agentId, AgentRegistry::Changes changes) {
    QPointer<AgentsPanelState> self(this);
    co_await AgentRegistry::instance().update(agentId, changes);
    if (self) co_await self->_refresh();
}

QCoro::Task<> AgentsPanelState::_remove(QString agentId) {
    QPointer<AgentsPanelState> self(this);
    co_await AgentRegistry::instance().deleteAgent(agentId);
    if (self) co_await self->_refresh();
}

void AgentsPanelState::pickImage(const QString &agentId) {
    platform::fireAndForget(_pickImage(agentId), QString::fromLatin1(AgentsPanelTag));
}

QCoro::Task<> AgentsPanelState::_pickImage(QString agentId) {
    QPointer<AgentsPanelState> self(this);
    platform::FilePickRequest request;
    request.title = QStringLiteral("Change picture");
    request.nameFilters = QStringList{QStringLiteral("Image (*.png *.jpg *.jpeg *.webp)")};
    auto picking = platform::Pickers::current().pickFile(request);
    const std::optional<QString> file = co_await std::move(picking);
    // Closing the picker without a choice ends here quietly, before any upload state is set.
    if (!self || !file || file->isEmpty()) co_return;
    co_await self->_changeImage(agentId, *file);
}

QCoro::Task<> AgentsPanelState::_changeImage(QString agentId, QString filePath) {
    QPointer<AgentsPanelState> self(this);
    _uploadingId = agentId;
    emit changed();
    const AgentRegistry::Upload upload = co_await AgentRegistry::instance().uploadImage(agentId, filePath);
    // The picture's address is stored in the profile before the panel is tested, so closing the
    // panel during the upload does not lose the picture. Only locals are used up to that test.
    if (upload.url) {
        AgentRegistry::Changes picture;
        picture.imageUrl = *upload.url;
        co_await AgentRegistry::instance().update(agentId, picture);
    }
    if (!self) co_return;
    // The upload mark is cleared before the result is looked at, so success and failure both end
    // the busy state.
    self->_uploadingId.clear();
    emit self->changed();
    if (!upload.url) {
        const QString error = upload.error.value_or(QString());
        emit self->message(error.isEmpty() ? QStringLiteral("That image could not be uploaded.") : error);
        co_return;
    }
    co_await self->_refresh();
}

void AgentsPanelState::editBrief(const QString &agentId, const QString &text) {
    // Clearing the text sends an empty string rather than no value; subtitleOf() skips a blank
    // brief and goes on to the scope.
    platform::fireAndForget(_update(agentId, AgentRegistry::Changes{.systemPrompt = text.trimmed()}), QString::fromLatin1(AgentsPanelTag));
}

void AgentsPanelState::editTagline(const QString &agentId, const QString &text) {
    platform::fireAndForget(_update(agentId, AgentRegistry::Changes{.tagline = text.trimmed()}), QString::fromLatin1(AgentsPanelTag));
}

void AgentsPanelState::remove(const QString &agentId) { platform::fireAndForget(_remove(agentId), QString::fromLatin1(AgentsPanelTag)); }

} // namespace qh

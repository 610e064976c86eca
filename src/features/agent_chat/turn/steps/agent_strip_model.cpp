/*
 * Supplies QML with what it needs to draw agent faces: a badge for the editor surface of a thread,
 * and a strip from which an agent can be picked. The badge helpers hold no state and work from
 * their arguments alone. The strip model keeps just the expanded flag and a pointer to the
 * registry, asks that registry for its agents on each read, and passes three registry signals on
 * as one change signal, so bindings re-read all its properties together.
 */
#include "features/agent_chat/turn/steps/agent_strip_model.h"

#include "services/agent/runs/agent_profile.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {

QVariantMap asmProfile(const AgentProfile &p, bool selected) {
    return {{"id", p.id}, {"name", p.name}, {"imageUrl", p.imageUrl.value_or(QString())}, {"selected", selected}};
}

} // namespace

// Also decides what counts as an editor surface, since isEditorSurface() asks whether a tint
// exists. A name added here needs its label in labelFor() as well.
std::optional<QColor> AgentSurfaceBadge::tintFor(const QString &surface) {
    const QString s = surface.trimmed().toLower();
    if (s == QLatin1String("board")) return QColor(0xB8, 0xA6, 0xFF);
    if (s == QLatin1String("image")) return QColor(0x7E, 0xE2, 0xA8);
    if (s == QLatin1String("music")) return QColor(0x7F, 0xB8, 0xFF);
    if (s == QLatin1String("video") || s == QLatin1String("studio")) return QColor(0xFF, 0x9E, 0xB5);
    return std::nullopt;
}

QString AgentSurfaceBadge::labelFor(const QString &surface) {
    const QString s = surface.trimmed().toLower();
    if (s == QLatin1String("board")) return QStringLiteral("Board editor");
    if (s == QLatin1String("image")) return QStringLiteral("Image editor");
    if (s == QLatin1String("music")) return QStringLiteral("Music editor");
    if (s == QLatin1String("video") || s == QLatin1String("studio")) return QStringLiteral("Video editor");
    return {};
}

double AgentSurfaceBadge::diameter(double size) {
    // A face of 32 gives 13.44; one of 20 would give 8.4 and is raised to 11, and one of 60 would
    // give 25.2 and is held at 18.
    return std::clamp(0.42 * size, 11.0, 18.0);
}

std::optional<QString> AgentSurfaceBadge::faceImage(const std::optional<AgentProfile> &profile, const AgentRegistry &registry) {
    // An empty URL counts as no picture, so the caller has a single case to test.
    const auto nonEmpty = [](const std::optional<QString> &u) { return u && !u->isEmpty() ? u : std::nullopt; };
    if (!profile) {
        const auto active = registry.active();
        return active ? nonEmpty(active->imageUrl) : std::nullopt;
    }
    if (profile->kind == QLatin1String("personal")) return nonEmpty(profile->imageUrl);
    const auto &primary = registry.primaryProfile();
    return primary ? nonEmpty(primary->imageUrl) : std::nullopt;
}

AgentStripModel::AgentStripModel(QObject *parent) : QObject(parent) {
    setRegistry(&AgentRegistry::instance());
}

// The registry is not owned and must outlive its use here. Old connections are cut first, or the
// former registry would still trigger changes. Null is accepted and leaves the strip hidden and
// without agents.
void AgentStripModel::setRegistry(AgentRegistry *registry) {
    if (_registry) disconnect(_registry, nullptr, this, nullptr);
    _registry = registry;
    if (_registry) {
        connect(_registry, &AgentRegistry::profilesChanged, this, &AgentStripModel::changed);
        connect(_registry, &AgentRegistry::activeChanged, this, &AgentStripModel::changed);
        connect(_registry, &AgentRegistry::primaryChanged, this, &AgentStripModel::changed);
    }
    emit changed();
}

AgentRegistry *AgentStripModel::registry() const { return _registry; }

bool AgentStripModel::shown() const {
    return registry() && registry()->profiles().size() >= 2;
}

void AgentStripModel::setExpanded(bool expanded) {
    if (_expanded == expanded) return;
    _expanded = expanded;
    emit changed();
}

QVariantMap AgentStripModel::active() const {
    const auto a = registry() ? registry()->active() : std::nullopt;
    if (!a) return {{"id", QString()}, {"name", QStringLiteral("Companion")}, {"imageUrl", QString()}, {"selected", true}};
    return asmProfile(*a, true);
}

QVariantList AgentStripModel::agents() const {
    QVariantList out;
    if (!registry()) return out;
    const auto a = registry()->active();
    // Without an active agent no entry is selected.
    for (const AgentProfile &p : registry()->profiles()) out << asmProfile(p, a && a->id == p.id);
    return out;
}

void AgentStripModel::pick(int index) {
    if (!registry()) return;
    const QList<AgentProfile> &list = registry()->profiles();
    if (index < 0 || index >= list.size()) return;
    // The id is copied before the signal, as a handler may change the profile list. The model does
    // not switch the active agent itself; that is left to the receiver of picked().
    const QString id = list[index].id;
    emit picked(id);
    setExpanded(false);
}

} // namespace qh

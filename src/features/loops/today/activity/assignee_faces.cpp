/*
 * Gives the views plain maps and strings for assignees, and backs the menu that filters the board
 * by person or agent. AssigneeFaces looks ids up in the directory on each call and folds directory
 * and agent registry signals into one revision bump. ActivityWhoFilterState keeps no copy of its
 * label or items: they are worked out when read, and changed tells bindings to read again. A
 * choice goes to the board controller, whose own signal then brings the new filter back to the
 * menu.
 */
#include "features/loops/today/activity/assignee_faces.h"

#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/today/today_screen_state.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {

// These strings are what the view compares against, so renaming one means changing the view too.
// The return after the switch is reached only by a value outside the four enumerators.
QString kindName(AssigneeKind kind) {
    switch (kind) {
    case AssigneeKind::me: return QStringLiteral("me");
    case AssigneeKind::agent: return QStringLiteral("agent");
    case AssigneeKind::objectAgent: return QStringLiteral("objectAgent");
    case AssigneeKind::avatar: return QStringLiteral("avatar");
    }
    return QStringLiteral("me");
}

} // namespace

// ---- AssigneeFaces ----

AssigneeFaces::AssigneeFaces(std::shared_ptr<AssigneeDirectory> directory, QObject *parent)
    : QObject(parent), _directory(directory ? std::move(directory) : AssigneeDirectory::to()) {
    connect(_directory.get(), &AssigneeDirectory::avatarsChanged, this, &AssigneeFaces::bump);
    connect(_directory.get(), &AssigneeDirectory::mePhotoChanged, this, &AssigneeFaces::bump);
    AgentRegistry &agents = AgentRegistry::instance();
    connect(&agents, &AgentRegistry::profilesChanged, this, &AssigneeFaces::bump);
    connect(&agents, &AgentRegistry::primaryChanged, this, &AssigneeFaces::bump);
}

AssigneeFaces::~AssigneeFaces() = default;

void AssigneeFaces::bump() {
    // The count moves before the signal, so a binding that re-reads revision in response sees a
    // new number and calls face() again.
    ++_revision;
    emit changed();
}

QVariantMap AssigneeFaces::faceOf(const Assignee &assignee, const QString &mePhoto) {
    QString photo = assignee.imageUrl.value_or(QString()).trimmed();
    // For Me the assignee's own imageUrl is dropped even when mePhoto is blank; the photo is then
    // an empty string.
    if (assignee.kind == AssigneeKind::me) photo = mePhoto.trimmed();
    return {{QStringLiteral("id"), assignee.id},
            {QStringLiteral("name"), assignee.name},
            {QStringLiteral("photo"), photo},
            {QStringLiteral("icon"), assignee.fallbackIcon()},
            {QStringLiteral("kind"), kindName(assignee.kind)}};
}

QVariantList AssigneeFaces::everyone() const {
    QVariantList out;
    for (const Assignee &a : _directory->everyone()) out << faceOf(a, _directory->mePhoto());
    return out;
}

QVariantMap AssigneeFaces::face(const QString &id) const {
    // The fallback replaces the whole face, id included: an unresolved "x" comes back with Me's
    // id, not "x". Call known() first where the difference matters.
    return faceOf(_directory->find(id).value_or(Assignee::me()), _directory->mePhoto());
}

bool AssigneeFaces::known(const QString &id) const { return _directory->find(id).has_value(); }

QString AssigneeFaces::pickerTooltip(const QString &currentId) const {
    if (currentId.isEmpty()) return QStringLiteral("Assign");
    const std::optional<Assignee> a = _directory->find(currentId);
    return QStringLiteral("For ") + (a ? a->name : currentId);
}

QVariant AssigneeFaces::pickedId(const QString &value) const {
    // Only the exact text "__me__" becomes an invalid QVariant. An empty string passes through as
    // a valid, empty value.
    if (value == QLatin1String("__me__")) return {};
    return value;
}

// ---- ActivityWhoFilterState ----

ActivityWhoFilterState::ActivityWhoFilterState(QObject *parent) : QObject(parent) {
    AgentRegistry &agents = AgentRegistry::instance();
    connect(&agents, &AgentRegistry::profilesChanged, this, &ActivityWhoFilterState::changed);
    connect(&agents, &AgentRegistry::primaryChanged, this, &ActivityWhoFilterState::changed);
    // Going through the setter makes the avatar connection in the same place as for a directory
    // given later.
    setDirectory(AssigneeDirectory::to());
}

ActivityWhoFilterState::~ActivityWhoFilterState() = default;

void ActivityWhoFilterState::setPageState(TodayScreenState *page) {
    if (page == _page) return;
    _page = page;
    // The controller is switched before pageStateChanged goes out, so a handler of that signal
    // already finds the new page's board. A null page clears the board.
    setController(page ? page->controller() : nullptr);
    emit pageStateChanged();
}

LoopsController *ActivityWhoFilterState::controller() const { return _controller.data(); }

void ActivityWhoFilterState::setController(LoopsController *controller) {
    if (controller == _controller) return;
    // Only the link to the previous board is cut; the registry and directory links stay. Before
    // the first board the handle is empty, and disconnecting it does nothing.
    disconnect(_boardLink);
    _controller = controller;
    // A new filter, new cards (agents with work) or new columns all come through here.
    if (controller)
        _boardLink = connect(controller, &LoopsController::snapshotInputsChanged, this, &ActivityWhoFilterState::changed);
    emit changed();
}

void ActivityWhoFilterState::setDirectory(std::shared_ptr<AssigneeDirectory> directory) {
    if (!directory) return;
    // Drops each link from the old directory to this object. Without it, setting the same
    // directory twice would emit changed twice per avatar change.
    if (_directory) disconnect(_directory.get(), nullptr, this, nullptr);
    _directory = std::move(directory);
    if (_directory) connect(_directory.get(), &AssigneeDirectory::avatarsChanged, this, &ActivityWhoFilterState::changed);
    emit changed();
}

AssigneeDirectory *ActivityWhoFilterState::dir() const { return _directory.get(); }

QString ActivityWhoFilterState::label() const {
    if (!_controller) return QStringLiteral("Everyone");
    return ActivityWhoFilter::label(*dir(), _controller->filter());
}

// Compares the displayed text, so this literal has to stay equal to the one label() returns
// without a board.
bool ActivityWhoFilterState::tinted() const { return label() != QLatin1String("Everyone"); }

QVariantList ActivityWhoFilterState::items() const {
    QVariantList out;
    // Without a board the item list is still built, just with no agents that have work.
    const QStringList withWork = _controller ? _controller->agentsWithWork() : QStringList{};
    for (const ActivityWhoFilter::Item &item : ActivityWhoFilter::items(*dir(), withWork))
        out << QVariantMap{{QStringLiteral("label"), item.label},
                           {QStringLiteral("value"), item.value},
                           {QStringLiteral("divider"), item.dividerBefore}};
    return out;
}

void ActivityWhoFilterState::choose(const QString &value) {
    // No changed is emitted here; the refresh arrives through the controller's
    // snapshotInputsChanged. Without a board the choice is dropped.
    if (_controller) _controller->setFilter(ActivityWhoFilter::choose(value));
}

} // namespace qh

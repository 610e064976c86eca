/*
 * Builds the chips that choose whose cards the board shows, and turns a chosen chip back into a
 * board filter. choicesFor derives chips, counts and selection from the directory, the snapshot
 * and the current filter; chosen is its counterpart, mapping a chip id to the next filter. The
 * state object holds links to the controller and the directory and repeats their changes as one
 * signal, upon which the chips are computed afresh. layout measures those chips and decides how
 * many stand on the row.
 */
#include "features/loops/today/board_filter_bar.h"

#include <QFontMetricsF>
#include <QSet>
#include <algorithm>
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_snapshot.h"
#include "features/loops/today/today_screen_state.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {

const QString kAll = QStringLiteral("__all__");
const QString kMe = QStringLiteral("__me__");
// Agent and avatar ids travel through the same id string; the prefix keeps an avatar apart from an
// agent with the same id.
const QString kAvatar = QStringLiteral("av:");

BoardFilter filterOf(BoardFilterMode mode, std::optional<QString> agent = std::nullopt,
                     std::optional<QString> avatar = std::nullopt) {
    BoardFilter f;
    f.mode = mode;
    f.agentId = std::move(agent);
    f.avatarId = std::move(avatar);
    return f;
}

} // namespace

QList<WhoChoice> BoardFilterBarState::choicesFor(const AssigneeDirectory &directory, const ActivitySnapshot &snapshot,
                                                 const BoardFilter &filter) {
    // An avatar filter also has the mode "everything", so without this test "Everyone" would be
    // lit together with the avatar's chip.
    const bool noAvatar = !filter.avatarId.has_value();
    QList<WhoChoice> out;
    // Each count uses the filter its chip stands for, not the current one, so the numbers do not
    // shift when another chip is chosen.
    out << WhoChoice{kAll, QStringLiteral("Everyone"), snapshot.countFor(filterOf(BoardFilterMode::everything)),
                     noAvatar && filter.mode == BoardFilterMode::everything};
    out << WhoChoice{kMe, QStringLiteral("Me"), snapshot.countFor(filterOf(BoardFilterMode::mine)),
                     noAvatar && filter.mode == BoardFilterMode::mine};

    static const QStringList builtIn{QStringLiteral("primary"), QStringLiteral("board"), QStringLiteral("image"),
                                     QStringLiteral("video")};
    // The four fixed agents are offered even without work, and others follow when they have some.
    // With work for "image" and "x" the candidates are primary, board, image, video, x.
    QStringList candidates = builtIn;
    for (const QString &id : snapshot.agentsWithWork())
        if (!builtIn.contains(id)) candidates << id;
    const QList<Assignee> agents =
        directory.resolveMany(candidates, QSet<AssigneeKind>{AssigneeKind::agent, AssigneeKind::objectAgent});
    for (const Assignee &a : agents) {
        const std::optional<Assignee> known = directory.find(a.id);
        // resolveMany can return an agent that find does not know; its chip then gets this fixed
        // label.
        const QString label = known ? known->name : QStringLiteral("Agent unavailable");
        out << WhoChoice{a.id, label, snapshot.countFor(filterOf(BoardFilterMode::agent, a.id)),
                         noAvatar && filter.mode == BoardFilterMode::agent && filter.agentId == a.id};
    }

    QStringList avatarIds;
    for (const Assignee &a : directory.avatars()) avatarIds << a.id;
    for (const Assignee &a : directory.resolveMany(avatarIds, QSet<AssigneeKind>{AssigneeKind::avatar}))
        out << WhoChoice{kAvatar + a.id, a.name,
                         snapshot.countFor(filterOf(BoardFilterMode::everything, std::nullopt, a.id)),
                         filter.avatarId == a.id};
    return out;
}

BoardFilter BoardFilterBarState::chosen(const QString &id, const BoardFilter &current) {
    if (id == kMe) return filterOf(BoardFilterMode::mine);
    if (id.startsWith(kAvatar)) {
        // With "av:7" the avatar is "7": if 7 is already set the filter is cleared, and if 3 is
        // set it moves to 7.
        const QString avatar = id.mid(kAvatar.size());
        // A second choice of the chosen avatar goes back to everyone's cards.
        if (current.avatarId == avatar) return filterOf(BoardFilterMode::everything);
        return filterOf(BoardFilterMode::everything, std::nullopt, avatar);
    }
    if (id == kAll || id.isEmpty()) return filterOf(BoardFilterMode::everything);
    // Any other text is taken as an agent id without a lookup, so the fixed ids and the avatar
    // prefix must be tested first.
    return filterOf(BoardFilterMode::agent, id);
}

int BoardFilterBarState::fitting(const QList<qreal> &chipWidths, qreal moreWidth, qreal maxWidth) {
    qreal total = 0;
    for (int i = 0; i < chipWidths.size(); ++i) {
        total += chipWidths[i] + (i > 0 ? 6 : 0);
        const bool last = i == chipWidths.size() - 1;
        // Chips stand 6 apart, and all but the last must leave room for "More". With widths 50,
        // 60, 70, "More" at 40 and a row of 170, the needs are 96, 162 and 192, so 2 is returned;
        // a row of 192 takes all three. A first chip that does not fit gives 0.
        if (total + (last ? 0 : moreWidth + 6) > maxWidth) return i;
    }
    return int(chipWidths.size());
}

BoardFilterBarState::BoardFilterBarState(QObject *parent) : QObject(parent) {
    AgentRegistry &agents = AgentRegistry::instance();
    connect(&agents, &AgentRegistry::profilesChanged, this, &BoardFilterBarState::changed);
    // Goes through the setter so that the directory's avatar changes are connected too.
    setDirectory(AssigneeDirectory::to());
}

BoardFilterBarState::~BoardFilterBarState() = default;

void BoardFilterBarState::setPageState(TodayScreenState *page) {
    if (page == _page) return;
    _page = page;
    // A null page clears the controller, which leaves the row without chips.
    setController(page ? page->controller() : nullptr);
    emit pageStateChanged();
}

void BoardFilterBarState::setController(LoopsController *controller) {
    if (controller == _controller) return;
    // The former board must stop reporting changes here once another one is shown.
    disconnect(_boardLink);
    _controller = controller;
    if (controller)
        _boardLink = connect(controller, &LoopsController::snapshotInputsChanged, this, &BoardFilterBarState::changed);
    emit changed();
}

void BoardFilterBarState::setDirectory(std::shared_ptr<AssigneeDirectory> directory) {
    // A null directory is ignored and the present one stays.
    if (!directory) return;
    if (_directory) disconnect(_directory.get(), nullptr, this, nullptr);
    _directory = std::move(directory);
    connect(_directory.get(), &AssigneeDirectory::avatarsChanged, this, &BoardFilterBarState::changed);
    emit changed();
}

QList<WhoChoice> BoardFilterBarState::choices() const {
    // No chips are given until controller, directory and snapshot are all there.
    if (!_controller || !_directory) return {};
    const std::shared_ptr<const ActivitySnapshot> snap = _controller->snapshot();
    if (!snap) return {};
    return choicesFor(*_directory, *snap, _controller->filter());
}

QVariantList BoardFilterBarState::choiceMaps() const {
    QVariantList out;
    for (const WhoChoice &c : choices())
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("label"), c.label},
                           {QStringLiteral("count"), c.count},
                           {QStringLiteral("selected"), c.selected}};
    return out;
}

void BoardFilterBarState::choose(const QString &id) {
    if (_controller) _controller->setFilter(chosen(id, _controller->filter()));
}

QVariantMap BoardFilterBarState::layout(qreal width, const QFont &labelFont, const QFont &countFont) const {
    const QList<WhoChoice> all = choices();
    const QFontMetricsF label(labelFont);
    const QFontMetricsF count(countFont);
    QList<qreal> widths;
    // A label counts for at most 160, and a count takes room only from 1 up. A label of 200 with a
    // count 14 wide gives 160 + 22 + 14 + 6 + 1 = 203.
    for (const WhoChoice &c : all)
        widths << std::min<qreal>(label.horizontalAdvance(c.label), 160) + 22 +
                      (c.count >= 1 ? count.horizontalAdvance(QString::number(c.count)) + 6 : 0) + 1;
    QString firstSelected;
    for (const WhoChoice &c : all)
        if (c.selected) {
            firstSelected = c.label;
            break;
        }
    // "More" may have to carry the selected chip's label, but whether it does is known only after
    // fitting, which needs this width. So the wider of the two texts is reserved, the label up to
    // 140: "More" at 30 and a label at 90 give 90 + 45 = 135.
    const qreal moreWidth = std::max(label.horizontalAdvance(QStringLiteral("More")),
                                     std::min<qreal>(label.horizontalAdvance(firstSelected), 140)) +
                            22 + 4 + 18 + 1;
    const int shown = fitting(widths, moreWidth, width);
    QString moreLabel = QStringLiteral("More");
    bool moreSelected = false;
    // Only chips pushed off the row are searched, so a selection hidden in the menu still shows on
    // the "More" chip.
    for (int i = shown; i < all.size(); ++i)
        if (all[i].selected) {
            moreLabel = all[i].label;
            moreSelected = true;
            break;
        }
    return {{QStringLiteral("shown"), shown},
            {QStringLiteral("more"), shown < all.size()},
            {QStringLiteral("moreLabel"), moreLabel},
            {QStringLiteral("moreSelected"), moreSelected}};
}

} // namespace qh

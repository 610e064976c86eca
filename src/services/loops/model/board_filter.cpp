/*
 * Decides which cards a board shows under a given filter, and separately folds delegated steps
 * into the cards that delegated them. Filtering runs the avatar check first and the mode second,
 * so an avatar narrows whichever mode is set. Ids are compared after the caller's canonicalOf has
 * mapped them, and nothing is stored between calls.
 */
#include "services/loops/model/board_filter.h"

#include <QSet>
#include <algorithm>

#include <QSet>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString filterParentOf(const Loop &card) { return card.run.text("parent_run_id"); }

} // namespace

bool BoardFilter::allows(const Loop &card, const CanonicalOf &canonicalOf, const IsAvatarOf &isAvatarOf) const {
    if (!_avatarAllows(card, canonicalOf, isAvatarOf)) return false;
    switch (mode) {
    case BoardFilterMode::everything:
        return !isUpkeep(card);
    case BoardFilterMode::agent:
        // A missing id on either side is passed on as empty text, so agent mode without an agentId
        // matches unassigned cards. This is the one mode that lets upkeep cards through.
        return canonicalOf(card.assignee.value_or(QString())) == canonicalOf(agentId.value_or(QString()));
    case BoardFilterMode::mine:
        return !isUpkeep(card) && (isOwnCard(card, canonicalOf, isAvatarOf) || waitsOnPerson(card));
    }
    return false;
}

QList<LoopPtr> BoardFilter::apply(const QList<LoopPtr> &cards, const BoardFilter &filter, const CanonicalOf &canonicalOf,
                                  const IsAvatarOf &isAvatarOf) {
    QList<LoopPtr> out;
    for (const LoopPtr &card : cards)
        if (card && filter.allows(*card, canonicalOf, isAvatarOf)) out << card;
    return out;
}

QList<LoopPtr> BoardFilter::foldDelegatedSteps(const QList<LoopPtr> &cards) {
    // Most boards have no delegated steps: then nothing folds and no id set is needed.
    bool anyParent = false;
    for (const LoopPtr &card : cards)
        if (card && !filterParentOf(*card).isEmpty()) {
            anyParent = true;
            break;
        }
    if (!anyParent) {
        QList<LoopPtr> out;
        out.reserve(cards.size());
        for (const LoopPtr &card : cards)
            if (card) out << card;
        return out;
    }
    // All ids are gathered before the second pass, so a step folds whether its parent stands
    // before or after it. With cards A, B (parent A) and C (parent X, not listed), A and C remain,
    // and B too if it asks the person itself.
    QSet<QString> ids;
    for (const LoopPtr &card : cards)
        if (card) ids.insert(card->id);
    QList<LoopPtr> out;
    for (const LoopPtr &card : cards) {
        if (!card) continue;
        const QString parent = filterParentOf(*card);
        const bool asksItself = card->runNeedsInput() && !card->runWasInterrupted();
        if (!parent.isEmpty() && ids.contains(parent) && !asksItself) continue;
        out << card;
    }
    return out;
}

bool BoardFilter::waitsOnPerson(const Loop &card) {
    if (card.runNeedsDecision()) return true;
    // Read against the current clock, so the answer can change while the card does not.
    if (card.runIsProblem(ActivityClock::now())) return true;
    return card.approvalEventId() && !card.run && card.isOpen();
}

bool BoardFilter::isOwnCard(const Loop &card, const CanonicalOf &canonicalOf, const IsAvatarOf &isAvatarOf) {
    const QString assignee = card.assignee.value_or(QString()).trimmed();
    if (assignee.isEmpty()) return true;
    if (canonicalOf(assignee) == me) return true;
    // The callback may be left empty, and calling an empty std::function throws, hence the test
    // first. It receives the trimmed assignee, not the canonical one.
    return isAvatarOf && isAvatarOf(assignee);
}

bool BoardFilter::isUpkeep(const Loop &card) {
    return card.system && card.kind == QLatin1String("reflect") && card.origin == QLatin1String("agent");
}

bool BoardFilter::_avatarAllows(const Loop &card, const CanonicalOf &canonicalOf, const IsAvatarOf &) const {
    if (!avatarId) return true;
    const QString wanted = canonicalOf(*avatarId);
    if (card.assignee && canonicalOf(*card.assignee) == wanted) return true;
    const Json context = card.displayContext();
    const Json *avatars = json::array(json::member(context, "avatars"));
    if (!avatars) return false;
    for (const Json &a : *avatars) {
        if (!a.is_object()) continue;
        const QString id = canonicalOf(json::text(json::member(a, "id")));
        // A listed avatar that maps to the person does not count here; the person can match
        // through the assignee above.
        if (id != me && id == wanted) return true;
    }
    return false;
}

QStringList BoardFilter::agentsWithWork(const QList<LoopPtr> &cards) {
    QSet<QString> seen;
    for (const LoopPtr &c : cards)
        if (c->assignee && !c->assignee->isEmpty()) seen.insert(*c->assignee);
    QStringList out(seen.cbegin(), seen.cend());
    // QSet iterates in no fixed order, so the sort is what makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace qh

#include <gtest/gtest.h>

#include "features/loops/model/board_filter.h"
#include "features/loops/model/loop.h"

using namespace qh;

namespace {

LoopPtr card(const QString &id, Json fields) {
    fields["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, fields));
}
// Blanks and case do not matter, and "studio" and "video" end up as one name; "me" becomes the
// filter's own marker for the person.
QString canonical(const QString &a) {
    const QString t = a.trimmed().toLower();
    if (t == "studio") return QStringLiteral("video");
    if (t == "me") return BoardFilter::me;
    return t;
}
bool avatar(const QString &a) { return a.trimmed() == "av_1"; }
QStringList ids(const QList<LoopPtr> &cards) {
    QStringList out;
    for (const LoopPtr &c : cards) out << c->id;
    return out;
}

} // namespace

TEST(BoardFilterModes, WhoseCardsEachModeShows) {
    const QList<LoopPtr> cards{
        card("upkeep", {{"system", true}, {"kind", "reflect"}, {"origin", "agent"}}),
        card("system_other", {{"system", true}, {"kind", "task"}, {"origin", "agent"}}),
        card("mine", Json::object()),
        card("me", {{"assignee", "me"}}),
        card("avatar", {{"assignee", "av_1"}}),
        card("agent_quiet", {{"assignee", "video"}, {"run", {{"status", "running"}}}}),
        card("agent_asks", {{"assignee", "video"}, {"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}),
        card("other_agent", {{"assignee", "music"}}),
    };
    const BoardFilter everything;
    EXPECT_EQ(ids(BoardFilter::apply(cards, everything, canonical, avatar)),
              (QStringList{"system_other", "mine", "me", "avatar", "agent_quiet", "agent_asks", "other_agent"}));

    // The person's own view takes in cards with no assignee, their own and their avatars', plus an
    // agent's card once it asks something. The same agent's quiet card stays out.
    const BoardFilter mine{BoardFilterMode::mine};
    EXPECT_EQ(ids(BoardFilter::apply(cards, mine, canonical, avatar)), (QStringList{"mine", "me", "avatar", "agent_asks"}));
    // Without an avatar test nobody counts as an avatar.
    EXPECT_FALSE(mine.allows(*cards[4], canonical));

    // The filter's "studio" is resolved to video before comparing, so it finds cards assigned to
    // "video".
    const BoardFilter studio{BoardFilterMode::agent, QStringLiteral("studio")};
    EXPECT_EQ(ids(BoardFilter::apply(cards, studio, canonical, avatar)), (QStringList{"agent_quiet", "agent_asks"}));

    // An avatar matches as assignee or by being listed in the card's context, so "mentions" shows
    // although music is its assignee.
    const BoardFilter ofAvatar{BoardFilterMode::everything, std::nullopt, QStringLiteral("av_1")};
    const LoopPtr mentions = card("mentions", {{"assignee", "music"}, {"context", {{"avatars", {{{"id", "av_1"}}}}}}});
    EXPECT_EQ(ids(BoardFilter::apply(cards + QList<LoopPtr>{mentions}, ofAvatar, canonical, avatar)),
              (QStringList{"avatar", "mentions"}));
}

TEST(BoardFilterModes, DelegatedStepsFoldIntoTheirParent) {
    // A step finds its parent by comparing parent_run_id, trimmed, with the parent card's id.
    const LoopPtr parent = card("lp_p", {{"run", {{"status", "running"}}}});
    const LoopPtr progress = card("lp_s1", {{"run", {{"status", "running"}, {"parent_run_id", " lp_p "}}}});
    // A step with a real question keeps its own card, because the person has to answer it.
    const LoopPtr asking =
        card("lp_s2", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"parent_run_id", "lp_p"}}}});
    // Also needs_input, but an interrupted step asks nothing of its own and folds away.
    const LoopPtr interrupted =
        card("lp_s3", {{"run", {{"status", "needs_input"}, {"needs_kind", "interrupted"}, {"parent_run_id", "lp_p"}}}});
    // Its parent is not in the list; folding it would hide the work entirely.
    const LoopPtr orphan = card("lp_s4", {{"run", {{"status", "running"}, {"parent_run_id", "lp_gone"}}}});
    EXPECT_EQ(ids(BoardFilter::foldDelegatedSteps({parent, progress, asking, interrupted, orphan})),
              (QStringList{"lp_p", "lp_s2", "lp_s4"}));
}

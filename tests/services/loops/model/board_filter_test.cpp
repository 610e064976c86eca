/*
 * Checks which cards a board filter lets through and how the steps of a delegated run fold into
 * their parent. Cards are built from stored fields by bfCard. The two functions bfCanonical and
 * bfAvatar stand for the caller's knowledge of agent names and avatars, which the filter takes as
 * arguments.
 */
#include <gtest/gtest.h>

#include "services/loops/model/board_filter.h"
#include "services/loops/model/loop.h"

using namespace qh;

namespace {

LoopPtr bfCard(const QString &id, Json fields) {
    fields["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, fields));
}
// Gives two spellings of one agent the same name: "studio" becomes "video", so a filter on one
// finds cards assigned to the other.
QString bfCanonical(const QString &a) {
    const QString t = a.trimmed().toLower();
    if (t == "studio") return QStringLiteral("video");
    if (t == "me") return BoardFilter::me;
    return t;
}
bool bfAvatar(const QString &a) { return a.trimmed() == "av_1"; }
QStringList bfIds(const QList<LoopPtr> &cards) {
    QStringList out;
    for (const LoopPtr &c : cards) out << c->id;
    return out;
}

} // namespace

TEST(BoardFilterModes, WhoseCardsEachModeShows) {
    // Only the first card is dropped in every mode: being a system card is not enough, since the
    // one of kind "task" stays. The fifth card, the avatar's, is used by index further down.
    const QList<LoopPtr> cards{
        bfCard("upkeep", {{"system", true}, {"kind", "reflect"}, {"origin", "agent"}}),
        bfCard("system_other", {{"system", true}, {"kind", "task"}, {"origin", "agent"}}),
        bfCard("mine", Json::object()),
        bfCard("me", {{"assignee", "me"}}),
        bfCard("avatar", {{"assignee", "av_1"}}),
        bfCard("agent_quiet", {{"assignee", "video"}, {"run", {{"status", "running"}}}}),
        bfCard("agent_asks", {{"assignee", "video"}, {"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}),
        bfCard("other_agent", {{"assignee", "music"}}),
    };
    const BoardFilter everything;
    EXPECT_EQ(bfIds(BoardFilter::apply(cards, everything, bfCanonical, bfAvatar)),
              (QStringList{"system_other", "mine", "me", "avatar", "agent_quiet", "agent_asks", "other_agent"}));

    // Cards without an assignee count as mine, and so does another agent's card while its run asks
    // a question. The same agent's quietly running card does not.
    const BoardFilter mine{BoardFilterMode::mine};
    EXPECT_EQ(bfIds(BoardFilter::apply(cards, mine, bfCanonical, bfAvatar)), (QStringList{"system_other", "mine", "me", "avatar", "agent_asks"}));
    // Without an avatar test nobody counts as an avatar.
    EXPECT_FALSE(mine.allows(*cards[4], bfCanonical));

    // The agent mode ignores whether the run is quiet or asking; it compares canonical names only.
    const BoardFilter studio{BoardFilterMode::agent, QStringLiteral("studio")};
    EXPECT_EQ(bfIds(BoardFilter::apply(cards, studio, bfCanonical, bfAvatar)), (QStringList{"agent_quiet", "agent_asks"}));

    const BoardFilter ofAvatar{BoardFilterMode::everything, std::nullopt, QStringLiteral("av_1")};
    // Assigned to another agent, this card can pass only through the avatar listed in its context.
    const LoopPtr mentions = bfCard("mentions", {{"assignee", "music"}, {"context", {{"avatars", {{{"id", "av_1"}}}}}}});
    EXPECT_EQ(bfIds(BoardFilter::apply(cards + QList<LoopPtr>{mentions}, ofAvatar, bfCanonical, bfAvatar)),
              (QStringList{"avatar", "mentions"}));
}

TEST(BoardFilterModes, DelegatedStepsFoldIntoTheirParent) {
    const LoopPtr parent = bfCard("lp_p", {{"run", {{"status", "running"}}}});
    const LoopPtr progress = bfCard("lp_s1", {{"run", {{"status", "running"}, {"parent_run_id", " lp_p "}}}});
    const LoopPtr asking =
        bfCard("lp_s2", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"parent_run_id", "lp_p"}}}});
    const LoopPtr interrupted =
        bfCard("lp_s3", {{"run", {{"status", "needs_input"}, {"needs_kind", "interrupted"}, {"parent_run_id", "lp_p"}}}});
    const LoopPtr orphan = bfCard("lp_s4", {{"run", {{"status", "running"}, {"parent_run_id", "lp_gone"}}}});
    // A step folds away only if its parent is in the same list, so lp_s4 stays because lp_gone is
    // absent. The parent id is compared without surrounding spaces, which folds lp_s1. A step with
    // a question stays visible, while a merely interrupted one folds like progress.
    EXPECT_EQ(bfIds(BoardFilter::foldDelegatedSteps({parent, progress, asking, interrupted, orphan})),
              (QStringList{"lp_p", "lp_s2", "lp_s4"}));
}

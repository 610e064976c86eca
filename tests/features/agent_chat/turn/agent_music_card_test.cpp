/*
 * Drives AgentMusicCardState without any QML. Takes and ids go in through setInput, choose and
 * setLive change what is shown, and the getters are read back after a step. Publishing is a
 * coroutine, so those steps run through test::runTask with hooks from a stub library that records
 * what the card reports.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/cards/agent_music_card.h"
#include "run_task.h"

using namespace qh;

namespace {

// Take urls run from t0 upwards, and zero takes leave the list empty. The title is padded with
// spaces so that shownTitle has something to trim.
AgentMusicCardInput song(int takes) {
    AgentMusicCardInput in;
    for (int i = 0; i < takes; ++i) in.takes << QString("https://cdn/t%1.mp3").arg(i);
    in.title = " Night Drive ";
    in.musicId = "m0";
    in.executionId = "run1";
    return in;
}

TEST(AgentMusicCard, WhichTakeIsShown) {
    AgentMusicCardState card;
    AgentMusicCardInput in = song(3);
    // An index past the end is clamped: 5 with three takes becomes 2, which the chip counts from
    // one as "3 / 3".
    in.takeIndex = 5;
    in.musicIds = {"m0", "", "lib_track_2"};
    card.setInput(in);
    EXPECT_EQ(card.index(), 2);
    EXPECT_EQ(card.takeChip(), "3 / 3");
    EXPECT_EQ(card.url(), "https://cdn/t2.mp3");
    EXPECT_EQ(card.trackIndexInGeneration(), 1);
    card.choose(1);
    EXPECT_EQ(card.shownMusicId(), std::nullopt);  // the song's own id belongs to take 1
    EXPECT_EQ(card.shownExecId(), QString("run1"));
    EXPECT_EQ(card.shownTitle(), "Night Drive");

    AgentMusicCardState empty;
    AgentMusicCardInput none = song(0);
    // With no takes the clamp ends at 0, so url and chip must come back empty instead of reading
    // an entry.
    none.takeIndex = 4;
    none.title = "";
    empty.setInput(none);
    EXPECT_EQ(empty.index(), 0);
    EXPECT_EQ(empty.url(), "");
    EXPECT_EQ(empty.takeChip(), "");
    EXPECT_EQ(empty.shownTitle(), "Generated track");

    AgentMusicCardState live;
    live.setInput(song(1));
    // The second id is a number, not a string, so the take shown at index 1 has no id to report.
    live.setLive(Json{{"takes", {"https://a", "https://b"}}, {"takeIndex", 1}, {"musicIds", {"x", 7}}});
    EXPECT_EQ(live.url(), "https://b");
    EXPECT_EQ(live.shownMusicId(), std::nullopt);
    live.setInput(song(2));  // the thread caught up with the new take
    EXPECT_EQ(live.url(), "https://cdn/t0.mp3");
}

TEST(AgentMusicCard, OlderPublishedFlagCoversTheFirstTakeOnly) {
    AgentMusicCardState card;
    AgentMusicCardInput in = song(2);
    in.published = true;
    card.setInput(in);
    EXPECT_TRUE(card.published());
    card.choose(1);
    EXPECT_FALSE(card.published());
}

// The hook lambdas keep a pointer to this object, so it must outlive them. The flags are read when
// a hook runs, which lets a test change them between calls.
struct Library {
    bool saved = true;
    bool outcome = true;
    QList<QStringList> recorded;
    QStringList notices;
    AgentMusicCardState::Hooks hooks() {
        AgentMusicCardState::Hooks h;
        h.resolveTrack = [this](QString, QString music, int) -> QCoro::Task<std::optional<AgentMusicTrack>> {
            if (!saved) co_return std::nullopt;
            co_return AgentMusicTrack{music.isEmpty() ? QString("lib9") : music};
        };
        h.setTrackPublished = [this](AgentMusicTrack, bool) -> QCoro::Task<bool> { co_return outcome; };
        h.onPublishedChanged = [this](QStringList ids) -> QCoro::Task<> {
            recorded << ids;
            co_return;
        };
        h.notice = [this](QString text) { notices << text; };
        return h;
    }
};

TEST(AgentMusicCard, RecordsOnlyARealPublish) {
    AgentMusicCardState card;
    AgentMusicCardInput in = song(2);
    in.musicIds = {"m0", "m1"};
    // Take 1 is published already and take 2 is not, so choosing index 1 starts from an
    // unpublished state.
    in.publishedIds = {"m0"};
    card.setInput(in);
    card.choose(1);
    Library lib;
    const auto alive = [] { return true; };

    lib.outcome = false;  // the person cancelled the dialog, or the call failed
    test::runTask(card.setPublished(true, lib.hooks(), alive));
    EXPECT_TRUE(lib.recorded.isEmpty());
    EXPECT_FALSE(card.published());
    EXPECT_FALSE(card.publishing());

    lib.outcome = true;
    test::runTask(card.setPublished(true, lib.hooks(), alive));
    // The hook gets the full list, the earlier m0 together with the new m1, not just the id that
    // changed.
    EXPECT_EQ(lib.recorded, (QList<QStringList>{{"m0", "m1"}}));
    EXPECT_TRUE(card.published());

    // A track that cannot be resolved ends in a notice, and the published state stays as it was.
    lib.saved = false;
    test::runTask(card.setPublished(false, lib.hooks(), alive));
    EXPECT_EQ(lib.notices, QStringList{AgentMusicCardState::stillSaving()});
    EXPECT_TRUE(card.published());

    card.setInput(in);  // the same published ids: the card's own change stays
    EXPECT_TRUE(card.published());
    in.publishedIds = {"m0", "m2"};  // new ids from the thread drop it
    card.setInput(in);
    EXPECT_FALSE(card.published());
}

} // namespace

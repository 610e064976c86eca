/*
 * Checks the dashboard's song strip: the text on a card, and which view the section chooses. The
 * text helpers are called directly with hand-made tracks. The view test opens one section before
 * signing in and another after, then hands songs to the shared music controller, from which the
 * section takes its cards.
 */
#include <gtest/gtest.h>

#include "features/dashboard/sections/for_you_section_state.h"
#include "features/music/music_library_controller.h"
#include "platform/registry/registry.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

MusicTrack track(std::optional<QString> style, std::optional<QString> mood, std::optional<QString> artist) {
    MusicTrack t;
    t.name = QStringLiteral("take.mp3");
    t.style = std::move(style);
    t.mood = std::move(mood);
    t.rawArtist = std::move(artist);
    return t;
}

TEST(ForYouSection, TheSecondLineAndThePlayPill) {
    struct Case {
        MusicTrack track;
        const char *info;
    };
    // Style and mood are joined when both exist, and one alone stands by itself. The artist
    // appears only when neither is there, and an empty style counts as missing, which is why the
    // third case gives "Rae".
    const Case lines[] = {{track("Lo-fi", "Calm", "Rae"), "Lo-fi, Calm"},
                          {track(std::nullopt, "Calm", "Rae"), "Calm"},
                          {track("", std::nullopt, "Rae"), "Rae"},
                          {track(std::nullopt, std::nullopt, std::nullopt), "Music"}};
    for (const Case &c : lines) EXPECT_EQ(ForYouSectionState::genreInfo(c.track), c.info);

    // No count and a count of zero both give an empty pill. Thousands are the largest unit here,
    // so a million reads "1000.0K".
    const std::pair<std::optional<qint64>, const char *> pills[] = {
        {std::nullopt, ""}, {0, ""}, {999, "999"}, {1000, "1.0K"}, {1000000, "1000.0K"}};
    for (const auto &[n, text] : pills) EXPECT_EQ(ForYouSectionState::playText(n), text);
}

class ForYouSectionTest : public SignedInCloudTest {};

TEST_F(ForYouSectionTest, SignedOutAsksToLogInAndSignedInShowsTheFirstTwentySongs) {
    ForYouSectionState signedOut;
    signedOut.classBegin();
    signedOut.componentComplete();
    EXPECT_EQ(signedOut.view(), "login");
    EXPECT_FALSE(platform::Registry::instance().isCreated<MusicLibraryController>()) << "no controller is touched";

    server.on("POST", "/users/cache/avatar").reply(200, "{}");
    signIn("u1");
    ForYouSectionState section;
    section.classBegin();
    section.componentComplete();
    settle();
    QList<MusicTrack> songs;
    for (int i = 0; i < 25; ++i) {
        MusicTrack t = track("Pop", std::nullopt, std::nullopt);
        t.title = QStringLiteral("Song %1").arg(i);
        t.url = QStringLiteral("https://cdn/%1.mp3").arg(i);
        songs << t;
    }
    MusicLibraryController::getOrCreate().setAvatarTracks(songs);
    EXPECT_EQ(section.view(), "cards") << "listed songs show even while the controller loads";
    // Of 25 songs the first 20 are kept in their order, so the last row, index 19, is "Song 19".
    ASSERT_EQ(section.cardRows().size(), 20);
    EXPECT_EQ(section.cardRows().at(19).toMap().value("title"), "Song 19");
}

} // namespace

/*
 * Drives ActivityReviewMediaState, which filters a list of media and plays one audio take at a
 * time, against a fake player. The fixture installs a factory that makes the fake, counts how many
 * are made and keeps a pointer to the latest. Tests toggle takes, seek or set a new list, then
 * compare the calls the fake recorded with what the state reports. Signals go the other way: the
 * fake emits a change and the state's texts must follow.
 */
#include <gtest/gtest.h>
#include <stdexcept>
#include "features/loops/today/activity/activity_review_media.h"

using namespace qh;

namespace {

// A player that does what it is told at once, remembering the calls.
class RmFakePlayer final : public ReviewTakePlayer {
public:
    QStringList calls;
    QString loaded;
    bool isPlaying = false;
    bool done = false;
    qint64 duration = 0;
    bool failLoad = false;

    // The call is noted before the throw, so a failed load still shows up in calls, while loaded
    // and done stay as they were.
    void load(const QString &url) override {
        calls << "load " + url;
        if (failLoad) throw std::runtime_error("no");
        loaded = url;
        done = false;
    }
    // The flag changes before the signal, because a listener may ask playing() while handling it.
    void play() override { calls << "play"; isPlaying = true; emit stateChanged(); }
    void pause() override { calls << "pause"; isPlaying = false; emit stateChanged(); }
    void stop() override { calls << "stop"; isPlaying = false; emit stateChanged(); }
    // Clears done because a finished take is replayed by seeking, without a new load.
    void seek(qint64 ms) override { calls << QString("seek %1").arg(ms); done = false; }
    bool playing() const override { return isPlaying; }
    bool completed() const override { return done; }
    qint64 durationMs() const override { return duration; }
    // isPlaying stays true at the end, so a state that looked at playing() alone would go on
    // offering Pause.
    void finish() { done = true; emit stateChanged(); }
};

QVariantMap rmTake(const QString &url, const QString &label = {}) {
    QVariantMap m{{"url", url}, {"kind", "audio"}};
    if (!label.isEmpty()) m.insert("label", label);
    return m;
}

class ReviewTakes : public ::testing::Test {
protected:
    RmFakePlayer *player = nullptr;
    int made = 0;
    void SetUp() override {
        // The factory captures this fixture, so TearDown has to remove it before the fixture is
        // gone.
        ReviewTakePlayer::setFactoryForTesting([this] {
            ++made;
            auto p = std::make_unique<RmFakePlayer>();
            // Ownership goes to the caller with the returned pointer; this copy is valid only
            // while the state under test keeps the player.
            player = p.get();
            return p;
        });
    }
    void TearDown() override { ReviewTakePlayer::setFactoryForTesting({}); }

    static QVariantMap entryOf(const ActivityReviewMediaState &m, const QString &url) {
        for (const QVariant &e : m.entries())
            if (e.toMap().value("url") == url) return e.toMap();
        return {};
    }
};

} // namespace

TEST_F(ReviewTakes, OnlySecureAddressesOfKnownKindsAreShownWithTheirLabels) {
    ActivityReviewMediaState m;
    m.setMedia({QVariantMap{{"url", "https://s/a.png"}, {"kind", "image"}},
                QVariantMap{{"url", "http://s/b.png"}, {"kind", "image"}},
                QVariantMap{{"url", "HTTPS://s/c.mp3"}, {"kind", "audio"}},
                QVariantMap{{"url", "https://s/d.mp4"}, {"kind", "video"}},
                QString("https://s/loose.mp3"),
                rmTake("https://s/e.mp3"),
                rmTake("https://s/f.mp3", "Chorus")});
    const QVariantList shown = m.entries();
    // The plain http image, the upper-case HTTPS scheme, the video kind and the bare string all
    // fall out. A missing label is filled in by kind.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].toMap().value("label"), "Artwork");
    EXPECT_EQ(shown[1].toMap().value("label"), "Audio take");
    EXPECT_EQ(shown[1].toMap().value("tooltip"), "Play take");
    EXPECT_EQ(shown[2].toMap().value("tooltip"), "Play Chorus");
    EXPECT_FALSE(shown[2].toMap().value("showPosition").toBool());
    EXPECT_EQ(made, 0); // no player until the first play
}

TEST_F(ReviewTakes, OneTakeAtATimePausedRewoundAndReplaced) {
    ActivityReviewMediaState m;
    m.setMedia({rmTake("https://s/1.mp3", "One"), rmTake("https://s/2.mp3", "Two")});
    m.toggle("https://s/1.mp3");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->calls, (QStringList{"stop", "load https://s/1.mp3", "play"}));
    EXPECT_EQ(entryOf(m, "https://s/1.mp3").value("tooltip"), "Pause");
    EXPECT_TRUE(entryOf(m, "https://s/1.mp3").value("showPosition").toBool());

    player->calls.clear();
    m.toggle("https://s/1.mp3");
    EXPECT_EQ(player->calls, QStringList{"pause"});
    EXPECT_EQ(entryOf(m, "https://s/1.mp3").value("tooltip"), "Play One");

    // A second take stops the first; the first loses its position row.
    m.toggle("https://s/1.mp3");
    player->calls.clear();
    m.toggle("https://s/2.mp3");
    EXPECT_EQ(player->calls, (QStringList{"stop", "load https://s/2.mp3", "play"}));
    EXPECT_EQ(m.currentTake(), "https://s/2.mp3");
    EXPECT_FALSE(entryOf(m, "https://s/1.mp3").value("showPosition").toBool());
    EXPECT_EQ(made, 1);

    // A finished take plays again from the start.
    player->finish();
    EXPECT_EQ(entryOf(m, "https://s/2.mp3").value("tooltip"), "Play Two");
    player->calls.clear();
    m.toggle("https://s/2.mp3");
    // No load this time: the take is still in the player and only has to go back to the start.
    EXPECT_EQ(player->calls, (QStringList{"seek 0", "play"}));
}

TEST_F(ReviewTakes, LoadAndPlayFailuresSayWhichAndTheNextToggleClearsThem) {
    ActivityReviewMediaState m;
    m.setMedia({rmTake("https://s/1.mp3")});
    ReviewTakePlayer::setFactoryForTesting([this] {
        auto p = std::make_unique<RmFakePlayer>();
        p->failLoad = true;
        player = p.get();
        return p;
    });
    m.toggle("https://s/1.mp3");
    EXPECT_EQ(m.errorLine(), ActivityReviewMediaState::LoadFailed);
    EXPECT_FALSE(m.busy());

    // Changing this one object is enough only because the state keeps the player whose load
    // failed; another from the factory would fail again.
    player->failLoad = false;
    m.toggle("https://s/1.mp3");
    EXPECT_EQ(m.errorLine(), "");
    emit player->playFailed();
    EXPECT_EQ(m.errorLine(), ActivityReviewMediaState::PlayFailed);
}

TEST_F(ReviewTakes, PositionRowReadsMinutesAndHoldsWithinTheTotal) {
    ActivityReviewMediaState m;
    m.setMedia({rmTake("https://s/1.mp3")});
    m.toggle("https://s/1.mp3");
    EXPECT_EQ(m.total(), 0); // duration unknown yet: 0:00 and a disabled slider
    EXPECT_EQ(m.totalText(), "0:00");
    // Without a known length there is no range to seek in, so the request must not reach the
    // player.
    m.seek(500);
    EXPECT_FALSE(player->calls.contains("seek 500"));

    player->duration = 3725000;
    int moved = 0;
    QObject::connect(&m, &ActivityReviewMediaState::positionChanged, [&moved] { ++moved; });
    // 75,400 ms is 75 whole seconds, or 1:15. The total of 3,725 seconds shows as 62:05, since
    // minutes run past 60 rather than turning into hours.
    emit player->positionChanged(75400);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(m.elapsedText(), "1:15");
    EXPECT_EQ(m.totalText(), "62:05");
    emit player->positionChanged(9999999);
    EXPECT_EQ(m.position(), 3725000);
    // Fractions round to the nearest millisecond, 1234.6 to 1235.
    m.seek(1234.6);
    EXPECT_TRUE(player->calls.contains("seek 1235"));
}

TEST_F(ReviewTakes, ANewListKeepsThePlayingTakeOnlyWhileItHoldsIt) {
    ActivityReviewMediaState m;
    m.setMedia({rmTake("https://s/1.mp3"), rmTake("https://s/2.mp3")});
    m.toggle("https://s/1.mp3");
    player->calls.clear();
    // The url identifies a take, so a new label alone must not interrupt it.
    m.setMedia({rmTake("https://s/1.mp3", "Renamed")});
    EXPECT_TRUE(player->calls.isEmpty());
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(m.currentTake(), "https://s/1.mp3");

    // The take that remains was in the earlier list too, but it does not start in place of the one
    // removed.
    m.setMedia({rmTake("https://s/2.mp3")});
    EXPECT_EQ(player->calls, QStringList{"stop"});
    EXPECT_EQ(m.currentTake(), "");
}

/*
 * Checks the state behind the profile screen, from its number and colour rules to loading,
 * caching, following, blocking, reporting and chatting, and then the QML header and cover. A state
 * takes its avatar and user inputs first and starts loading at componentComplete(); without inputs
 * it shows the signed-in person's own profile, otherwise it works out the avatar and its owner and
 * may treat the viewer as a guest. Changing an input later starts another load in the same state.
 * The fixture fills the test cloud with two people and a few special avatars, which the tests tell
 * apart by their names and counts.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "base/state/app_state_service.h"
#include "features/profile/engagement_totals.h"
#include "features/profile/profile_screen_state.h"
#include "message_capture.h"
#include "picture_bytes.h"
#include "qml_harness.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/registry/navigator.h"
#include "services/reach/block_service.h"
#include "services/cache/snap_cache.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

TEST(ProfileFormat, CountsShortenByTheirUnit) {
    // The unit is chosen before rounding, so 999999 becomes "1000K" and not "1.0M". Below ten
    // units one decimal is kept, and 9999 (9.999 thousand) rounds to "10.0K"; from ten units on
    // there is none, so 10500000 gives "11M". Negative numbers are not shortened.
    const std::vector<std::pair<qint64, QString>> cases{
        {0, "0"},           {999, "999"},           {1000, "1.0K"},   {1500, "1.5K"},     {9999, "10.0K"},
        {10000, "10K"},     {999999, "1000K"},      {1000000, "1.0M"}, {1234567, "1.2M"},  {10500000, "11M"},
        {1000000000, "1.0B"}, {9999999999999, "10.0T"}, {10000000000000, "10T"}, {-5, "-5"}, {-12345, "-12345"},
    };
    for (const auto &[count, text] : cases) EXPECT_EQ(ProfileScreenState::formatCount(count), text) << count;
}

TEST(ProfileFormat, LenientIntegers) {
    // Numbers lose their fraction towards zero, so -3.7 gives -3. A text counts only if it is a
    // whole number: "12" is read, while "12.5" gives 0 and not 12.
    const std::vector<std::pair<Json, qint64>> cases{
        {Json(12), 12}, {Json(12.9), 12}, {Json(-3.7), -3}, {Json("12"), 12}, {Json("12.5"), 0},
        {Json("abc"), 0}, {Json::array({1}), 0}, {Json(nullptr), 0}, {Json(true), 0},
    };
    for (const auto &[value, n] : cases) EXPECT_EQ(ProfileScreenState::asInt(&value), n) << value.dump();
    // A null pointer stands for a field that is not there and gives the caller's fallback, here 7.
    EXPECT_EQ(ProfileScreenState::asInt(static_cast<const Json *>(nullptr), 7), 7);
}

TEST(ProfileFormat, DarkTextOnlyOverALightCover) {
    // The limit itself belongs to the light side: 0.58 asks for dark text, 0.57 does not.
    EXPECT_TRUE(ProfileScreenState::coverPrefersDarkForeground("c.png", 0.58));
    EXPECT_FALSE(ProfileScreenState::coverPrefersDarkForeground("c.png", 0.57));
    EXPECT_FALSE(ProfileScreenState::coverPrefersDarkForeground("c.png", std::nullopt)) << "no measurement counts as 0";
    EXPECT_FALSE(ProfileScreenState::coverPrefersDarkForeground("", 0.9)) << "no cover";
    EXPECT_NEAR(ProfileScreenState::relativeLuminance(Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ProfileScreenState::relativeLuminance(Qt::black), 0.0, 1e-9);
}

class ProfileScreenStateTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        // The engagement totals live in a process-wide object that keeps them for thirty minutes,
        // so without this a test could be given the counts of an earlier test's documents.
        ProfileEngagement::instance().forget();
        // Me: u1 with current avatar "mine"; Bob: u2 with "bobs" (public) and "secret" (private).
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "mine"}, {"name", "Ada"}}}});
        // The name differs from the one in users/u1, so a test can see which source won, and the
        // follower count is a text to exercise lenient reading.
        admin.set("avatars/mine", {{"name", "Ada Doc"}, {"userId", "u1"}, {"description", "Hello"}, {"followersCount", "12"}});
        // One song is published and two are not: a missing flag and the text "true" both count as
        // unpublished, while the entry that is not a map is left out of both counts.
        admin.set("users/u1/music/a", {{"songs", CloudArray{CloudMap{{"isPublished", true}}, CloudMap{{"title", "x"}}, "odd",
                                                             CloudMap{{"isPublished", "true"}}}}});
        admin.set("music/s1", {{"avatarId", "mine"}});
        admin.set("users/u2", {{"currentAvatar", CloudMap{{"id", "bobs"}}}});
        admin.set("avatars/bobs", {{"name", "Bob"}, {"userId", "u2"}, {"coverImageUrl", "c.png"}, {"followersCount", 3}});
        // Has no userId, so its owner can be found just through the journal entry that names this
        // avatar.
        admin.set("avatars/orphan", {{"name", "Orphan"}});
        admin.set("journals/j1", {{"avatarId", "orphan"}, {"userId", "u3"}});
        admin.set("avatars/secret", {{"name", "Hidden"}, {"userId", "u2"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
        admin.set("videos/v1", {{"avatarId", "bobs"}});
        admin.set("videos/v2", {{"avatarId", "bobs"}});
    }

    // Runs `task` while it waits on the one dialog or sheet it opens, closes that with
    // `answer`, and gives the modal's properties.
    QVariantMap answering(QCoro::Task<> task, const QVariant &answer) {
        // No modal may be open beforehand, or the wait below would end at once and the answer
        // would go to the wrong one.
        platform::ModalHost &modals = platform::Navigator::instance().modals();
        // Shared with the coroutine, so the flag stays valid there even if a wait fails and this
        // method returns first.
        auto done = std::make_shared<bool>(false);
        // Kept in a variable so that the running task is held until its end has been seen.
        auto running = noteEnd(std::move(task), done);
        EXPECT_TRUE(waitUntil([&] { return modals.topId() != 0; }));
        QVariantMap properties;
        // The properties are copied before the modal is closed, since the pointer need not be
        // valid afterwards.
        if (const platform::Modal *m = modals.find(modals.topId())) properties = m->properties;
        modals.closeTop(answer);
        EXPECT_TRUE(waitUntil([&] { return *done; }));
        return properties;
    }
    // A task cannot be asked from outside whether it has ended, so this one wraps it and sets the
    // flag after it. Both parameters are taken by value and live in the coroutine's frame.
    static QCoro::Task<> noteEnd(QCoro::Task<> task, std::shared_ptr<bool> done) {
        co_await std::move(task);
        *done = true;
    }

    std::unique_ptr<ProfileScreenState> open(const QString &avatarId = {}, const QString &userId = {}) {
        auto state = std::make_unique<ProfileScreenState>();
        // The inputs have to be in place before componentComplete(), which starts the load;
        // otherwise it would begin with the person's own profile.
        state->setAvatarIdInput(avatarId);
        state->setUserIdInput(userId);
        state->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return !state->isLoading(); }));
        // The placeholders may end before the counts have arrived, so the remaining work is given
        // time to finish before a test compares numbers.
        settle();
        return state;
    }
};

TEST_F(ProfileScreenStateTest, OwnProfileLoadsCountsAndIsCached) {
    signIn("u1");
    auto state = open();
    EXPECT_FALSE(state->isGuest());
    EXPECT_EQ(state->avatarId(), "mine");
    EXPECT_EQ(state->avatarName(), "Ada") << "the own avatar map wins over the document";
    EXPECT_EQ(state->avatarDescription(), "Hello");
    EXPECT_EQ(state->followersText(), "12") << "the text \"12\" reads as 12";
    EXPECT_EQ(state->publishedSongs(), 1);
    EXPECT_EQ(state->unpublishedSongs(), 2) << "maps whose isPublished is not exactly true";
    EXPECT_EQ(state->topAction(), "settings");
    EXPECT_EQ(state->primaryAction(), "edit");
    EXPECT_FALSE(state->showsMore());
    // Read after the load, as a finished load of one's own profile writes the snapshot the next
    // start paints from.
    const std::optional<Json> cached = SnapCache::read(ProfileScreenState::CacheKey);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), 11u);
    EXPECT_EQ((*cached)["avatarName"], "Ada");
    EXPECT_EQ((*cached)["unpublishedSongs"], 2);
}

// "Songs" agrees with the Music tab: the avatar's songs, not its songs, loops and posts together.
TEST_F(ProfileScreenStateTest, TheSongsCountIsTheAvatarsSongs) {
    signIn("u1");
    // With the two loops and the post of "bobs" this makes four pieces of content, of which one is
    // a song. A label built from the content count would say 4 and use the plural.
    admin.set("music/sb1", {{"avatarId", "bobs"}, {"musicUrl", "https://x/s.mp3"}});
    admin.set("journals/jb", {{"avatarId", "bobs"}, {"likesCount", 4}});
    auto state = open("bobs");
    const std::optional<EngagementTotals> totals = runTask(ProfileEngagement::instance().calculate("bobs"));
    settle();
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->contentCount, 4) << "a song, two loops and a post";
    EXPECT_EQ(state->songsText(), "1");
    EXPECT_EQ(state->songsLabel(), "Song");
    EXPECT_EQ(state->likesText(), "4") << "likes still count every piece of content";
}

// On a wide window the header is one centred column like the tabs below it, with the top bar's
// action at the page's right edge; without a cover the count tiles keep an outline (in light
// mode their surface is the page's own white).
TEST_F(ProfileScreenStateTest, TheHeaderIsCentredOnAWideWindowAndTheTilesKeepTheirBoxes) {
    signIn("u1");
    QmlHarness h;
    ASSERT_TRUE(h.load("features/profile/ProfileScreen.qml", {{"width", 1400}, {"height", 800}})) << h.errors().join('\n').toStdString();
    // The name is filled by the load, so the geometry is measured with the header's content in
    // place.
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("profileName") && !h.find<QQuickItem>("profileName")->property("text").toString().isEmpty(); }));
    h.waitForFrames(2);
    auto *root = qobject_cast<QQuickItem *>(h.root());
    const auto centreX = [&](const char *name) {
        QQuickItem *item = h.find<QQuickItem>(name);
        // A missing item gives -1, far from the expected 700, so the comparison fails without
        // touching a null pointer.
        return item ? item->mapToItem(root, QPointF(item->width() / 2, 0)).x() : -1.0;
    };
    EXPECT_NEAR(centreX("profileIdentity"), 700, 2);
    EXPECT_NEAR(centreX("profileActions"), 700, 2);
    QQuickItem *settings = h.find<QQuickItem>("profileSettings");
    ASSERT_TRUE(settings);
    // The button's right edge is 20 short of the 1400 wide page, so it keeps to the page and not
    // to the centred column.
    EXPECT_NEAR(settings->mapToItem(root, QPointF(settings->width(), 0)).x(), 1380, 2);
    for (const char *tile : {"profileFollowers", "profileSongs", "profileLikes"}) {
        QQuickItem *item = h.find<QQuickItem>(tile);
        ASSERT_TRUE(item) << tile;
        EXPECT_EQ(item->property("border").value<QObject *>()->property("width").toInt(), 1) << tile;
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The person's own profile is a main screen a warm start returns to; another's is not.
TEST_F(ProfileScreenStateTest, OnlyTheOwnProfileIsRecordedAsTheLastScreen) {
    signIn("u1");
    AppStateService::saveLastScreen("music");
    // The guest profile comes first, because opening one's own would overwrite the "music" this
    // check relies on.
    auto guest = open("theirs", "u2");
    EXPECT_EQ(AppStateService::getLastScreen(), "music");
    auto own = open();
    EXPECT_EQ(AppStateService::getLastScreen(), "profile");
}

TEST_F(ProfileScreenStateTest, ACachedOwnProfilePaintsBeforeAnyRead) {
    signIn("u1");
    SnapCache::write(ProfileScreenState::CacheKey, Json{{"avatarId", "mine"}, {"avatarName", "Cached"}, {"followers", "5"}});
    // Reads now wait for the clock, which stands still until the loop below, so whatever shows
    // after settle() came from the cache.
    admin.setReadDelay(std::chrono::seconds(1));
    ProfileScreenState state;
    state.componentComplete();
    settle();
    EXPECT_FALSE(state.isLoading()) << "a cached name ends the placeholders at once";
    EXPECT_EQ(state.avatarName(), "Cached");
    EXPECT_EQ(state.followers(), 5) << "counts stored as texts are read leniently";
    // The clock is advanced on each poll, which lets through reads that follow one another, until
    // the document's "Ada" replaces the cached name.
    ASSERT_TRUE(waitUntil([&] {
        advance(std::chrono::seconds(1));
        return state.avatarName() == "Ada";
    }));
}

TEST_F(ProfileScreenStateTest, AnotherPersonsAvatarFindsItsOwner) {
    signIn("u1");
    struct Case { QString avatar, user, owner, name; qint64 loops; };
    const std::vector<Case> cases{
        {"bobs", "", "u2", "Bob", 2},      // owner from the avatar document
        {"orphan", "", "u3", "Orphan", 0}, // owner from a journal entry of that avatar
        {"", "u2", "u2", "Bob", 2},        // a user's current avatar
    };
    // The loop counts double as a check of the avatar that was resolved: both videos belong to
    // "bobs" and none to "orphan".
    for (const Case &c : cases) {
        auto state = open(c.avatar, c.user);
        EXPECT_TRUE(state->isGuest()) << c.name.toStdString();
        EXPECT_EQ(state->ownerUserId(), c.owner);
        EXPECT_EQ(state->avatarName(), c.name);
        EXPECT_EQ(state->publishedLoops(), c.loops);
        EXPECT_EQ(state->unpublishedSongs(), 0) << "never counted for a guest";
        EXPECT_EQ(state->primaryAction(), "follow");
        EXPECT_TRUE(state->showsMore());
    }
    EXPECT_FALSE(SnapCache::read(ProfileScreenState::CacheKey)) << "only one's own profile is cached";
}

TEST_F(ProfileScreenStateTest, TheCoverIsDrawnAtTheAvatarsStoredFraming) {
    signIn("u1");
    // A 200 x 100 picture in a 100 x 100 box overflows by 100 across.
    auto state = open("bobs");
    // The picture is 100 wider than the box, and half of that hangs over on the left, giving x =
    // -50. Its height fits, so y stays 0.
    EXPECT_EQ(state->coverFrame(200, 100, 100, 100), QRectF(-50, 0, 200, 100)) << "none stored: centred, at the top";
    admin.merge("avatars/bobs", {{"coverPosition", CloudMap{{"x", "0"}, {"y", 100}, {"zoom", 2}}}});
    // The framing is read while loading, so the changed document needs a new state.
    state = open("bobs");
    // Zoom 2 doubles the picture to 400 x 200. With x = 0 and y = 100 per cent the bottom left
    // corner stays fixed: the left edge remains at 0 and the top moves to 100 - 200 = -100. The x
    // stored as a text is read like a number.
    EXPECT_EQ(state->coverFrame(200, 100, 100, 100), QRectF(0, -100, 400, 200)) << "the left edge, zoomed about the bottom left";
    EXPECT_EQ(state->coverFraming(), "CoverPosition(0, 100, 2)");
}

// The halo takes the avatar picture's colours and the header's text follows the cover's
// brightness; a picture that cannot be read leaves the full-strength fallback halo and no
// measured cover.
TEST_F(ProfileScreenStateTest, TheHaloAndTheHeaderTextFollowThePictures) {
    signIn("u1");
    const QString base = server.baseUrl().toString();
    admin.merge("avatars/bobs", {{"imageUrl", base + "/face.png"}, {"coverImageUrl", base + "/c.png"}});
    const auto png = [](QColor colour) { return qh::test::pngBytes(24, 24, colour); };
    struct Case {
        const char *what;
        std::optional<QByteArray> face, cover;
        QColor primary, secondary;
        bool darkText;
        bool measured;
    };
    // The measured and the fallback secondary colour share the same red, green and blue and differ
    // in opacity alone, 51 against 255, so the alpha has to be compared as well.
    const Case cases[] = {
        {"a red face over a white cover", png(QColor(224, 16, 16)), png(Qt::white), QColor(224, 16, 16, 128), QColor(0, 229, 255, 51), true, true},
        {"a blue face over a black cover", png(QColor(20, 60, 230)), png(Qt::black), QColor(20, 60, 230, 128), QColor(0, 229, 255, 51), false, true},
        {"pictures that cannot be read", std::nullopt, std::nullopt, QColor(0x7C, 0x4D, 0xFF), QColor(0x00, 0xE5, 0xFF), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProfileScreenState state;
        const auto serve = [this](const char *path, const std::optional<QByteArray> &bytes) {
            // Registering the path again replaces the answer of the case before, and this happens
            // ahead of componentComplete(), which sets off the requests.
            if (bytes) server.on("GET", path).reply(200, *bytes, {{"Content-Type", "image/png"}});
            else server.on("GET", path).reply(404);
        };
        serve("/face.png", c.face);
        serve("/c.png", c.cover);
        state.setAvatarIdInput("bobs");
        state.componentComplete();
        // The rgba() values are compared because QColor itself stores finer channels, in which two
        // colours that look equal can still differ.
        ASSERT_TRUE(waitUntil([&] { return !state.isLoading() && state.haloPrimary().rgba() == c.primary.rgba(); }))
            << state.haloPrimary().name(QColor::HexArgb).toStdString();
        EXPECT_EQ(state.haloSecondary().rgba(), c.secondary.rgba()) << state.haloSecondary().name(QColor::HexArgb).toStdString();
        // The cover comes over the wire apart from the face, and may come after its halo.
        if (c.measured) waitUntil([&] { return state.coverLuminance().has_value(); });
        // Where no measurement is expected there is nothing to wait for, so the failed request
        // gets its time here before the absence is checked.
        settle();
        EXPECT_EQ(state.coverLuminance().has_value(), c.measured);
        EXPECT_EQ(state.coverPrefersDark(), c.darkText);
    }
}

TEST_F(ProfileScreenStateTest, OwnUserWithAnotherOfTheirAvatarsIsAGuest) {
    signIn("u1");
    // Belongs to u1 too, but u1's current avatar is "mine". What makes a profile one's own is
    // therefore the current avatar, not merely the user id.
    admin.set("avatars/second", {{"name", "Second"}, {"userId", "u1"}});
    auto state = open("second", "u1");
    EXPECT_TRUE(state->isGuest());
    EXPECT_EQ(state->avatarName(), "Second");
}

TEST_F(ProfileScreenStateTest, APrivateAvatarIsHiddenBeforeAnyFieldIsRead) {
    signIn("u1");
    auto state = open("secret");
    EXPECT_TRUE(state->privateHidden());
    EXPECT_TRUE(state->avatarName().isEmpty());
    EXPECT_TRUE(state->avatarId().isEmpty());
    // Reuses the live state, so the private notice has to be cleared by the new load and not by a
    // new object.
    state->setAvatarIdInput("bobs");
    ASSERT_TRUE(waitUntil([&] { return state->avatarName() == "Bob"; }));
    EXPECT_FALSE(state->privateHidden()) << "a public avatar in the same screen clears the notice";

    // With the read refused, the privacy setting cannot be known, and the profile has to stay
    // hidden rather than appear empty.
    admin.denyPath("avatars/secret", /*reads=*/true, /*writes=*/false);
    auto refused = open("secret");
    EXPECT_TRUE(refused->privateHidden()) << "a refused read counts as private";
}

TEST_F(ProfileScreenStateTest, SignedOutThereIsNoTarget) {
    MessageCapture capture;
    auto state = open();
    EXPECT_TRUE(state->isGuest());
    EXPECT_TRUE(state->avatarId().isEmpty());
    EXPECT_TRUE(capture.texts().contains("🔴 [PROFILE] No target avatar ID found"));
}

TEST_F(ProfileScreenStateTest, ASwitchedProfileNeverShowsTheEarlierLoad) {
    signIn("u1");
    admin.setReadDelay(std::chrono::seconds(1));
    ProfileScreenState state;
    state.setAvatarIdInput("bobs");
    state.componentComplete();
    settle();
    // Applies to the second load; the first has already been held back by the delay of one second.
    admin.setReadDelay(std::chrono::seconds(0));
    state.setAvatarIdInput("orphan");  // while the first load waits on the database: this one answers first
    QStringList names;
    // Collects the name at every change after the switch, so even a brief appearance of "Bob" is
    // caught, which a look at the final name would miss.
    QObject::connect(&state, &ProfileScreenState::changed, [&] { names << state.avatarName(); });
    ASSERT_TRUE(waitUntil([&] {
        advance(std::chrono::milliseconds(500));
        return !state.isLoading() && state.avatarName() == "Orphan";
    }));
    // Gives the first load ample time to come back late, as its answer must be dropped even after
    // the second has finished.
    for (int i = 0; i < 10; ++i) advance(std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(names.contains("Bob")) << names.join(',').toStdString();
    EXPECT_EQ(state.ownerUserId(), "u3");
}

TEST_F(ProfileScreenStateTest, BlockConfirmsSendsAndCloses) {
    signIn("u1");
    auto state = open("bobs");
    QStringList notices;
    int closes = 0;
    QObject::connect(state.get(), &ProfileScreenState::notice, [&](const QString &text) { notices << text; });
    QObject::connect(state.get(), &ProfileScreenState::closeRequested, [&] { ++closes; });
    auto &blocks = server.on("POST", "/api/v1/blocks").replyJson(200, {{"blocked", "u2"}});
    // Cancelling comes first, while the counters are still zero, so a request or a notice caused
    // by it cannot hide among later ones.
    answering(state->block(), false);
    EXPECT_EQ(blocks.hits(), 0) << "cancelled: nothing sent";
    EXPECT_TRUE(notices.isEmpty());

    const QVariantMap asked = answering(state->block(), true);
    EXPECT_EQ(asked.value("title").toString(), BlockService::confirmTitle("Bob"));
    EXPECT_EQ(asked.value("confirmText").toString(), "Block");
    EXPECT_EQ(notices, QStringList{"Bob is blocked."});
    EXPECT_EQ(closes, 1);

    // Takes the place of the successful route for the third attempt.
    server.on("POST", "/api/v1/blocks").reply(500, "{}");
    answering(state->block(), true);
    // value(1) gives an empty text if the second notice is missing, so the check fails without
    // reading past the end.
    EXPECT_EQ(notices.value(1), "Couldn't block. Please try again.");
    EXPECT_EQ(closes, 1) << "a failed block keeps the screen";
}

TEST_F(ProfileScreenStateTest, ReportSendsOnlyAChosenReason) {
    signIn("u1");
    auto state = open("bobs");
    QStringList notices;
    QObject::connect(state.get(), &ProfileScreenState::notice, [&](const QString &text) { notices << text; });
    auto &route = server.on("POST", "/api/v1/blocks/report").reply(200, "{}");
    // An invalid QVariant is what closing the sheet without a choice gives, and it has to end the
    // report before a request is made.
    const QVariantMap sheet = answering(state->report(), QVariant());
    EXPECT_EQ(sheet.value("title").toString(), "Report profile");
    EXPECT_EQ(sheet.value("reasons").toList(), ProfileScreenState::reportReasons());
    EXPECT_TRUE(notices.isEmpty()) << "no reason, no report";
    EXPECT_EQ(route.hits(), 0);
    answering(state->report(), QStringLiteral("spam"));
    EXPECT_EQ(route.hits(), 1);
    EXPECT_EQ(notices, QStringList{"Reported. A person will review it."});
}

TEST_F(ProfileScreenStateTest, FollowAndUnfollowMoveTheFollowers) {
    signIn("u1");
    auto state = open("bobs");
    EXPECT_EQ(state->followersText(), "3");
    runTask(state->follow(true));
    // isFollowing() changes when the stream delivers, not when follow() returns, so it has to be
    // waited for. The count goes from 3 to 4 and back again.
    ASSERT_TRUE(waitUntil([&] { return state->isFollowing(); })) << "the button follows the follow-state stream";
    EXPECT_EQ(state->followers(), 4);
    runTask(state->follow(false));
    ASSERT_TRUE(waitUntil([&] { return !state->isFollowing(); }));
    EXPECT_EQ(state->followers(), 3);
    // The last word is taken from the text itself, so this line checks the wording and the next
    // one the end of the link.
    EXPECT_EQ(state->shareText(), "Check out Bob on Quarnhold! " + state->shareText().section(' ', -1));
    EXPECT_TRUE(state->shareText().endsWith("/profile/bobs"));
}

} // namespace

namespace {

TEST_F(ProfileScreenStateTest, AChatWithoutACurrentAvatarShowsTheServicesError) {
    // The account has no user document in the fixture, so looking up its current avatar finds
    // nothing.
    signIn("u9");  // signed in, no current avatar
    auto state = open("bobs");
    QStringList notices;
    QObject::connect(state.get(), &ProfileScreenState::notice, [&](const QString &text) { notices << text; });
    // The task ends without a failure to catch; the error reaches the person through the messenger
    // alone.
    runTask(state->startChatWithAvatar());
    // The red snackbar titled "Error", not a plain toast.
    const platform::MessageHost &messenger = platform::Navigator::instance().messenger();
    ASSERT_TRUE(waitUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.current().title, "Error");
    EXPECT_EQ(messenger.current().text, "Current avatar not found");
    const QColor background = messenger.current().properties.value("background").value<QColor>();
    // The colour is checked loosely, a strong red at four fifths opacity, so a small change of
    // shade does not break the test.
    EXPECT_GT(background.red(), 200);
    EXPECT_NEAR(background.alphaF(), 0.8, 0.01);
    // The same error must not be told twice, once in the snackbar and once as a notice.
    EXPECT_TRUE(notices.isEmpty());
}

} // namespace

namespace {

// The plain sum of the channels, from 0 to 765; the grey picture has 384 before a layer is drawn
// over it.
int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// The cover melts into the page at its bottom edge, and its vignette darkens the sides under
// white text and lightens them under dark text; a picture that cannot be read leaves no layer.
TEST(ProfileCover, TheVeilEndsInThePageAndTheVignetteFollowsTheTextColour) {
    QTemporaryDir dir;
    const QString grey = dir.filePath("grey.png");
    // Has the proportions of the cover at width 1200, which is 520 high, so it fills the cover
    // without being cropped.
    QImage picture(600, 260, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    ASSERT_TRUE(picture.save(grey));
    // Red and blue differ, so a veil ending in black or in a neutral grey would not match both
    // channels.
    const QColor page(16, 32, 48);

    for (const bool prefersDark : {false, true}) {
        QmlHarness h;
        ASSERT_TRUE(h.load("features/profile/ProfileCover.qml",
                           {{"source", QUrl::fromLocalFile(grey)}, {"prefersDark", prefersDark}, {"pageColor", page}, {"width", 1200}}))
            << h.errors().join('\n').toStdString();
        auto *cover = qobject_cast<QQuickItem *>(h.root());
        ASSERT_TRUE(waitUntil([&] { return cover->isVisible(); }));
        EXPECT_EQ(cover->height(), 520);
        h.waitForFrames(2);
        const QImage shot = h.grab();
        ASSERT_FALSE(shot.isNull());
        // The grabbed image counts in device pixels while the positions below are in item units,
        // so each one is scaled first.
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](int x, int y) { return shot.pixel(int(x * dpr), int(y * dpr)); };
        // The lowest of the 520 rows is sampled in the middle and near the left edge, as the
        // vignette must not tint the seam at the side either.
        for (const int x : {600, 2}) {
            const QRgb bottom = at(x, 519);
            EXPECT_NEAR(qRed(bottom), page.red(), 6) << x;
            EXPECT_NEAR(qBlue(bottom), page.blue(), 6) << x;
        }
        // Both samples come from the same row, so shading that varies down the height affects them
        // alike and the difference shows the vignette.
        const int middle = brightness(at(600, 208)), side = brightness(at(3, 208));
        if (prefersDark) EXPECT_GT(side, middle + 30) << "dark text: lighter edges";
        else EXPECT_LT(side, middle - 30) << "white text: darker edges";
    }

    QmlHarness h;
    ASSERT_TRUE(h.load("features/profile/ProfileCover.qml", {{"source", QUrl::fromLocalFile(dir.filePath("missing.png"))}, {"width", 400}}));
    auto *cover = qobject_cast<QQuickItem *>(h.root());
    QQuickItem *image = cover->childItems().value(0);
    ASSERT_TRUE(image);
    // The cover may be hidden while a picture is still loading too, so the error is awaited before
    // its visibility means something.
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 3; })) << "Image.Error";
    EXPECT_FALSE(cover->isVisible());
}

} // namespace

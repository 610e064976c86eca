// Stories through the real application: a new person, past sign-up and onboarding, plays a
// story against a character another person made public: the opening beat, an offered move,
// a line of their own, the story's settings, and the thread again after leaving it.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/registry/navigator.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

FakeReply beatReply(const QString &beat, const Json &choices) {
    const Json answer{{"beat", beat.toStdString()}, {"score", 0.8}, {"choices", choices}};
    return FakeReply::jsonValue(200, {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", answer.dump()}}},
                                                    {"finish_reason", "stop"}}}}});
}

void bothLooks(Walk &walk, const QString &name) {
    AppThemeService &theme = AppThemeService::fromRegistry();
    const int brightness = theme.brightnessModeIndex();
    walk.shot(name);
    theme.setBrightnessModeIndex(theme.isLightMode() ? 0 : 1);
    walk.shot(name + "b-other-brightness");
    theme.setBrightnessModeIndex(brightness);
}

TEST(StoriesWalk, PlayAStoryAgainstACharacter) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("stories.walk@example.com"));
    if (HasFatalFailure()) return;
    const QString uid = SignedInUser::uid();
    namespace cloud = platform::cloud;
    CloudAdmin admin(*AppCloud::db());
    admin.set(QStringLiteral("characters/nell"),
              cloud::CloudMap::fromJson(Json{{"name", "Nell"}, {"tagline", "Keeps the lighthouse"}, {"creator_id", "second-person_av"},
                                             {"isPublic", true}, {"ai_message", "You came through the storm."}}));

    int asked = 0;
    endpoint.provider().completions().handle([&asked](const RecordedRequest &) {
        ++asked;
        if (asked == 1)
            return beatReply("The lamp *flickers* above you. \"You came through the storm,\" Nell says, and waits.",
                             Json::array({Json{{"energy", "heart"}, {"text", "Thank her for the light"}},
                                          Json{{"energy", "throat"}, {"text", "Ask why she stays"}}}));
        if (asked == 2)
            return beatReply("Nell smiles. **Nobody thanks the light**, she says.", Json::array({Json{{"energy", "mind"}, {"text", "Look at the sea"}}}));
        return beatReply("She hands you a cup of tea.", Json::array());
    });

    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/character/nell")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("storyScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Nell") && walk.find("storyMoveCard") != nullptr; }, 60s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("storyProse") != nullptr; }, 10s));
    bothLooks(walk, "s01-opening-beat");

    // An offered move.
    walk.click("storyMoveCard");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Thank her for the light") && walk.find("storyMoveText")
                                          && walk.find("storyMoveText")->property("text").toString() == "Look at the sea"; }, 60s))
        << walk.screen().toStdString();
    EXPECT_EQ(asked, 2);

    // A line of the person's own, sent with Return.
    walk.type("storyInput", "Can I stay the night");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Can I stay the night"); }, 10s));
    ASSERT_TRUE(walk.waitFor([&] { return asked == 3 && walk.find("storyUnfold") && walk.find("storyMoveCard") == nullptr; }, 60s))
        << walk.screen().toStdString();
    bothLooks(walk, "s02-played");

    // The thread is kept under the person's conversations.
    QString thread;
    for (const auto &[path, data] : admin.dump(QStringLiteral("users/") + uid + QStringLiteral("/Conversations")))
        if (path.count(u'/') == 3 && data.value(QStringLiteral("characterId")).toString() == u"nell") thread = path.section(u'/', 3, 3);
    ASSERT_FALSE(thread.isEmpty());

    // Settings: a gentler story, saved on the server at once (the thread has beats).
    walk.click("storySettingsButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storySettingsSave") != nullptr; }, 20s));
    walk.click("storyIntensity_gentle");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Warm, hopeful, low pressure."); }, 5s));
    bothLooks(walk, "s03-settings");
    walk.click("storySettingsSave");
    const QString state = QStringLiteral("users/%1/Conversations/%2/story/state").arg(uid, thread);
    ASSERT_TRUE(walk.waitFor([&] {
        const auto doc = admin.read(state);
        return doc && cloud::toJson(*doc)["settings"]["intensity"] == "gentle";
    }, 20s)) << "the settings never reached the thread";

    // Leaving and coming back continues the same thread, at once from the cache.
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyScreen") == nullptr; }, 20s));
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/character/nell")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.wait("storyScreen", 20s));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Can I stay the night") && walk.find("storyUnfold"); }, 20s))
        << walk.screen().toStdString();
    EXPECT_EQ(asked, 3) << "no new opening for a thread that has beats";
    bothLooks(walk, "s04-reopened");

    // A new story of the same character starts a thread of its own with an opening beat.
    walk.click("storyNewThread");
    ASSERT_TRUE(walk.waitFor([&] { return asked == 4 && walk.find("storyProse") && !walk.showsText("Can I stay the night"); }, 60s))
        << walk.screen().toStdString();
    int threads = 0;
    for (const auto &[path, data] : admin.dump(QStringLiteral("users/") + uid + QStringLiteral("/Conversations")))
        if (path.count(u'/') == 3 && data.value(QStringLiteral("characterId")).toString() == u"nell") ++threads;
    EXPECT_EQ(threads, 2);

    // A link whose id is not one plain segment shows the not-found look.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/character/a%2Fb")), QStringLiteral("walk"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyNotFound") != nullptr; }, 20s)) << walk.screen().toStdString();
}

} // namespace

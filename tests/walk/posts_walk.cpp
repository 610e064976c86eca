// A new person's first thread of posts, through the real application: from an empty home folder
// they sign up, open the post creator, write a two-post thread, have the second post rewritten
// by their model endpoint, and publish it after reviewing it; the thread is then on the feed.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include "base/cloud/app_cloud.h"
#include "fake_model_provider.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/navigator.h"
#include "services/theme/app_theme_service.h"
#include "run_task.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

const char *kRewritten = "Then a warm coffee by the water.";

// The endpoint analyses the onboarding's words, and rewrites a post when asked to.
class PostsModel {
public:
    explicit PostsModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) {
            const bool rewrite = QString::fromUtf8(request.body).contains(QStringLiteral("You rewrite one post"));
            if (rewrite) ++rewrites;
            const Json content = rewrite ? Json{{"text", kRewritten}}
                                         : Json{{"title", "A quiet start"},
                                                {"analysis", "You gave the morning room."},
                                                {"chakras", steadyChakras()},
                                                {"keywords", {"lake"}},
                                                {"emotions", {"calm"}}};
            return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                                 {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                                                 {"finish_reason", "stop"}}}}});
        });
    }
    int rewrites = 0;
};

void shotBothLooks(Walk &walk, const QString &name) {
    walk.shot(name);
    AppThemeService &look = AppThemeService::fromRegistry();
    const int was = look.brightnessModeIndex();
    look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
    walk.shot(name + QStringLiteral("-other-brightness"));
    look.setBrightnessModeIndex(was);
}

QString fieldText(Walk &walk, const QString &name) {
    QQuickItem *field = walk.find(name);
    return field ? field->property("text").toString() : QString();
}

TEST(PostsWalk, AThreadWrittenRewrittenAndPublishedToTheFeed) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    PostsModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("posts.walk@example.com"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.wait("desktopJournalView"));

    // The side menu's "Post" opens this route; the desktop has no feed composer bar yet.
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/post-creator")), QStringLiteral("[walk]"));
    ASSERT_TRUE(walk.wait("journalPostCreatorScreen"));
    ASSERT_TRUE(walk.wait("post_text_0")) << "one empty post once the avatar is known";
    EXPECT_FALSE(walk.find("removePost")) << "the only post cannot be removed";
    walk.type("post_text_0", "Morning swim at the lake #lake");
    walk.click("addPostButton");
    ASSERT_TRUE(walk.wait("post_text_1"));
    walk.type("post_text_1", "then coffee");
    shotBothLooks(walk, "p01-thread");

    // The second post, rewritten by the model.
    QQuickItem *second = walk.find("post_1");
    ASSERT_TRUE(second);
    walk.click(walk.find("rewritePost", second));
    ASSERT_TRUE(walk.waitFor([&] { return fieldText(walk, "post_text_1") == QLatin1String(kRewritten); }, 60s))
        << walk.screen().toStdString();
    EXPECT_EQ(model.rewrites, 1);
    EXPECT_EQ(fieldText(walk, "post_text_0"), "Morning swim at the lake #lake") << "the other post is untouched";
    shotBothLooks(walk, "p02-rewritten");

    // "Clear all posts" asks first; Cancel keeps the thread.
    walk.click("clearAllPosts");
    auto asking = [&] {
        QQuickItem *confirm = walk.find("clearAllConfirm");
        return confirm && shown(confirm);
    };
    ASSERT_TRUE(walk.waitFor(asking, 10s));
    shotBothLooks(walk, "p02b-clear-asks");
    walk.click("clearAllCancel");
    ASSERT_TRUE(walk.waitFor([&] { return !asking(); }, 10s));
    EXPECT_EQ(fieldText(walk, "post_text_1"), QLatin1String(kRewritten));

    // "Post History" lists the person's stored lists: none yet for a new person.
    walk.click("postHistoryButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No post lists found"); }, 20s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p02c-history-empty");
    walk.click("postHistoryScrim");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("postHistorySheet") == nullptr; }, 10s));

    // Review is on for a new person: the publish dialog shows the thread first.
    walk.click("creatorPublishButton");
    ASSERT_TRUE(walk.wait("publishDialog", 20s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p03-review");
    walk.click("publishButton");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Published to Quarnhold"); }, 30s)) << walk.screen().toStdString();
    shotBothLooks(walk, "p04-published");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("journalPostCreatorScreen") == nullptr; }, 10s))
        << "the creator leaves after a publish";

    // On the feed: the post as the feed reads it.
    platform::cloud::CloudDb *db = AppCloud::db();
    ASSERT_TRUE(db);
    const auto posts = runTask(db->collection(QStringLiteral("quarn_feed_posts")).get());
    ASSERT_EQ(posts.docs().size(), 1);
    const Json post = platform::cloud::toJson(posts.docs().front().data(), {.plain = true});
    EXPECT_EQ(post["content"], std::string("Morning swim at the lake #lake\n\n---\n\n") + kRewritten);
    EXPECT_EQ(post["contentType"], "text");
    EXPECT_EQ(post["hashtags"], Json({"lake"}));
    EXPECT_EQ(post["status"], "published");
}

} // namespace

/*
 * Tests the post creator from its draft records and text rules up to a whole publish, mostly
 * through the controller and in places through its real screen and dialog. The shared fixture
 * replaces avatar loading, messages and leaving with recorders, while HTTP goes to a fake server
 * and cloud records are checked through an admin view. A publish sends the thread's parts to the
 * feed, then calls the webhook when outside platforms are chosen, and writes a calendar record.
 * Many of its steps are asynchronous, so tests wait for a flag, a message or a request, and
 * advance the manual clock for timed steps. Several tests close the page halfway to pin down who
 * keeps the controller and the drafts alive.
 */
#include <gtest/gtest.h>

#include <QFile>
#include "platform/cloud/db/cloud_json.h"

#include <QDateTime>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include "features/post_creator/journal_post_creator_controller.h"
#include "features/post_creator/composer/post_composer_rules.h"
#include "platform/text/text_forms.h"
#include "services/publishing/videos_refresh_notifier.h"
#include "fake_stream.h"
#include "qml_harness.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/registry/route.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using Thread = std::vector<std::shared_ptr<PostDraft>>;

std::shared_ptr<PostDraft> draft(const QString &text, int images = 0, int videos = 0) {
    auto d = std::make_shared<PostDraft>(text);
    for (int i = 0; i < images; ++i) d->addImage(PostDraftImage(QStringLiteral("i%1").arg(i), QStringLiteral("https://x/%1.jpg").arg(i), false));
    for (int v = 0; v < videos; ++v) d->addVideo(PostDraftVideo{QStringLiteral("v%1").arg(v), QStringLiteral("https://x/%1.mp4").arg(v), false, std::nullopt});
    return d;
}

TEST(PostDraftRecords, ReferencePicturesFollowTheirTagsInOrder) {
    auto d = draft("x", 3);
    EXPECT_TRUE(d->referenceImages().empty());
    d->setImageTag(0, ImageTag::final_);
    EXPECT_TRUE(d->referenceImages().empty()) << "final is not a reference";
    // Tagged in the order 2, 1 so that the result tells picture order from tagging order.
    d->setImageTag(2, ImageTag::context);
    d->setImageTag(1, ImageTag::context);
    const auto refs = d->referenceImages();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].id, "i1");
    EXPECT_EQ(refs[1].id, "i2");
    EXPECT_FALSE(d->imageDescription.has_value());
}

TEST(PostDraftRecords, AnUploadedPictureReplacesItsEntryWhereItNowStands) {
    auto d = draft("x", 2);
    d->addImage(PostDraftImage("temp_1", "/tmp/a.jpg", true));
    // The uploading picture moves from index 2 to 1, so the replacement has to find it by its id;
    // an index remembered from before the upload would be wrong.
    d->removeImageAt(0);
    EXPECT_TRUE(d->replaceImage(PostDraftImage("temp_1", "https://x/a.jpg", false)));
    EXPECT_EQ(d->indexOfImage("temp_1"), 1);
    EXPECT_FALSE(d->images()[1].isLocal);
    d->removeImageAt(1);
    // An unknown id changes nothing and is not appended, so a picture the person removed does not
    // come back when its upload ends.
    EXPECT_FALSE(d->replaceImage(PostDraftImage("temp_1", "https://x/a.jpg", false))) << "removed while it uploaded";
    EXPECT_EQ(d->images().size(), 1u);
}

TEST(PostCreatorRules, ThreadTextsPreviewAndKinds) {
    const Thread thread{draft("  A  "), draft(""), draft("B", 0, 1)};
    // Copying keeps each text as typed, the empty one included, so two separators follow one
    // another. The combined text below trims the posts and leaves empty ones out.
    EXPECT_EQ(JournalPostCreatorController::copyAllText(thread), "  A  \n\n---\n\n\n\n---\n\nB");
    EXPECT_EQ(JournalPostCreatorController::combinedText(thread), "A\n\n---\n\nB");
    EXPECT_EQ(JournalPostCreatorController::copyAllText({draft("")}), "");
    // One video anywhere in the thread decides the kind, whatever the other posts hold.
    EXPECT_EQ(JournalPostCreatorController::detectContentType(thread), "video");
    EXPECT_EQ(JournalPostCreatorController::detectContentType({draft("a"), draft("b")}), "text");
    EXPECT_EQ(JournalPostCreatorController::detectContentType({draft("a", 1)}), "image");
    // Pictures are counted over the whole thread: 1 + 1 makes a carousel, though neither post has
    // two. The text plays no part here, unlike in feedContentType below.
    EXPECT_EQ(JournalPostCreatorController::detectContentType({draft("a", 1), draft("b", 1)}), "carousel");

    auto withThumb = draft("v", 0, 1);
    Thread previewThread{draft("t"), withThumb, draft("i", 2)};
    EXPECT_EQ(JournalPostCreatorController::previewUrl(previewThread), "https://x/0.jpg")
        << "past a video without a thumbnail, the walk goes on";
    // The thread holds the same shared post, so changing it here changes previewThread too.
    withThumb->removeVideoAt(0);
    // The blanks around the thumbnail's address are there to show that it is trimmed.
    withThumb->addVideo(PostDraftVideo{"v", "https://x/v.mp4", false, QString(" https://x/t.jpg ")});
    EXPECT_EQ(JournalPostCreatorController::previewUrl(previewThread), "https://x/t.jpg");
    // The first post with something to show wins; pictures and video thumbnails have no precedence
    // over each other.
    EXPECT_EQ(JournalPostCreatorController::previewUrl({draft("i", 2), withThumb}), "https://x/0.jpg");

    // Blank text counts as none. Without text, one picture is an image and two are a carousel,
    // whether or not videos went first. With text, one picture is mixed and two are a carousel,
    // but after videos even three pictures stay mixed.
    struct Case {
        const char *text;
        int images;
        bool afterVideos;
        const char *kind;
    } kinds[] = {
        {"hi", 0, false, "text"},   {"hi", 1, false, "mixed"},   {"  ", 1, false, "image"},
        {"hi", 2, false, "carousel"}, {"hi", 3, true, "mixed"},   {"", 1, true, "image"}, {"", 2, true, "carousel"},
    };
    for (const Case &c : kinds)
        EXPECT_EQ(JournalPostCreatorController::feedContentType(c.text, c.images, c.afterVideos), c.kind)
            << c.text << " " << c.images << " " << c.afterVideos;
}

TEST(PostCreatorRules, CardCounterAndCaption) {
    EXPECT_EQ(PostComposerRules::counterText(""), "");
    // Exactly 280 is still allowed, so neither the limit nor the warning shows; both start at 281.
    EXPECT_EQ(PostComposerRules::counterText(QString(280, u'a')), "280");
    EXPECT_FALSE(PostComposerRules::counterWarns(QString(280, u'a')));
    // The emoji takes two UTF-16 units, so 279 + 2 = 281, although a reader would count 280
    // characters.
    EXPECT_EQ(PostComposerRules::counterText(QString(279, u'a') + QStringLiteral("😀")), "281 / 280") << "UTF-16 units";
    EXPECT_TRUE(PostComposerRules::counterWarns(QString(281, u'a')));
    EXPECT_EQ(PostComposerRules::imageCaption(1, false), "1 image");
    EXPECT_EQ(PostComposerRules::imageCaption(3, false), "3 images");
    // While a picture is being generated the count gives way to the progress text.
    EXPECT_EQ(PostComposerRules::imageCaption(3, true), "Generating image...");
}

// Keeps what the controller would have shown or done: the messages as "title: text" in snacks, and
// in left how often it asked to leave the screen.
class PostCreatorTest : public test::SignedInCloudTest {
protected:
    // The replacements have to be in place before start(), which loads the avatar and then adds
    // the first post. Waiting for that post means callers get a controller that is ready to use.
    // Passing nullopt stands for a person without an avatar.
    std::unique_ptr<JournalPostCreatorController> started(std::optional<Json> avatar = Json{{"id", "av1"}, {"name", "Ava"}}) {
        auto c = std::make_unique<JournalPostCreatorController>();
        // Captured by value, so the loader does not depend on the parameter once this function has
        // returned.
        c->setLoadAvatarForTesting([avatar]() -> QCoro::Task<std::optional<Json>> { co_return avatar; });
        c->setSnackbarForTesting([this](const QString &title, const QString &message, bool) { snacks << title + ": " + message; });
        c->setLeaveForTesting([this] { ++left; });
        c->start();
        EXPECT_TRUE(test::waitUntil([&] { return c->postCount() == 1; }));
        return c;
    }
    QStringList snacks;
    int left = 0;
};

TEST_F(PostCreatorTest, StartsWithOneEmptyPostAndNeverRemovesTheLast) {
    auto c = started(std::nullopt);
    EXPECT_EQ(c->postAt(0)->text(), "");
    EXPECT_EQ(c->avatarImageUrl(), "");
    c->removePost(0);
    EXPECT_EQ(c->postCount(), 1) << "the only post stays";
    c->postAt(0)->setText("one");
    c->addNewPost();
    c->addNewPost();
    c->postAt(1)->setText("two");
    c->postAt(2)->setText("three");
    c->removePost(1);
    // An index past the end is ignored; three posts minus the one removed above leaves two.
    c->removePost(7);
    ASSERT_EQ(c->postCount(), 2);
    EXPECT_EQ(c->postAt(1)->text(), "three");
    c->copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one\n\n---\n\nthree");

    // Holding the old post keeps its memory in use, so the new post cannot get the same address
    // and make the comparison below pass or fail by chance.
    const std::shared_ptr<PostDraft> before = c->postAt(0);
    c->createNewPostList();
    ASSERT_EQ(c->postCount(), 1) << "a new list starts with one blank post";
    EXPECT_NE(c->postAt(0), before);
    EXPECT_EQ(c->postAt(0)->text(), "");
}

// "Generate AI Image" waits for the server to say a picture model answers (off until then).
TEST_F(PostCreatorTest, AiPicturesAreOfferedOnceTheServerHasAPictureModel) {
    // Set up before the controller starts, so that the status question finds its answer.
    server.on("GET", "/api/speech/status").replyJson(200, Json{{"pictures", "endpoint"}, {"speech", "espeak-ng"}});
    auto c = started();
    EXPECT_FALSE(c->canMakePictures()) << "nothing is offered before the server answered";
    EXPECT_TRUE(test::waitUntil([&] { return c->canMakePictures(); }));
}

TEST_F(PostCreatorTest, RewriteSendsTheThreadAndReplacesTheText) {
    signIn("u1");
    auto c = started();
    c->postAt(0)->setText("first");
    c->addNewPost();
    // The middle post stays blank: a rewrite can also fill a post that has no text yet.
    c->addNewPost();
    c->postAt(2)->setText("third");
    server.on("POST", "/social/regenerate-post-text").replyJson(200, Json{{"success", true}, {"text", "Better second."}});
    c->regeneratePostText(1);
    // Set before the call returns, so the wait below cannot end before the rewrite has begun.
    EXPECT_TRUE(c->postAt(1)->isRegenerating());
    ASSERT_TRUE(test::waitUntil([&] { return !c->postAt(1)->isRegenerating(); }));
    EXPECT_EQ(c->postAt(1)->text(), "Better second.");
    const Json body = server.requestsTo("POST", "/social/regenerate-post-text").first().json();
    // Counted from 1, so the post at index 1 is number 2.
    EXPECT_EQ(body["post_number"], 2);
    // The post being rewritten is left out and the others keep their thread order.
    EXPECT_EQ(body["other_post_texts"], Json({"first", "third"}));
    EXPECT_EQ(body["avatar_data"]["id"], "av1");
}

TEST_F(PostCreatorTest, AFailedRewriteLeavesTheTextAsItWas) {
    signIn("u1");
    auto c = started();
    c->postAt(0)->setText("");
    server.on("POST", "/social/regenerate-post-text").reply(502, R"({"detail":"The model endpoint did not answer."})");
    c->regeneratePostText(0);
    ASSERT_TRUE(test::waitUntil([&] { return !c->postAt(0)->isRegenerating(); }));
    EXPECT_EQ(c->postAt(0)->text(), "") << "no \"Post draft.\" in place of a failure";
    // A thread of one post leaves the key out altogether; no empty list is sent.
    EXPECT_FALSE(server.requestsTo("POST", "/social/regenerate-post-text").first().json().contains("other_post_texts"));
}

// The model's answer comes half a minute later on the test's clock, so typing and closing happen
// mid-rewrite.
void answerLater(test::FakeServer &server) {
    server.on("POST", "/social/regenerate-post-text").handle([](const test::RecordedRequest &) {
        test::FakeReply reply = test::FakeReply::jsonValue(200, Json{{"success", true}, {"text", "From the model."}});
        // The delay runs on the manual clock, so the answer stays away until the test advances it
        // by 30 seconds.
        reply.after(std::chrono::seconds(30));
        return reply;
    });
}

TEST_F(PostCreatorTest, WhatThePersonTypesDuringARewriteIsKept) {
    signIn("u1");
    auto c = started();
    c->postAt(0)->setText("draft");
    answerLater(server);
    c->regeneratePostText(0);
    // Makes sure the request went out with the old text before the person types on.
    ASSERT_TRUE(server.waitForRequest("POST", "/social/regenerate-post-text"));
    c->postAt(0)->setText("draft, and more");
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return !c->postAt(0)->isRegenerating(); }));
    // The text no longer matches what it was when the rewrite began, so the model's answer is
    // dropped.
    EXPECT_EQ(c->postAt(0)->text(), "draft, and more");
}

TEST_F(PostCreatorTest, ARewriteEndingAfterTheScreenClosedWritesOnlyIntoItsOwnPost) {
    signIn("u1");
    auto c = started();
    // A reference of the test's own, so the post can still be read once the controller is gone.
    const std::shared_ptr<PostDraft> post = c->postAt(0);
    post->setText("draft");
    answerLater(server);
    c->regeneratePostText(0);
    ASSERT_TRUE(server.waitForRequest("POST", "/social/regenerate-post-text"));
    c->close();
    // The controller is destroyed while the request is still open; the running rewrite must hold
    // on to the post by itself and not go through the controller.
    c.reset();
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return !post->isRegenerating(); }));
    // Nobody changed the text in the meantime, so here the answer is written.
    EXPECT_EQ(post->text(), "From the model.");
}

// With review switched off publish() goes straight ahead without a dialog. A test that wants the
// dialog overwrites the same user record.
class PostCreatorPublishTest : public PostCreatorTest {
protected:
    void SetUp() override {
        signIn("u1");
        admin.set("users/u1", {{"requireReviewBeforePosting", false}});
    }
};

TEST_F(PostCreatorPublishTest, WithoutReviewTheThreadGoesToTheFeedAndTheScreenLeaves) {
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p1"}});
    auto c = started();
    c->postAt(0)->setText("Morning swim #sea");
    c->postAt(0)->addImage(PostDraftImage("i1", "https://x/1.jpg", false));
    c->addNewPost();
    c->postAt(1)->setText("Then coffee");
    c->postAt(1)->addImage(PostDraftImage("i2", "https://x/2.jpg", false));
    c->publish();
    // A second call while the first is still under way; the request count below shows that it was
    // ignored.
    c->publish();
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList{"Published: Published to Quarnhold"});
    EXPECT_EQ(left, 0) << "the screen leaves a moment after the message";
    // Leaving waits on a timer after the message, so it happens only once the manual clock moves.
    clock->advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(test::waitUntil([&] { return left == 1; }));
    EXPECT_FALSE(c->isPublishing());
    const auto sent = server.requestsTo("POST", "/api/v1/feed/posts");
    ASSERT_EQ(sent.size(), 2) << "one feed post per part of the thread; a second tap while choosing publishes nothing";
    // The feed shows the newest first: the later part goes first, the opening post last, on top.
    const Json second = sent[0].json();
    const Json opening = sent[1].json();
    EXPECT_EQ(opening["content"], "Morning swim #sea");
    // Both posts' pictures are moved to the opening post, 1 + 1 = 2, which makes it a carousel and
    // leaves the second post as plain text.
    EXPECT_EQ(opening["contentType"], "carousel");
    EXPECT_EQ(opening["hashtags"], Json({"sea"}));
    EXPECT_EQ(opening["avatarId"], "av1");
    EXPECT_EQ(opening["mediaItems"].size(), 2u) << "the thread's pictures open it";
    EXPECT_EQ(second["content"], "Then coffee");
    EXPECT_EQ(second["contentType"], "text");
    EXPECT_EQ(second["mediaItems"].size(), 0u);
    // An empty list is sent, not a missing key.
    EXPECT_EQ(second["hashtags"], Json::array());
    EXPECT_EQ(opening["extra"]["threadIndex"], 0);
    EXPECT_EQ(second["extra"]["threadIndex"], 1);
    EXPECT_FALSE(opening["extra"]["threadId"].get<std::string>().empty());
    // The shared id ties the parts together, and threadIndex gives their reading order, which is
    // the reverse of the sending order.
    EXPECT_EQ(opening["extra"]["threadId"], second["extra"]["threadId"]);

    // The posting calendar shows what went out from here.
    const auto records = admin.dump("users/u1/social_post_drafts");
    // One record for the whole thread, with the posts joined by the separator, although two feed
    // posts were sent.
    ASSERT_EQ(records.size(), 1u);
    const Json record = platform::cloud::toJson(records[0].second);
    EXPECT_EQ(record["status"], "posted");
    EXPECT_EQ(record["content"], "Morning swim #sea\n\n---\n\nThen coffee");
    EXPECT_EQ(record["platforms"], Json({"quarnhold"}));
    EXPECT_FALSE(record["publish_at_utc"].get<std::string>().empty());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/post-lists").isEmpty()) << "publishing a thread with no list makes none";
    EXPECT_FALSE(c->currentPostListId());
}

TEST_F(PostCreatorPublishTest, AFailedPicturePostAfterTheLoopsLeavesThePublishDone) {
    // Refuses every feed post, so only the loop can make this publish count as a success.
    server.on("POST", "/api/v1/feed/posts").reply(403, R"({"detail":"Posting is paused for your account."})");
    auto c = started();
    QStringList loops;
    // Stands in for the loop upload: it notes which file it was given and reports a fixed loop id.
    c->setPublishLoopForTesting([&loops](QString, QString file) -> QCoro::Task<QString> {
        loops << file;
        co_return QStringLiteral("loop1");
    });
    // Storing the local clip takes these two calls, one to reserve room and one to confirm the
    // upload.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
    const QString clip = test::TempHome::current()->path() + "/waves.mp4";
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mp4");
    file.close();
    c->postAt(0)->setText("Waves");
    c->postAt(0)->addVideo(PostDraftVideo{"v1", clip, false, std::nullopt});
    // This file is never created, so it is the video that cannot be read.
    c->postAt(0)->addVideo(PostDraftVideo{"v2", test::TempHome::current()->path() + "/gone.mp4", false, std::nullopt});
    c->postAt(0)->addImage(PostDraftImage("i1", "https://x/1.jpg", false));
    QList<QVariantMap> announced;
    QObject::connect(&VideosRefreshNotifier::instance(), &VideosRefreshNotifier::loopPublished,
                     [&announced](const QVariantMap &event) { announced << event; });
    c->publish();
    // Waits for both, so the checks below do not depend on whether the message or the announcement
    // comes first.
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty() && !announced.isEmpty(); }));
    // A video on this computer goes up to storage first; one that cannot be read is left out.
    ASSERT_EQ(loops.size(), 1);
    ASSERT_EQ(announced.size(), 1) << "views listing videos hear of each published loop";
    EXPECT_EQ(announced[0].value("loopId"), "loop1");
    EXPECT_EQ(announced[0].value("avatarName"), "Ava");
    EXPECT_TRUE(platform::text::parseIso(announced[0].value("timestamp").toString()).has_value());
    EXPECT_NE(loops[0], clip) << "the loop is made from the stored copy, fetched back from storage";
    // The paths differ, so the content is compared to show that the stored copy is the same clip.
    QFile fetched(loops[0]);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly)) << loops[0].toStdString();
    EXPECT_EQ(fetched.readAll(), "mp4");
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts").size(), 2) << "the loop's cross-post, then the picture post";
    EXPECT_EQ(snacks, QStringList{"Published: Published to Quarnhold"}) << "the loop is on the feed; the extra picture post does not undo it";
    EXPECT_FALSE(c->isPublishing());
}

TEST_F(PostCreatorPublishTest, AScreenClosedDuringAPublishLetsItRunToItsEnd) {
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p1"}});
    // The video download waits until released: the page closes meanwhile.
    server.on("GET", "/clips/waves.mp4").reply(test::FakeReply::streamed(test::FakeStream().contentType("video/mp4").hold().raw("mp4"), 200));
    // Plays the part of the QML page. As the controller's QObject parent it would normally delete
    // the controller along with itself.
    auto *page = new QObject;
    auto *c = new JournalPostCreatorController(page);
    c->setLoadAvatarForTesting([]() -> QCoro::Task<std::optional<Json>> { co_return Json{{"id", "av1"}, {"name", "Ava"}}; });
    c->setSnackbarForTesting([this](const QString &title, const QString &message, bool) { snacks << title + ": " + message; });
    QStringList loops;
    c->setPublishLoopForTesting([&loops](QString, QString file) -> QCoro::Task<QString> {
        loops << file;
        co_return QStringLiteral("loop1");
    });
    c->start();
    ASSERT_TRUE(test::waitUntil([&] { return c->postCount() == 1; }));
    c->postAt(0)->setText("Waves");
    c->postAt(0)->addVideo(PostDraftVideo{"v1", server.url("/clips/waves.mp4").toString(), false, std::nullopt});
    // Does not keep the controller alive; it turns null on destruction, which is how the test sees
    // when that happens.
    QPointer<JournalPostCreatorController> guard(c);
    c->publish();
    // From here the publish is certain to be in the middle of its download, so the closing below
    // really interrupts it.
    ASSERT_TRUE(server.waitForRequest("GET", "/clips/waves.mp4"));
    c->close();
    delete page;
    EXPECT_TRUE(guard) << "the publish keeps its controller";
    // Lets the held download go on, and with it the rest of the publish.
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !guard; })) << "and lets it go once done";
    ASSERT_EQ(loops.size(), 1) << "the loop was published after the page closed";
    EXPECT_TRUE(snacks.isEmpty()) << "no message for a page that is gone";
}

// The same rule as in the test before, but with the real screen, whose own teardown has to
// cooperate, and with a plain text post held up at the feed.
TEST_F(PostCreatorPublishTest, TheScreenItselfClosingDuringAPublishLetsTheStepsRunToTheirEnd) {
    // The feed answers only once the page is gone.
    server.on("POST", "/api/v1/feed/posts")
        .reply(test::FakeReply::streamed(test::FakeStream().contentType("application/json").hold().raw(R"({"postId":"p1"})"), 201));
    test::QmlHarness h;
    ASSERT_TRUE(h.load("JournalPostCreatorScreen.qml")) << h.errors().join('\n').toStdString();
    QPointer<JournalPostCreatorController> c = h.find<JournalPostCreatorController>("journalPostCreatorController");
    ASSERT_TRUE(c);
    // Tests the pointer first on each poll, so a controller that vanished fails the wait and does
    // not crash it.
    ASSERT_TRUE(test::waitUntil([&] { return c && c->postCount() == 1; }));
    c->postAt(0)->setText("Gone before the answer");
    c->publish();
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/feed/posts"));
    delete h.root();
    ASSERT_TRUE(c) << "the publish keeps its controller past its page";
    // The controller lives on but knows that its page is gone.
    EXPECT_FALSE(c->isShown());
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !c; })) << "and lets it go once done";
    // The last step after the feed post: the calendar's record of what went out.
    ASSERT_EQ(admin.dump("users/u1/social_post_drafts").size(), 1u);
}

// After a publish the creator leaves, but never a page opened over it meanwhile.
TEST_F(PostCreatorPublishTest, ThePublishLeavesTheCreatorOnlyWhenItIsOnTop) {
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p1"}});
    // No replacement for leaving is set in this test, so the controller's real way out runs
    // against this navigator.
    platform::Navigator nav{platform::Registry::instance()};
    nav.setRoutes({platform::Route{.pattern = "/home"}, platform::Route{.pattern = JournalPostCreatorController::RoutePattern},
                   platform::Route{.pattern = "/other"}});
    platform::Navigator::setInstance(&nav);
    // Gives the creator something to go back to; it stays at the bottom for both rounds.
    nav.push("/home");
    for (const bool coveredMeanwhile : {false, true}) {
        nav.push(JournalPostCreatorController::RoutePattern);
        JournalPostCreatorController c;
        c.setLoadAvatarForTesting([]() -> QCoro::Task<std::optional<Json>> { co_return Json{{"id", "av1"}, {"name", "Ava"}}; });
        c.setSnackbarForTesting([this](const QString &title, const QString &message, bool) { snacks << title + ": " + message; });
        c.start();
        ASSERT_TRUE(test::waitUntil([&] { return c.postCount() == 1; }));
        c.postAt(0)->setText("Hello");
        // The list belongs to the fixture, so without this the second round would see the first
        // round's message and stop waiting too early.
        snacks.clear();
        c.publish();
        // Opened right after the publish starts and before its message, so the other page is on
        // top by the time the creator wants to leave.
        if (coveredMeanwhile) nav.push("/other");
        ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty(); }));
        clock->advance(std::chrono::milliseconds(120));
        QCoreApplication::processEvents();
        ASSERT_NE(nav.top(), nullptr);
        // Uncovered, the creator steps back to /home. Covered, nothing is popped, as a step back
        // would close the page the person has just opened.
        EXPECT_EQ(nav.top()->pattern, coveredMeanwhile ? "/other" : "/home") << "covered: " << coveredMeanwhile;
        while (nav.depth() > 1) nav.back();
    }
    nav.modals().clear();
    // The navigator is local to this test, so the global pointer must be cleared before it goes
    // out of scope.
    platform::Navigator::setInstance(nullptr);
}

TEST_F(PostCreatorPublishTest, ATextPostTheFeedRefusesWithoutReasonSaysSo) {
    // The empty object carries no detail to show, so the message falls back to the general text.
    server.on("POST", "/api/v1/feed/posts").reply(500, "{}");
    auto c = started();
    c->postAt(0)->setText("Just words");
    c->publish();
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList{"Publish Failed: Failed to publish to Quarnhold"});
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts").first().json()["contentType"], "text");
}

TEST(PostCreatorWebhook, TheBodyNormalisesPlatformsSubredditAndPage) {
    JournalPostCreatorController::ExternalPost p;
    p.userId = "u1";
    // A fixed time makes the review id predictable: journal_post_, the user id and these
    // milliseconds.
    p.nowMillis = 42;
    p.avatarId = "av1";
    p.avatarName = "Ava";
    p.title = "T";
    p.text = "Hello";
    p.imageUrls = {"https://x/1.jpg", "https://x/2.jpg"};
    // Five entries come down to two: blanks and case are removed, the empty name is left out,
    // repeats are merged, and "x-twitter" does not stay as a name of its own.
    p.platforms = {" X ", "x-twitter", "twitter", "x", ""};
    p.uploadPostProfile = "ava";
    p.subreddit = " r/pics ";
    p.facebookPageId = " 123 ";
    const Json body = JournalPostCreatorController::externalPostBody(p);
    EXPECT_EQ(body["platforms"], Json({"x", "twitter"}));
    EXPECT_EQ(body["subreddit"], "pics");
    EXPECT_EQ(body["facebookPageId"], "123");
    // The page id is sent under both spellings of the key, with the same trimmed value.
    EXPECT_EQ(body["facebook_page_id"], "123");
    EXPECT_EQ(body["contentType"], "carousel");
    EXPECT_EQ(body["reviewId"], "journal_post_u1_42");
    EXPECT_EQ(body["imageUrl"], "https://x/1.jpg");
    p.subreddit = "R/pics";
    EXPECT_EQ(JournalPostCreatorController::externalPostBody(p)["subreddit"], "R/pics") << "only a lower-case r/ is dropped";
}

TEST(PostCreatorWebhook, AnswersThatFailSayWhy) {
    // A 200 answer fails when its body is blank, when it reports a validation error, when its
    // status is not a string, or when it says error together with success false. Any other status
    // here fails with its code and the message from the body, or the raw body where that is not
    // JSON.
    struct Case {
        int status;
        const char *body;
        const char *text;
    } cases[] = {
        {200, "  ", "External publish webhook returned empty response (HTTP 200). This usually means automation is running an "
                    "outdated confirm-post workflow. Please re-import/activate workflow-e-uploadpost-publisher.json on automation n8n."},
        {200, R"({"status":"validation_error"})", "No selected platform supports this content type."},
        {200, R"({"status":"error","success":false,"message":"Not from here."})", "Not from here."},
        {200, R"({"status":"error","success":false})", "External publish failed."},
        {200, R"({"status":7})", "\"status\" is not a text"},
        {500, R"({"message":"down"})", "External publish failed (500): down"},
        {502, "gateway", "External publish failed (502): gateway"},
    };
    for (const Case &c : cases) {
        QStringList warnings;
        try {
            // Failure is reported by throwing; coming back normally from one of these answers is
            // itself an error, which the next line records.
            JournalPostCreatorController::readExternalAnswer(c.status, c.body, warnings);
            ADD_FAILURE() << c.body << " did not fail";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), c.text) << c.body;
        }
    }
    QStringList warnings;
    // Warnings are handed out through the last argument, so the caller can still show them when
    // the publish counts as done.
    JournalPostCreatorController::readExternalAnswer(200, R"({"status":"error","warnings":["x: too long"]})", warnings);
    EXPECT_EQ(warnings, QStringList{"x: too long"}) << "an error status without success false is not a failure";
}

TEST_F(PostCreatorPublishTest, OutsidePlatformsAreHandedToTheWebhookAfterTheFeed) {
    // Two avatars are listed, and the wrong one comes first: the entry has to be chosen by
    // avatarId, or the profile "nope" would be sent.
    admin.set("avatar_automation_subscriptions/u1",
              {{"automationAvatars", platform::cloud::CloudArray{platform::cloud::CloudMap{
                                         {"avatarId", "other"}, {"uploadPostProfile", "nope"}},
                                     platform::cloud::CloudMap{{"avatarId", "av1"},
                                                               {"socialAccountsConnected", platform::cloud::CloudArray{"x"}},
                                                               {"uploadPostProfile", "ava"}}}}});
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p1"}});
    server.on("POST", "/webhook/confirm-post")
        .replyJson(200, Json{{"status", "error"}, {"success", false}, {"message", "Other networks are not posted to from this computer."}});
    auto c = started();
    // Already known when started() returns, so publish() can pick the platforms right away.
    EXPECT_EQ(c->socialAccountsConnected(), QStringList{"x"});
    c->postAt(0)->setText("Hello");
    c->publish();
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty(); }));
    // The feed accepted the post, but the webhook's refusal decides the message, in the webhook's
    // own words.
    EXPECT_EQ(snacks, QStringList{"Publish Failed: Other networks are not posted to from this computer."});
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts").size(), 1) << "the feed step ran first";
    const Json sent = server.requestsTo("POST", "/webhook/confirm-post").first().json();
    EXPECT_EQ(sent["platforms"], Json({"x"}));
    EXPECT_EQ(sent["uploadPostProfile"], "ava");
    EXPECT_EQ(sent["content"], "Hello");
}

// With review on, the publish dialog chooses: closed, nothing is published and nothing is
// said; confirmed, the publish starts (and says so), and a blank title falls back to the list's
// title, else the first line of the post.
TEST_F(PostCreatorPublishTest, TheReviewDialogDecidesAndABlankTitleFallsBack) {
    // Replaces the setting written in SetUp(), so publish() asks first.
    admin.set("users/u1", {{"requireReviewBeforePosting", true}});
    admin.set("avatar_automation_subscriptions/u1",
              {{"automationAvatars", platform::cloud::CloudArray{platform::cloud::CloudMap{
                                         {"avatarId", "av1"},
                                         {"socialAccountsConnected", platform::cloud::CloudArray{"x"}},
                                         {"uploadPostProfile", "ava"}}}}});
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p1"}});
    server.on("POST", "/webhook/confirm-post").replyJson(200, Json{{"status", "ok"}, {"success", true}});
    // Needs no routes: it is here to host the modal that the dialog opens in.
    platform::Navigator nav{platform::Registry::instance()};
    platform::Navigator::setInstance(&nav);
    auto c = started();
    QStringList toasts;
    c->setToastForTesting([&toasts](const QString &kind, const QString &text) { toasts << kind + ": " + text; });
    c->postAt(0)->setText("  Hello\nand more  ");
    // Looks the dialog up anew on each call, since a second dialog replaces the first. Null means
    // that no modal is open or that the top one is something else.
    const auto dialog = [&]() -> PublishPlatformDialog * {
        const platform::Modal *open = nav.modals().find(nav.modals().topId());
        return open ? qobject_cast<PublishPlatformDialog *>(open->properties.value("dialog").value<QObject *>()) : nullptr;
    };

    c->publish();
    ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(toasts.isEmpty()) << "nothing has started while the person chooses";
    EXPECT_EQ(dialog()->property("descriptionText").toString(), "Hello\nand more") << "the thread's texts, trimmed";
    // Proposed from the first line of the trimmed text, as this thread has no saved list with a
    // title.
    EXPECT_EQ(dialog()->property("titleText").toString(), "Hello");
    EXPECT_TRUE(dialog()->threadPosts().isEmpty()) << "one post is a plain caption";
    EXPECT_FALSE(c->isPublishing()) << "choosing is not publishing";
    // Closing with false is the dismissal; the confirmed round below closes with true.
    nav.modals().closeTop(false);

    // A tap is taken again only once the closed dialog's choosing has ended.
    ASSERT_TRUE(test::waitUntil([&] {
        // Called on every poll: the calls are ignored until the first choosing has wound up, and
        // then one of them opens the second dialog.
        c->publish();
        return dialog() != nullptr;
    }));
    EXPECT_TRUE(toasts.isEmpty()) << "a closed dialog ends the action without a word";
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/feed/posts").isEmpty());
    PublishPlatformDialog *choosing = dialog();
    choosing->setProperty("titleText", "   ");
    // Toggling a platform that is already chosen would switch it off, hence the check.
    if (!choosing->selectedPlatforms().contains("x")) choosing->togglePlatform("x");
    ASSERT_TRUE(choosing->publish());
    nav.modals().closeTop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(toasts.value(0), "info: Publish started…") << "said once the person confirmed";
    EXPECT_EQ(snacks, QStringList{"Published: Published to Quarnhold, X"});
    const auto sent = server.requestsTo("POST", "/webhook/confirm-post");
    ASSERT_EQ(sent.size(), 1);
    // The blank title was not sent: with no list title to use, the post's first line took its
    // place.
    EXPECT_EQ(sent.first().json()["title"], "Hello");
    EXPECT_EQ(sent.first().json()["content"], "Hello\nand more");
    // Open modals go before the instance pointer is cleared and the local navigator is destroyed.
    nav.modals().clear();
    platform::Navigator::setInstance(nullptr);
}

// A thread is shown in the dialog as its posts, each edited on its own, and goes out as
// those posts; no separator line is shown to the person.
TEST(PublishPlatformDialogThread, ShowsAndSendsTheThreadPostByPost) {
    PublishPlatformDialog::Config config;
    // The thread reaches the dialog as one text, and the separator is where it is split into posts
    // again.
    config.description = "First\n\n---\n\nSecond";
    config.contentType = PostContentType::text;
    config.thread = true;
    PublishPlatformDialog dialog(config);
    EXPECT_EQ(dialog.threadPosts(), (QStringList{"First", "Second"}));
    EXPECT_EQ(dialog.previewText(), "First");
    // The blank at the end is trimmed in the joined text that goes out.
    dialog.setThreadPost(1, "Second, edited ");
    EXPECT_EQ(dialog.property("descriptionText").toString(), "First\n\n---\n\nSecond, edited");
    dialog.setThreadPost(0, "  ");
    // The separator goes with the emptied post, so the text does not begin with a stray line.
    EXPECT_EQ(dialog.property("descriptionText").toString(), "Second, edited") << "an emptied post is left out";
    // Edits go into the outgoing text only; refilling the fields from it would drop the emptied
    // post's field while the person is typing.
    EXPECT_EQ(dialog.threadPosts(), (QStringList{"First", "Second"})) << "the fields stay as they opened";

    config.thread = false;  // a video's caption is one text whatever it holds
    EXPECT_TRUE(PublishPlatformDialog(config).threadPosts().isEmpty());
}

} // namespace
} // namespace qh

/*
 * Checks the three places a chat shows a video: the player card in a thread, the card for a
 * delivered video, and the full-screen page. The cards reach the rest of the app through static
 * hooks, so the fixtures install recorders before a test and clear them afterwards. Where an
 * action has to be caught halfway, its hook waits on a gate that the test opens, which makes busy
 * states and second taps repeatable. The page is driven by a hand-moved player backend, by a
 * server that answers with an error, and once by a real clip.
 */
#include <gtest/gtest.h>
#include "platform/async/result_slot.h"
#include "registered.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <qcorosignal.h>
#include "common/app_fonts.h"
#include "fake_reply.h"
#include "fake_server.h"
#include "features/agent_chat/turn/media/agent_delivered_video.h"
#include "features/agent_chat/turn/media/chat_video_player.h"
#include "features/agent_chat/turn/media/full_screen_video_player.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/ai/video_delivery.h"
#include "temp_home.h"
#include "platform/media/video_backend.h"

using namespace qh;

namespace {

// The page reports through the navigator's shared message host, which outlives a single test. The
// tests therefore compare texts and do not expect an empty host at the start.
const platform::MessageHost &videoSnackbar() { return platform::Navigator::instance().snackbar(); }

// Runs the event loop until the condition holds. With 400 rounds and 5 ms of sleep in each, a
// condition that never holds costs at least 2 seconds, and 3000 rounds at least 15. The condition
// is evaluated once more at the end, so it must not have side effects.
bool settleUntil(const std::function<bool()> &done, int rounds = 400) {
    for (int i = 0; i < rounds && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// What the card's hooks were asked; lookups answer from the fields, a gate holds an action
// open until it is released.
struct VideoHookLog {
    std::optional<QString> draftReview, sceneList;
    std::optional<QStringList> stored;
    QStringList draftLookups, published, downloads;
    QList<std::pair<QString, QVariantMap>> navigations;
    QList<std::pair<QString, int>> snackbars;
    // Opened once by the test; awaited through a public waiter, not a private signal.
    std::shared_ptr<platform::ResultSlot<void>> gate = std::make_shared<platform::ResultSlot<void>>();
    // When false the hooked actions finish at once; when true they stay open until the gate gets
    // its value.
    bool holdActions = false;
};

struct ChatVideoFixture : ::testing::Test {
    VideoHookLog log;
    void SetUp() override {
        // The hooks capture a pointer to the log and are stored statically, so they are valid just
        // as long as this fixture. TearDown has to clear them before the log is destroyed.
        VideoHookLog *l = &log;
        ChatVideoPlayer::setHooks({
            .resolveDraftReviewId = [l](QString run) -> QCoro::Task<std::optional<QString>> {
                l->draftLookups << run;
                std::optional<QString> review = l->draftReview;  // a copy: QCoro moves what it is given
                co_return review;
            },
            .sceneListForDraftEditor = [l](QString, QString) -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> list = l->sceneList;
                co_return list;
            },
            .storedSceneListIds = [l](QString, QString) -> QCoro::Task<std::optional<QStringList>> {
                std::optional<QStringList> ids = l->stored;
                co_return ids;
            },
            .publishFromAgentChat = [l](QString review, QString) -> QCoro::Task<> {
                l->published << review;
                // The call is recorded before the wait, so a test can see that the action began
                // while it is still held open.
                if (l->holdActions) co_await l->gate->wait();
            },
            .download = [l](QPointer<QObject>, QString kind, QString title, QString url) -> QCoro::Task<> {
                l->downloads << kind + "|" + title + "|" + url;
                if (l->holdActions) co_await l->gate->wait();
            },
            .navigate = [l](QString name, QVariantMap args) { l->navigations.append({name, args}); },
            .snackbar = [l](QString text, QString, int seconds) { l->snackbars.append({text, seconds}); },
        });
    }
    void TearDown() override { ChatVideoPlayer::setHooks({}); }
};

// Builds an attachment with a fixed run id. Keys in extra are inserted last and replace a default
// of the same name.
QVariantMap videoAttachment(const QString &url, const QVariantMap &extra = {}) {
    QVariantMap a{{"type", "video"}, {"url", url}, {"executionId", "run-1"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) a.insert(it.key(), it.value());
    return a;
}

TEST(ChatVideoPlayerCard, AddressCoverAndLengthRules) {
    const struct { const char *url; bool valid; } urls[] = {
        {" https://cdn.example.com/v.mp4 ", true}, {"HTTP://cdn.example.com/v.mp4", true},
        {"/home/me/render.mp4", false}, {"https:///nohost.mp4", false}, {"", false}, {"ftp://h/v.mp4", false}};
    for (const auto &c : urls) {
        ChatVideoPlayer card;
        card.setAttachment(videoAttachment(c.url));
        EXPECT_EQ(!card.validUrl().isEmpty(), c.valid) << c.url;
    }
    ChatVideoPlayer card;
    // Some attachments name the video itself as their thumbnail. The ending is compared without
    // regard to case, so ".MP4" is not taken for a picture.
    card.setAttachment(videoAttachment("https://cdn/v.mp4", {{"thumbnailUrl", "https://cdn/poster.MP4"}}));
    EXPECT_FALSE(card.hasCoverImage());
    card.setAttachment(videoAttachment("https://cdn/v.mp4", {{"thumbnailUrl", "https://cdn/poster.jpg"}, {"duration", 0}}));
    EXPECT_TRUE(card.hasCoverImage());
    // A duration of 0 is a known length and prints as 00:00, whereas a missing one below prints
    // nothing.
    EXPECT_EQ(card.lengthText(), "00:00");
    card.setAttachment(videoAttachment("https://cdn/v.mp4"));
    EXPECT_EQ(card.lengthText(), "");
    EXPECT_EQ(ChatVideoPlayer::clockWithinHour(65), "01:05");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, and this clock drops the hour.
    EXPECT_EQ(ChatVideoPlayer::clockWithinHour(3725), "02:05");
}

TEST_F(ChatVideoFixture, PublishFindsTheDraftByRunWhenTheMetadataIdIsBlankAndRunsOnce) {
    log.draftReview = "draft-9";
    log.holdActions = true;
    ChatVideoPlayer card;
    // The blank review_id must count as missing; taken literally, it would skip the lookup by run
    // and publish an empty id.
    card.setAttachment(videoAttachment("https://cdn/v.mp4", {{"metadata", QVariantMap{{"review_id", "  "}}}}));
    card.publish();
    ASSERT_TRUE(settleUntil([&] { return !log.published.isEmpty(); }));
    EXPECT_TRUE(card.publishing());
    // The first publish is still held at the gate, so this one has to return without a second
    // lookup or publish.
    card.publish();  // a second tap while the first runs
    QCoreApplication::processEvents();
    EXPECT_EQ(log.draftLookups, QStringList{"run-1"});
    EXPECT_EQ(log.published, QStringList{"draft-9"});
    log.gate->setValue({});
    EXPECT_TRUE(settleUntil([&] { return !card.publishing(); }));
}

TEST_F(ChatVideoFixture, PublishWithoutADraftWarnsForFourSeconds) {
    ChatVideoPlayer card;
    card.setAttachment(videoAttachment("https://cdn/v.mp4"));
    // publishVideo() hands back the task itself, so the test can run it to its end instead of
    // polling as it does after publish().
    test::runTask(card.publishVideo());
    ASSERT_EQ(log.snackbars.size(), 1);
    EXPECT_EQ(log.snackbars[0].first, "No publish draft linked yet. Wait a moment or open Video Reviews.");
    EXPECT_EQ(log.snackbars[0].second, 4);
    EXPECT_TRUE(log.published.isEmpty());
    EXPECT_FALSE(card.publishing());
    // An address that is not on the network publishes nothing.
    card.setAttachment(videoAttachment("/tmp/v.mp4", {{"metadata", QVariantMap{{"reviewId", "r"}}}}));
    test::runTask(card.publishVideo());
    EXPECT_TRUE(log.published.isEmpty());
}

TEST_F(ChatVideoFixture, StudioOpensWithTheMetadataProjectWhenTheLookupsFindNone) {
    log.stored = QStringList{"s1", "s2"};
    ChatVideoPlayer card;
    card.setAttachment(videoAttachment("https://cdn/v.mp4", {{"metadata", QVariantMap{{"reviewId", " r-1 "}, {"sceneListId", "sl-7"}}}}));
    test::runTask(card.openVideoStudioEditor());
    // The metadata holds a review id once trimmed, so no lookup by run is needed.
    EXPECT_TRUE(log.draftLookups.isEmpty());
    ASSERT_EQ(log.navigations.size(), 1);
    EXPECT_EQ(log.navigations[0].first, "/video-studio-editor");
    // sceneList is unset at this point, which leaves the metadata's "sl-7" as the project. The
    // stored ids travel along under their own key.
    EXPECT_EQ(log.navigations[0].second,
              (QVariantMap{{"sceneListId", "sl-7"}, {"fromQueueNotification", true}, {"fromVideoReviews", true},
                           {"fromAgentChat", true}, {"stored_scene_list_ids", QStringList{"s1", "s2"}}}));

    // The lookup wins over the metadata for the project.
    log.sceneList = "sl-lookup";
    test::runTask(card.openVideoStudioEditor());
    EXPECT_EQ(log.navigations.last().second.value("sceneListId"), "sl-lookup");

    log.sceneList.reset();
    // Neither source gives a project now: the lookup is empty again and the metadata id is a
    // space. The navigation count stays at 2 and a snackbar explains why.
    card.setAttachment(videoAttachment("https://cdn/v.mp4", {{"metadata", QVariantMap{{"reviewId", "r-1"}, {"sceneListId", " "}}}}));
    test::runTask(card.openVideoStudioEditor());
    EXPECT_EQ(log.navigations.size(), 2);
    ASSERT_EQ(log.snackbars.size(), 1);
    EXPECT_EQ(log.snackbars[0].first, "Video project not ready to edit yet. Try again shortly.");
}

TEST_F(ChatVideoFixture, CardViewShowsActionsOnlyForANetworkAddressAndGuardsSave) {
    log.holdActions = true;
    test::QmlHarness h;
    // Starts with a local path: the title is still shown, trimmed, but nothing that would need a
    // network address is offered.
    QObject *root = h.load("ChatVideoPlayer.qml",
                           {{"attachment", videoAttachment("/home/me/v.mp4", {{"title", "  Launch  "}})}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_FALSE(h.find<QQuickItem>("chatVideoActions")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("chatVideoPlay")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("chatVideoLength")->isVisible());
    EXPECT_EQ(h.find("chatVideoTitle")->property("text").toString(), "Launch");

    root->setProperty("attachment", videoAttachment("https://cdn.example.com/v.mp4", {{"duration", 65}, {"title", "Cut"}}));
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("chatVideoActions")->isVisible());
    EXPECT_EQ(h.find("chatVideoLengthText")->property("text").toString(), "01:05");
    auto *save = h.find<QQuickItem>("chatVideoSave");
    test::clickItem(save);
    // The save is held at the gate, so the busy label and the disabled button can be checked
    // without racing a real download.
    ASSERT_TRUE(settleUntil([&] { return save->property("busy").toBool(); }));
    EXPECT_EQ(save->property("label").toString(), "Saving\u2026");
    EXPECT_FALSE(save->isEnabled());
    test::clickItem(save);
    // Still one entry after two clicks, so the second was swallowed while the first ran.
    EXPECT_EQ(log.downloads, QStringList{"video|Cut|https://cdn.example.com/v.mp4"});
    log.gate->setValue({});
    // Once the gate opens the button returns to its resting label and could be used again.
    EXPECT_TRUE(settleUntil([&] { return save->property("label").toString() == "Save"; }));

    test::clickItem(h.find<QQuickItem>("chatVideoPicture"));
    ASSERT_EQ(log.navigations.size(), 1);
    EXPECT_EQ(log.navigations[0].first, "/agent-video-player");
    EXPECT_EQ(log.navigations[0].second.value("videoUrl"), "https://cdn.example.com/v.mp4");
}

// Decides ownership by a path piece, so a test can pick ours or not ours just by how it writes the
// address.
struct OursInPath final : VideoDelivery::StorageUrls {
    bool isOurs(const QString &url) const override { return url.contains("/ours/"); }
};

struct DeliveredVideoFixture : ::testing::Test {
    QStringList opened, downloads;
    // Opened once by the test; awaited through a public waiter, not a private signal.
    std::shared_ptr<platform::ResultSlot<void>> gate = std::make_shared<platform::ResultSlot<void>>();
    // Holds the stub player's QML file, which must stay on disk until the card loads it on the
    // first play.
    QTemporaryDir playerDir;
    // Optional so that the registration begins in SetUp and ends in TearDown, instead of lasting
    // from construction to destruction of the fixture.
    std::optional<test::Registered<VideoDelivery::StorageUrls>> storage;
    void SetUp() override {
        // The inline player stands in as a plain item that records its source.
        QFile stub(playerDir.filePath("StubPlayer.qml"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("import QtQuick\nItem { objectName: \"stubPlayer\"; property string source; property bool autoPlay; property bool looping }\n");
        stub.close();
        const QUrl stubUrl = QUrl::fromLocalFile(stub.fileName());
        storage.emplace(std::make_shared<OursInPath>());
        AgentDeliveredVideo::setHooks({
            .openEditor = [this](QString path) -> QCoro::Task<> { opened << path; co_return; },
            .player = [stubUrl](QString) { return stubUrl; },
            .download = [this](QPointer<QObject>, QString kind, QString title, QString url) -> QCoro::Task<> {
                downloads << kind + "|" + title + "|" + url;
                // Unlike the hooks of the other fixture, this one waits unconditionally, so a test
                // that saves has to open the gate to see the button recover.
                co_await gate->wait();
            },
        });
    }
    void TearDown() override {
        AgentDeliveredVideo::setHooks({});
        storage.reset();
    }
};

TEST(AgentDeliveredVideoCard, TitleClockCostAndWidth) {
    EXPECT_EQ(AgentDeliveredVideo::titleOf({{"title", "   "}}), "Your video");
    EXPECT_EQ(AgentDeliveredVideo::clock(65), "01:05");
    // This clock lets the minutes run past 59: 3725 seconds are 62 minutes and 5 seconds, where
    // the thread's player card shows 02:05.
    EXPECT_EQ(AgentDeliveredVideo::clock(3725), "62:05");
    AgentDeliveredVideo card;
    card.setCostCredits(1.5);
    EXPECT_EQ(card.costText(), "Cost 1.50 credits");
    card.setCostCredits(0.125);
    // 0.125 has an exact binary form, so this is a true tie, and it has to round up to 0.13 and
    // not to the even 0.12.
    EXPECT_EQ(card.costText(), "Cost 0.13 credits");
    card.setCostCredits(QVariant());
    EXPECT_EQ(card.costText(), "");
    card.setAttachment({{"duration", 0}});
    // A duration of 0 counts as unknown on this card, while the thread's player card prints 00:00
    // for it.
    EXPECT_EQ(card.clockText(), "");
    // The width is 0.55 of the window height times the aspect, up to a cap of 320 for the wide
    // shape and 260 for the tall one. At 1.78 and a height of 1000 that would be 979, so the cap
    // holds; at 300 it is 293.7 and stands. At 0.5625 the heights 2000 and 600 give 618.75, capped
    // to 260, and 185.625.
    const struct { double aspect, windowHeight, width; } widths[] = {
        {1.78, 1000, 320}, {1.78, 300, 0.55 * 300 * 1.78}, {0.5625, 2000, 260}, {0.5625, 600, 0.55 * 600 * 0.5625}};
    for (const auto &w : widths) EXPECT_DOUBLE_EQ(AgentDeliveredVideo::cardWidth(w.aspect, w.windowHeight), w.width) << w.aspect;
    // An aspect that is not a number must not spread into the layout; the card falls back to the
    // 320 cap.
    EXPECT_DOUBLE_EQ(AgentDeliveredVideo::cardWidth(std::nan(""), 2000), 320) ;
}

TEST_F(DeliveredVideoFixture, OnlyOurCoverShapesTheCard) {
    AgentDeliveredVideo card;
    card.setAttachment({{"thumbnailUrl", "https://elsewhere.example/c.jpg"}});
    EXPECT_EQ(card.cover(), "");
    // No cover was accepted, so a reported size has to be ignored and the aspect stays at the tall
    // default, 9 by 16.
    card.coverLoaded(3000, 1000);
    EXPECT_DOUBLE_EQ(card.aspect(), 0.5625);
    card.setAttachment({{"thumbnailUrl", " https://store/ours/c.jpg "}});
    EXPECT_EQ(card.cover(), "https://store/ours/c.jpg");
    card.coverLoaded(3000, 1000);
    // 3000 by 1000 would be 3.0, which is limited to 1.8 so that a very wide cover can't flatten
    // the card.
    EXPECT_DOUBLE_EQ(card.aspect(), 1.8);
}

TEST_F(DeliveredVideoFixture, CardViewKeysMetaLineEditorAndSave) {
    test::QmlHarness h;
    QObject *root = h.load("AgentDeliveredVideo.qml",
                           {{"attachment", QVariantMap{{"url", "https://store/ours/v.mp4"}, {"title", " "}, {"duration", 65}}}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // The duration alone does not bring up the meta line; it takes a cost or a project.
    EXPECT_FALSE(h.find<QQuickItem>("delivered_video_meta")->isVisible());
    EXPECT_EQ(h.find("delivered_video_title")->property("text").toString(), "Your video");
    root->setProperty("costCredits", 1.5);
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("delivered_video_cost")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("delivered_video_editor")->isVisible());
    // The cost is cleared before the project is set, so the editor link has to show without help
    // from the cost.
    root->setProperty("costCredits", QVariant());
    root->setProperty("projectId", "p 1");
    h.waitForFrames(1);
    EXPECT_FALSE(h.find<QQuickItem>("delivered_video_cost")->isVisible());
    auto *editor = h.find<QQuickItem>("delivered_video_editor");
    ASSERT_TRUE(editor->isVisible());
    test::clickItem(editor);
    ASSERT_TRUE(settleUntil([&] { return !opened.isEmpty(); }));
    // The expected address comes from editorHref itself, so the check covers the hand-over of the
    // id and not the form of the address.
    EXPECT_EQ(opened[0], VideoDelivery::editorHref("p 1"));

    auto *save = h.find<QQuickItem>("delivered_video_save");
    test::clickItem(save);
    ASSERT_TRUE(settleUntil([&] { return save->property("busy").toBool(); }));
    test::clickItem(save);
    // The blank title was replaced before the download was asked for, so the saved file gets the
    // same name as the card shows.
    EXPECT_EQ(downloads, QStringList{"video|Your video|https://store/ours/v.mp4"});
    gate->setValue({});
    EXPECT_TRUE(settleUntil([&] { return !save->property("busy").toBool(); }));

    EXPECT_FALSE(h.find<QQuickItem>("delivered_video_player")->isVisible());
    // Playback starts in place: the play button goes, the player item appears and the stub is told
    // to play by itself.
    test::clickItem(h.find<QQuickItem>("delivered_video_play"));
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("delivered_video_player")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("delivered_video_play")->isVisible());
    ASSERT_NE(h.find("stubPlayer"), nullptr);
    EXPECT_EQ(h.find("stubPlayer")->property("source").toString(), "https://store/ours/v.mp4");
    EXPECT_TRUE(h.find("stubPlayer")->property("autoPlay").toBool());
}

TEST(FullScreenVideoPage, AnAddressOffTheNetworkIsReportedAndNothingLoads) {
    test::QmlHarness h;
    QObject *page = h.load("FullScreenVideoPlayer.qml",
                           {{"videoUrl", "/home/me/clip.mp4"}});
    ASSERT_NE(page, nullptr) << h.errors().join('\n').toStdString();
    // The local path is refused before any player is made, as the null player below confirms.
    EXPECT_EQ(videoSnackbar().text(), "Video URL is not available yet");
    EXPECT_EQ(page->property("player").value<QObject *>(), nullptr);
}

TEST(FullScreenVideoPage, AFailedLoadIsToldOnce) {
    test::FakeServer server;
    server.on("GET", "/gone.webm").reply(404, "{}");
    test::QmlHarness h;
    QObject *page = h.load("FullScreenVideoPlayer.qml",
                           {{"videoUrl", server.url("/gone.webm").toString()}});
    ASSERT_NE(page, nullptr);
    // Loading fails in the media layer some time after the request, hence the long wait. The text
    // is matched by its beginning because the rest depends on the player's own error.
    EXPECT_TRUE(settleUntil([&] { return videoSnackbar().text().startsWith("Failed to load video: "); }, 3000))
        << videoSnackbar().text().toStdString();
    EXPECT_EQ(videoSnackbar().kind(), "error");
}

// A page player the test moves by hand; it records seeks.
class PageTestVideo : public VideoBackend {
public:
    // Reports readiness from inside the call, so the page must have its connections in place
    // before it initializes a player.
    void initialize() override { emit initialized(); }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64 ms) override { seeks << ms; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return duration; }
    double aspectRatio() const override { return 16.0 / 9.0; }
    // Sets both values before the signal goes out, so a listener never reads a new position
    // against an old length.
    void report(qint64 pos, qint64 dur) {
        position = pos;
        duration = dur;
        emit valueChanged();
    }
    bool playing = false;
    qint64 position = 0, duration = 0;
    QList<qint64> seeks;
};

TEST(FullScreenVideoPage, TimesFollowThePlayerAndTheSliderSeeks) {
    // The page owns the backend handed out by the factory. A QPointer turns null if the page drops
    // it, where a plain pointer would dangle.
    QPointer<PageTestVideo> video;
    VideoBackend::setFactoryForTesting([&](bool, const QString &) {
        auto v = std::make_unique<PageTestVideo>();
        video = v.get();
        return v;
    });
    test::QmlHarness h;
    QObject *page = h.load("FullScreenVideoPlayer.qml", {{"videoUrl", "https://cdn.example.test/v.mp4"}, {"title", "Clip"}});
    ASSERT_NE(page, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(video);
    auto *slider = h.find<QQuickItem>("videoPageProgress");
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(video->playing);

    // While the length is 0 ms the handle stays and a move seeks nowhere.
    video->report(400, 0);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0);
    // Writing value and calling moved by hand imitates a drag, which on a real slider sets the
    // value first and then signals the move.
    slider->setProperty("value", 0.5);
    QMetaObject::invokeMethod(slider, "moved");
    EXPECT_TRUE(video->seeks.isEmpty());

    video->report(65'000, 3'725'000);
    EXPECT_EQ(h.find("videoPagePosition")->property("text").toString(), "01:05");
    EXPECT_EQ(h.find("videoPageDuration")->property("text").toString(), "02:05");
    slider->setProperty("value", 0.25);
    QMetaObject::invokeMethod(slider, "moved");
    // A quarter of 3,725,000 ms is 931,250 ms.
    EXPECT_EQ(video->seeks, QList<qint64>{931'250});
    // The handle waits for the player's next report.
    EXPECT_NEAR(slider->property("value").toDouble(), 65'000.0 / 3'725'000.0, 1e-9);
    video->report(931'250, 3'725'000);
    EXPECT_NEAR(slider->property("value").toDouble(), 0.25, 1e-9);

    // A tap on the body hides the times with the other controls.
    EXPECT_TRUE(h.find<QQuickItem>("videoPageTimes")->isVisible());
    // Clicks at a point on the page body, away from the controls, since a click on one of them
    // would run that control instead.
    test::click(h.window(), QPoint(30, 120));
    test::drainEvents();
    EXPECT_FALSE(h.find<QQuickItem>("videoPageTimes")->isVisible());
    // The factory is static and refers to this test's local pointer, so it must not stay installed
    // for the next page.
    VideoBackend::setFactoryForTesting({});
}

// The page over a real clip made by ffmpeg, for the eye: /tmp/mediaact/fullscreen-video.png.
TEST(FullScreenVideoPage, RealClipShowsItsLength) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    const QString clip = test::TempHome::current()->path() + "/page.webm";
    // Makes a four second test picture of 320 by 180 at 10 frames per second, without sound.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=4:s=320x180:r=10", "-c:v",
                                         "libvpx", "-b:v", "300k", clip}),
              0);
    // A real web server on its own process: the player reads from it while this thread waits.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QProcess web;
    web.setWorkingDirectory(test::TempHome::current()->path());
    // Port 0 lets the system choose a free port, and -u stops Python from buffering the banner
    // that names it.
    web.start(python, {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
    ASSERT_TRUE(web.waitForStarted());
    QString banner;
    // The banner may arrive in pieces, so output is collected until the word port appears, for at
    // most 100 waits of 100 ms.
    for (int i = 0; i < 100 && !banner.contains("port"); ++i) {
        web.waitForReadyRead(100);
        banner += QString::fromUtf8(web.readAllStandardOutput());
    }
    const QRegularExpressionMatch port = QRegularExpression("port (\\d+)").match(banner);
    ASSERT_TRUE(port.hasMatch()) << banner.toStdString();
    const QString url = QStringLiteral("http://127.0.0.1:%1/page.webm").arg(port.captured(1));
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *page = h.load("FullScreenVideoPlayer.qml",
                           {{"videoUrl", url}, {"title", "Agent clip"}, {"width", 640}, {"height", 420}});
    ASSERT_NE(page, nullptr);
    // The length is unknown until the player has read the file's header over the network, so the
    // wait is for a positive duration and not just for a player.
    ASSERT_TRUE(settleUntil([&] {
        QObject *player = page->property("player").value<QObject *>();
        return player && player->property("durationMs").toLongLong() > 0;
    }, 3000));
    EXPECT_EQ(h.find("videoPageDuration")->property("text").toString(), "00:04");
    // Lets the clip run half a second so that the picture shows a frame. The result is ignored, as
    // a slow machine should still get its picture saved.
    settleUntil([&] { return page->property("player").value<QObject *>()->property("positionMs").toLongLong() > 500; }, 400);
    QDir().mkpath("/tmp/mediaact");
    EXPECT_TRUE(h.savePng("/tmp/mediaact/fullscreen-video.png"));
    web.kill();
    // Waits for the killed server to end, so the QProcess is not destroyed while its process is
    // still running.
    web.waitForFinished();
}

} // namespace

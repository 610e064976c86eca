/*
 * Exercises the post composer in three layers: the first-frame store and its ffmpeg extraction,
 * the pure rules that sort thumbnail addresses, and the QML card driven by real clicks. Two static
 * hooks stand between the tests and slow work: HeldFrames replaces the extraction and StillVideo
 * replaces the player. Both must be installed before a request is made or the card is loaded, and
 * their owners clear them again on destruction so that later tests start without them. Results
 * arrive asynchronously, so the tests wait for a condition before checking what follows from it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "features/post_creator/post_draft.h"
#include "features/post_creator/composer/post_composer_rules.h"
#include "features/post_creator/composer/post_video_first_frames.h"
#include "platform/async/sleep_for.h"
#include "platform/media/video_backend.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "temp_home.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// A short clip made by ffmpeg itself, 1280 wide.
QString cardClip(const QString &path) {
    // The call blocks until ffmpeg exits. QProcess::execute returns a negative code when the
    // program cannot start or crashes, so a missing ffmpeg also ends in the empty string. The -y
    // flag lets an existing file at the path be overwritten instead of failing.
    const int rc = QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=1280x720:d=1",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4", path});
    return rc == 0 ? path : QString();
}

// The extraction the test holds open: each ask waits until the test answers it. The state is
// shared with the running asks, which may outlive the test's own view of it.
struct HeldFrames {
    struct State {
        QStringList asked;
        int ended = 0;
        // Two levels with different meanings: an empty outer optional means the asks are still
        // held, while a set outer with an empty inner one means the extraction ended without a
        // picture.
        std::optional<std::optional<QByteArray>> answer;
    };
    // Must stay declared before the two references below, which bind into it: members are
    // initialised in declaration order.
    std::shared_ptr<State> state = std::make_shared<State>();
    QStringList &asked = state->asked;
    std::optional<std::optional<QByteArray>> &answer = state->answer;
    HeldFrames() {
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The
        // destructor replaces the hook while an ask may still be suspended, so the body first
        // copies the pointer into a local, which keeps the state alive until that ask ends.
        PostVideoFirstFrames::setExtractForTests([s = state](QString url) -> QCoro::Task<std::optional<QByteArray>> {
            auto held = s;
            held->asked << url;
            while (!held->answer.has_value()) co_await platform::sleepFor(5ms);
            // Copied, not moved out, because several held asks can read the same answer.
            std::optional<QByteArray> out = *held->answer;
            ++held->ended;
            co_return out;
        });
    }
    ~HeldFrames() { PostVideoFirstFrames::setExtractForTests({}); }
};

TEST(PostVideoFirstFrames, EachVideoIsExtractedOnceAndAFailureStaysFailed) {
    HeldFrames held;
    PostVideoFirstFrames frames;
    EXPECT_EQ(frames.stateOf("v1"), "");
    frames.request("v1", "https://x/v1.mp4");
    // Comes while the first ask is still held, so it must join the pending one rather than start
    // another.
    frames.request("v1", "https://x/v1.mp4");
    EXPECT_EQ(frames.stateOf("v1"), "pending");
    EXPECT_EQ(frames.pictureOf("v1"), "");
    ASSERT_TRUE(test::waitUntil([&] { return held.asked.size() == 1; }));

    // emplace is needed here: assigning std::nullopt would clear the outer optional and leave the
    // ask waiting.
    held.answer.emplace(std::nullopt);  // the extraction failed
    ASSERT_TRUE(test::waitUntil([&] { return frames.stateOf("v1") == "none"; }));
    frames.request("v1", "https://x/v1.mp4");
    EXPECT_EQ(frames.stateOf("v1"), "none") << "a failed first frame is not tried again while the card lives";

    // Replaced before v2 is requested, so that ask finds an answer on its first check and does not
    // wait. The v1 result was already taken and does not change.
    held.answer.emplace(QByteArray("\xff\xd8jpeg"));
    frames.request("v2", "/videos/v2.mov");
    ASSERT_TRUE(test::waitUntil([&] { return frames.stateOf("v2") == "ready"; }));
    // Three requests for v1 left a single entry, which covers both the repeat while pending and
    // the repeat after failure.
    EXPECT_EQ(held.asked, (QStringList{"https://x/v1.mp4", "/videos/v2.mov"}));
    EXPECT_EQ(frames.pictureOf("v2"), "data:image/jpeg;base64," + QString::fromLatin1(QByteArray("\xff\xd8jpeg").toBase64()));
}

TEST(PostVideoFirstFrames, AFrameEndingAfterTheCardWentWritesNothing) {
    HeldFrames held;
    auto frames = std::make_unique<PostVideoFirstFrames>();
    frames->request("v1", "https://x/v1.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return held.asked.size() == 1; }));
    // Destroyed while the ask is suspended; the answer is given only afterwards, so the extraction
    // is certain to finish with its requester gone.
    frames.reset();
    held.answer.emplace(QByteArray("jpeg"));
    // The held extraction ends into no card: nothing is written, nothing crashes.
    EXPECT_TRUE(test::waitUntil([&] { return held.state->ended == 1; }));
    EXPECT_EQ(held.asked.size(), 1);
}

TEST(PostVideoFirstFrames, FfmpegMakesASmallStartFrameOrNothing) {
    const QString file = cardClip(test::TempHome::current()->path() + "/clip.mp4");
    ASSERT_FALSE(file.isEmpty()) << "ffmpeg must be installed";
    // The padding around the path checks that extract trims it before handing it on.
    const std::optional<QByteArray> made = test::runTask(PostVideoFirstFrames::extract("  " + file + "  "), 20s);
    ASSERT_TRUE(made.has_value());
    const QImage picture = QImage::fromData(*made, "JPEG");
    EXPECT_EQ(picture.width(), 300);
    // 1280x720 brought to a width of 300 gives 300 * 720 / 1280 = 168.75. The tolerance of 1
    // accepts 168 to 170, so rounding to an even height passes too.
    EXPECT_NEAR(picture.height(), 169, 1) << "the height follows the clip's shape";

    EXPECT_FALSE(test::runTask(PostVideoFirstFrames::extract("   "), 5s).has_value());
    EXPECT_FALSE(test::runTask(PostVideoFirstFrames::extract(test::TempHome::current()->path() + "/missing.mp4"), 20s).has_value());
}

TEST(PostComposerRules, VideoTilePicturesComeFromTheirAddressKind) {
    struct Case {
        const char *thumbnail;
        const char *kind;
    } cases[] = {{"", "frame"},           {"   ", "frame"},   {" https://x/t.jpg ", "web"},
                 {"http://x/t.jpg", "web"}, {"/tmp/t.jpg", "file"}, {"file:///tmp/t.jpg", "file"}};
    for (const Case &c : cases) EXPECT_EQ(PostComposerRules::videoThumbnailKind(c.thumbnail), c.kind) << c.thumbnail;
    // The space inside the name must survive while the outer ones are trimmed.
    EXPECT_EQ(PostComposerRules::pictureSource(" /tmp/a b.jpg ", true), QUrl::fromLocalFile("/tmp/a b.jpg"));
    EXPECT_EQ(PostComposerRules::pictureSource("file:///tmp/t.jpg", true), QUrl("file:///tmp/t.jpg"));
    EXPECT_EQ(PostComposerRules::pictureSource("https://x/t.jpg", false), QUrl("https://x/t.jpg"));
    EXPECT_TRUE(PostComposerRules::pictureSource("  ", true).isEmpty());
}

// A player that is ready at once and never reads its source, so no test reaches the network.
class StillVideo : public VideoBackend {
public:
    // Emitted from within the call itself, so whoever listens has to be connected before calling
    // initialize.
    void initialize() override { emit initialized(); }
    void play() override { _playing = true; }
    void pause() override { _playing = false; }
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64) override {}
    bool isPlaying() const override { return _playing; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 4000; }
    double aspectRatio() const override { return 16.0 / 9.0; }

private:
    bool _playing = false;
};

class ComposerCardView : public ::testing::Test {
protected:
    ComposerCardView() {
        VideoBackend::setFactoryForTesting([](bool, const QString &) { return std::make_unique<StillVideo>(); });
    }
    ~ComposerCardView() override { VideoBackend::setFactoryForTesting({}); }

    std::shared_ptr<PostDraft> post = std::make_shared<PostDraft>(QStringLiteral("Hello"));
    // Declared after the draft, so it is destroyed first and the draft outlives the loaded card.
    test::QmlHarness h;
    QQuickItem *card = nullptr;

    void load(int totalPosts = 1) {
        // The shared pointer owns the draft. Explicit C++ ownership keeps the QML engine from
        // deleting it as well.
        QQmlEngine::setObjectOwnership(post.get(), QQmlEngine::CppOwnership);
        card = qobject_cast<QQuickItem *>(
            h.load("PostComposerCard.qml", {{"draft", QVariant::fromValue(static_cast<QObject *>(post.get()))},
                                            {"postIndex", 0},
                                            {"totalPosts", totalPosts},
                                            {"width", 420}}));
        ASSERT_TRUE(card) << h.errors().join('\n').toStdString();
        h.window()->resize(900, 700);
        ASSERT_TRUE(h.waitForFrames(2));
    }
    // The search is recursive and item names repeat from tile to tile, so passing the tile as
    // parent picks the right one. The result is null when nothing matches.
    QQuickItem *in(QQuickItem *parent, const QString &name) const { return parent->findChild<QQuickItem *>(name); }
};

TEST_F(ComposerCardView, SaveDraftSavesOnceAndSpinsForHalfASecond) {
    load();
    // The card's signal is reached by its string signature, and that form of connect needs a real
    // slot, not a lambda. The action's trigger slot takes the signal and its triggered signal runs
    // the counter.
    QAction relay;
    int saves = 0;
    QObject::connect(&relay, &QAction::triggered, [&] { ++saves; });
    QObject::connect(card, SIGNAL(saveRequested()), &relay, SLOT(trigger()));

    auto *save = h.find<QQuickItem>("savePostDraft");
    ASSERT_TRUE(save);
    test::clickItem(save);
    test::clickItem(save);
    EXPECT_EQ(saves, 1) << "a second tap while saving does nothing";
    EXPECT_TRUE(card->property("isSaving").toBool());
    EXPECT_TRUE(test::waitUntil([&] { return !card->property("isSaving").toBool(); }, 5s));
    test::clickItem(save);
    EXPECT_EQ(saves, 2) << "the button takes taps again once the half second is over";
}

TEST_F(ComposerCardView, AVideoWithoutThumbnailShowsItsFirstFrameAndPlaysFullWindow) {
    HeldFrames held;
    // Both videos lack a usable thumbnail, one absent and one blank. The addresses differ: one is
    // padded, to be trimmed before playing, and one is empty.
    post->addVideo(PostDraftVideo{"v1", " https://x/v1.mp4 ", false, std::nullopt});
    post->addVideo(PostDraftVideo{"v2", "", false, QString("  ")});
    load();
    auto *first = h.find<QQuickItem>("postVideo_0");
    auto *second = h.find<QQuickItem>("postVideo_1");
    ASSERT_TRUE(first && second);
    // Both asks are now held, so the spinner cannot vanish before the next check.
    ASSERT_TRUE(test::waitUntil([&] { return held.asked.size() == 2; }));
    EXPECT_TRUE(in(first, "postVideoFrameLoader")->isVisible()) << "a spinner while the frame is made";

    held.answer.emplace(std::nullopt);  // nothing can be made of either
    ASSERT_TRUE(test::waitUntil([&] { return !in(first, "postVideoFrameLoader")->isVisible(); }));
    // Each held ask sees the answer on its own turn.
    EXPECT_TRUE(test::waitUntil([&] { return !in(second, "postVideoFrameLoader")->isVisible(); }))
        << "the empty tile, without spinner";

    // The empty address plays nothing; the other opens the player over the window.
    auto *dialog = h.find<QObject>("postVideoPlayer");
    ASSERT_TRUE(dialog);
    // Clicked first, while the dialog is still closed, so that a wrongly opened player would show.
    test::clickItem(in(second, "playPostVideo"));
    EXPECT_FALSE(dialog->property("visible").toBool());
    test::clickItem(in(first, "playPostVideo"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("source").toString(), "https://x/v1.mp4");
    auto *view = h.find<QQuickItem>("videoPlayerView");
    ASSERT_TRUE(view);
    EXPECT_TRUE(test::waitUntil([&] { return view->isVisible(); })) << "the player plays at once";
    auto *backdrop = h.find<QQuickItem>("postVideoPlayerBackdrop");
    ASSERT_TRUE(backdrop);
    // The window was resized to 900 while the card was loaded with a width of 420, so the two
    // cannot be confused.
    EXPECT_EQ(backdrop->width(), h.window()->width()) << "over the whole window, not the card";
    // In a window 700 high this lands at (5, 695), the bottom left corner.
    test::click(h.window(), QPoint(5, h.window()->height() - 5));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("source").toString(), "") << "closing lets the player go";
    EXPECT_EQ(held.asked.size(), 2) << "each video's frame was asked for once";
}

TEST_F(ComposerCardView, APictureThatCannotLoadKeepsItsPlaceholder) {
    post->addImage(PostDraftImage("gone", "/nonexistent/picture.jpg", true));
    load();
    auto *tile = h.find<QQuickItem>("postImage_0");
    ASSERT_TRUE(tile);
    auto *placeholder = in(tile, "postImagePlaceholder");
    ASSERT_TRUE(placeholder);
    auto *picture = in(tile, "postImagePicture");
    ASSERT_TRUE(picture);
    // The wait matters: a placeholder seen while the picture is still loading would prove nothing
    // about failure. The status is compared as a number because it is read through the property
    // system.
    ASSERT_TRUE(test::waitUntil([&] { return picture->property("status").toInt() == 3; })) << "Image.Error";
    EXPECT_TRUE(placeholder->isVisible());
}

TEST_F(ComposerCardView, AThumbnailThatFailsFallsBackToTheFirstFrame) {
    HeldFrames held;
    // Answered before the card loads, so the ask fails at once instead of being held.
    held.answer.emplace(std::nullopt);
    // This address counts as a file, not as a missing thumbnail, so the frame is wanted only once
    // loading the picture has failed.
    post->addVideo(PostDraftVideo{"v1", "/videos/v1.mp4", false, QString("/nonexistent/thumb.jpg")});
    load();
    auto *tile = h.find<QQuickItem>("postVideo_0");
    ASSERT_TRUE(tile);
    ASSERT_TRUE(test::waitUntil([&] { return held.asked == QStringList{"/videos/v1.mp4"}; }))
        << "a thumbnail file that does not load gives way to the first frame";
    EXPECT_FALSE(in(tile, "postVideoThumbnail")->isVisible());
}

} // namespace
} // namespace qh

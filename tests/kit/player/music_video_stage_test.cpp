// The video stage over QtMultimedia: a real video made by ffmpeg, and one that cannot load.
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "kit/player/music_video_player.h"
#include "qml_harness.h"
#include "run_task.h"

namespace qh {
namespace {

struct StageCase {
    // Names the case in failure messages and in the screenshot's file name.
    const char *name;
    bool playable;
    MusicVideoPlayer::View view;
    const char *shown;  // the state item on screen
};

TEST(MusicVideoStage, ARealVideoShowsAndABrokenOneSaysItIsUnavailable) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // The clip is made on the spot, so without the tool there is nothing to play and the test is
    // skipped rather than failed.
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("clip.mp4"));
    // Writes a two-second, single-colour clip of 320x180 at 10 frames a second; execute() waits
    // for the process, and an exit code other than 0 stops the test.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x3366cc:s=320x180:d=2:r=10",
                                         "-c:v", "mpeg4", "-pix_fmt", "yuv420p", video}),
              0);
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    {
        // The inner scope closes the file, so its text is on disk before the stage opens it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a video");
    }
    for (const StageCase &c : {StageCase{"clip", true, MusicVideoPlayer::View::Video, "musicVideoOutput"},
                               StageCase{"broken", false, MusicVideoPlayer::View::Failed, "musicVideoFailed"}}) {
        // A new harness for each case, so items of the first stage cannot be found in the second.
        test::QmlHarness h;
        const QUrl url = QUrl::fromLocalFile(c.playable ? video : broken);
        QObject *root = h.load(QStringLiteral("MusicVideoStage.qml"),
                               {{"videoUrl", url.toString()}, {"active", true}, {"width", 480}, {"height", 300}});
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        MusicVideoPlayer *player = root->findChild<MusicVideoPlayer *>();
        ASSERT_TRUE(player);
        // Loading runs in the real media backend and takes real time, hence the long limit; on a
        // timeout the message gives the view reached.
        ASSERT_TRUE(test::waitUntil([&] { return player->view() == c.view; }, std::chrono::seconds(25)))
            << c.name << ": view " << int(player->view());
        h.waitForFrames(3);
        QQuickItem *shown = h.find<QQuickItem>(QString::fromLatin1(c.shown));
        ASSERT_TRUE(shown) << c.name;
        EXPECT_TRUE(shown->isVisible()) << c.name;
        // In both end states the loading item still exists but has to be hidden.
        EXPECT_FALSE(h.find<QQuickItem>(QStringLiteral("musicVideoLoading"))->isVisible()) << c.name;
        // To look at: QH_VIEW_SHOTS names a folder.
        const QString shots = qEnvironmentVariable("QH_VIEW_SHOTS");
        if (!shots.isEmpty()) h.savePng(shots + QStringLiteral("/music-video-%1.png").arg(QString::fromLatin1(c.name)));
    }
}

} // namespace
} // namespace qh

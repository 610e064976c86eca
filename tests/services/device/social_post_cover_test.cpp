/*
 * Checks how a cover picture for a video is chosen, measured and put in front of the clip. The
 * first test covers the rules that need no media tools: file extensions, the times to try, the
 * reading of brightness output and the filter graph text. The others make small clips with ffmpeg
 * through the fixture's helpers, run the real cover code on them and look at the files it
 * produced. They are skipped when ffmpeg or ffprobe is missing.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include "run_task.h"
#include "services/device/browser/social_post_cover.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

TEST(SocialPostCoverRules, ExtensionsTimesAndReadings) {
    // The extension comes back in lower case and Windows separators are accepted. A dot in a
    // folder name, as in the next line, does not make an extension.
    EXPECT_EQ(SocialPostCover::_ext("C:\\clips\\Clip.MOV"), ".mov");
    EXPECT_EQ(SocialPostCover::_ext("/a.b/noext"), "");
    // Known extensions answer without any probe (the files need not exist).
    EXPECT_TRUE(test::runTask(SocialPostCover::isVideo("/nowhere/clip.MOV")));
    EXPECT_FALSE(test::runTask(SocialPostCover::isVideo("/nowhere/cover.webp")));

    // Thirds have no exact decimal form, so times are compared to two places: 10 / 3 becomes 3.33.
    const auto rounded = [](const QList<double> &times) {
        QList<double> out;
        for (double t : times) out << std::round(t * 100) / 100;
        return out;
    };
    // The list is in order of trial, not of time, and starts a third of the way in. For one second
    // it shrinks to three times, all before the end. An unknown length of 0 falls back to fixed
    // times, and a clip of 0.1 seconds is tried once, at its middle.
    EXPECT_EQ(rounded(SocialPostCover::_times(10)), (QList<double>{3.33, 2, 5, 2.5, 6.67, 1, 7.5, 0.5}));
    EXPECT_EQ(rounded(SocialPostCover::_times(1)), (QList<double>{0.33, 0.9, 0.67}));
    EXPECT_EQ(SocialPostCover::_times(0), (QList<double>{2, 1, 3, 5, 0.5, 8}));
    EXPECT_EQ(SocialPostCover::_times(0.1), (QList<double>{0.05}));

    const QString out = "frame:0\nlavfi.signalstats.YMIN=16\nlavfi.signalstats.YAVG=100.4\nlavfi.signalstats.YMAX=235.6\n";
    const SocialPostCover::Stats stats = SocialPostCover::_statsOf(0, out);
    EXPECT_DOUBLE_EQ(stats.mean, 100.4);
    // 235.6 - 16 is 219.6, which is reported as 220: the range is rounded, not cut off.
    EXPECT_EQ(stats.range, 220);
    EXPECT_EQ(SocialPostCover::_statsOf(1, out).mean, -1.0);  // a failed run is a failed measurement
    // The run succeeded but the average is missing, which also counts as a failed measurement. -1
    // cannot be mistaken for a real brightness, which is never negative.
    EXPECT_EQ(SocialPostCover::_statsOf(0, "lavfi.signalstats.YMAX=9").mean, -1.0);

    // A frame rate of 0/0 is encoded at 30; a silent video gets no audio at all.
    const QString silent = SocialPostCover::_leadGraph(640, 360, 30, false);
    // The picture is enlarged until it fills the frame and is then cropped, so it gets no bars.
    // Both inputs are brought to the same pixel shape, rate and format because concat needs
    // matching streams, and a=0 says that there is no sound to join.
    EXPECT_EQ(silent, "[0:v]scale=640:360:force_original_aspect_ratio=increase,crop=640:360,setsar=1,fps=30.000,"
                      "format=yuv420p[c];[1:v]setsar=1,fps=30.000,format=yuv420p[v];[c][v]concat=n=2:v=1:a=0[vv]");
    // With sound, a second concat joins the audio separately from the pictures, as v=0:a=1 shows.
    EXPECT_TRUE(SocialPostCover::_leadGraph(640, 360, 29.97, true).contains("[s][o]concat=n=2:v=0:a=1[a]"));
}

// Real clips made by ffmpeg: a test pattern, a black one, with and without sound.
class SocialPostCoverMedia : public ::testing::Test {
protected:
    QString dir;
    void SetUp() override {
        // Both programs are needed: ffmpeg makes the clips, and ffprobe reads back what came out.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
        dir = test::TempHome::current()->path() + "/clips";
        QDir().mkpath(dir);
    }
    QString make(const QString &name, const QStringList &inputs, const QStringList &extra = {}) {
        // -y overwrites an existing file without asking, since a prompt would hang with nobody to
        // answer it. The log level leaves only errors for the failure message below.
        QStringList arguments{"-hide_banner", "-loglevel", "error", "-y"};
        // The order matters to ffmpeg: options apply to the file named after them, so the inputs
        // come first and the output's own options stand just before its name.
        arguments << inputs << extra << "-pix_fmt" << "yuv420p" << dir + "/" + name;
        QProcess p;
        p.start("ffmpeg", arguments);
        p.waitForFinished(60000);
        // An EXPECT, because an ASSERT can only be used in a function that returns nothing.
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return dir + "/" + name;
    }
    QString pattern(const QString &name, bool sound = false) {
        // Three seconds at 10 frames a second, small enough to encode quickly.
        QStringList inputs{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3"};
        if (sound) inputs << "-f" << "lavfi" << "-i" << "sine=frequency=440:duration=3";
        return make(name, inputs, sound ? QStringList{"-c:a", "aac", "-shortest"} : QStringList{});
    }
    QString black(const QString &name) {
        return make(name, {"-f", "lavfi", "-i", "color=c=black:size=160x120:rate=10:duration=2"});
    }
    QString probe(const QStringList &arguments) {
        QProcess p;
        p.start("ffprobe", arguments);
        p.waitForFinished(60000);
        // Trimmed so that the value can be compared without the line break ffprobe prints after
        // it.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

TEST_F(SocialPostCoverMedia, AFrameThatShowsSomethingIsPickedAndDarkOnesAreRefused) {
    const QString video = pattern("clip.mp4");
    // No cover is supplied, so ensure has to pick a frame itself and write it to the given folder.
    const SocialPostCover::Ensured picked = test::runTask(SocialPostCover::ensure(video, std::nullopt, dir + "/covers"), 120s);
    ASSERT_TRUE(picked.path) << (picked.error ? picked.error->toStdString() : "no measurement");
    EXPECT_TRUE(picked.path->startsWith(dir + "/covers/cover-"));
    EXPECT_EQ(picked.bytes, QFileInfo(*picked.path).size());
    EXPECT_GT(picked.bytes, 0);

    // Every frame of a black clip is tried and listed; the half-made cover is removed.
    const SocialPostCover::Ensured dark =
        test::runTask(SocialPostCover::ensure(black("dark.mp4"), std::nullopt, dir + "/dark-covers"), 120s);
    EXPECT_FALSE(dark.path);
    ASSERT_TRUE(dark.error);
    // The black clip lasts 2 seconds, so the first try is at 0.67, printed as 0.7s. Black in
    // ordinary video has a luma of 16, hence 0.7s=16; the comma shows that more tries follow.
    EXPECT_TRUE(dark.error->startsWith("No usable cover frame in this video: every frame tried is near black or blank (0.7s=16, "))
        << dark.error->toStdString();
    EXPECT_TRUE(dark.error->endsWith("). Nothing was posted. Pass a cover image (cover_path) that shows the hook."));
    EXPECT_TRUE(QDir(dir + "/dark-covers").entryList(QDir::Files).isEmpty());

    // A supplied picture: missing, too dark, or good.
    const SocialPostCover::Ensured missing = test::runTask(SocialPostCover::ensure(video, dir + "/none.jpg", dir));
    EXPECT_EQ(missing.error, "The cover image " + dir + "/none.jpg does not exist.");
    // The colour source has no end of its own, so the output is limited to one frame.
    const QString darkPicture = make("dark.png", {"-f", "lavfi", "-i", "color=c=black:size=64x64"}, {"-frames:v", "1"});
    // Spaces around the path are dropped when the file is looked up, but the refusal quotes the
    // path as it was given, which explains the double spaces in the expected text.
    const SocialPostCover::Ensured refused = test::runTask(SocialPostCover::ensure(video, " " + darkPicture + " ", dir));
    EXPECT_EQ(refused.error, "The cover image  " + darkPicture + "  is almost black or blank (brightness 16). Use a frame "
                             "that shows the hook.");
    const SocialPostCover::Ensured good = test::runTask(SocialPostCover::ensure(video, " " + *picked.path, dir));
    // A good picture is used where it lies: the answer is the trimmed path itself, not a copy in
    // the folder passed in. It also shows that a picked cover passes the check for supplied ones.
    EXPECT_EQ(good.path, *picked.path);
    EXPECT_FALSE(good.error);

    // Without an extension only the duration tells.
    QFile::copy(video, dir + "/noext");
    // The bytes are those of the MP4, so a duration is found despite the bare name. The text file
    // below has none.
    EXPECT_TRUE(test::runTask(SocialPostCover::isVideo(dir + "/noext")));
    QFile text(dir + "/notes");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a video");
    text.close();
    EXPECT_FALSE(test::runTask(SocialPostCover::isVideo(dir + "/notes")));
}

TEST_F(SocialPostCoverMedia, TheLeadInOpensOnTheCoverForASecondWithSoundOnlyWhenTheVideoHasIt) {
    // Twice the video's width and height, so the size check further down shows that the cover was
    // fitted to the video and not the other way round.
    const QString cover = make("cover.jpg", {"-f", "lavfi", "-i", "testsrc=size=320x240"}, {"-frames:v", "1"});
    for (const bool sound : {false, true}) {
        const QString video = pattern(sound ? "loud.mp4" : "quiet.mp4", sound);
        const std::optional<QString> led =
            test::runTask(SocialPostCover::leadWithCover(video, cover, dir + "/led"), 240s);
        ASSERT_TRUE(led) << sound;
        EXPECT_TRUE(led->startsWith(dir + "/led/lead-"));
        const double seconds = probe({"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", *led}).toDouble();
        // One second of cover and three of video make 4. The margin leaves room for a frame or
        // two, at 0.1 seconds each, and for audio padding.
        EXPECT_NEAR(seconds, 4.0, 0.3) << sound;
        EXPECT_EQ(probe({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", *led}),
                  "160,120");
        const QString audio = probe({"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", *led});
        // ffprobe prints one index per audio stream, so empty output means that the file has no
        // sound track.
        EXPECT_EQ(audio.isEmpty(), !sound);
    }
    // Something that is not a video gives none.
    EXPECT_FALSE(test::runTask(SocialPostCover::leadWithCover(cover + ".missing", cover, dir + "/led"), 60s));
}

} // namespace

/*
 * Checks how durations are read, runs the real FFmpeg programs on a tone they generate themselves,
 * and shows what happens when they cannot be found. The last test needs a process in which FFmpeg
 * has not been looked up yet, because the outcome of the first lookup is kept.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "run_task.h"
#include "services/media_tools/ffmpeg_wrapper.h"
#include "temp_home.h"

using namespace qh;
using qh::test::runTask;
using namespace std::chrono_literals;

TEST(FFmpegWrapper, ReadsDurationsToTheMillisecond) {
    // Seconds are rounded to the nearest millisecond: 12.3456 is 12345.6 ms and gives 12346, and
    // 0.0005 is half a millisecond and gives 1. Zero, negative and non-numeric text count as no
    // duration.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"12.3456", 12346}, {"0.0005", 1}, {"0", std::nullopt}, {"-3", std::nullopt}, {"N/A", std::nullopt}, {"", std::nullopt}};
    for (const auto &[text, want] : cases) EXPECT_EQ(FFmpegWrapper::durationMsOf(text), want) << text;
}

// Each path is one argument, quote marks and blanks included, and a failed run is a result.
TEST(FFmpegWrapper, RunsArgumentListsAndProbesTheResult) {
    const QString out = test::TempHome::current()->path() + QStringLiteral("/it's a \"tone\" file.wav");
    // lavfi synthesizes the input, so the test needs no sample file.
    const FFmpegResult made = runTask(FFmpegWrapper::execute(
        {"-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", out}), 60s);
    EXPECT_TRUE(made.success);
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_EQ(runTask(FFmpegWrapper::probeDurationMs(out), 60s), 1500);
    const FFmpegResult failed = runTask(FFmpegWrapper::execute({"-i", out + ".missing", out + ".wav"}), 60s);
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(runTask(FFmpegWrapper::execute({"-y", "-i", out, out + ".copy.wav"}), 60s).success) << "still available";
    EXPECT_EQ(runTask(FFmpegWrapper::probeDurationMs(out + ".missing"), 60s), std::nullopt);
}

TEST(FFmpegWrapper, WithoutTheProgramsNothingRunsAndTheInputComesBack) {
    const QByteArray path = qgetenv("PATH");
    // Hides the programs for the first lookup only; the second one runs with the real PATH and
    // still fails.
    qputenv("PATH", "/nonexistent");
    EXPECT_FALSE(runTask(FFmpegWrapper::ensureInitialized()));
    qputenv("PATH", path);
    EXPECT_FALSE(runTask(FFmpegWrapper::ensureInitialized())) << "the first attempt decides";
    try {
        runTask(FFmpegWrapper::execute({"-version"}));
        ADD_FAILURE() << "ran without FFmpeg";
    } catch (const FFmpegNotAvailableException &e) {
        EXPECT_EQ(e.toString(), "FFmpegNotAvailableException: ffmpeg and ffprobe not found on this computer");
    }
    const QString video = test::TempHome::current()->path() + QStringLiteral("/clip.mp4");
    // Counted before and after, since the temporary folder is shared and may already hold such
    // entries.
    const int before = QDir(QDir::tempPath()).entryList({"zq_compressed_*"}).size();
    EXPECT_EQ(runTask(FFmpegWrapper::compressForUpload(video)), video);
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"zq_compressed_*"}).size(), before);
}

/*
 * Feeds hand-made frame events to DemoCapture and checks what it keeps, how it times the frames
 * and what video comes out. A capture runs from begin through onFrame to end, and then concatList
 * and encode work from the kept stamps plus an end time given by the caller. The last cases run
 * the real ffmpeg and ffprobe and turn a list of step events into one error text.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/demo/demo_capture.h"

using namespace qh;
using test::runTask;

namespace {

// Real JPEG data, so that the kept files can be loaded by QImage and by ffmpeg.
QByteArray jpegBase64(QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toBase64();
}

// stamp is in seconds, while rel and stalls answer in milliseconds.
Json frameEvent(int session, double stamp, const QByteArray &data) {
    return Json{{"sessionId", session}, {"data", data.toStdString()}, {"metadata", {{"timestamp", stamp}}}};
}

TEST(DemoCapture, FramesAreAckedAlwaysAndKeptOnlyWhileCapturing) {
    platform::ScopedManualClock clock;
    DemoCapture capture;
    QList<Json> acks;
    const auto ack = [&](const Json &id) { acks << id; };
    const QByteArray jpeg = jpegBase64(Qt::red);
    capture.onFrame(frameEvent(1, 100.0, jpeg), ack);  // before capture starts
    ASSERT_TRUE(capture.begin());
    EXPECT_TRUE(capture.folder().section('/', -1).startsWith("zq-demo-"));
    capture.onFrame(frameEvent(2, 100.0, jpeg), ack);
    // Empty data is acked but adds no frame.
    capture.onFrame(Json{{"sessionId", 3}, {"data", ""}}, ack);
    // Kept with its own stamp of 99.5, so the next gap counts from there: 102.5 - 99.5 is exactly
    // 3.0 s, which is not yet a stall.
    capture.onFrame(frameEvent(4, 99.5, jpeg), ack);      // earlier than the one before
    capture.onFrame(frameEvent(5, 102.5, jpeg), ack);     // a 3.0 s gap: no stall
    capture.onFrame(frameEvent(6, 105.501, jpeg), ack);   // 3.001 s: a stall
    EXPECT_TRUE(runTask(capture.firstFrame(std::chrono::milliseconds(10))));
    capture.end();
    capture.onFrame(frameEvent(7, 106.0, jpeg), ack);
    EXPECT_EQ(acks.size(), 7);
    // Sessions 2, 4, 5 and 6 remain; 1 came before begin, 3 was empty and 7 came after end.
    ASSERT_EQ(capture.frames().size(), 4);
    EXPECT_TRUE(capture.frames()[0].path.endsWith("/f000001.jpg"));
    EXPECT_TRUE(QImage(capture.frames()[3].path).width() == 64);
    // Counted from the first kept frame at 100.0 and rounded: 1234.6 ms becomes 1235.
    EXPECT_EQ(capture.rel(101.2346), 1235);
    EXPECT_EQ(capture.stalls(), Json::parse(R"([{"atMs":2500,"gapMs":3001}])"));
    // Each duration runs to the next stamp, and the last to the 106.0 passed in: 106.0 - 105.501 =
    // 0.499. The step back from 100.0 to 99.5 would be negative, so it becomes 0.001. The final
    // file is named twice because ffmpeg's concat reader may otherwise ignore its duration.
    EXPECT_EQ(capture.concatList(106.0),
              "ffconcat version 1.0\n"
              "file 'f000001.jpg'\nduration 0.0010\n"
              "file 'f000002.jpg'\nduration 3.0000\n"
              "file 'f000003.jpg'\nduration 3.0010\n"
              "file 'f000004.jpg'\nduration 0.4990\n"
              "file 'f000004.jpg'\n");
}

TEST(DemoCapture, NoFirstFrameInTimeAndNoFrames) {
    DemoCapture capture;
    ASSERT_TRUE(capture.begin());
    EXPECT_FALSE(runTask(capture.firstFrame(std::chrono::milliseconds(20))));
    // encode returns the error text; an empty optional means success.
    EXPECT_EQ(runTask(capture.encode(capture.folder() + "/demo.mp4", 64, 48, 1.0)), QStringLiteral("no frames were captured"));
}

TEST(DemoCapture, EncodeFailureTexts) {
    // 127 is the shell's code for a command it cannot find, and "not found" in the output counts
    // the same under another code. Long output is cut to its last 300 characters: of 290 a and 20
    // z, 280 a and all the z remain.
    const struct {
        bool started;
        int code;
        QString err;
        QString text;
    } cases[] = {{false, -1, "", DemoCapture::kNeedsFfmpeg},
                 {true, 127, "sh: 1: ffmpeg: oops", DemoCapture::kNeedsFfmpeg},
                 {true, 1, "ffmpeg: not found", DemoCapture::kNeedsFfmpeg},
                 {true, 1, "  bad input  ", "encoding failed (1): bad input"},
                 {true, -1, QString(290, 'a') + QString(20, 'z'), "encoding failed (-1): " + QString(280, 'a') + QString(20, 'z')}};
    for (const auto &c : cases) EXPECT_EQ(DemoCapture::encodeFailure(c.started, c.code, c.err), c.text) << c.err.toStdString();
}

// Real ffmpeg: a path with blanks and a quote passes through as one argument.
TEST(DemoCapture, EncodesTheFramesWithTheirTimingIntoAnMp4) {
    DemoCapture capture;
    ASSERT_TRUE(capture.begin());
    const auto ack = [](const Json &) {};
    // Red lasts 0.5 s until blue, and blue 0.5 s until the end at 11.0, which gives the 1.0 s
    // checked below.
    capture.onFrame(frameEvent(1, 10.0, jpegBase64(Qt::red)), ack);
    capture.onFrame(frameEvent(2, 10.5, jpegBase64(Qt::blue)), ack);
    capture.end();
    const QString output = capture.folder() + "/it's a demo.mp4";
    const std::optional<QString> failed = runTask(capture.encode(output, 64, 48, 11.0), std::chrono::seconds(60));
    ASSERT_FALSE(failed) << failed->toStdString();
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_name,width,height,r_frame_rate", "-of",
                            "default=nw=1", output});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString info = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(info.contains("codec_name=h264")) << info.toStdString();
    EXPECT_TRUE(info.contains("width=64") && info.contains("height=48")) << info.toStdString();
    EXPECT_TRUE(info.contains("r_frame_rate=30/1")) << info.toStdString();
    const double duration = info.section("duration=", 1).section('\n', 0, 0).toDouble();
    EXPECT_NEAR(duration, 1.0, 0.1);
}

TEST(DemoCapture, TheFirstFailedRequiredStepNamesTheError) {
    // Step numbers count from 1, so i 2 reads as step 3. The error at i 1 is skipped as optional,
    // and the one at i 3 comes too late.
    const Json events = Json::parse(R"([{"i":0,"type":"click"},{"i":1,"error":"no such element","optional":true},
                                        {"i":2,"type":"stopped","error":"time limit"},{"i":3,"error":"later"}])");
    EXPECT_EQ(DemoCapture::failureOf(events), "step 3 failed: time limit — the recording up to that point was kept");
    EXPECT_FALSE(DemoCapture::failureOf(Json::parse(R"([{"i":0,"error":"x","optional":true}])")));
}

} // namespace

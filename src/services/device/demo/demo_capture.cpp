/*
 * Turns a stream of screencast frames into an MP4 in the media library, with a JSON manifest
 * beside it. Frames arrive as base64 JPEG data, are written to a temporary folder and are
 * remembered with their timestamps. After capture ends, those timestamps become a list of files
 * and durations that ffmpeg renders at a constant rate. The calls run in order: begin, frames as
 * they come, end, then file, which encodes, saves and reports. Times inside are seconds on one
 * clock; what is reported is milliseconds counted from the first frame.
 */
#include "services/device/demo/demo_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include "core/media_library.h"
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/coding/tool_run.h"
#include "services/device/composition/node_runtime.h"

namespace qh {

namespace {

// Rounds to the nearest millisecond instead of cutting off: 0.0166 s is 16.6 ms and becomes 17.
qint64 roundMs(double seconds) { return qint64(std::llround(seconds * 1000.0)); }

// Zero-padded to six digits, so frame 1 is f000001.jpg and names sort in arrival order.
QString frameName(qsizetype number) { return QStringLiteral("f%1.jpg").arg(number, 6, 10, QLatin1Char('0')); }

} // namespace

DemoCapture::DemoCapture() = default;
DemoCapture::~DemoCapture() = default;

// Must succeed before frames are accepted. On false no slot has been made on a new object, so
// firstFrame gives up at once instead of waiting. The folder lives as long as the QTemporaryDir,
// which deletes it with its frames when destroyed or replaced.
bool DemoCapture::begin() {
    _dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zq-demo-XXXXXX"));
    if (!_dir->isValid()) return false;
    _first = std::make_shared<platform::ResultSlot<bool>>();
    _capturing = true;
    return true;
}

QString DemoCapture::folder() const { return _dir ? _dir->path() : QString(); }

double DemoCapture::now() const { return double(platform::now().micros()) / 1e6; }

// With no frames yet the origin is the present moment, so rel of a moment just taken is about
// zero.
double DemoCapture::t0() const { return _frames.isEmpty() ? now() : _frames.first().timestamp; }

// Negative for a moment before the first frame.
qint64 DemoCapture::rel(double moment) const { return roundMs(moment - t0()); }

// Handles one screencast event. Frames without image data are dropped before they get a number, so
// the numbering has no gaps.
void DemoCapture::onFrame(const Json &params, const Ack &ack) {
    // Acknowledged even when the frame is then ignored, because the browser holds back further
    // screencast frames until earlier ones are acknowledged.
    if (params.contains("sessionId") && ack) ack(params["sessionId"]);
    if (!_capturing) return;
    const QByteArray data = json::text(params, "data").toLatin1();
    if (data.isEmpty()) return;
    const std::optional<double> stamp = json::optNumber(json::path(params, {"metadata", "timestamp"}));
    const QString path = folder() + QLatin1Char('/') + frameName(_frames.size() + 1);
    // A frame without its own timestamp takes the arrival time, so now() has to use the same
    // seconds scale as the browser's stamps.
    _frames << Frame{path, stamp.value_or(now())};
    // Written in arrival order; a failed write surfaces when capture ends.
    if (!_writeFailure) {
        // After the first failure no more files are written, though frames are still listed; end()
        // then throws, so the incomplete set is not mistaken for a good one.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromBase64(data)) < 0)
            _writeFailure = QStringLiteral("could not write ") + path;
    }
    if (_first) _first->setValue(true);
}

// True once a frame has been accepted, false on timeout or when begin() never made the slot.
QCoro::Task<bool> DemoCapture::firstFrame(std::chrono::milliseconds limit) {
    if (!_frames.isEmpty()) co_return true;
    if (!_first) co_return false;
    try {
        // The slot is passed as a parameter, not captured: the coroutine keeps its own share of
        // it, while a capture would die with the temporary lambda.
        auto waiting = platform::withTimeout(
            [](std::shared_ptr<platform::ResultSlot<bool>> slot) -> QCoro::Task<bool> { co_return co_await slot->wait(); }(_first),
            limit);
        co_return co_await std::move(waiting);
    } catch (const platform::TimeoutError &) {
        co_return false;
    }
}

// Capturing stops before the throw, so late frames are acknowledged but not stored even when this
// fails.
void DemoCapture::end() {
    _capturing = false;
    if (_writeFailure) throw std::runtime_error(_writeFailure->toStdString());
}

// Lists gaps of more than 3 seconds between neighbouring frames. Stamps 10.0, 10.5 and 14.5 give
// one entry, atMs 500 and gapMs 4000.
Json DemoCapture::stalls() const {
    Json out = Json::array();
    for (qsizetype i = 1; i < _frames.size(); ++i) {
        const double gap = _frames[i].timestamp - _frames[i - 1].timestamp;
        if (gap > 3.0) out.push_back(Json{{"atMs", rel(_frames[i - 1].timestamp)}, {"gapMs", roundMs(gap)}});
    }
    return out;
}

// Shows each frame until the next one's timestamp, and the last until endTime, which must be on
// the frames' clock. Stamps 10.0 and 10.5 with endTime 12.0 give durations 0.5000 and 1.5000.
QString DemoCapture::concatList(double endTime) const {
    QString text = QStringLiteral("ffconcat version 1.0\n");
    for (qsizetype i = 0; i < _frames.size(); ++i) {
        const double until = i + 1 < _frames.size() ? _frames[i + 1].timestamp : endTime;
        // Equal or backward timestamps would give a zero or negative duration, so a frame lasts at
        // least one millisecond.
        const double duration = std::max(0.001, until - _frames[i].timestamp);
        text += QStringLiteral("file '") + QFileInfo(_frames[i].path).fileName() + QStringLiteral("'\n");
        text += QStringLiteral("duration ") + QString::number(duration, 'f', 4) + QLatin1Char('\n');
    }
    // The last file is named again because ffmpeg's concat reader otherwise may not honour the
    // final duration.
    if (!_frames.isEmpty()) text += QStringLiteral("file '") + QFileInfo(_frames.last().path).fileName() + QStringLiteral("'\n");
    return text;
}

// The fps filter repeats or drops frames to turn uneven durations into 30 per second, and the
// matching key frame settings put one at least every second. With yuv420p, libx264 needs an even
// width and height.
QStringList DemoCapture::ffmpegArguments(const QString &concatPath, int width, int height, const QString &output) {
    return {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
            QStringLiteral("-i"), concatPath, QStringLiteral("-vf"),
            QStringLiteral("fps=30,scale=%1:%2:flags=lanczos,format=yuv420p").arg(width).arg(height),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("medium"),
            QStringLiteral("-crf"), QStringLiteral("16"), QStringLiteral("-g"), QStringLiteral("30"),
            QStringLiteral("-keyint_min"), QStringLiteral("30"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), output};
}

QString DemoCapture::encodeFailure(bool started, int exitCode, const QString &errorOutput) {
    const QString err = errorOutput.trimmed();
    if (!started || exitCode == 127 || err.contains(QLatin1String("not recognized")) || err.contains(QLatin1String("not found")))
        return kNeedsFfmpeg;
    // The error text is appended after arg(), so a percent sign in it is not taken as a
    // placeholder. The tail is kept, up to 300 characters.
    return QStringLiteral("encoding failed (%1): ").arg(exitCode) + err.right(300);
}

// Returns nothing on success and a message on failure.
QCoro::Task<std::optional<QString>> DemoCapture::encode(QString output, int width, int height, double endTime) {
    if (_frames.isEmpty()) co_return QStringLiteral("no frames were captured");
    const QString concat = folder() + QStringLiteral("/frames.ffconcat");
    {
        // The block commits and closes the list before ffmpeg is started to read it.
        QSaveFile list(concat);
        if (!list.open(QIODevice::WriteOnly)) co_return QStringLiteral("could not write the frame list");
        list.write(concatList(endTime).toUtf8());
        if (!list.commit()) co_return QStringLiteral("could not write the frame list");
    }
    auto environing = NodeRuntime::environment();
    const QHash<QString, QString> env = co_await std::move(environing);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Values from the node runtime replace the system's, including PATH, which is searched below.
    for (auto it = env.cbegin(); it != env.cend(); ++it) environment.insert(it.key(), it.value());
    // By name on the person's search path, never through a shell: the paths are arguments.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"),
                                                          environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    if (ffmpeg.isEmpty()) co_return encodeFailure(false, -1, {});
    auto running = runTool(ffmpeg, ffmpegArguments(concat, width, height, output), std::chrono::seconds(300), environment,
                           folder());
    const ToolRun run = co_await std::move(running);
    if (!run.started) co_return encodeFailure(false, -1, {});
    // A run that did not finish has no usable exit code, so it counts as -1. Exit code 0 without
    // an output file is also a failure.
    const int code = run.finished ? run.exitCode : -1;
    if (code == 0 && QFileInfo::exists(output)) co_return std::nullopt;
    co_return encodeFailure(true, code, QString::fromUtf8(run.err));
}

Json DemoCapture::manifest(const Filing &filing, qint64 durationMs, const Json &stalls) {
    return Json{{"version", 1},
                {"url", toStd(filing.url)},
                {"viewport", Json{{"w", filing.viewportWidth}, {"h", filing.viewportHeight}, {"scale", filing.scale}}},
                {"frame", Json{{"w", filing.frameWidth}, {"h", filing.frameHeight}}},
                {"durationMs", durationMs},
                {"events", filing.events},
                {"stalls", stalls}};
}

// Reports the first failed step not marked optional. The index is zero-based, so "i" of 2 reads as
// step 3; a missing index reads as step 0.
std::optional<QString> DemoCapture::failureOf(const Json &events) {
    for (const Json &entry : events) {
        if (!entry.is_object() || !entry.contains("error") || json::isTrue(entry, "optional")) continue;
        const qint64 n = json::optInt(entry, "i").value_or(-1) + 1;
        return QStringLiteral("step %1 failed: %2 — the recording up to that point was kept").arg(n).arg(json::text(entry, "error"));
    }
    return std::nullopt;
}

// Needs this object alive until it completes, since the video is made in the temporary folder and
// saved to the library from there.
QCoro::Task<Json> DemoCapture::file(Filing filing, double endTime) {
    const Json steps = filing.events;
    const QString output = folder() + QStringLiteral("/demo.mp4");
    auto encoding = encode(output, filing.frameWidth, filing.frameHeight, endTime);
    const std::optional<QString> failed = co_await std::move(encoding);
    if (failed) co_return Json{{"ok", false}, {"error", toStd(*failed)}, {"steps", steps}};
    // Uses the same endTime as the frame list, so the reported length agrees with the summed
    // durations.
    const qint64 durationMs = roundMs(endTime - t0());
    const Json manifestJson = manifest(filing, durationMs, stalls());
    SaveRenderOptions options;
    options.kind = QStringLiteral("recording");
    options.width = filing.frameWidth;
    options.height = filing.frameHeight;
    options.durationMs = durationMs;
    options.prompt = filing.url;
    auto saving = MediaLibrary::saveRender(platform::now().toDateTime().toLocalTime(), output, QStringLiteral("app_demo"), filing.title,
                                           filing.uid, options);
    const std::optional<MediaItem> item = co_await std::move(saving);
    if (!item) co_return Json{{"ok", false}, {"error", "the recording could not be saved to the library"}};
    QString manifestPath = item->path;
    // The manifest sits beside the saved video: clip.mp4 gets clip.demo.json. Failing to write it
    // does not fail the recording, and the result carries the same manifest.
    if (manifestPath.endsWith(QLatin1String(".mp4"))) manifestPath.chop(4);
    manifestPath += QStringLiteral(".demo.json");
    QSaveFile written(manifestPath);
    if (written.open(QIODevice::WriteOnly)) {
        written.write(dumpJson(manifestJson));
        written.commit();
    }
    const std::optional<QString> stepFailure = failureOf(steps);
    // A failed step makes ok false, yet the saved video's path and details are still returned with
    // the error.
    Json result{{"ok", !stepFailure},
                {"tool", "record_app_demo"},
                {"kind", "video"},
                {"title", toStd(item->title)},
                {"path", toStd(item->libraryPath)},
                {"file", toStd(item->path)},
                {"bytes", item->bytes},
                {"width", filing.frameWidth},
                {"height", filing.frameHeight},
                {"durationMs", durationMs},
                {"manifest", manifestJson}};
    if (stepFailure) result["error"] = toStd(*stepFailure);
    co_return result;
}

} // namespace qh

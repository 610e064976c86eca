/*
 * Runs ffmpeg and ffprobe as child processes and reduces their outcome to a flag, a duration or a
 * file path. One process-wide state holds whether the programs are usable, why not, and which
 * ffmpeg runs are going. ensureInitialized fills it from the search path, and a failed start in
 * execute can later turn it to unusable. probeDurationMs and compressForUpload ask
 * ensureInitialized first and turn failures into a fallback value, while execute reports an
 * unusable FFmpeg by throwing.
 */
#include "services/media_tools/ffmpeg_wrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <qcoroprocess.h>
#include "platform/os/process_start.h"

#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

struct FFmpegState {
    bool initialized = false;
    // Starts true, so an execute before any ensureInitialized still tries to start the program.
    bool available = true;
    std::optional<QString> initError;
    // Guarded pointers to processes that live in the frames of execute; an entry reads as null
    // once its process is destroyed.
    QList<QPointer<QProcess>> running;
    bool quitHooked = false;
};

FFmpegState &ffmpegState() {
    static FFmpegState state;
    return state;
}

// Connects to the quit signal once. Without an application object the flag stays false, so a later
// run tries again.
void hookQuit() {
    FFmpegState &s = ffmpegState();
    if (s.quitHooked || !QCoreApplication::instance()) return;
    s.quitHooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { FFmpegWrapper::killRunning(); });
}

} // namespace

// The base class is initialised before the member, so the text is copied out of m before m is
// moved from.
FFmpegNotAvailableException::FFmpegNotAvailableException(QString m) : std::runtime_error(m.toStdString()), message(std::move(m)) {}

QString FFmpegNotAvailableException::toString() const { return QStringLiteral("FFmpegNotAvailableException: ") + message; }

QCoro::Task<bool> FFmpegWrapper::ensureInitialized() {
    FFmpegState &s = ffmpegState();
    if (s.initialized) co_return s.available;
    // Set before the lookup, so the search happens once. A program installed later is noticed only
    // after a restart, and later calls also return the false that a failed start in execute leaves
    // behind.
    s.initialized = true;
    QStringList missing;
    // Both programs are required. With neither present the reason reads "ffmpeg and ffprobe not
    // found on this computer".
    for (const char *program : {"ffmpeg", "ffprobe"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) missing << QString::fromLatin1(program);
    if (!missing.isEmpty()) {
        s.available = false;
        s.initError = missing.join(QStringLiteral(" and ")) + QStringLiteral(" not found on this computer");
        qDebug().noquote() << "[FFmpegWrapper] FFmpeg is not available:" << *s.initError;
        co_return false;
    }
    s.available = true;
    qDebug().noquote() << "[FFmpegWrapper] FFmpeg initialised";
    co_return true;
}

QCoro::Task<FFmpegResult> FFmpegWrapper::execute(QStringList arguments) {
    FFmpegState &s = ffmpegState();
    if (!s.available)
        throw FFmpegNotAvailableException(s.initError.value_or(QStringLiteral("FFmpeg's native libraries failed to load")));
    hookQuit();
    QProcess process;
    // Its own log goes nowhere: nothing of FFmpeg's reaches the application's log.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Listed before the start, so that a quit during start-up finds the process too. Each way out
    // below takes it off the list again.
    s.running.append(&process);
    auto coro = qCoro(process);
    const QString program = QStringLiteral("ffmpeg");
    // Keeps ffmpeg from reading its standard input for interactive commands.
    const QStringList args = QStringList{QStringLiteral("-nostdin")} + arguments;
    const bool started = co_await platform::startProcess(process, program, args);
    if (!started) {
        s.running.removeAll(&process);
        // A failed start marks FFmpeg unusable for later runs as well, which then throw this same
        // reason without another attempt.
        s.available = false;
        s.initError = QStringLiteral("FFmpeg execution failed: ") + process.errorString();
        throw FFmpegNotAvailableException(*s.initError);
    }
    // No time limit: a join of a long recording takes as long as it takes.
    co_await coro.waitForFinished(std::chrono::hours(24 * 365));
    s.running.removeAll(&process);
    FFmpegResult result;
    // A run ended by killRunning counts as a crash exit, so it is reported as no success and not
    // as an exception.
    result.success = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    co_return result;
}

std::optional<qint64> FFmpegWrapper::durationMsOf(const QString &seconds) {
    bool ok = false;
    const double s = seconds.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(s) || s <= 0) return std::nullopt;
    return qint64(std::llround(s * 1000.0));
}

QCoro::Task<std::optional<qint64>> FFmpegWrapper::probeDurationMs(QString path) {
    if (!co_await ensureInitialized()) co_return std::nullopt;
    try {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        auto coro = qCoro(process);
        const QString program = QStringLiteral("ffprobe");
        const QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-hide_banner"),
                               QStringLiteral("-print_format"), QStringLiteral("json"), QStringLiteral("-show_format"),
                               QStringLiteral("-show_streams"), QStringLiteral("-show_chapters"), QStringLiteral("-i"), path};
        if (!co_await platform::startProcess(process, program, args)) throw std::runtime_error(process.errorString().toStdString());
        co_await coro.waitForFinished(std::chrono::minutes(2));
        // The wait also ends when its two minutes are over, so the state tells whether ffprobe is
        // really done. A hanging one is killed and its partial output is not parsed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            throw std::runtime_error("ffprobe did not finish");
        }
        const Json info = parseJson(process.readAllStandardOutput());
        const Json *format = json::object(json::member(info, "format"));
        const Json *duration = format ? json::member(*format, "duration") : nullptr;
        // A file without a duration is an ordinary answer and gives none silently; a duration of
        // the wrong type is thrown so that it gets logged.
        if (!duration) co_return std::nullopt;
        if (!duration->is_string() && !duration->is_number()) throw std::runtime_error("the duration is not a number");
        const auto ms = durationMsOf(duration->is_string() ? fromStd(duration->get<std::string>()) : QString::number(duration->get<double>()));
        co_return ms;
    } catch (const std::exception &e) {
        qDebug().noquote() << "FFmpegWrapper.probeDurationMs failed: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// The filter first fits the picture into the box, then cuts each side down to an even number,
// which H.264 encoding with halved colour planes needs. 1920 x 1080 becomes 1280 x 720; an upright
// 1080 x 1920 becomes 405 x 720 and then 404 x 720. Callers must compare the result with their own
// path before deleting it, since a failure hands back the original.
QCoro::Task<QString> FFmpegWrapper::compressForUpload(QString videoPath) {
    if (!co_await ensureInitialized()) co_return videoPath;
    try {
        // The milliseconds in the name keep copies made at different moments apart.
        const QString output = QDir(QDir::tempPath()).filePath(QStringLiteral("zq_compressed_%1.mp4").arg(platform::now().millis()));
        // Each path and the filter go to ffmpeg as one argument each: no shell, whatever the names hold.
        const QStringList arguments{
            QStringLiteral("-y"), QStringLiteral("-i"), videoPath, QStringLiteral("-vf"),
            QStringLiteral("scale='min(1280,iw)':'min(720,ih)':force_original_aspect_ratio=decrease,scale=trunc(iw/2)*2:trunc(ih/2)*2"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-crf"), QStringLiteral("28"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
            QStringLiteral("128k"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), output};
        const FFmpegResult result = co_await execute(arguments);
        if (result.success && QFileInfo::exists(output)) co_return output;
        // A failed or killed run can leave a partial file, which would otherwise stay in the
        // temporary folder.
        QFile::remove(output);
    } catch (const std::exception &e) {
        qDebug().noquote() << "FFmpegWrapper.compressForUpload failed: " + QString::fromUtf8(e.what());
    }
    co_return videoPath;
}

// Only asks the processes to die and leaves the list alone; execute removes its own entry when its
// wait ends.
void FFmpegWrapper::killRunning() {
    for (const QPointer<QProcess> &p : ffmpegState().running)
        if (p && p->state() != QProcess::NotRunning) p->kill();
}

} // namespace qh

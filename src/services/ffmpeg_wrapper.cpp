/*
 * Shrinks a video for upload by running the ffmpeg program as a child process and waiting for it
 * without blocking the thread. Every failure inside ends in the same place, where the path that
 * came in is handed back.
 */
#include "services/ffmpeg_wrapper.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <qcoroprocess.h>

#include "platform/time/clock.h"

namespace qh {

// The filter first fits the picture in the box, then cuts each side down to an even number, which
// H.264 with the usual 4:2:0 colour needs. A 1080 x 1920 video is fitted to 405 x 720 and comes
// out as 404 x 720. A caller that deletes the result must first check that it differs from
// videoPath.
QCoro::Task<QString> FFmpegWrapper::compressForUpload(QString videoPath) {
    try {
        const QString output = QDir(QDir::tempPath()).filePath(QStringLiteral("zq_compressed_%1.mp4").arg(platform::now().millis()));
        // Each path and the filter go to ffmpeg as one argument each: no shell, whatever the names hold.
        const QStringList arguments{
            QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-i"), videoPath, QStringLiteral("-vf"),
            QStringLiteral("scale='min(1280,iw)':'min(720,ih)':force_original_aspect_ratio=decrease,scale=trunc(iw/2)*2:trunc(ih/2)*2"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-crf"), QStringLiteral("28"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
            QStringLiteral("128k"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), output};
        QProcess process;
        auto coro = qCoro(process);
        const QString program = QStringLiteral("ffmpeg");
        const bool started = co_await coro.start(program, arguments);
        if (!started) throw std::runtime_error("FFmpeg is not available: " + process.errorString().toStdString());
        co_await coro.waitForFinished(std::chrono::minutes(10));
        // Still running after ten minutes means the wait ran out, so the process is stopped.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            throw std::runtime_error("ffmpeg did not finish");
        }
        // A clean exit is not enough by itself; the file must be there as well.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && QFileInfo::exists(output)) co_return output;
        QFile::remove(output);
    } catch (const std::exception &e) {
        qDebug().noquote() << "FFmpegWrapper.compressForUpload failed: " + QString::fromUtf8(e.what());
    }
    co_return videoPath;
}

} // namespace qh

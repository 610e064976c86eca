/*
 * Gets one frame of a video as a JPEG by running ffmpeg as a child process and encoding its output
 * again. jpegOfFrame() builds the command line with sourceArguments(), awaits the start and the
 * exit, decodes the PNG from standard output and writes it at the asked quality. A step that fails
 * throws VideoThumbnailError.
 */
#include "platform/media/video_thumbnails.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <qcoroprocess.h>
#include "platform/os/process_start.h"

namespace qh::platform {

QStringList VideoThumbnails::sourceArguments(const QString &source) {
    const bool web = source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // The web list leaves out "file", so a remote playlist cannot make ffmpeg open local files. A
    // local path gets the "file:" prefix, so a name like "a:b.mp4" is not read as a protocol.
    if (web)
        return {QStringLiteral("-protocol_whitelist"), QStringLiteral("http,https,tcp,tls,crypto"), QStringLiteral("-i"), source};
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"), QStringLiteral("file:") + source};
}

QCoro::Task<QByteArray> VideoThumbnails::jpegOfFrame(QString source, std::chrono::milliseconds at, int maxWidth, int quality,
                                                     std::chrono::milliseconds limit) {
    // ffmpeg hands over a lossless frame; the JPEG quality is then ours, not a guess at ffmpeg's scale.
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-ss"), QString::number(at.count() / 1000.0, 'f', 3)};
    // The seek stands before the input, so ffmpeg jumps there instead of decoding everything up to
    // it; 1500 ms is passed as "1.500".
    arguments << sourceArguments(source);
    // With maxWidth 320, a 1920x1080 frame becomes 320x180, while one 200 wide keeps its width.
    // The -2 derives an even height from the aspect ratio, and the quotes keep the comma in min()
    // from ending the filter.
    arguments << QStringList{QStringLiteral("-frames:v"), QStringLiteral("1"),
                             QStringLiteral("-vf"), QStringLiteral("scale='min(%1,iw)':-2").arg(maxWidth),
                             QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-vcodec"), QStringLiteral("png"),
                             QStringLiteral("-")};
    QProcess process;
    auto coro = qCoro(process);
    const QString program = QStringLiteral("ffmpeg");
    const bool started = co_await platform::startProcess(process, program, arguments);
    if (!started) throw VideoThumbnailError("ffmpeg could not be started: " + process.errorString().toStdString());
    co_await coro.waitForFinished(limit);
    // The process state tells whether the limit passed: a process still running is killed and its
    // output is not used.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        throw VideoThumbnailError("ffmpeg took too long");
    }
    const QByteArray png = process.readAllStandardOutput();
    QImage frame;
    // A normal exit with code 0 does not prove there is a frame: a time past the end can leave the
    // output empty, and then the decoding fails here.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !frame.loadFromData(png, "PNG"))
        throw VideoThumbnailError("no frame: " + QString::fromUtf8(process.readAllStandardError()).trimmed().toStdString());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    if (!writer.write(frame)) throw VideoThumbnailError("the frame could not be encoded: " + writer.errorString().toStdString());
    co_return jpeg;
}

} // namespace qh::platform

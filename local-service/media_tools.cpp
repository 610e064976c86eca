/*
 * Reads media details and makes thumbnails and playable proxies by running ffprobe and ffmpeg as
 * child processes. Probing and thumbnails go through one helper with a fixed time limit, while a
 * proxy runs as long as it needs and watches a cancel flag instead. Both writers encode into a
 * part file beside the target and rename it once ffmpeg has succeeded, so a half-written file
 * never carries the target's name. The calls block their thread until the child ends.
 */
#include "local-service/media_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include "platform/json.h"
#include "platform/json_fields.h"

namespace qh::localservice {

namespace {

constexpr int kProbeMs = 20'000;
constexpr int kThumbMs = 30'000;

// When the search finds nothing the bare name is kept; starting it then fails and the caller gets
// its ordinary failure result.
QString program(const char *name) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return found.isEmpty() ? QString::fromLatin1(name) : found;
}

// Runs to the end or the limit; the output when it exited 0.
std::optional<QByteArray> run(const QString &prog, const QStringList &args, int limitMs) {
    QProcess p;
    // Keeps error text out of the returned output, which probe parses as JSON.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(prog, args);
    if (!p.waitForStarted(5000)) return std::nullopt;
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput();
}

} // namespace

// Fields that cannot be read keep their initial values, so a missing tool, a timeout and
// unreadable output all look like a file with unknown details.
ProbeResult MediaTools::probe(const QString &path) {
    ProbeResult r;
    const auto out = run(program("ffprobe"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                          QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path},
                         kProbeMs);
    if (!out) return r;
    const Json j = parseJson(*out);
    if (!j.is_object()) return r;
    if (const Json *format = json::object(json::member(j, "format"))) {
        bool ok = false;
        // ffprobe writes the duration as text, such as "12.480000"; text that is no number leaves
        // ok false.
        const double d = json::text(*format, "duration").toDouble(&ok);
        if (ok && d > 0) r.durationSec = d;
        if (const Json *tags = json::object(json::member(*format, "tags")))
            r.creationTime = json::text(*tags, "creation_time");
    }
    if (const Json *streams = json::array(json::member(j, "streams"))) {
        for (const Json &s : *streams) {
            if (json::string(s, "codec_type") != QLatin1String("video")) continue;
            // A still picture's "duration" is a frame; the audio cover art is no picture size.
            const auto w = json::optInt(json::member(s, "width"));
            const auto h = json::optInt(json::member(s, "height"));
            if (w && h && *w > 0 && *h > 0) {
                r.width = int(*w);
                r.height = int(*h);
            }
            // Only the first video stream is considered, even when it states no usable size.
            break;
        }
    }
    return r;
}

bool MediaTools::thumbnail(const QString &source, const QString &target, int width, bool isVideo) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The ending matters: ffmpeg picks the output format from it.
    const QString part = target + QStringLiteral(".part.jpg");
    // Shrinks but never enlarges: with width 480, a 1920x1080 source becomes 480x270 and a 320
    // wide one stays 320. The -2 keeps the proportions with an even height. The inner quotes stop
    // ffmpeg from reading the comma as a filter separator.
    const QString scale = QStringLiteral("scale='min(%1,iw)':-2").arg(width);
    const auto attempt = [&](const QString &at) {
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
        if (!at.isEmpty()) args << QStringLiteral("-ss") << at;
        args << QStringLiteral("-i") << source << QStringLiteral("-frames:v") << QStringLiteral("1")
             << QStringLiteral("-vf") << scale << QStringLiteral("-q:v") << QStringLiteral("4") << part;
        // ffmpeg can exit 0 without writing a frame, for example when the seek lies past the end,
        // so the size is checked too.
        return run(program("ffmpeg"), args, kThumbMs).has_value() && QFileInfo(part).size() > 0;
    };
    // A video is tried one second in, then from its start, which covers clips shorter than that.
    bool ok = isVideo ? (attempt(QStringLiteral("1")) || attempt(QString())) : attempt(QString());
    if (!ok) {
        QFile::remove(part);
        return false;
    }
    // QFile::rename does not overwrite, so an older target has to go first.
    QFile::remove(target);
    return QFile::rename(part, target);
}

bool MediaTools::proxy(const QString &source, const QString &target, const std::atomic<bool> *cancel) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString part = target + QStringLiteral(".part.mp4");
    QProcess p;
    // Limits the height to 720, so 1920x1080 becomes 1280x720 and smaller sources keep their
    // height. The faststart flag moves the index to the front, letting playback begin before the
    // whole file is read.
    p.start(program("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-i"), source, QStringLiteral("-vf"), QStringLiteral("scale=-2:'min(720,ih)'"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
             QStringLiteral("-crf"), QStringLiteral("26"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
             QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), part});
    if (!p.waitForStarted(5000)) return false;
    // Each half-second wait that runs out is a chance to notice cancellation; a null cancel
    // pointer means the encode cannot be stopped.
    while (!p.waitForFinished(500)) {
        // waitForFinished also returns false for a process that has already ended, which would
        // otherwise loop for ever.
        if (p.state() == QProcess::NotRunning) break;
        if (cancel && cancel->load()) {
            p.kill();
            p.waitForFinished(2000);
            QFile::remove(part);
            return false;
        }
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(part);
        return false;
    }
    QFile::remove(target);
    return QFile::rename(part, target);
}

} // namespace qh::localservice

#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// The music video of a song, made on this computer with ffmpeg: the chosen clip of the song
// over its cover (else the avatar's picture, else a plain ground), with the lines sung in the
// clip as captions. The request is answered with its execution id at once; the video is then
// rendered and stored, and generation_processes/<id> follows it to "completed" with the
// video's address, or to "failed" with the reason.
class MusicVideoMaker {
public:
    MusicVideoMaker() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // SubRip captions of the lines sung inside [startMs, endMs), timed from the clip's start;
    // empty when the song has no timed lines there.
    static QString captions(const Json &lyricsData, qint64 startMs, qint64 endMs);
    // The ffmpeg arguments of the render. An empty picture gives the plain ground.
    static QStringList renderArguments(const QString &audio, const QString &picture, qint64 startMs, qint64 endMs,
                                       bool withCaptions, const QString &output);

    struct Rendered {
        QByteArray video;      // MP4
        QByteArray thumbnail;  // JPEG of the first frame
        QString failure;       // readable; empty when the video was made
        bool ok() const { return failure.isEmpty(); }
    };
    // Runs in a folder of its own; the audio and picture are files on this computer.
    static QCoro::Task<Rendered> render(QString audioFile, QString pictureFile, qint64 startMs, qint64 endMs, QString captions);

    static constexpr const char *Path = "/video/generate-music-video";
    static constexpr qint64 LongestClipMs = 10 * 60 * 1000;
    // A caption stays up at most this long when the next line is far away.
    static constexpr qint64 LongestCaptionMs = 6000;
    static constexpr std::chrono::seconds StepLimit{600};
};

} // namespace qh::server

/*
 * Turns a posted request into a background ffmpeg render and records its progress in a database
 * document. start checks the request, writes the document as "processing" and launches make
 * without waiting for it. make awaits render, stores the files it gets back and writes the final
 * status through settle, while render runs ffmpeg step by step through run. The coroutines share
 * one Makers object, whose flag is cleared when the route's owner goes away, so make tests it
 * after each wait before touching the ServerContext.
 */
#include "server/music/music_video_maker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <qcoroprocess.h>
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/media/media_endpoints.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Named, not anonymous: the server's files are compiled together.
namespace music_video {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

// When ok is false, output holds either what ffmpeg printed or run's own sentence about why it
// gave no result; render quotes its last line.
struct Ran {
    bool ok = false;
    QString output;
};

// Arguments and folder are taken by value because the coroutine outlives the caller's expression.
// The folder is the working directory, so bare names such as "cover.png" resolve inside it.
QCoro::Task<Ran> run(QStringList arguments, QString folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // ffmpeg reports errors on stderr; merging puts them in the output read at the end.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // ffmpeg listens for key commands on standard input, so it is given an empty one.
    process.setStandardInputFile(QProcess::nullDevice());
    auto coro = qCoro(process);
    const bool started = co_await coro.start(QStringLiteral("ffmpeg"), arguments);
    if (!started) co_return Ran{false, QStringLiteral("ffmpeg could not be started")};
    // The limit holds for one ffmpeg step, not for the whole render, which has up to three.
    co_await coro.waitForFinished(MusicVideoMaker::StepLimit);
    // The process state, not the result of the wait, tells a timeout from an exit. After the kill,
    // the short wait lets the process end before the QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        co_return Ran{false, QStringLiteral("ffmpeg took too long")};
    }
    // The exit code means something only after a normal exit, so both are tested.
    co_return Ran{process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, QString::fromUtf8(process.readAll())};
}

// Formats a SubRip time, with a comma before the milliseconds: 3723045 becomes "01:02:03,045".
// Negative times count as zero.
QString srtTime(qint64 ms) {
    ms = std::max<qint64>(0, ms);
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Three decimals keep the full millisecond, and QString::number writes a point in every locale:
// 12345 gives "12.345".
QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 3); }

// The combined id "<uid>_<avatar>" names the same person.
bool ownsCombinedId(const QString &combined, const QString &uid) {
    // The underscore is part of the test: "ab" matches "ab_7" but not "abc".
    return combined == uid || combined.startsWith(uid + QLatin1Char('_'));
}

// A stored file of the person's own behind a download address, or empty.
QString ownFileOf(ServerContext &ctx, const QString &url, const QString &uid) {
    if (url.trimmed().isEmpty()) return {};
    try {
        platform::cloud::CloudStorage &storage = ctx.cloud->storage();
        const platform::cloud::StorageReference ref = storage.refFromURL(url.trimmed());
        // The closing slash keeps "users/ab" from matching a file under "users/abc/".
        if (!ref.fullPath().startsWith(QStringLiteral("users/") + uid + QLatin1Char('/'))) return {};
        const QString file = storage.objectFile(ref.bucket(), ref.fullPath());
        const QFileInfo info(file);
        // isFile() also follows a link to a file, hence the separate link test. An empty file
        // counts as no file.
        return info.isFile() && !info.isSymLink() && info.size() > 0 ? file : QString();
    } catch (const std::exception &) {
        // An address the storage rejects by throwing ends like one that names no file: empty.
        return {};
    }
}

// Everything make needs, held by value because it runs on after the request is answered. The times
// are positions in the whole song; captions is finished SubRip text, already timed from the clip's
// start.
struct Job {
    QString uid;
    QString executionId;
    QString title;
    QString audio;
    QString picture;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString captions;
};

QString processPath(const QString &executionId) { return QStringLiteral("generation_processes/") + executionId; }

// Callers pass just the status and its fields; the time stamp is added here for every outcome.
void settle(ServerContext &ctx, const Job &job, CloudMap outcome) {
    outcome.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
    ctx.adminDb().adminWrite({Mutation::set(processPath(job.executionId), std::move(outcome), true)});
}

// ctx may be used only while open is true. Running jobs share this object, so the flag can still
// be read after the owner is gone.
struct Makers {
    ServerContext *ctx = nullptr;
    bool open = true;
};
// Not copyable, because destroying one copy would close the state the other still hands out.
struct MakersOwner {
    std::shared_ptr<Makers> makers;
    explicit MakersOwner(ServerContext *ctx) : makers(std::make_shared<Makers>(Makers{ctx, true})) {}
    MakersOwner(const MakersOwner &) = delete;
    MakersOwner &operator=(const MakersOwner &) = delete;
    ~MakersOwner() { makers->open = false; }
};

// render needs no ServerContext, so ctx is first read after the flag has been tested.
QCoro::Task<> make(std::shared_ptr<Makers> open, Job job) {
    auto rendering = MusicVideoMaker::render(job.audio, job.picture, job.startMs, job.endMs, job.captions);
    const MusicVideoMaker::Rendered made = co_await std::move(rendering);
    if (!open->open) co_return;
    ServerContext &ctx = *open->ctx;
    if (!made.ok()) {
        settle(ctx, job, CloudMap{{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("error_message"), made.failure}});
        co_return;
    }
    try {
        // The execution id already starts with "music_video_", so a file is named like
        // users/u1/generated/music_video-music_video_<20 hex digits>.mp4.
        const QString stem = QStringLiteral("users/%1/generated/music_video-%2").arg(job.uid, job.executionId);
        auto storing = MediaEndpoints::store(ctx, stem + QStringLiteral(".mp4"), made.video, QStringLiteral("video/mp4"));
        const QString video = co_await std::move(storing);
        if (!open->open) co_return;
        QString thumbnail;
        // A missing thumbnail does not fail the job: the video is still "completed", with an empty
        // thumbnail_url.
        if (!made.thumbnail.isEmpty()) {
            auto picturing = MediaEndpoints::store(ctx, stem + QStringLiteral(".jpg"), made.thumbnail, QStringLiteral("image/jpeg"));
            thumbnail = co_await std::move(picturing);
            if (!open->open) co_return;
        }
        settle(ctx, job,
               CloudMap{{QStringLiteral("status"), QStringLiteral("completed")},
                        {QStringLiteral("video_url"), video},
                        {QStringLiteral("thumbnail_url"), thumbnail}});
    } catch (const std::exception &e) {
        // The exception may arrive after a wait, so the flag is tested here as well. settle is a
        // plain call, as co_await is not allowed inside a catch block.
        if (!open->open) co_return;
        settle(ctx, job,
               CloudMap{{QStringLiteral("status"), QStringLiteral("failed")},
                        {QStringLiteral("error_message"), QStringLiteral("The music video was made but could not be saved: ") +
                                                              QString::fromUtf8(e.what())}});
    }
}

// Refusals read by the app as {"detail": {"message": …}}.
Reply refusal(int status, const QString &message) { return Reply::json(status, Json{{"detail", {{"message", message.toStdString()}}}}); }

// Nothing in here suspends, so ctx stays usable throughout without testing the flag. Every refusal
// comes before the first write and leaves no document behind.
QCoro::Task<Reply> start(std::shared_ptr<Makers> open, Request r) {
    ServerContext &ctx = *open->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return refusal(400, QStringLiteral("The request needs a JSON object."));
    if (!ownsCombinedId(json::string(*body, "user_id"), r.uid)) co_return refusal(403, QStringLiteral("That is another person's song."));
    const QString audio = ownFileOf(ctx, json::string(*body, "music_url"), r.uid);
    if (audio.isEmpty()) co_return refusal(400, QStringLiteral("That song's audio is not in your library on this computer."));
    // A missing or negative start becomes 0, and a missing end becomes 0 too, so a request without
    // an end is refused by the next check.
    const qint64 startMs = std::max<qint64>(0, json::optInt(*body, "trim_start_ms").value_or(0));
    const qint64 endMs = json::optInt(*body, "trim_end_ms").value_or(0);
    if (endMs <= startMs) co_return refusal(400, QStringLiteral("Choose a part of the song for the video."));
    if (endMs - startMs > MusicVideoMaker::LongestClipMs)
        co_return refusal(400, QStringLiteral("A music video can be at most %1 minutes long.").arg(MusicVideoMaker::LongestClipMs / 60000));

    Job job;
    job.uid = r.uid;
    job.executionId = QStringLiteral("music_video_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    job.title = json::string(*body, "music_title").trimmed();
    job.audio = audio;
    // A picture that is missing or not the person's own is no reason to refuse; it stays empty and
    // render falls back.
    const Json *avatar = json::object(json::member(*body, "avatar_data"));
    if (avatar) job.picture = ownFileOf(ctx, json::firstText(*avatar, {"imageUrl", "image_url"}), r.uid);
    job.startMs = startMs;
    job.endMs = endMs;
    job.captions = MusicVideoMaker::captions(json::valueOf(*body, "lyrics_data"), startMs, endMs);

    // Written before make is launched, so that "processing" cannot land on top of an outcome.
    ctx.adminDb().adminWrite({Mutation::set(processPath(job.executionId),
                                            CloudMap{{QStringLiteral("execution_id"), job.executionId},
                                                     {QStringLiteral("userId"), r.uid},
                                                     {QStringLiteral("kind"), QStringLiteral("music_video")},
                                                     {QStringLiteral("title"), job.title},
                                                     {QStringLiteral("status"), QStringLiteral("processing")},
                                                     {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}},
                                            false)});
    // job is copied, not moved, because the reply below still reads its execution id.
    platform::fireAndForget(make(open, job), QStringLiteral("[music-video] render"));
    co_return Reply::json(Json{{"success", true}, {"execution_id", job.executionId.toStdString()}, {"message", "Making the music video."}});
}

} // namespace music_video


QString MusicVideoMaker::captions(const Json &lyricsData, qint64 startMs, qint64 endMs) {
    const Json *lines = json::array(json::member(lyricsData, "lines"));
    if (!lines) return {};
    struct Line {
        qint64 at;
        QString text;
    };
    QList<Line> sung;
    for (const Json &l : *lines) {
        const std::optional<qint64> at = json::optInt(l, "timestamp_ms");
        // simplified() also removes line breaks; a blank line inside the text would end the SubRip
        // entry early.
        const QString text = json::string(l, "text").simplified();
        if (at && !text.isEmpty()) sung.append({*at, text});
    }
    // Of lines with the same time, the stable sort keeps the given order, and only the last is
    // shown: the others end at the moment they start and are skipped below.
    std::stable_sort(sung.begin(), sung.end(), [](const Line &a, const Line &b) { return a.at < b.at; });
    QString out;
    int number = 0;
    for (int i = 0; i < sung.size(); ++i) {
        const qint64 next = i + 1 < sung.size() ? sung[i + 1].at : sung[i].at + LongestCaptionMs;
        const qint64 from = std::max(sung[i].at, startMs);
        // With a clip from 10000 to 30000, a line at 8000 followed by one at 12000 runs from 10000
        // to 12000, written as 00:00:00,000 --> 00:00:02,000.
        const qint64 to = std::min({next, sung[i].at + LongestCaptionMs, endMs});
        // Drops lines outside the clip. The number rises only for lines kept, so the entries count
        // 1, 2, 3 without gaps.
        if (to <= from) continue;
        out += QString::number(++number) + u'\n' + music_video::srtTime(from - startMs) + QStringLiteral(" --> ") + music_video::srtTime(to - startMs) + u'\n' +
               sung[i].text + QStringLiteral("\n\n");
    }
    return out;
}

// Order matters: ffmpeg applies options to the input or output that follows them. The picture must
// be input 0 and the song input 1, as the -map options name them so.
QStringList MusicVideoMaker::renderArguments(const QString &audio, const QString &picture, qint64 startMs, qint64 endMs,
                                             bool withCaptions, const QString &output) {
    QStringList a{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    if (picture.isEmpty())
        a << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << QStringLiteral("color=c=0x1A1A2E:s=1280x720:r=25");
    else
        a << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-framerate") << QStringLiteral("25") << QStringLiteral("-i")
          << picture;
    // Placed before -i, these cut the song as it is read, so the clip's sound starts at zero like
    // the captions.
    a << QStringLiteral("-ss") << music_video::seconds(startMs) << QStringLiteral("-t") << music_video::seconds(endMs - startMs) << QStringLiteral("-i") << audio;
    // Fits the picture into 1280x720 without distortion and centres it: a 1000x1000 cover becomes
    // 720x720 with 280 pixels of ground on either side.
    QString filter = QStringLiteral("scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=0x10151C,"
                                    "format=yuv420p");
    // The captions file sits in the working folder under a fixed name: no outside text reaches the filter.
    if (withCaptions)
        filter += QStringLiteral(",subtitles=captions.srt:force_style='FontName=DejaVu Sans,FontSize=26,Outline=2,MarginV=48'");
    // The second -t ends the output, since the looped picture and the colour source never end by
    // themselves. faststart puts the index at the front of the file, so playback can begin before
    // it is fully loaded.
    a << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-vf")
      << filter << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
      << QStringLiteral("-tune") << QStringLiteral("stillimage") << QStringLiteral("-r") << QStringLiteral("25") << QStringLiteral("-c:a")
      << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("160k") << QStringLiteral("-t") << music_video::seconds(endMs - startMs)
      << QStringLiteral("-movflags") << QStringLiteral("+faststart") << output;
    return a;
}

// The folder is deleted when the coroutine ends, so the results are read into memory before
// returning.
QCoro::Task<MusicVideoMaker::Rendered> MusicVideoMaker::render(QString audioFile, QString pictureFile, qint64 startMs, qint64 endMs,
                                                              QString captions) {
    QTemporaryDir dir;
    if (!dir.isValid()) co_return Rendered{{}, {}, QStringLiteral("No folder to make the video in.")};
    const QString folder = dir.path();
    // The song's own cover comes first; the avatar's picture stands in for a song without one.
    QString picture;
    // Takes the first frame of the picture embedded in the song. A song without one makes this
    // step fail, which only moves the choice on to pictureFile.
    auto extracting = music_video::run({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-i"), audioFile, QStringLiteral("-an"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                           QStringLiteral("cover.png")},
                          folder);
    const music_video::Ran cover = co_await std::move(extracting);
    if (cover.ok && QFileInfo(folder + QStringLiteral("/cover.png")).size() > 0) picture = QStringLiteral("cover.png");
    else if (!pictureFile.isEmpty()) picture = pictureFile;
    const bool withCaptions = !captions.isEmpty();
    if (withCaptions) {
        // Leaving this block closes the file, so the text is on disk before ffmpeg reads it.
        QFile file(folder + QStringLiteral("/captions.srt"));
        if (!file.open(QIODevice::WriteOnly) || file.write(captions.toUtf8()) < 0)
            co_return Rendered{{}, {}, QStringLiteral("The captions could not be written.")};
    }
    auto rendering = music_video::run(renderArguments(audioFile, picture, startMs, endMs, withCaptions, QStringLiteral("video.mp4")), folder);
    const music_video::Ran rendered = co_await std::move(rendering);
    QFile video(folder + QStringLiteral("/video.mp4"));
    if (!rendered.ok || !video.open(QIODevice::ReadOnly) || video.size() == 0) {
        // Only the last line, cut to 300 characters, goes into the message; a timeout reads
        // "ffmpeg could not make the video: ffmpeg took too long".
        const QString why = rendered.output.trimmed().section(u'\n', -1).left(300);
        co_return Rendered{{}, {}, QStringLiteral("ffmpeg could not make the video") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why)};
    }
    Rendered out;
    out.video = video.readAll();
    auto thumbing = music_video::run({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                         QStringLiteral("-i"), QStringLiteral("video.mp4"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                         QStringLiteral("-q:v"), QStringLiteral("3"), QStringLiteral("thumbnail.jpg")},
                        folder);
    const music_video::Ran thumbed = co_await std::move(thumbing);
    // A failed thumbnail leaves the field empty and ok() true.
    if (QFile thumb(folder + QStringLiteral("/thumbnail.jpg")); thumbed.ok && thumb.open(QIODevice::ReadOnly)) out.thumbnail = thumb.readAll();
    co_return out;
}

void MusicVideoMaker::addRoutes(RouteTable &routes, ServerContext &context) {
    auto owner = std::make_shared<music_video::MakersOwner>(&context);
    // The handler holds the owner, but jobs receive only makers. Running jobs thus do not keep the
    // owner alive, and destroying the last copy of the handler clears the flag.
    routes.add("POST", Path, Access::Person, [owner](Request r) { return music_video::start(owner->makers, std::move(r)); });
}

} // namespace qh::server

/*
 * Checks or picks the cover picture for a video, and can encode a new video that opens on that
 * cover. The work goes through _run, which starts ffprobe or ffmpeg with the person's environment
 * and turns a failed start or an overrun into an empty result. To pick a still, ensure asks for
 * the length, walks the times from _times and lets _frame save and measure one frame at each,
 * until one is usable. The measurements arrive as text on standard output and are parsed by
 * _statsOf. No state is kept between calls, and a file whose path is returned is left for the
 * caller.
 */
#include "services/device/browser/social_post_cover.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cmath>
#include <qcoroprocess.h>
#include "platform/os/process_start.h"
#include "platform/time/clock.h"
#include "services/device/files/user_path.h"

namespace qh {

namespace {
// Entries are lower case with the leading dot, the form _ext returns; an entry written otherwise
// would never match.
const QStringList &coverVideoExtensions() {
    static const QStringList e{".mp4", ".mov", ".m4v", ".webm", ".mkv", ".avi"};
    return e;
}
const QStringList &coverImageExtensions() {
    static const QStringList e{".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic"};
    return e;
}
// Returns group 1 of the first match. A missing or unreadable number also gives 0, so a caller
// that must tell it from a real 0, such as the mean of a black frame, passes found.
double coverNumberAfter(const QString &out, const QString &pattern, bool *found = nullptr) {
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(out);
    bool ok = false;
    const double value = m.hasMatch() ? m.captured(1).toDouble(&ok) : 0;
    if (found) *found = ok;
    return ok ? value : 0;
}
// Also creates the folder, so the path can be given to ffmpeg directly.
QString coverStampedName(const QString &folder, const QString &prefix, const QString &ext) {
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + prefix + QString::number(platform::Clock::current().now().millis()) + ext;
}
} // namespace

// Only the last path part is searched, so a dot in a folder name does not count: /a.b/clip gives
// an empty string and Clip.MP4 gives .mp4. Both slash kinds separate parts.
QString SocialPostCover::_ext(const QString &path) {
    const QString name = path.split(QRegularExpression(QStringLiteral(R"([/\\])"))).last().toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// Known extensions are answered without starting a process; .gif counts as a picture even when it
// is animated.
QCoro::Task<bool> SocialPostCover::isVideo(QString path) {
    const QString ext = _ext(path);
    if (coverVideoExtensions().contains(ext)) co_return true;
    if (coverImageExtensions().contains(ext)) co_return false;
    auto measuring = _duration(path);
    // A still can probe with no length or that of a single frame, hence a threshold above zero. A
    // file that cannot be probed has length 0 and counts as no video.
    co_return co_await std::move(measuring) > 0.5;
}

QCoro::Task<QString> SocialPostCover::_exe(QString name) {
    auto asking = UserPath::environment();
    const QHash<QString, QString> environment = co_await std::move(asking);
    // The first folder that holds the name wins. Blank entries are skipped, since one would turn
    // ffmpeg into /ffmpeg at the root.
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'))) {
        if (folder.trimmed().isEmpty()) continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (QFileInfo::exists(candidate)) co_return candidate;
    }
    co_return name;
}

QCoro::Task<std::optional<SocialPostCover::Ran>> SocialPostCover::_run(QString program, QStringList arguments,
                                                                       std::chrono::milliseconds limit) {
    auto finding = _exe(program);
    const QString path = co_await std::move(finding);
    auto asking = UserPath::environment();
    const QHash<QString, QString> extra = co_await std::move(asking);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it) environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    // ffmpeg listens for key commands on standard input; the null device keeps it from waiting on
    // or consuming the app's own.
    process.setStandardInputFile(QProcess::nullDevice());
    auto coro = qCoro(process);
    if (!co_await platform::startProcess(process, path, arguments)) co_return std::nullopt;
    co_await coro.waitForFinished(limit);
    // After the limit the process is killed and given up to two seconds to end, a wait that blocks
    // the thread. Its partial output is dropped.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        co_return std::nullopt;
    }
    // A crash is still a finished run, with exit code -1; an empty optional is left for a failed
    // start and an overrun.
    Ran ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
    co_return ran;
}

// The csv options make ffprobe print the bare number, so 12.480000 becomes 12.48. Text such as N/A
// does not parse and gives 0, which _times reads as an unknown length.
QCoro::Task<double> SocialPostCover::_duration(QString file) {
    auto running = _run(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    const std::optional<Ran> ran = co_await std::move(running);
    if (!ran) co_return 0.0;
    bool ok = false;
    const double seconds = ran->out.trimmed().toDouble(&ok);
    co_return ok ? seconds : 0.0;
}

// With YAVG=90, YMAX=235 and YMIN=16 the result is mean 90 and range 219. A failed run or a
// missing average gives the default mean of -1, which _usable refuses.
SocialPostCover::Stats SocialPostCover::_statsOf(int exitCode, const QString &out) {
    bool found = false;
    const double mean = coverNumberAfter(out, QStringLiteral(R"(lavfi\.signalstats\.YAVG=([\d.]+))"), &found);
    if (exitCode != 0 || !found) return Stats{};
    const double high = coverNumberAfter(out, QStringLiteral(R"(lavfi\.signalstats\.YMAX=([\d.]+))"));
    const double low = coverNumberAfter(out, QStringLiteral(R"(lavfi\.signalstats\.YMIN=([\d.]+))"));
    return Stats{mean, int(std::lround(high - low))};
}

QCoro::Task<std::optional<SocialPostCover::Stats>> SocialPostCover::_frame(QString input, std::optional<double> at,
                                                                           std::optional<QString> out) {
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-y"};
    // Placed before -i, the time seeks in the input instead of decoding everything up to it.
    // Without a time the first frame is measured.
    if (at) arguments << "-ss" << QString::number(*at, 'f', 2);
    arguments << "-i" << input << "-frames:v" << "1" << "-vf" << "signalstats,metadata=print:file=-";
    // With a target, one run both saves the frame and prints its statistics; without one, the null
    // output discards the picture and leaves the numbers.
    if (out) arguments << "-q:v" << "2" << *out;
    else arguments << "-f" << "null" << "-";
    auto running = _run(QStringLiteral("ffmpeg"), arguments);
    const std::optional<Ran> ran = co_await std::move(running);
    if (!ran) co_return std::nullopt;
    co_return _statsOf(ran->exitCode, ran->out);
}

// For 10 s the order is 3.33, 2, 5, 2.5, 6.67, 1, 7.5, 0.5; the final 5.0 is dropped because d/2
// already gave it. For 1 s only 0.33, 0.9 and 0.67 remain.
QList<double> SocialPostCover::_times(double d) {
    QList<double> candidates;
    if (d > 0) {
        // Under 0.2 s there is no room between the edges: the middle is all there is.
        const double low = 0.1, high = std::max(low, d - 0.1);
        for (double t : {d / 3, 2.0, d / 2, d / 4, 2 * d / 3, 1.0, 3 * d / 4, 0.5, 5.0})
            candidates << (d < 0.2 ? d / 2 : std::clamp(t, low, high));
    } else {
        // With an unknown length a time may lie past the end. Such a try yields no measurement,
        // and ensure moves on to the next.
        candidates = {2, 1, 3, 5, 0.5, 8};
    }
    QList<double> kept;
    for (double t : candidates) {
        bool apart = true;
        for (double k : kept) apart = apart && std::abs(t - k) > 0.2;
        if (apart) kept << t;
    }
    return kept;
}

QCoro::Task<SocialPostCover::Ensured> SocialPostCover::ensure(QString video, std::optional<QString> cover,
                                                              QString coverFolder) {
    if (cover && !cover->trimmed().isEmpty()) {
        const QString path = cover->trimmed();
        if (!QFileInfo::exists(path))
            co_return Ensured{0, QStringLiteral("The cover image ") + *cover + QStringLiteral(" does not exist."), std::nullopt};
        auto measuring = _frame(path);
        const std::optional<Stats> stats = co_await std::move(measuring);
        // Only a picture that was measured and found wanting is refused; one that could not be
        // measured is accepted. An even grey card with mean 128 and range 0 counts as blank
        // despite its brightness.
        if (stats && stats->mean >= 0 && !_usable(*stats))
            co_return Ensured{0,
                              QStringLiteral("The cover image ") + *cover +
                                  QStringLiteral(" is almost black or blank (brightness ") +
                                  QString::number(stats->mean, 'f', 0) +
                                  QStringLiteral("). Use a frame that shows the hook."),
                              std::nullopt};
        co_return Ensured{QFileInfo(path).size(), std::nullopt, path};
    }
    auto measuring = _duration(video);
    const double duration = co_await std::move(measuring);
    const QString file = coverStampedName(coverFolder, QStringLiteral("cover-"), QStringLiteral(".jpg"));
    QStringList tried;
    // The tries share one file name and ffmpeg runs with -y, so each frame overwrites the one
    // before it.
    for (double at : _times(duration)) {
        auto taking = _frame(video, at, file);
        const std::optional<Stats> stats = co_await std::move(taking);
        // No result means ffmpeg did not start or ran over its time. Other times would hardly fare
        // better, so ensure ends with neither error nor path.
        if (!stats) co_return Ensured{};
        // Builds the list for the refusal text, for instance 3.3s=12; a try without a measurement
        // shows -1.
        tried << QString::number(at, 'f', 1) + QStringLiteral("s=") + QString::number(stats->mean, 'f', 0);
        const QFileInfo saved(file);
        if (_usable(*stats) && saved.exists() && saved.size() > 0) co_return Ensured{saved.size(), std::nullopt, file};
    }
    // The last rejected frame may still be on disk.
    QFile::remove(file);
    co_return Ensured{0,
                      QStringLiteral("No usable cover frame in this video: every frame tried is near black or blank (") +
                          tried.join(QStringLiteral(", ")) +
                          QStringLiteral("). Nothing was posted. Pass a cover image (cover_path) that shows the hook."),
                      std::nullopt};
}

// Input 0 is the cover, 1 the video and 2 the silence, in the order leadWithCover passes them.
// concat needs matching size, pixel shape and format, so both pictures are brought into line. The
// cover fills the frame and the excess is cut: a 1000x1000 cover for 1080x1920 grows to 1920x1920
// and loses its sides.
QString SocialPostCover::_leadGraph(int w, int h, double fps, bool sound) {
    const QString f = QString::number(fps, 'f', 3);
    const QString size = QString::number(w) + QLatin1Char(':') + QString::number(h);
    QString graph = QStringLiteral("[0:v]scale=") + size + QStringLiteral(":force_original_aspect_ratio=increase,crop=") +
                    size + QStringLiteral(",setsar=1,fps=") + f + QStringLiteral(",format=yuv420p[c]") +
                    QStringLiteral(";[1:v]setsar=1,fps=") + f + QStringLiteral(",format=yuv420p[v]");
    // One second of silence goes before the original sound, so it stays in step with the picture
    // that the cover pushed back. Both parts need the same rate and channel layout to be joined.
    if (sound)
        graph += QStringLiteral(";[2:a]aformat=sample_rates=48000:channel_layouts=stereo[s];[1:a]aresample=48000,"
                                "aformat=sample_rates=48000:channel_layouts=stereo[o];[s][o]concat=n=2:v=0:a=1[a]");
    graph += QStringLiteral(";[c][v]concat=n=2:v=1:a=0[vv]");
    return graph;
}

QCoro::Task<std::optional<QString>> SocialPostCover::leadWithCover(QString video, QString cover, QString folder) {
    auto probing = _run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "stream=width,height,r_frame_rate", "-of", "csv=p=0", video});
    const std::optional<Ran> stream = co_await std::move(probing);
    if (!stream || stream->exitCode != 0) co_return std::nullopt;
    // The fields come as width, height and rate: 1080,1920,30000/1001 gives about 29.97 frames per
    // second. A rate such as 0/0 leaves the default of 30.
    const QStringList parts = stream->out.trimmed().split(QLatin1Char(','));
    if (parts.size() < 3) co_return std::nullopt;
    const int w = parts[0].trimmed().toInt(), h = parts[1].trimmed().toInt();
    double fps = 30;
    const QStringList rate = parts[2].trimmed().split(QLatin1Char('/'));
    bool numOk = false, denOk = false;
    if (rate.size() == 2) {
        const double num = rate[0].toDouble(&numOk), den = rate[1].toDouble(&denOk);
        if (numOk && denOk && den > 0) fps = num / den;
    }
    if (w <= 0 || h <= 0) co_return std::nullopt;
    auto hearing = _run(QStringLiteral("ffprobe"),
                        {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", video});
    const std::optional<Ran> audio = co_await std::move(hearing);
    const bool sound = audio && !audio->out.trimmed().isEmpty();
    const QString out = coverStampedName(folder, QStringLiteral("lead-"), QStringLiteral(".mp4"));
    // Options apply to the input that follows them, so the loop and the one-second limit concern
    // the cover alone.
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-y", "-loop", "1", "-t", "1.00", "-i", cover, "-i", video};
    if (sound) arguments << "-f" << "lavfi" << "-t" << "1.00" << "-i" << "anullsrc=channel_layout=stereo:sample_rate=48000";
    arguments << "-filter_complex" << _leadGraph(w, h, fps, sound) << "-map" << "[vv]";
    if (sound) arguments << "-map" << "[a]";
    arguments << "-c:v" << "libx264" << "-preset" << "veryfast" << "-crf" << "18" << "-pix_fmt" << "yuv420p";
    if (sound) arguments << "-c:a" << "aac" << "-b:a" << "160k";
    arguments << "-movflags" << "+faststart" << out;
    // The whole video is encoded again, which needs far more than the default minute.
    auto encoding = _run(QStringLiteral("ffmpeg"), arguments, std::chrono::seconds(480));
    const std::optional<Ran> encoded = co_await std::move(encoding);
    if (!encoded || encoded->exitCode != 0 || !QFileInfo::exists(out)) co_return std::nullopt;
    co_return out;
}

} // namespace qh

#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The cover of a video posted through the browser: a supplied picture checked, or a still
// picked out of the video that is neither black nor blank, and for some platforms a new video
// that starts with the cover for one second. ffprobe and ffmpeg from the person's search path
// do the work; every failure of theirs is absorbed. Static operations, UI thread.
class SocialPostCover {
public:
    SocialPostCover() = delete;

    // Average luma (0–255) and brightest minus darkest of one frame; (-1, 0) when the
    // measurement failed.
    struct Stats {
        double mean = -1.0;
        int range = 0;
    };
    // A usable cover has a path and its size; a refusal an error; neither when nothing could
    // be measured.
    struct Ensured {
        qint64 bytes = 0;
        std::optional<QString> error;
        std::optional<QString> path;
    };
    // A finished probe.
    struct Ran {
        int exitCode = 0;
        QString out;
    };

    static QCoro::Task<bool> isVideo(QString path);
    static QCoro::Task<Ensured> ensure(QString video, std::optional<QString> cover, QString coverFolder);
    // The path of the video that opens on the cover for a second, or none.
    static QCoro::Task<std::optional<QString>> leadWithCover(QString video, QString cover, QString folder);

    static QString _ext(const QString &path);
    static bool _usable(const Stats &stats) { return stats.mean >= 32 && stats.range >= 48; }
    // The times tried for a video of duration d (0: unknown), in order, none within 0.2 s of
    // an earlier one.
    static QList<double> _times(double duration);
    // The program's path on the person's search path, or its bare name.
    static QCoro::Task<QString> _exe(QString name);
    // None when it could not start or ran over its time.
    static QCoro::Task<std::optional<Ran>> _run(QString program, QStringList arguments,
                                                std::chrono::milliseconds limit = std::chrono::seconds(60));
    static QCoro::Task<double> _duration(QString file);
    static QCoro::Task<std::optional<Stats>> _frame(QString input, std::optional<double> at = std::nullopt,
                                                    std::optional<QString> out = std::nullopt);
    // Reads the signalstats lines of one ffmpeg run.
    static Stats _statsOf(int exitCode, const QString &out);
    // The graph of the lead-in encode.
    static QString _leadGraph(int width, int height, double fps, bool sound);
};

} // namespace qh

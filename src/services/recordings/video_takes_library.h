#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <qcorotask.h>

#include "services/recordings/model/teleprompter_script.h"
#include "platform/async/shared_task.h"

namespace qh {

class TeleprompterStore;

// One take as the video library lists it: the take, the script that holds it, and its number
// within that script (the first take of the script's list, the newest, has the highest).
struct VideoTakeEntry {
    TeleprompterTake take;
    QString scriptId; // the holding script's id, not the take's own "scriptId"
    QString scriptTitle;
    int takeNumber = 0;
    int takeTotal = 0;
    qint64 durationMs() const { return take.durationMs; }
};

// Every take of every script as one list, newest first, and the library's actions on a take.
class VideoTakesLibrary {
public:
    // On the process's store; tests give their own.
    explicit VideoTakesLibrary(TeleprompterStore *store = nullptr);

    QList<VideoTakeEntry> all();
    // The entries whose video file exists, in the same order; a file that cannot be tested is
    // logged and left out. Needs the takes folder resolved (LocalMediaStore::warmUp).
    QCoro::Task<QList<VideoTakeEntry>> allExisting();
    // The stored sizes; the files themselves are not measured.
    static qint64 totalBytes(const QList<VideoTakeEntry> &entries);
    QCoro::Task<> remove(VideoTakeEntry entry);
    void setFavourite(const VideoTakeEntry &entry, bool favourite);

    TeleprompterStore &store();

private:
    TeleprompterStore *_store;
};

// One poster frame per take, a JPEG beside the takes ("thumbs/<id>.jpg"), made once from the
// video and remembered for the process, failures included (a take whose poster failed is not
// tried again this run). At most one frame is made per take at a time.
class TakeThumbnails {
public:
    // Writes one frame of the video to the poster path; the path written, or none.
    using FrameMaker = std::function<QCoro::Task<std::optional<QString>>(QString video, QString poster)>;

    static TakeThumbnails &instance();
    // The default makes the frame with ffmpeg; tests give a scripted one.
    explicit TakeThumbnails(FrameMaker maker = {});

    QCoro::Task<std::optional<QString>> forTake(TeleprompterTake take);
    // Drops what is remembered for the id and deletes its poster file.
    void forget(const QString &takeId);
    // Only what is remembered; none for an id never answered.
    std::optional<std::optional<QString>> remembered(const QString &takeId) const;

    // The frame at 250 ms, at most 480 wide (height by the aspect), JPEG of quality about 70.
    static QCoro::Task<std::optional<QString>> ffmpegFrame(QString video, QString poster);

private:
    QCoro::Task<std::optional<QString>> _generate(TeleprompterTake take);
    static QCoro::Task<QString> _dir();

    FrameMaker _maker;
    QHash<QString, std::optional<QString>> _memo;
    std::map<QString, platform::SharedTask<std::optional<QString>>> _inflight;
};

// Saving a take's video to this computer's videos folder, in the album "Quarnhold"
// (XDG_VIDEOS_DIR/Quarnhold). Answers the text to show, or none when it was saved; never throws.
class TakeExport {
public:
    TakeExport() = delete;
    static inline const QString Album = QStringLiteral("Quarnhold");
    static QCoro::Task<std::optional<QString>> saveToGallery(TeleprompterTake take);
    // The album folder: the videos folder of this person's desktop + "/Quarnhold".
    static QString albumDir();

    enum class Failure { AccessDenied, NotEnoughSpace, UnsupportedFormat, Unexpected };
    static QString failureMessage(Failure kind);
};

} // namespace qh

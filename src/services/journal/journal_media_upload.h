#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// A journal entry's picture or video on its way to the cloud: made smaller, reserved in the
// person's storage, uploaded under journal_images/ or journal_videos/ and recorded in the
// ledger. Shared by the desktop composer and the phone-layout journal screen.
class JournalMediaUpload {
public:
    JournalMediaUpload() = delete;

    struct Result {
        std::optional<QString> url;
        // The upload itself went wrong (not: nobody signed in, no file, no room).
        bool failed = false;
    };

    static QCoro::Task<Result> uploadImageFromPath(QString path);
    // Re-encoded smaller first when ffmpeg can.
    static QCoro::Task<Result> uploadVideoFromPath(QString path);
    // "mov" or "mp4" from the file's name, "mp4" for anything else.
    static QString videoExtension(const QString &path);
};

} // namespace qh

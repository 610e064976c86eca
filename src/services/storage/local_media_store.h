#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Where recording audio ("recordings") and teleprompter takes ("teleprompter_takes") live on
// this computer: the application's data folder + "/" + kind. Stored paths from another run or
// install are re-rooted into the current folder by their file name.
class LocalMediaStore {
public:
    LocalMediaStore() = delete;

    // The kind's folder (made when missing), remembered for the process.
    static QCoro::Task<QString> dir(QString kind);
    // Resolves "teleprompter_takes" then "recordings"; a failure is logged and the next kind tried.
    static QCoro::Task<> warmUp();
    // The folder + "/" + the stored path's file name once the folder is known; else unchanged.
    static QString resolve(const QString &stored, const QString &kind);
    static std::optional<QString> resolveOrNull(const std::optional<QString> &stored);
    // The canonical path when `path` is a regular file inside the kind's resolved folder (links
    // resolved first); empty otherwise. What may be uploaded or deleted on a stored path's word.
    static QString containedFile(const QString &path, const QString &kind);
};

} // namespace qh

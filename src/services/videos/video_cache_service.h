#pragma once
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"

namespace qh {

// Downloaded feed videos on disk, so that a video seen again or preloaded plays from a file.
// Files are fresh for 7 days from their last use and the folder is kept under 600 MiB, least
// recently used first. The folder is private to the person using this computer (0700, owner
// checked) rather than the shared temporary folder, where anyone could plant or read a video;
// only complete 2xx answers are kept.
class VideoCacheService {
public:
    static constexpr qint64 MaxBytes = 600LL * 1024 * 1024;
    static constexpr std::chrono::seconds FreshFor{7 * 24 * 3600};
    static constexpr std::chrono::seconds ConnectTimeout{15};
    static constexpr std::chrono::seconds ReceiveTimeout{180};

    // The process's cache over the per-user folder.
    static VideoCacheService &instance();
    // A cache over a folder of the caller's choice (tests, the bench).
    explicit VideoCacheService(QString folder);
    ~VideoCacheService();

    // The path of a fresh, non-empty copy (its use time set to now), or none.
    std::optional<QString> pathIfFresh(const QString &url);
    // The cached file, downloading it when needed; none when it cannot be had. One transfer
    // per address at a time, shared by every caller.
    QCoro::Task<std::optional<QString>> download(QString url);
    // Starts download without waiting.
    void prefetch(const QString &url);

    // The 40 lowercase hex digits of the SHA-1 of the address's UTF-8 bytes.
    static QString _key(const QString &url);
    QString _fileFor(const QString &url) const;
    // Deletes stale files, then the least recently used ones until the total fits.
    void _evict();
    // The folder, made when missing; empty when it is not safely ours.
    QString _cacheDir();

private:
    QCoro::Task<std::optional<QString>> _download(QString url);

    QString _folder;
    bool _folderChecked = false;
    bool _folderUsable = false;
    QHash<QString, std::shared_ptr<platform::SharedTask<std::optional<QString>>>> _inFlight;
    // Downloads outlive a cache that goes away; they check this before touching it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh

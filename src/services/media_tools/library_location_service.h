#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <qcorotask.h>

namespace qh {

enum class LibrarySource { env, pointer, defaultPath, none };

// The verdict on a folder the person proposes as the library.
enum class FolderKind { existingLibrary, empty, unindexedMedia, unusable };

struct LibraryLocation {
    std::optional<QString> path;
    LibrarySource source = LibrarySource::none;
    qint64 count = 0;
    qint64 bytes = 0;
};

struct LibraryFolderInspection {
    QString path; // exactly as passed in
    FolderKind kind = FolderKind::unusable;
    qint64 assetCount = 0; // existingLibrary only
    qint64 bytes = 0;      // existingLibrary only
    qint64 mediaFiles = 0; // empty / unindexedMedia only
    std::optional<qint64> freeBytes;
    std::optional<QString> reason; // unusable only
};

// Finds this computer's media library folder, examines a proposed one and records the
// person's choice in the app's data folder (QuarnholdPaths::libraryPointer). Never moves, copies or deletes media: a change
// of location rewrites the pointer file only. No state: every call reads env and disk afresh.
// Operations that change something give nullopt on success, else the message to show.
class LibraryLocationService {
public:
    LibraryLocationService() = delete;

    // QUARNHOLD_MEDIA_LIBRARY, then the pointer file's folder, then ~/Quarnhold/library;
    // the first that holds "_index" wins, with its catalogue's count and bytes.
    static QCoro::Task<LibraryLocation> resolve();
    // The same, synchronously (the file reads are small).
    static LibraryLocation resolveNow();

    static QCoro::Task<LibraryFolderInspection> inspect(QString folder);
    static QCoro::Task<std::optional<QString>> setLocation(QString folder);
    static QCoro::Task<std::optional<QString>> resetToDefault();
    static QCoro::Task<std::optional<QString>> initialiseEmptyLibrary(QString folder);

    static QString formatBytes(qint64 count);
    static std::optional<QString> pointerFilePath();
    static std::optional<QString> appHome();

    static std::optional<QString> _readPointer();
    static bool _hasCatalog(const QString &folder);
    static std::pair<qint64, qint64> _catalogStats(const QString &folder);
    static QCoro::Task<std::optional<qint64>> _freeSpace(QString folder);
    // The available bytes in the output of `df -k <folder>`.
    static std::optional<qint64> _parseFreeSpace(const QString &dfOutput);
    static int _countEntries(const QString &folder);
    static bool _isProtected(const QString &folder);
};

} // namespace qh

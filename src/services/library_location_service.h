#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

enum class LibrarySource { env, pointer, defaultPath, none };

struct LibraryLocation {
    std::optional<QString> path;
    LibrarySource source = LibrarySource::none;
    qint64 count = 0;
    qint64 bytes = 0;
};

// Finds this computer's media library folder. Least form: resolve only; the settings card
// that moves the library is not built yet.
class LibraryLocationService {
public:
    LibraryLocationService() = delete;

    // QUARNHOLD_MEDIA_LIBRARY, then ~/Quarnhold/library.json's folder, then ~/Quarnhold/library;
    // the first that holds "_index" wins, with its catalogue's count and bytes.
    static QCoro::Task<LibraryLocation> resolve();
    // The same, synchronously (the file reads are small).
    static LibraryLocation resolveNow();
};

} // namespace qh

#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace qh {

// A file filed into a project of the product folder.
struct MediaItem {
    QString kind;
    QString title;
    // Relative to the product folder: quarnhold-projects/{uid segment}/agent/{media folder}/{file}.
    QString libraryPath;
    QString path;
    std::int64_t bytes = 0;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<std::int64_t> durationMs;
};

} // namespace qh

#pragma once
#include <QString>
#include <cstdint>

namespace qh {

// One category of the person's stored media and its size.
struct StorageCategory {
    QString key;
    std::int64_t bytes = 0;

    // "journal_images" → "Journal Images".
    QString label() const;

    friend bool operator==(const StorageCategory &, const StorageCategory &) = default;
};

} // namespace qh

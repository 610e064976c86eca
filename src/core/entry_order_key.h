#pragma once
#include <compare>
#include <optional>
#include "core/entry_date.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Where a journal entry stands in a newest-first list, whatever order its stored copies come in:
// by the second of its date ("date" is stored to the second), then by the instant it was written
// ("written_at"), so entries written within one second keep their order on every computer. An
// entry without "written_at" (stored before it existed) stands at its full date, so such entries
// order exactly by date among themselves.
struct EntryOrderKey {
    std::int64_t second = 0;
    platform::Timestamp written;

    static EntryOrderKey of(platform::Timestamp date, const Json &entry);
    // The entry's "written_at"; none when it is missing or unreadable.
    static std::optional<EntryDate> writtenAt(const Json &entry);

    friend auto operator<=>(const EntryOrderKey &, const EntryOrderKey &) = default;
};

} // namespace qh

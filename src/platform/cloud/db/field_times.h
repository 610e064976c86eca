#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/mutation.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud::detail {

// A time read from a computer's clock on the server's: the computer's offset from it (how far
// it runs ahead, in microseconds) taken off; `own` itself when the offset is not known or is
// no clock's (past a century).
Timestamp onServerClock(Timestamp own, std::optional<std::int64_t> clockOffset);

// A measured offset below a second is within what the network's delay alone can make it look
// like (a busy machine, a frame waiting in a queue): it is taken as none, so that two computers
// whose clocks agree never swap changes made moments apart. Only a real skew is corrected.
inline constexpr std::int64_t kSmallestCorrectedSkew = 1'000'000;
inline std::int64_t correctedSkew(std::int64_t measured) {
    return measured > -kSmallestCorrectedSkew && measured < kSmallestCorrectedSkew ? 0 : measured;
}

// What a queued write knows of when and on what it was made: the person's time of the write
// and, per document, the version the cache held then. Writes queued before this was kept have
// none and are applied as they come.
struct WriteBasis {
    Timestamp madeAt;
    std::map<QString, std::int64_t> bases;  // document path to the version the write saw
    // Documents whose update stands for a delete (a hide): like a delete, it does not take
    // when the document changed after it was made.
    std::set<QString> removals;
    // How far the writer's clock ran ahead of the server's (negative: behind) when it made the
    // write, in microseconds; none when it did not know (taken as 0).
    std::optional<std::int64_t> clockOffset;
    // A write sent folded with earlier ones of its document, which it replaces: per document,
    // the top-level fields it carries unchanged from them, with when they were changed (on the
    // writer's clock, as madeAt). Those fields are judged by that time, not by madeAt.
    std::map<QString, std::map<QString, Timestamp>> fieldTimes;

    // When the write was made on the server's clock: madeAt less the writer's offset, never
    // later than `now` (the server's time as it arrives).
    Timestamp madeOnServerClock(Timestamp now) const;
    // The same for one field of a document it writes.
    Timestamp fieldMadeOnServerClock(const QString &path, const FieldPath &field, Timestamp now) const;
};

// When each field of a document last changed, kept beside the document on the server, so that
// a write made offline earlier does not overwrite a field someone changed since on another
// computer: per field, the later change wins.
class FieldTimes {
public:
    // Bytes that do not read as field times give none: the write is then applied whole.
    static FieldTimes decode(const std::optional<QByteArray> &bytes);
    QByteArray encode() const;
    bool isEmpty() const { return _times.empty(); }
    std::optional<Timestamp> timeOf(const FieldPath &path) const;

    // The fields a write changed, as addressed by it (a set: each top-level field it changed).
    static std::vector<FieldPath> changedBy(const Mutation &m, const CloudMap *before, const CloudMap &after);

    // Puts back into `after` each field of `before` that changed later than madeAt; the paths
    // whose value it put back. Fields the write moves by a counter or an array union or removal
    // keep the write's result: those add to the later change instead of replacing it.
    std::vector<FieldPath> keepNewer(const Mutation &m, const CloudMap *before, CloudMap &after, Timestamp madeAt) const;
    // The same with a time per field (the top-level field's decides).
    std::vector<FieldPath> keepNewer(const Mutation &m, const CloudMap *before, CloudMap &after,
                                     const std::function<Timestamp(const FieldPath &)> &madeAt) const;

    // Array elements taken out later elsewhere, by the field holding them.
    using TakenOut = std::vector<std::pair<FieldPath, CloudArray>>;
    // The elements the write takes out of an array field when none of them is there any more
    // and the field changed later than madeAt: what it meant to replace was taken out later.
    TakenOut removedLater(const Mutation &m, const CloudMap *before, Timestamp madeAt) const;
    // The elements the write takes out of an array field that are no longer there as it saw
    // them but in another form (the same "id") from a change made before it: the later write
    // replaces that form too, so the list does not end with two forms of one element. Only
    // where the field's last change is known and earlier; the fields where it took one out.
    std::vector<FieldPath> removeEarlierForms(const Mutation &m, const CloudMap *before, CloudMap &after, Timestamp madeAt) const;
    // Whether an element taken out later (by "id") is in `data` still: changed there, not taken out.
    static bool stillHeld(const CloudMap &data, const TakenOut &takenOut);
    // Leaves out of the write's array unions in `after` each element that replaces one taken
    // out later (the same "id", or the same value); the fields where it left one out.
    static std::vector<FieldPath> withholdUnions(const Mutation &m, const CloudMap *before, CloudMap &after, const TakenOut &takenOut);

    // The paths changed at `at`, except those under a field kept (which keeps its own time).
    void record(const std::vector<FieldPath> &changed, const std::vector<FieldPath> &kept, Timestamp at);

    // A document keeps at most this many times; the oldest go first, and the fields they named
    // are then applied as they come.
    static constexpr size_t MaxFields = 256;
    // Up to this many fields written, record() compares paths pair by pair (no keys built).
    static constexpr size_t kComparedDirectly = 16;

    // When the document last changed as far as these times tell (none: nothing recorded).
    std::optional<Timestamp> newest() const;

    // What is kept of a deleted document: when it was deleted, so that a write made before
    // the delete does not bring it back.
    static FieldTimes deletion(Timestamp at);
    std::optional<Timestamp> deletedAt() const { return _deletedAt; }

private:
    std::vector<std::pair<FieldPath, Timestamp>> _times;
    std::optional<Timestamp> _deletedAt;
};

} // namespace qh::platform::cloud::detail

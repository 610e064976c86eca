/*
 * Settles, field by field, whether a write that was made earlier than it arrives may replace what
 * is stored. The merging methods compare `before`, the document without the write, with `after`,
 * its result, and correct `after` in place. They read the recorded times but leave them alone;
 * record brings them up to date afterwards, from the changed paths and those kept. Times compared
 * with each other must be on one clock, which the WriteBasis functions see to.
 */
#include "platform/cloud/db/field_times.h"

#include <QHash>

#include <algorithm>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::platform::cloud::detail {

namespace {

using S = CloudValue::SentinelKind;

// After the field times: when the document was deleted (only a deleted document's own).
constexpr std::uint8_t kDeletionMark = 0xD1;

// Counters and array unions add to what is there: an earlier one still counts after a later.
bool adds(const CloudValue &v) {
    return v.isSentinel() && (v.sentinelKind() == S::Increment || v.sentinelKind() == S::ArrayUnion ||
                              v.sentinelKind() == S::ArrayRemove);
}

// Walks nested maps down to the values to write. An empty map counts as a value itself, or a write
// of one would address nothing: {a: {b: 1, c: {}}} gives a.b and a.c. `prefix` is shared by the
// whole walk, so each push is undone before the next key.
void leaves(const CloudMap &map, QStringList &prefix, std::vector<std::pair<FieldPath, const CloudValue *>> &out) {
    for (const auto &[key, value] : map) {
        prefix.push_back(key);
        if (value.isMap() && !value.toMap().isEmpty()) leaves(value.toMap(), prefix, out);
        else out.emplace_back(FieldPath::fromSegments(prefix), &value);
        prefix.pop_back();
    }
}

// Each path the write addresses, with the value it writes there.
std::vector<std::pair<FieldPath, const CloudValue *>> addressed(const Mutation &m) {
    // The pointers lead into the mutation's own fields or data, so the list must not outlive `m`.
    std::vector<std::pair<FieldPath, const CloudValue *>> out;
    QStringList prefix;
    switch (m.kind) {
    case Mutation::Kind::Update:
        for (const auto &[path, value] : m.fields) out.emplace_back(path, &value);
        break;
    case Mutation::Kind::Merge: leaves(m.data, prefix, out); break;
    case Mutation::Kind::Set:
        for (const auto &[key, value] : m.data) out.emplace_back(FieldPath::fromSegments({key}), &value);
        break;
    case Mutation::Kind::Delete: break;
    }
    return out;
}

// Each level changes a copy of its submap and inserts it back. A missing or non-map value on the
// way becomes an empty map: putting 1 at a.b into {a: 5} gives {a: {b: 1}}. `segs` needs at least
// one segment.
void putAt(CloudMap &map, const QStringList &segs, int i, const CloudValue &value) {
    if (i == segs.size() - 1) {
        map.insert(segs[i], value);
        return;
    }
    const CloudValue *cur = map.find(segs[i]);
    CloudValue sub = cur && cur->isMap() ? *cur : CloudValue(CloudMap());
    putAt(sub.mutableMap(), segs, i + 1, value);
    map.insert(segs[i], std::move(sub));
}

// Stops where the path leads through nothing or through a value that is no map. A parent left
// empty stays: removing a.b from {a: {b: 1}} gives {a: {}}.
void removeAt(CloudMap &map, const QStringList &segs, int i) {
    if (i == segs.size() - 1) {
        map.remove(segs[i]);
        return;
    }
    CloudValue *cur = map.find(segs[i]);
    if (!cur || !cur->isMap()) return;
    CloudValue sub = *cur;
    removeAt(sub.mutableMap(), segs, i + 1);
    map.insert(segs[i], std::move(sub));
}

} // namespace

// A writer running 5 s ahead has the offset 5,000,000, so its 10:00:05 becomes 10:00:00 here; a
// negative offset moves the time forward.
Timestamp onServerClock(Timestamp own, std::optional<std::int64_t> clockOffset) {
    constexpr std::int64_t kCentury = std::int64_t(100) * 366 * 24 * 3600 * 1'000'000;
    std::int64_t at = 0;
    // The builtin reports a difference that does not fit 64 bits instead of wrapping, and `own`
    // then comes back uncorrected.
    if (!clockOffset || *clockOffset <= -kCentury || *clockOffset >= kCentury || __builtin_sub_overflow(own.micros(), *clockOffset, &at))
        return own;
    return Timestamp::fromMicros(at);
}

// Without the cap at `now`, a writer's time in the future would outrank changes others make until
// that time came.
Timestamp WriteBasis::madeOnServerClock(Timestamp now) const { return std::min(onServerClock(madeAt, clockOffset), now); }

// The times are kept per top-level field, so a.b is judged by the time of a. Without an entry the
// time of the whole write decides.
Timestamp WriteBasis::fieldMadeOnServerClock(const QString &path, const FieldPath &field, Timestamp now) const {
    if (const auto doc = fieldTimes.find(path); doc != fieldTimes.end() && field.size() > 0)
        if (const auto at = doc->second.find(field.segments().front()); at != doc->second.end())
            return std::min(onServerClock(at->second, clockOffset), now);
    return madeOnServerClock(now);
}

// Reads in the order encode writes: the count, then per path its number of segments, the segments
// and the time, then perhaps the deletion mark and its time. An invalid path is left out only
// after its bytes are read, so that the next entry starts in the right place.
FieldTimes FieldTimes::decode(const std::optional<QByteArray> &bytes) {
    FieldTimes out;
    if (!bytes || bytes->isEmpty()) return out;
    try {
        ValueCodec::Reader r(*bytes);
        const std::uint64_t n = r.varint();
        for (std::uint64_t i = 0; i < n && i < MaxFields; ++i) {
            QStringList segs;
            const std::uint64_t k = r.varint();
            for (std::uint64_t j = 0; j < k; ++j) segs.push_back(r.key());
            const Timestamp at = Timestamp::fromMicros(r.signedVarint());
            FieldPath path = FieldPath::fromInternedSegments(std::move(segs));
            if (path.isValid()) out._times.emplace_back(std::move(path), at);
        }
        if (!r.atEnd() && r.byte() == kDeletionMark) out._deletedAt = Timestamp::fromMicros(r.signedVarint());
    } catch (const CloudException &) {
        // Entries read before the failure are dropped too, so the caller does not work with half
        // of the times.
        return {};
    }
    return out;
}

QByteArray FieldTimes::encode() const {
    // About the bytes it takes, allocated once (kept beside the document, written with each write).
    qsizetype size = 16;
    for (const auto &[path, at] : _times) {
        size += 12;
        for (const QString &s : path.segments()) size += s.size() + 2;
    }
    ValueCodec::Writer w(size);
    w.varint(_times.size());
    for (const auto &[path, at] : _times) {
        w.varint(std::uint64_t(path.size()));
        for (const QString &s : path.segments()) w.text(s);
        w.signedVarint(at.micros());
    }
    if (_deletedAt) {
        w.byte(kDeletionMark);
        w.signedVarint(_deletedAt->micros());
    }
    return w.take();
}

// The result has no field times: isEmpty() is true and newest() gives none, so the deletion shows
// only in deletedAt().
FieldTimes FieldTimes::deletion(Timestamp at) {
    FieldTimes out;
    out._deletedAt = at;
    return out;
}

std::optional<Timestamp> FieldTimes::timeOf(const FieldPath &path) const {
    for (const auto &[p, at] : _times)
        if (p == path) return at;
    return std::nullopt;
}

std::optional<Timestamp> FieldTimes::newest() const {
    std::optional<Timestamp> out;
    for (const auto &[p, at] : _times)
        if (!out || at > *out) out = at;
    return out;
}

std::vector<FieldPath> FieldTimes::changedBy(const Mutation &m, const CloudMap *before, const CloudMap &after) {
    std::vector<FieldPath> out;
    if (m.kind != Mutation::Kind::Set) {
        for (const auto &[path, value] : addressed(m)) out.push_back(path);
        return out;
    }
    // A set replaces the document: the fields whose value it changed, and those it removed.
    for (const auto &[key, value] : after) {
        // Without `before`, each field of the result counts as changed. With {a: 1, b: 2} before
        // and {a: 1, c: 3} after, the answer is c, then b from the loop over removed fields.
        const CloudValue *was = before ? before->find(key) : nullptr;
        if (!was || !(*was == value)) out.push_back(FieldPath::fromSegments({key}));
    }
    if (before)
        for (const auto &[key, value] : *before)
            if (!after.contains(key)) out.push_back(FieldPath::fromSegments({key}));
    return out;
}

std::vector<FieldPath> FieldTimes::keepNewer(const Mutation &m, const CloudMap *before, CloudMap &after, Timestamp madeAt) const {
    return keepNewer(m, before, after, [madeAt](const FieldPath &) { return madeAt; });
}

// Walks the recorded times, not the write's fields, so a later change inside a map that the write
// replaces whole is found as well. If title became "B" at 120 and a write made at 100 sets "A",
// "B" goes back into `after` and title is returned. On equal times the write wins.
std::vector<FieldPath> FieldTimes::keepNewer(const Mutation &m, const CloudMap *before, CloudMap &after,
                                             const std::function<Timestamp(const FieldPath &)> &madeAt) const {
    std::vector<FieldPath> kept;
    if (_times.empty()) return kept;
    std::vector<FieldPath> adding;
    for (const auto &[path, value] : addressed(m))
        if (adds(*value)) adding.push_back(path);
    for (const auto &[path, at] : _times) {
        if (at <= madeAt(path)) continue;
        if (std::find(adding.begin(), adding.end(), path) != adding.end()) continue;
        const CloudValue *newer = before ? before->find(path) : nullptr;
        const CloudValue *written = after.find(path);
        // Recorded fields the write did not touch also leave here: they are equal on both sides
        // and are not reported as kept.
        if (newer && written && *newer == *written) continue;
        if (!newer && !written) continue;
        // The later change can be a removal: the field is then absent from `before`, and what the
        // write put there is taken out again.
        if (newer) putAt(after, path.segments(), 0, *newer);
        else removeAt(after, path.segments(), 0);
        kept.push_back(path);
    }
    return kept;
}

// Reports a removal only if none of its elements is in the stored array and the field, a parent or
// something inside it changed after madeAt. Absence alone does not show that the element was taken
// out later.
FieldTimes::TakenOut FieldTimes::removedLater(const Mutation &m, const CloudMap *before, Timestamp madeAt) const {
    TakenOut out;
    if (!before) return out;
    for (const auto &[addressedPath, value] : addressed(m)) {
        const FieldPath &path = addressedPath;
        if (!value->isSentinel() || value->sentinelKind() != S::ArrayRemove) continue;
        const CloudValue *held = before->find(path);
        const CloudArray none;
        const CloudArray &elements = held && held->isArray() ? held->toArray() : none;
        const CloudArray &removing = value->sentinelOperand().toArray();
        const bool anyThere = std::any_of(removing.begin(), removing.end(), [&](const CloudValue &r) {
            return std::any_of(elements.begin(), elements.end(), [&](const CloudValue &e) { return CloudValue::equivalent(e, r); });
        });
        if (removing.empty() || anyThere) continue;
        const bool changedLater = std::any_of(_times.begin(), _times.end(), [&](const auto &entry) {
            return entry.second > madeAt && (entry.first.isPrefixOf(path) || path.isPrefixOf(entry.first));
        });
        if (changedLater) out.emplace_back(path, removing);
    }
    return out;
}

namespace {

// An element written in place of one taken out: its new form (the same "id") or itself.
bool replaces(const CloudValue &added, const CloudValue &gone) {
    // {id: 7, name: "x"} replaces {id: 7, name: "y"}, as only the ids are compared. If either map
    // has no id, the whole values must be equivalent.
    if (added.isMap() && gone.isMap()) {
        const CloudValue *a = added.toMap().find(QStringLiteral("id"));
        const CloudValue *g = gone.toMap().find(QStringLiteral("id"));
        if (a && g) return CloudValue::equivalent(*a, *g);
    }
    return CloudValue::equivalent(added, gone);
}

} // namespace

// A write removes {id: 7, v: 1}, but a change made before it had already turned that element into
// {id: 7, v: 2}. Removal by value misses the new form, so it is taken out of `after` here by its
// id.
std::vector<FieldPath> FieldTimes::removeEarlierForms(const Mutation &m, const CloudMap *before, CloudMap &after, Timestamp madeAt) const {
    std::vector<FieldPath> out;
    if (!before) return out;
    for (const auto &[addressedPath, value] : addressed(m)) {
        const FieldPath &path = addressedPath;
        if (!value->isSentinel() || value->sentinelKind() != S::ArrayRemove) continue;
        bool known = false, changedLater = false;
        for (const auto &[p, at] : _times) {
            // A time on the field or a parent is needed to know the order of the changes; without
            // one, the other form might be the later one.
            if (p.isPrefixOf(path)) known = true;
            if (at > madeAt && (p.isPrefixOf(path) || path.isPrefixOf(p))) changedLater = true;
        }
        if (!known || changedLater) continue;
        const CloudValue *result = after.find(path);
        if (!result || !result->isArray()) continue;
        const CloudArray &removing = value->sentinelOperand().toArray();
        CloudArray kept;
        bool removed = false;
        for (const CloudValue &e : result->toArray()) {
            if (std::any_of(removing.begin(), removing.end(), [&](const CloudValue &r) { return r.isMap() && replaces(e, r); })) {
                removed = true;
                continue;
            }
            kept.push_back(e);
        }
        if (!removed) continue;
        putAt(after, path.segments(), 0, CloudValue(std::move(kept)));
        out.push_back(path);
    }
    return out;
}

// A match needs maps on both sides, so a plain value equal to one taken out does not count. An
// edited element is found by its id though its content differs.
bool FieldTimes::stillHeld(const CloudMap &data, const TakenOut &takenOut) {
    for (const auto &[path, gone] : takenOut) {
        const CloudValue *held = data.find(path);
        if (!held || !held->isArray()) continue;
        for (const CloudValue &e : held->toArray())
            if (std::any_of(gone.begin(), gone.end(), [&](const CloudValue &g) { return g.isMap() && e.isMap() && replaces(e, g); })) return true;
    }
    return false;
}

// Affects only unions on exactly a path in `takenOut`. With {id: 7} taken out, a union of {id: 7,
// v: 2} and {id: 8} over [{id: 5}] leaves [{id: 5}, {id: 8}].
std::vector<FieldPath> FieldTimes::withholdUnions(const Mutation &m, const CloudMap *before, CloudMap &after, const TakenOut &takenOut) {
    std::vector<FieldPath> out;
    for (const auto &[addressedPath, value] : addressed(m)) {
        const FieldPath &path = addressedPath;
        if (!value->isSentinel() || value->sentinelKind() != S::ArrayUnion) continue;
        const CloudArray *gone = nullptr;
        for (const auto &[p, elements] : takenOut)
            if (p == path) gone = &elements;
        if (!gone) continue;
        // The union again over what the field held, without the replacements.
        const CloudValue *held = before ? before->find(path) : nullptr;
        CloudArray result = held && held->isArray() ? held->toArray() : CloudArray();
        bool withheld = false;
        for (const CloudValue &added : value->sentinelOperand().toArray()) {
            if (std::any_of(gone->begin(), gone->end(), [&](const CloudValue &g) { return replaces(added, g); })) {
                withheld = true;
                continue;
            }
            // Checked against the growing result, so a value the union names twice goes in once.
            if (std::none_of(result.begin(), result.end(), [&](const CloudValue &e) { return CloudValue::equivalent(e, added); }))
                result.push_back(added);
        }
        if (!withheld) continue;
        putAt(after, path.segments(), 0, CloudValue(std::move(result)));
        out.push_back(path);
    }
    return out;
}

namespace {

// A path's first `length` segments as one key (with whether it names the document id), for
// finding prefixes by lookup: a write may change many thousand fields at once.
QString prefixKey(const FieldPath &path, int length, bool documentId) {
    // The separator before each segment keeps [ab] apart from [a, b], and the first character
    // keeps the document id apart from field paths. `length` must not exceed the path's size.
    QString key = documentId ? QStringLiteral("#") : QStringLiteral(".");
    for (int i = 0; i < length; ++i) {
        key += QChar(0x1F);
        key += path.segments()[i];
    }
    return key;
}

bool isDocumentId(const FieldPath &path) { return path == FieldPath::documentId(); }

} // namespace

// The order of steps matters: later times are collected before erase_if drops the entries they
// come from, and new entries are added last. The deletion time is left as it is.
void FieldTimes::record(const std::vector<FieldPath> &changed, const std::vector<FieldPath> &kept, Timestamp at) {
    const auto isKept = [&](const FieldPath &path) { return std::find(kept.begin(), kept.end(), path) != kept.end(); };
    // The paths to record, in order: none under a field kept from a later change.
    std::vector<FieldPath> written;
    written.reserve(changed.size());
    for (const FieldPath &path : changed)
        if (std::none_of(kept.begin(), kept.end(), [&](const FieldPath &k) { return k.isPrefixOf(path); }))
            written.push_back(path);
    // A write of a few fields (nearly every one) compares the paths directly; one of many finds
    // prefixes by key, where each written path comes last.
    const bool direct = written.size() <= kComparedDirectly;
    QHash<QString, qsizetype> lastAt;
    if (!direct) {
        lastAt.reserve(qsizetype(written.size()));
        for (qsizetype i = 0; i < qsizetype(written.size()); ++i)
            lastAt.insert(prefixKey(written[size_t(i)], written[size_t(i)].size(), isDocumentId(written[size_t(i)])), i);
    }
    // Whether a path written at or after `from` is a prefix of `path` (the path itself too).
    const auto endedFrom = [&](const FieldPath &path, qsizetype from) {
        // Both branches must give the same answer; they differ only in cost, one comparison per
        // written path against one lookup per prefix of `path`.
        if (direct) {
            for (size_t j = size_t(from); j < written.size(); ++j)
                if (written[j].isPrefixOf(path)) return true;
            return false;
        }
        const bool id = isDocumentId(path);
        for (int length = 0; length <= path.size(); ++length) {
            const auto found = lastAt.constFind(prefixKey(path, length, id));
            if (found != lastAt.constEnd() && *found >= from) return true;
        }
        return false;
    };
    // A write made earlier than a path's last change (an element added to or taken out of a
    // list, a counter moved) leaves that change standing: the path keeps the later time, or the
    // next write made before it would be taken as the later one.
    std::vector<std::optional<Timestamp>> laterTimes(written.size());
    QHash<QString, Timestamp> laterByKey;
    for (const auto &[path, time] : _times) {
        if (time <= at) continue;
        if (direct) {
            for (size_t i = 0; i < written.size(); ++i)
                if (written[i] == path) laterTimes[i] = time;
        } else if (const QString key = prefixKey(path, path.size(), isDocumentId(path)); lastAt.contains(key)) {
            laterByKey.insert(key, time);
        }
    }
    if (!direct)
        for (size_t i = 0; i < written.size(); ++i)
            if (const auto found = laterByKey.constFind(prefixKey(written[i], written[i].size(), isDocumentId(written[i])));
                found != laterByKey.constEnd())
                laterTimes[i] = *found;
    // A field written whole ends what was known of the fields inside it, unless one of those
    // was kept from a later change; so does a later write of it in the same change.
    std::erase_if(_times, [&](const auto &entry) { return !isKept(entry.first) && endedFrom(entry.first, 0); });
    for (qsizetype i = 0; i < qsizetype(written.size()); ++i) {
        const FieldPath &path = written[size_t(i)];
        // For a.b followed by a, the later a ends a.b and only a is recorded; for a followed by
        // a.b, both are.
        if (!isKept(path) && endedFrom(path, i + 1)) continue;
        // An array union made at 100 on a field last changed at 120 keeps 120. With 100 recorded,
        // a write made at 110 would count as newer and overwrite the change of 120.
        _times.emplace_back(path, laterTimes[size_t(i)].value_or(at));
    }
    if (_times.size() > MaxFields) {
        // Newest first, then cut: of 300 entries the 44 oldest go. The stable sort keeps entries
        // with equal times in their recorded order.
        std::stable_sort(_times.begin(), _times.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        _times.resize(MaxFields);
    }
}

} // namespace qh::platform::cloud::detail

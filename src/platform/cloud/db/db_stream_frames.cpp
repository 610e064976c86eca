/*
 * Converts between typed values (changes, mutations, write bases, set-aside notes) and the maps or
 * bytes of stream frames. The put and Of functions work in pairs on a CloudMap and have to agree
 * on key names; encode and decode turn such a map into bytes and back. The ack and the changes
 * frame can also be written directly, and then counts and key order must follow what the map form
 * gives. Reading skips a bad entry in a list of changes or set-aside notes, but a bad part of a
 * folded write fails the whole frame.
 */
#include "platform/cloud/db/db_stream_frames.h"

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::platform::cloud::detail::stream {

QByteArray encode(const CloudMap &frame) { return ValueCodec::encodeMap(frame); }

// A frame is read and dropped: its keys are not shared with the documents kept.
CloudMap decode(const QByteArray &bytes) { return ValueCodec::decodeMap(bytes, false); }

namespace {
// The first entry of the key, as CloudMap::find gives it, without making a QString of the key.
const CloudValue *field(const CloudMap &frame, const char *key) {
    // A view of the caller's characters, which must end with a null; nothing is copied.
    const QLatin1StringView k(key);
    for (const auto &e : frame)
        if (e.first == k) return &e.second;
    return nullptr;
}

// A key is written as its length and then its bytes, without a type tag: "id" becomes the length
// 2, then 'i' and 'd'. One char is one byte here, so keys have to stay plain ASCII like the
// literals used below.
void putKey(ValueCodec::Writer &w, QLatin1StringView key) {
    w.varint(std::uint64_t(key.size()));
    for (char c : key) w.byte(std::uint8_t(c));
}
} // namespace

QByteArray encodeAck(std::int64_t id, std::optional<std::int64_t> from, std::int64_t version, const std::vector<ChangeSetAside> &setAside) {
    // The set-aside list nests maps and arrays, so such an ack is built as a map; the plain one
    // below writes the same keys in the order they are inserted here.
    if (!setAside.empty()) {
        CloudMap ack{{QStringLiteral("t"), QStringLiteral("ack")}, {QStringLiteral("id"), id}};
        if (from) ack.insert(QStringLiteral("from"), *from);
        ack.insert(QStringLiteral("version"), version);
        putSetAside(ack, setAside);
        return encode(ack);
    }
    ValueCodec::Writer w(48);
    // The number of entries comes before them and must match what follows: t, id and version make
    // 3, and from makes it 4.
    w.varint(from ? 4 : 3);
    putKey(w, QLatin1StringView("t"));
    w.value(CloudValue(QStringLiteral("ack")));
    putKey(w, QLatin1StringView("id"));
    w.value(CloudValue(id));
    if (from) {
        putKey(w, QLatin1StringView("from"));
        w.value(CloudValue(*from));
    }
    putKey(w, QLatin1StringView("version"));
    w.value(CloudValue(version));
    return w.take();
}

// Works from pointers, so the caller's documents are not gathered in a second list first. Each
// pointer must be non-null and stay valid for the length of the call.
QByteArray encodeChanges(const std::vector<const DocumentStore::Change *> &changes, std::int64_t upTo) {
    // An estimate of the frame's size, 32 for the envelope and 48 beside each path and data. It
    // need not be exact: path.size() counts UTF-16 units, so a path outside ASCII can take more
    // bytes than are counted.
    qsizetype size = 32;
    for (const DocumentStore::Change *c : changes) size += c->path.size() + c->data.size() + 48;
    ValueCodec::Writer w(size);
    w.varint(3);
    putKey(w, QLatin1StringView("t"));
    w.value(CloudValue(QStringLiteral("changes")));
    putKey(w, QLatin1StringView("docs"));
    // As changesValue's array of maps is written.
    w.arrayOf(changes.size());
    for (const DocumentStore::Change *c : changes) {
        // A deleted document has p, v and x, a stored one p, v, d, c and u. Adding a key below
        // means raising the count here, or the reader would take the next key for the start of
        // something else.
        w.mapOf(c->deleted ? 3 : 5);
        putKey(w, QLatin1StringView("p"));
        w.value(CloudValue(c->path));
        putKey(w, QLatin1StringView("v"));
        w.value(CloudValue(c->version));
        if (c->deleted) {
            putKey(w, QLatin1StringView("x"));
            w.value(CloudValue(true));
            continue;
        }
        putKey(w, QLatin1StringView("d"));
        w.value(CloudValue(c->data));
        putKey(w, QLatin1StringView("c"));
        w.value(CloudValue(c->createMicros));
        putKey(w, QLatin1StringView("u"));
        w.value(CloudValue(c->updateMicros));
    }
    putKey(w, QLatin1StringView("upTo"));
    w.value(CloudValue(upTo));
    return w.take();
}

// The map form of the list that encodeChanges writes straight to bytes; changesFrom reads either,
// so a key changed in one has to change in both.
CloudValue changesValue(const std::vector<DocumentStore::Change> &changes) {
    CloudArray out;
    out.reserve(changes.size());
    for (const auto &c : changes) {
        CloudMap m;
        m.insert(QStringLiteral("p"), c.path);
        m.insert(QStringLiteral("v"), c.version);
        if (c.deleted) {
            m.insert(QStringLiteral("x"), true);
        } else {
            m.insert(QStringLiteral("d"), c.data);
            m.insert(QStringLiteral("c"), c.createMicros);
            m.insert(QStringLiteral("u"), c.updateMicros);
        }
        out.push_back(CloudValue(std::move(m)));
    }
    return CloudValue(std::move(out));
}

// A value that is not an array gives an empty list. Entries that are not maps or have no path are
// dropped without failing the others, so the result may be shorter than the array.
std::vector<DocumentStore::Change> changesFrom(const CloudValue &value) {
    std::vector<DocumentStore::Change> out;
    if (!value.isArray()) return out;
    out.reserve(value.toArray().size());
    for (const CloudValue &v : value.toArray()) {
        if (!v.isMap()) continue;
        const CloudMap &m = v.toMap();
        DocumentStore::Change c;
        c.path = m.value(QStringLiteral("p")).toString();
        c.version = m.value(QStringLiteral("v")).toInt();
        // The mere presence of "x" marks a deletion; its value is not looked at, and data and
        // times then keep their defaults.
        c.deleted = m.contains(QStringLiteral("x"));
        if (!c.deleted) {
            c.data = m.value(QStringLiteral("d")).toBytes();
            c.createMicros = m.value(QStringLiteral("c")).toInt();
            c.updateMicros = m.value(QStringLiteral("u")).toInt();
        }
        if (!c.path.isEmpty()) out.push_back(std::move(c));
    }
    return out;
}

// The layout is one byte of kind, the number of mutations, then the mutations one after another.
// decodeBatch reads in exactly this order, as nothing in the bytes names the parts.
QByteArray encodeBatch(OpKind kind, const std::vector<Mutation> &mutations) {
    ValueCodec::Writer w;
    w.byte(std::uint8_t(kind));
    w.varint(mutations.size());
    for (const auto &m : mutations) m.encode(w);
    return w.take();
}

std::vector<Mutation> decodeBatch(const QByteArray &bytes, OpKind *kind) {
    ValueCodec::Reader r(bytes);
    const auto k = OpKind(r.byte());
    if (kind) *kind = k;
    const std::uint64_t n = r.varint();
    // The count comes from the bytes, so it is checked before memory is reserved for it: 500
    // passes, 501 throws.
    if (n > 500) throw dbError(codes::InvalidArgument, QStringLiteral("A batch holds at most 500 writes"));
    std::vector<Mutation> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(Mutation::decode(r));
    return out;
}

// "madeAt" and "bases" are always written, even with no bases, while "removals" and "clockOffset"
// appear only when there is something to say. basisOf reads their absence as an empty set and no
// offset.
void putBasis(CloudMap &frame, const WriteBasis &basis) {
    frame.insert(QStringLiteral("madeAt"), basis.madeAt.micros());
    CloudMap bases;
    for (const auto &[path, version] : basis.bases) bases.insert(path, version);
    frame.insert(QStringLiteral("bases"), CloudValue(std::move(bases)));
    if (!basis.removals.empty()) {
        CloudArray removals;
        for (const QString &path : basis.removals) removals.push_back(path);
        frame.insert(QStringLiteral("removals"), CloudValue(std::move(removals)));
    }
    if (basis.clockOffset) frame.insert(QStringLiteral("clockOffset"), *basis.clockOffset);
}

// An integer "madeAt" decides whether there is a basis at all. The other keys are optional, and an
// entry of an unexpected type is passed over instead of failing the frame.
std::optional<WriteBasis> basisOf(const CloudMap &frame) {
    const CloudValue *madeAt = frame.find(QStringLiteral("madeAt"));
    if (!madeAt || madeAt->type() != CloudValue::Type::Integer) return std::nullopt;
    WriteBasis basis{Timestamp::fromMicros(madeAt->toInt()), {}};
    if (const CloudValue *bases = frame.find(QStringLiteral("bases")); bases && bases->isMap())
        for (const auto &[path, version] : bases->toMap())
            if (version.type() == CloudValue::Type::Integer) basis.bases.emplace(path, version.toInt());
    if (const CloudValue *removals = frame.find(QStringLiteral("removals")); removals && removals->isArray())
        for (const CloudValue &path : removals->toArray())
            if (path.type() == CloudValue::Type::String) basis.removals.insert(path.toString());
    if (const CloudValue *offset = frame.find(QStringLiteral("clockOffset")); offset && offset->type() == CloudValue::Type::Integer)
        basis.clockOffset = offset->toInt();
    return basis;
}

// Part i joins bases[i] with kinds[i], so the two lists must be equally long. "of" holds one index
// into the parts for each mutation: three mutations, the first two from the first kept batch and
// the last from the second, give 0, 0, 1.
void putFolded(CloudMap &frame, const FoldedWrite &write) {
    frame.insert(QStringLiteral("id"), write.id);
    frame.insert(QStringLiteral("from"), write.from);
    // The kind in these bytes carries no news: foldedOf does not ask decodeBatch for it and takes
    // each batch's own kind from "k" in its part.
    frame.insert(QStringLiteral("batch"), encodeBatch(OpKind::Batch, write.mutations));
    CloudArray parts;
    for (std::size_t i = 0; i < write.bases.size(); ++i) {
        CloudMap part;
        putBasis(part, write.bases[i]);
        part.insert(QStringLiteral("k"), std::int64_t(write.kinds[i]));
        if (!write.bases[i].fieldTimes.empty()) {
            CloudMap docs;
            for (const auto &[path, fields] : write.bases[i].fieldTimes) {
                CloudMap times;
                for (const auto &[field, at] : fields) times.insert(field, at.micros());
                docs.insert(path, CloudValue(std::move(times)));
            }
            part.insert(QStringLiteral("fieldTimes"), CloudValue(std::move(docs)));
        }
        parts.push_back(CloudValue(std::move(part)));
    }
    frame.insert(QStringLiteral("parts"), CloudValue(std::move(parts)));
    CloudArray of;
    for (std::size_t b : write.basisOf) of.push_back(std::int64_t(b));
    frame.insert(QStringLiteral("of"), CloudValue(std::move(of)));
}

// Without "from" the frame is left to the caller as a single batch. Once "from" is there, a
// missing or misshapen part throws, since the mutations, kinds and bases only make sense together.
std::optional<FoldedWrite> foldedOf(const CloudMap &frame) {
    const CloudValue *from = frame.find(QStringLiteral("from"));
    if (!from) return std::nullopt;
    const auto malformed = [] { return dbError(codes::InvalidArgument, QStringLiteral("A folded write could not be read")); };
    FoldedWrite out;
    out.id = integer(frame, "id");
    // A "from" that is not an integer becomes 0 and fails the next check, which wants 1 <= from <=
    // id. With id 5, a from of 3 passes and a from of 6 throws.
    out.from = from->type() == CloudValue::Type::Integer ? from->toInt() : 0;
    if (out.from <= 0 || out.from > out.id) throw malformed();
    out.mutations = decodeBatch(frame.value(QStringLiteral("batch")).toBytes());
    const CloudValue parts = frame.value(QStringLiteral("parts"));
    if (!parts.isArray() || parts.toArray().empty()) throw malformed();
    for (const CloudValue &p : parts.toArray()) {
        if (!p.isMap()) throw malformed();
        auto basis = basisOf(p.toMap());
        if (!basis) throw malformed();
        if (const CloudValue *docs = p.toMap().find(QStringLiteral("fieldTimes")); docs && docs->isMap())
            for (const auto &[path, fields] : docs->toMap())
                if (fields.isMap())
                    for (const auto &[field, at] : fields.toMap())
                        if (at.type() == CloudValue::Type::Integer) basis->fieldTimes[path][field] = Timestamp::fromMicros(at.toInt());
        const std::int64_t kind = p.toMap().value(QStringLiteral("k")).toInt();
        // Compared as a number before the cast to OpKind, so a value outside Set to Batch does not
        // get into kinds.
        if (kind < std::int64_t(OpKind::Set) || kind > std::int64_t(OpKind::Batch)) throw malformed();
        out.kinds.push_back(OpKind(kind));
        out.bases.push_back(std::move(*basis));
    }
    const CloudValue of = frame.value(QStringLiteral("of"));
    // There must be exactly one index per mutation, each naming a part read above: with 2 parts, 0
    // and 1 pass and 2 throws. Code that uses the result can then index bases and kinds by basisOf
    // directly.
    if (!of.isArray() || of.toArray().size() != out.mutations.size()) throw malformed();
    for (const CloudValue &b : of.toArray()) {
        if (b.type() != CloudValue::Type::Integer || b.toInt() < 0 || b.toInt() >= std::int64_t(out.bases.size())) throw malformed();
        out.basisOf.push_back(std::size_t(b.toInt()));
    }
    return out;
}

// An empty list adds no key, and setAsideOf gives an empty list for a frame without the key, so
// nothing set aside reads back the same way.
void putSetAside(CloudMap &frame, const std::vector<ChangeSetAside> &setAside) {
    if (setAside.empty()) return;
    CloudArray list;
    for (const ChangeSetAside &c : setAside) {
        CloudArray fields;
        for (const QString &f : c.fields) fields.push_back(f);
        list.push_back(CloudMap{{QStringLiteral("path"), c.path},
                                {QStringLiteral("fields"), CloudValue(std::move(fields))},
                                {QStringLiteral("removal"), c.removal},
                                {QStringLiteral("gone"), c.gone}});
    }
    frame.insert(QStringLiteral("setAside"), CloudValue(std::move(list)));
}

// Tolerant of what it does not know: an entry without a path is dropped, and a field name that is
// not text is left out while the rest of its entry is kept.
std::vector<ChangeSetAside> setAsideOf(const CloudMap &frame) {
    std::vector<ChangeSetAside> out;
    const CloudValue *list = frame.find(QStringLiteral("setAside"));
    if (!list || !list->isArray()) return out;
    for (const CloudValue &item : list->toArray()) {
        if (!item.isMap()) continue;
        const CloudMap &m = item.toMap();
        ChangeSetAside c;
        c.path = m.value(QStringLiteral("path")).toString();
        if (c.path.isEmpty()) continue;
        if (const CloudValue *fields = m.find(QStringLiteral("fields")); fields && fields->isArray())
            for (const CloudValue &f : fields->toArray())
                if (f.type() == CloudValue::Type::String) c.fields.push_back(f.toString());
        // A flag counts only when it is really a boolean; absent or of another type, it reads as
        // false.
        c.removal = m.value(QStringLiteral("removal")).type() == CloudValue::Type::Bool && m.value(QStringLiteral("removal")).toBool();
        c.gone = m.value(QStringLiteral("gone")).type() == CloudValue::Type::Bool && m.value(QStringLiteral("gone")).toBool();
        out.push_back(std::move(c));
    }
    return out;
}

QString text(const CloudMap &frame, const char *key) {
    const CloudValue *v = field(frame, key);
    return v ? v->toString() : QString();
}

std::int64_t integer(const CloudMap &frame, const char *key) {
    const CloudValue *v = field(frame, key);
    return v ? v->toInt() : 0;
}

} // namespace qh::platform::cloud::detail::stream

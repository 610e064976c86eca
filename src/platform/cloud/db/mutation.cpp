/*
 * Builds, checks, applies and serialises one write to one document. The factories fill in kind,
 * precondition and data; validate() then walks the values and throws on what is refused, and
 * apply() computes the resulting document on a copy, resolving sentinels on the way. apply()
 * repeats none of those checks, so validate() belongs before it. encode() and decode() mirror each
 * other item by item, so a change to one needs the same change in the other.
 */
#include "platform/cloud/db/mutation.h"

#include <cmath>
#include <limits>

#include "platform/cloud/cloud_error.h"

namespace qh::platform::cloud::detail {

namespace {

// The document's own map is at depth 0 in a set or merge, so a value at depth 20 still passes and
// one at 21 is refused.
constexpr int kMaxValueDepth = 20;
using T = CloudValue::Type;
using S = CloudValue::SentinelKind;

[[noreturn]] void invalid(const QString &message) {
    throw CloudException(CloudService::Database, codes::InvalidArgument, message);
}

bool isDelete(const CloudValue &v) { return v.isSentinel() && v.sentinelKind() == S::DeleteField; }

// Walks a value and throws at the first thing refused. kind decides whether deleteField() may
// stand inside nested maps; path serves the messages only.
struct Checker {
    Mutation::Kind kind;
    QString path;

    QString where(const QString &field) const {
        return field.isEmpty() ? QStringLiteral("in document %1").arg(path)
                               : QStringLiteral("in field %1 of document %2").arg(field, path);
    }

    // depth counts the maps and arrays around the value; topLevel means the value of an
    // update's field path or of a merge's leaf, where deleteField() may stand.
    void check(const CloudValue &v, int depth, bool inArray, bool deleteAllowed, const QString &field) const {
        if (depth > kMaxValueDepth) invalid(QStringLiteral("Value nested too deeply %1").arg(where(field)));
        switch (v.type()) {
        case T::Double:
            if (!std::isfinite(v.toDouble()))
                invalid(QStringLiteral("Unsupported number (NaN or infinity) %1").arg(where(field)));
            break;
        case T::GeoPoint:
            if (!v.toGeoPoint().isValid())
                invalid(QStringLiteral("Latitude must lie within [-90, 90] and longitude within [-180, 180] %1").arg(where(field)));
            break;
        case T::Reference: {
            const QStringList segs = v.referencePath().split(QLatin1Char('/'));
            // Collection and document names alternate, so users/a (2 segments) passes while users
            // (1) and users/a/posts (3) do not. An empty segment comes from a leading, trailing or
            // doubled slash.
            if (segs.size() % 2 != 0 || segs.contains(QString()) || !v.referencePath().isValidUtf16())
                invalid(QStringLiteral("Invalid document reference %1").arg(where(field)));
            break;
        }
        case T::Array:
            // Only an array directly inside an array is refused; maps in arrays may hold arrays.
            for (auto &e : v.toArray()) {
                if (e.isSentinel()) invalid(QStringLiteral("Field transforms are not supported inside arrays %1").arg(where(field)));
                if (e.isArray()) invalid(QStringLiteral("Nested arrays are not supported %1").arg(where(field)));
                // inArray stays true for everything below, so a transform inside a map inside this
                // array is refused too.
                check(e, depth + 1, true, false, field);
            }
            break;
        case T::Map:
            for (auto &[key, sub] : v.toMap()) {
                if (key.isEmpty()) invalid(QStringLiteral("Empty field name %1").arg(where(field)));
                if (!key.isValidUtf16())
                    invalid(QStringLiteral("Field name holds half of a surrogate pair %1").arg(where(field)));
                // Serves the messages only: key c below a.b reads a.b.c.
                const QString name = field.isEmpty() ? key : field + QLatin1Char('.') + key;
                // A merge applies nested maps leaf by leaf, so deleteField() stays legal there.
                check(sub, depth + 1, inArray, kind == Mutation::Kind::Merge, name);
            }
            break;
        case T::Sentinel:
            // Tested before deleteAllowed, which a merge passes as true even for a map that lies
            // in an array.
            if (inArray) invalid(QStringLiteral("Field transforms are not supported inside arrays %1").arg(where(field)));
            switch (v.sentinelKind()) {
            case S::DeleteField:
                // In an update this holds for the value of a field path itself, not for anything
                // inside a map given as that value.
                if (!deleteAllowed)
                    invalid(QStringLiteral("deleteField() can only be used with update() or set() with merge %1").arg(where(field)));
                break;
            // The operand adds no level, so depth stays as it is; the check catches an operand
            // that is NaN or infinite.
            case S::Increment: check(v.sentinelOperand(), depth, false, false, field); break;
            case S::ArrayUnion:
            case S::ArrayRemove:
                for (auto &e : v.sentinelOperand().toArray()) {
                    if (e.isSentinel()) invalid(QStringLiteral("Field transforms are not supported inside arrays %1").arg(where(field)));
                    if (e.isArray()) invalid(QStringLiteral("Nested arrays are not supported %1").arg(where(field)));
                    check(e, depth + 1, true, false, field);
                }
                break;
            case S::ServerTimestamp: break;
            }
            break;
        default: break;
        }
    }
};

// Arrays are not searched, since validate() refuses sentinels inside them.
bool containsSentinel(const CloudValue &v) {
    if (v.isSentinel()) return true;
    if (!v.isMap()) return false;
    for (auto &e : v.toMap())
        if (containsSentinel(e.second)) return true;
    return false;
}

// A sum overflows only when both operands have the same sign, so the sign of b tells which bound
// was passed: max + 1 stays max, min + -1 stays min.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

struct Applier {
    bool pending;
    Timestamp serverTime;

    // Resolves the sentinels in v; existing is what the field held (nullptr when absent).
    CloudValue resolve(const CloudValue &v, const CloudValue *existing) const {
        if (v.isSentinel()) {
            const CloudValue &op = v.sentinelOperand();
            switch (v.sentinelKind()) {
            // One serverTime serves the whole write, so two timestamps set by it are equal.
            case S::ServerTimestamp: return pending ? CloudValue() : CloudValue(serverTime);
            case S::Increment:
                // With no number to add to, the operand becomes the value: an increment by 5 of a
                // missing field or a text gives 5.
                if (!existing || !existing->isNumber()) return op;
                if (existing->type() == T::Integer && op.type() == T::Integer) return saturatingAdd(existing->toInt(), op.toInt());
                // A double on either side makes the result a double: 2 and 0.5 give 2.5.
                return existing->toDouble() + op.toDouble();
            case S::ArrayUnion: {
                // A missing field or one that is no array counts as empty. Elements are compared
                // with out as it grows, so repeats in the operand go in once: [1] with [2, 2, 1]
                // gives [1, 2].
                CloudArray out = existing && existing->isArray() ? existing->toArray() : CloudArray();
                for (auto &e : op.toArray()) {
                    bool present = false;
                    for (auto &have : out)
                        if (CloudValue::equivalent(have, e)) { present = true; break; }
                    if (!present) out.push_back(e);
                }
                return out;
            }
            case S::ArrayRemove: {
                // Drops every match: [1, 2, 1] without 1 gives [2]. A missing field or one that is
                // no array becomes an empty array.
                CloudArray out;
                if (existing && existing->isArray()) {
                    for (auto &have : existing->toArray()) {
                        bool drop = false;
                        for (auto &e : op.toArray())
                            if (CloudValue::equivalent(have, e)) { drop = true; break; }
                        if (!drop) out.push_back(have);
                    }
                }
                return out;
            }
            // merge() and updateAt() handle deleteField() themselves before they would call this.
            case S::DeleteField: return {};
            }
        }
        // A map without sentinels is returned as given, without a rebuild.
        if (v.isMap() && containsSentinel(v)) {
            // A map written whole: its transforms see no earlier value.
            CloudMap out;
            for (auto &[k, sub] : v.toMap()) out.insert(k, resolve(sub, nullptr));
            return out;
        }
        return v;
    }

    // Lays src over target and leaves fields that src does not name: {a: {x: 1}} merged with {a:
    // {y: 2}} gives {a: {x: 1, y: 2}}.
    void merge(CloudMap &target, const CloudMap &src) const {
        for (auto &[k, v] : src) {
            if (isDelete(v)) {
                target.remove(k);
            } else if (v.isSentinel()) {
                // Increment and the array transforms start from what the field holds now, so it is
                // looked up before the insert.
                target.insert(k, resolve(v, target.find(k)));
            } else if (v.isMap() && !v.toMap().isEmpty()) {
                const CloudValue *cur = target.find(k);
                const bool hadMap = cur && cur->isMap();
                CloudValue sub = hadMap ? *cur : CloudValue(CloudMap());
                merge(sub.mutableMap(), v.toMap());
                // Deleting below a field that is not a map creates nothing.
                if (hadMap || !sub.toMap().isEmpty()) target.insert(k, std::move(sub));
            } else {
                // An empty map lands here too and replaces the field: {a: {}} merged over {a: {x:
                // 1}} leaves {a: {}}.
                target.insert(k, v);
            }
        }
    }

    // Follows segs from index i and writes v at the last one. Each level changes a copy of its map
    // and puts it back, so siblings stay: a.b set to 2 in {a: {b: 1, c: 3}} gives {a: {b: 2, c:
    // 3}}. segs must hold at least one segment.
    void updateAt(CloudMap &m, const QStringList &segs, int i, const CloudValue &v) const {
        const QString &key = segs[i];
        if (i == segs.size() - 1) {
            if (isDelete(v)) m.remove(key);
            else m.insert(key, resolve(v, m.find(key)));
            return;
        }
        const CloudValue *cur = m.find(key);
        const bool hadMap = cur && cur->isMap();
        // Without this return, deleting a.b from {a: 5} would turn it into {a: {}}.
        if (isDelete(v) && !hadMap) return;
        // A path through a null or a non-map replaces it with a map.
        CloudValue sub = hadMap ? *cur : CloudValue(CloudMap());
        updateAt(sub.mutableMap(), segs, i + 1, v);
        m.insert(key, std::move(sub));
    }
};

} // namespace

QString Mutation::opName() const {
    switch (kind) {
    // A create has kind Set as well; only the precondition tells the two apart.
    case Kind::Set: return precondition == Precondition::NotExists ? QStringLiteral("create") : QStringLiteral("set");
    case Kind::Merge: return QStringLiteral("merge");
    case Kind::Update: return QStringLiteral("update");
    case Kind::Delete: return QStringLiteral("delete");
    }
    return {};
}

// The precondition stays None, so the write goes ahead whether or not the document exists.
Mutation Mutation::set(const QString &path, CloudMap data, bool merge) {
    Mutation m;
    m.kind = merge ? Kind::Merge : Kind::Set;
    m.path = path;
    m.data = std::move(data);
    return m;
}

Mutation Mutation::create(const QString &path, CloudMap data) {
    Mutation m = set(path, std::move(data), false);
    m.precondition = Precondition::NotExists;
    return m;
}

// Only the outer keys are parsed as paths; a dot in a key of a nested map is part of that key.
Mutation Mutation::update(const QString &path, const CloudMap &fields) {
    FieldUpdates list;
    list.reserve(fields.size());
    for (auto &[key, value] : fields) {
        FieldPath fp(key);
        if (!fp.isValid()) invalid(QStringLiteral("Invalid field path \"%1\" in update of document %2").arg(key, path));
        list.emplace_back(std::move(fp), value);
    }
    return update(path, std::move(list));
}

Mutation Mutation::update(const QString &path, FieldUpdates fields) {
    Mutation m;
    m.kind = Kind::Update;
    m.precondition = Precondition::Exists;
    m.path = path;
    m.fields = std::move(fields);
    return m;
}

Mutation Mutation::remove(const QString &path) {
    Mutation m;
    m.kind = Kind::Delete;
    m.path = path;
    return m;
}

void Mutation::validate() const {
    Checker c{kind, path};
    switch (kind) {
    case Kind::Set:
    case Kind::Merge:
        c.check(CloudValue(data), 0, false, false, QString());
        break;
    case Kind::Update: {
        if (fields.empty()) invalid(QStringLiteral("update() needs at least one field for document %1").arg(path));
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldPath &fp = fields[i].first;
            if (!fp.isValid() || fp.isDocumentId())
                invalid(QStringLiteral("Invalid field path \"%1\" in update of document %2").arg(fp.segments().join('.'), path));
            for (size_t j = 0; j < fields.size(); ++j) {
                // Refuses a path that equals another or lies below it, such as a together with
                // a.b, since the result would depend on their order. All ordered pairs are tried,
                // so the shorter path may come first or last; equal paths are reported at the
                // later one.
                if (i != j && fields[j].first.isPrefixOf(fp) && (j < i || !(fp == fields[j].first)))
                    invalid(QStringLiteral("Field %1 is given more than once in update of document %2").arg(fp.toString(), path));
            }
            // The maps named by the path count towards the depth: the value at a.b.c starts at 2.
            c.check(fields[i].second, fp.size() - 1, false, true, fp.toString());
        }
        break;
    }
    case Kind::Delete: break;
    }
}

bool Mutation::preconditionHolds(bool exists) const {
    // An update needs the document whatever its precondition says.
    if (kind == Kind::Update || precondition == Precondition::Exists) return exists;
    if (precondition == Precondition::NotExists) return !exists;
    return true;
}

// Does not test the precondition, which is left to preconditionHolds(): a create is applied here
// like any set. base is null for a missing document.
std::optional<CloudMap> Mutation::apply(const CloudMap *base, bool pending, Timestamp serverTime) const {
    const Applier a{pending, serverTime};
    switch (kind) {
    case Kind::Delete: return std::nullopt;
    case Kind::Set: {
        CloudMap out;
        out.reserve(data.size());
        // base plays no part in a set, so an increment here yields its operand and an array union
        // starts empty.
        for (auto &[k, v] : data) out.insert(k, a.resolve(v, nullptr));
        return out;
    }
    case Kind::Merge: {
        CloudMap out = base ? *base : CloudMap();
        a.merge(out, data);
        return out;
    }
    case Kind::Update: {
        if (!base) return std::nullopt;
        CloudMap out = *base;
        // The updates run in turn on one copy, each seeing the result of those before it.
        for (auto &[fp, v] : fields) a.updateAt(out, fp.segments(), 0, v);
        return out;
    }
    }
    return std::nullopt;
}

// Kind and precondition are written as their enum numbers, so reordering either enum changes what
// already encoded writes mean. A delete ends after its path.
void Mutation::encode(ValueCodec::Writer &w) const {
    w.byte(std::uint8_t(kind));
    w.byte(std::uint8_t(precondition));
    w.text(path);
    if (kind == Kind::Set || kind == Kind::Merge) w.map(data);
    if (kind == Kind::Update) {
        w.varint(fields.size());
        for (auto &[fp, v] : fields) {
            w.varint(std::uint64_t(fp.size()));
            for (auto &s : fp.segments()) w.text(s);
            w.value(v);
        }
    }
}

Mutation Mutation::decode(ValueCodec::Reader &r) {
    Mutation m;
    const std::uint8_t kind = r.byte(), pre = r.byte();
    // Checked before the casts below. Delete and NotExists are the last of their enums, so an
    // enumerator added after either must move its bound here.
    if (kind > std::uint8_t(Kind::Delete) || pre > std::uint8_t(Precondition::NotExists))
        throw CloudException(CloudService::Database, codes::Internal, QStringLiteral("Stored write is damaged"));
    m.kind = Kind(kind);
    m.precondition = Precondition(pre);
    m.path = r.text();
    if (m.kind == Kind::Set || m.kind == Kind::Merge) m.data = r.map();
    if (m.kind == Kind::Update) {
        const std::uint64_t n = r.varint();
        for (std::uint64_t i = 0; i < n; ++i) {
            QStringList segs;
            const std::uint64_t k = r.varint();
            for (std::uint64_t j = 0; j < k; ++j) segs.push_back(r.key());
            CloudValue v = r.value();
            // The segments are taken as read, not parsed from dotted text, so one that contains a
            // dot comes back whole.
            m.fields.emplace_back(FieldPath::fromSegments(std::move(segs)), std::move(v));
        }
    }
    return m;
}

} // namespace qh::platform::cloud::detail

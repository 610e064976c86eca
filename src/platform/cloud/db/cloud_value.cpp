/*
 * Holds one value of a document as a variant, with arrays, maps and sentinels behind shared
 * pointers to const data, so copying a value copies no contents. Getters return an empty or zero
 * default when the type does not fit, and mutableMap() separates a shared map before it is
 * written. Three comparisons serve different needs: operator== is exact about type and key order,
 * compare() gives a sort order across types, and equivalent() asks for equality with numbers
 * compared by value and map keys in any order.
 */
#include "platform/cloud/db/cloud_value.h"

#include "platform/cloud/db/cloud_json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/cloud/db/cloud_map.h"
#include "platform/json_fields.h"

namespace qh::platform::cloud {

// A write instruction standing in the place of a value. The operand is null for the kinds that
// need none. It holds a CloudValue itself, so it sits behind a pointer rather than directly in the
// variant.
struct CloudValue::Sentinel {
    SentinelKind kind;
    CloudValue operand;
};

namespace {
// toArray(), toMap() and sentinelOperand() return references, so their defaults must be objects
// that outlive the call.
const CloudArray &emptyArray() {
    static const CloudArray a;
    return a;
}
const CloudMap &emptyMap() {
    static const CloudMap m;
    return m;
}
const CloudValue &nullValue() {
    static const CloudValue v;
    return v;
}
} // namespace

CloudValue::CloudValue(CloudArray array) : _v(std::make_shared<const CloudArray>(std::move(array))) {}
CloudValue::CloudValue(CloudMap map) : _v(std::make_shared<const CloudMap>(std::move(map))) {}

// The path is stored as given, without a check.
CloudValue CloudValue::reference(const QString &documentPath) {
    CloudValue v;
    v._v = Reference{documentPath};
    return v;
}

CloudValue CloudValue::serverTimestamp() {
    CloudValue v;
    v._v = std::make_shared<const Sentinel>(Sentinel{SentinelKind::ServerTimestamp, {}});
    return v;
}
// The operand keeps its number type, so increment(1) and increment(1.0) are unequal under
// operator==, though both are increments.
CloudValue CloudValue::increment(std::int64_t n) {
    CloudValue v;
    v._v = std::make_shared<const Sentinel>(Sentinel{SentinelKind::Increment, CloudValue(n)});
    return v;
}
CloudValue CloudValue::increment(double n) {
    CloudValue v;
    v._v = std::make_shared<const Sentinel>(Sentinel{SentinelKind::Increment, CloudValue(n)});
    return v;
}
CloudValue CloudValue::arrayUnion(CloudArray elements) {
    CloudValue v;
    v._v = std::make_shared<const Sentinel>(Sentinel{SentinelKind::ArrayUnion, CloudValue(std::move(elements))});
    return v;
}
CloudValue CloudValue::arrayRemove(CloudArray elements) {
    CloudValue v;
    v._v = std::make_shared<const Sentinel>(Sentinel{SentinelKind::ArrayRemove, CloudValue(std::move(elements))});
    return v;
}
CloudValue CloudValue::deleteField() {
    CloudValue v;
    v._v = std::make_shared<const Sentinel>(Sentinel{SentinelKind::DeleteField, {}});
    return v;
}

// The type is tested before std::get, which would throw on a mismatch. Nothing is converted: the
// integer 1 reads as false.
bool CloudValue::toBool() const { return type() == Type::Bool && std::get<bool>(_v); }

std::int64_t CloudValue::toInt() const {
    if (type() == Type::Integer) return std::get<std::int64_t>(_v);
    if (type() == Type::Double) {
        // Cut to the whole part and held within the range (a plain cast of 1e300 is undefined);
        // NaN reads as 0 like any other non-number.
        const double d = std::get<double>(_v);
        // Infinities are settled before the helper is called: they become the largest or smallest
        // int64.
        if (std::isinf(d)) return d > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return qh::json::truncatedInt(d).value_or(0);
    }
    return 0;
}

double CloudValue::toDouble() const {
    if (type() == Type::Double) return std::get<double>(_v);
    if (type() == Type::Integer) return static_cast<double>(std::get<std::int64_t>(_v));
    return 0;
}

QString CloudValue::toString() const { return type() == Type::String ? std::get<QString>(_v) : QString(); }
QByteArray CloudValue::toBytes() const { return type() == Type::Bytes ? std::get<QByteArray>(_v) : QByteArray(); }
Timestamp CloudValue::toTimestamp() const { return type() == Type::Timestamp ? std::get<Timestamp>(_v) : Timestamp(); }
GeoPoint CloudValue::toGeoPoint() const { return type() == Type::GeoPoint ? std::get<GeoPoint>(_v) : GeoPoint(); }
QString CloudValue::referencePath() const { return type() == Type::Reference ? std::get<Reference>(_v).path : QString(); }

// The reference points into shared data, so it is good only while some value still holds that
// array.
const CloudArray &CloudValue::toArray() const {
    return type() == Type::Array ? *std::get<std::shared_ptr<const CloudArray>>(_v) : emptyArray();
}

const CloudMap &CloudValue::toMap() const {
    return type() == Type::Map ? *std::get<std::shared_ptr<const CloudMap>>(_v) : emptyMap();
}

// Copy on write. A value of another type is first replaced by an empty map, losing what it held.
// If two values share a map, use_count is 2 and this one gets its own copy; nested maps stay
// shared until mutableMap() is called on them in turn. Do not keep the reference across a copy of
// this value: the copy shares the map, and writing through the old reference would change both.
CloudMap &CloudValue::mutableMap() {
    if (type() != Type::Map) {
        _v = std::make_shared<const CloudMap>();
    }
    auto &p = std::get<std::shared_ptr<const CloudMap>>(_v);
    if (p.use_count() > 1) p = std::make_shared<const CloudMap>(*p);
    // Sole owner from here on, so writing through it changes no other value.
    return const_cast<CloudMap &>(*p);
}

// Anything that is not a sentinel also reads as DeleteField, so check the type first.
CloudValue::SentinelKind CloudValue::sentinelKind() const {
    return type() == Type::Sentinel ? std::get<std::shared_ptr<const Sentinel>>(_v)->kind : SentinelKind::DeleteField;
}

const CloudValue &CloudValue::sentinelOperand() const {
    return type() == Type::Sentinel ? std::get<std::shared_ptr<const Sentinel>>(_v)->operand : nullValue();
}

bool operator==(const CloudValue &a, const CloudValue &b) {
    // Integer 1 and double 1.0 differ here, while compare() and equivalent() treat them as the
    // same. Past this line both sides hold the same alternative, so the std::get calls on b cannot
    // throw.
    if (a._v.index() != b._v.index()) return false;
    switch (a.type()) {
    case CloudValue::Type::Double: {
        // Bitwise, so 0.0 and -0.0 stay apart as written.
        const double x = std::get<double>(a._v), y = std::get<double>(b._v);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case CloudValue::Type::Array: {
        auto &x = std::get<std::shared_ptr<const CloudArray>>(a._v);
        auto &y = std::get<std::shared_ptr<const CloudArray>>(b._v);
        // Values copied from one another share the pointer, which spares walking the contents.
        return x == y || *x == *y;
    }
    case CloudValue::Type::Map: {
        auto &x = std::get<std::shared_ptr<const CloudMap>>(a._v);
        auto &y = std::get<std::shared_ptr<const CloudMap>>(b._v);
        return x == y || *x == *y;
    }
    case CloudValue::Type::Sentinel: {
        auto &x = std::get<std::shared_ptr<const CloudValue::Sentinel>>(a._v);
        auto &y = std::get<std::shared_ptr<const CloudValue::Sentinel>>(b._v);
        return x->kind == y->kind && x->operand == y->operand;
    }
    default:
        return a._v == b._v;
    }
}

// The rank that decides between values of different types: a string (4) sorts after any number
// (2). Integer and Double share a rank so that they are compared by value.
int CloudValue::typeOrder() const {
    switch (type()) {
    case Type::Null: return 0;
    case Type::Bool: return 1;
    case Type::Integer:
    case Type::Double: return 2;
    case Type::Timestamp: return 3;
    case Type::String: return 4;
    case Type::Bytes: return 5;
    case Type::Reference: return 6;
    case Type::GeoPoint: return 7;
    case Type::Array: return 8;
    case Type::Map: return 9;
    case Type::Sentinel: return 10;
    }
    return 10;
}

// Needs only operator< and gives -1, 0 or 1.
static int sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Orders UTF-16 text by code point. The first differing unit decides; if there is none, the
// shorter text comes first.
static int compareUnits(const char16_t *pa, qsizetype na, const char16_t *pb, qsizetype nb) {
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i]) continue;
        // Surrogates (D800–DFFF) encode code points above FFFF, so they sort after E000–FFFF.
        auto fix = [](char16_t u) -> int {
            // Moves surrogates up to F800–FFFF and E000–FFFF down to D800–F7FF. U+FF5E becomes
            // F75E and the first unit of U+1F600, D83D, becomes F83D, so U+FF5E sorts first, as
            // its code point does.
            if (u >= 0xD800 && u < 0xE000) return u + 0x2000;
            if (u >= 0xE000) return u - 0x800;
            return u;
        };
        return sign(fix(pa[i]), fix(pb[i]));
    }
    return sign(na, nb);
}

int CloudValue::compareText(const QString &a, const QString &b) {
    return compareUnits(reinterpret_cast<const char16_t *>(a.constData()), a.size(),
                        reinterpret_cast<const char16_t *>(b.constData()), b.size());
}

// Compares segment by segment, not as one text: "a/b" comes before "a-b/c" because the segment "a"
// is a prefix of "a-b", though the character '-' sorts before '/'.
int CloudValue::comparePaths(const QString &a, const QString &b) {
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    qsizetype i = 0, j = 0;
    for (;;) {
        qsizetype ea = i, eb = j;
        while (ea < a.size() && pa[ea] != u'/') ++ea;
        while (eb < b.size() && pb[eb] != u'/') ++eb;
        const int c = compareUnits(pa + i, ea - i, pb + j, eb - j);
        if (c != 0) return c;
        const bool aEnd = ea >= a.size(), bEnd = eb >= b.size();
        // All segments so far are equal: the path that ends first comes first, so "a" precedes
        // "a/b".
        if (aEnd || bEnd) return aEnd == bEnd ? 0 : (aEnd ? -1 : 1);
        i = ea + 1;
        j = eb + 1;
    }
}

static int compareNumbers(const CloudValue &a, const CloudValue &b) {
    // Two integers are compared as they are: 9007199254740992 and 9007199254740993 would become
    // the same double.
    if (a.type() == CloudValue::Type::Integer && b.type() == CloudValue::Type::Integer) return sign(a.toInt(), b.toInt());
    // long double holds every int64 exactly.
    const long double x = a.type() == CloudValue::Type::Integer ? static_cast<long double>(a.toInt()) : a.toDouble();
    const long double y = b.type() == CloudValue::Type::Integer ? static_cast<long double>(b.toInt()) : b.toDouble();
    return sign(x, y);
}

int CloudValue::compare(const CloudValue &a, const CloudValue &b) {
    const int ta = a.typeOrder(), tb = b.typeOrder();
    // Below this line both values have the same rank, so the getters fit both; only numbers may
    // still differ in type.
    if (ta != tb) return sign(ta, tb);
    switch (a.type()) {
    case Type::Null: return 0;
    case Type::Bool: return sign(a.toBool(), b.toBool());
    case Type::Integer:
    case Type::Double: return compareNumbers(a, b);
    case Type::Timestamp: return sign(a.toTimestamp(), b.toTimestamp());
    case Type::String: return compareText(a.toString(), b.toString());
    case Type::Bytes: {
        const QByteArray x = a.toBytes(), y = b.toBytes();
        // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F. When the common part is
        // equal, the shorter one comes first.
        const int c = std::memcmp(x.constData(), y.constData(), std::min(x.size(), y.size()));
        return c != 0 ? sign(c, 0) : sign(x.size(), y.size());
    }
    case Type::Reference: return comparePaths(a.referencePath(), b.referencePath());
    case Type::GeoPoint: {
        const GeoPoint x = a.toGeoPoint(), y = b.toGeoPoint();
        const int c = sign(x.latitude, y.latitude);
        return c != 0 ? c : sign(x.longitude, y.longitude);
    }
    case Type::Array: {
        const CloudArray &x = a.toArray(), &y = b.toArray();
        // The first unequal element decides, so [1, 9] comes before [2]; length counts only when
        // one array begins with the other.
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            const int c = compare(x[i], y[i]);
            if (c != 0) return c;
        }
        return sign(x.size(), y.size());
    }
    case Type::Map: {
        // Sorts pointers to the entries, leaving the map as it is. Insertion order therefore has
        // no effect: {b: 1, a: 2} and {a: 2, b: 1} compare as 0.
        auto sorted = [](const CloudMap &m) {
            std::vector<const CloudMap::Entry *> v;
            v.reserve(m.size());
            for (auto &e : m) v.push_back(&e);
            std::sort(v.begin(), v.end(), [](auto *l, auto *r) { return compareText(l->first, r->first) < 0; });
            return v;
        };
        const auto x = sorted(a.toMap()), y = sorted(b.toMap());
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            // The key is compared before its value: {a: 1, b: 9} comes before {a: 1, c: 0}, since
            // b sorts before c.
            int c = compareText(x[i]->first, y[i]->first);
            if (c != 0) return c;
            c = compare(x[i]->second, y[i]->second);
            if (c != 0) return c;
        }
        return sign(x.size(), y.size());
    }
    case Type::Sentinel: return a == b ? 0 : sign(int(a.sentinelKind()), int(b.sentinelKind()));
    }
    return 0;
}

// Integer 1 and double 1.0 pass the rank test and are equal through compare(). Arrays and maps
// recurse here rather than through compare(), so maps nested in them are not sorted either.
bool CloudValue::equivalent(const CloudValue &a, const CloudValue &b) {
    if (a.typeOrder() != b.typeOrder()) return false;
    switch (a.type()) {
    case Type::Array: {
        const CloudArray &x = a.toArray(), &y = b.toArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!equivalent(x[i], y[i])) return false;
        return true;
    }
    case Type::Map: {
        // Equality needs no order: walked side by side while the keys agree (the usual case),
        // a key looked up where they part. Sorting both at every level cost the app whole seconds.
        const CloudMap &x = a.toMap(), &y = b.toMap();
        // Equal sizes keep the second iterator within y throughout the loop. They also mean that,
        // with keys unique, finding every key of x in y leaves no extra key in y.
        if (x.size() != y.size()) return false;
        auto other = y.begin();
        for (const auto &[key, value] : x) {
            // For {a: 1, b: 2} against {b: 2, a: 1} the keys part at once, and both a and b are
            // found by lookup.
            const CloudValue *match = other->first == key ? &other->second : y.find(key);
            ++other;
            if (!match || !equivalent(value, *match)) return false;
        }
        return true;
    }
    default: return compare(a, b) == 0;
    }
}

// Takes JSON at face value: an object carrying a tag such as "__ref" becomes an ordinary map, not
// a reference.
CloudValue CloudValue::fromJson(const Json &json) {
    switch (json.type()) {
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    // The JSON parser types 5 as unsigned and -5 as signed; both become Integer.
    case Json::value_t::number_unsigned: return static_cast<std::int64_t>(json.get<std::uint64_t>());
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return QString::fromStdString(json.get<std::string>());
    case Json::value_t::array: {
        CloudArray a;
        a.reserve(json.size());
        for (auto &e : json) a.push_back(fromJson(e));
        return a;
    }
    case Json::value_t::object: return CloudMap::fromJson(json);
    // JSON null ends here and gives a null value.
    default: return {};
    }
}

Json CloudValue::toJson() const { return platform::cloud::toJson(*this); }

// Written in the tagged form, so a reference can be told from a string with the same path.
QString CloudValue::debugString() const { return QString::fromUtf8(dumpJson(toJson())); }

} // namespace qh::platform::cloud

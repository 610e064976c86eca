/*
 * Turns a map of cloud values into one byte string and back. The encoder goes down the value tree
 * through map() and value(), which call each other, and appends to a single buffer. The decoder
 * walks the same layout with a cursor, and each read is checked against the bytes left before the
 * cursor moves. The two sides must change together: a tag, length or operand written on one side
 * has to be read in the same order on the other. Damage is reported as a CloudException, from the
 * reader or from the check for leftover bytes.
 */
#include "platform/cloud/db/value_codec.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/cloud/cloud_error.h"
#include "platform/sqlite/lossless_utf8.h"

namespace qh::platform::cloud::detail {

namespace {
// The numeric values go into the stored bytes, so the order is part of the format: a new tag
// belongs at the end, since moving one would change what existing data means.
enum Tag : std::uint8_t {
    TNull, TFalse, TTrue, TInt, TDouble, TString, TBytes, TTimestamp, TGeo, TRef, TArray, TMap, TSentinel
};
constexpr std::uint8_t kFormat = 1;
constexpr int kMaxCodecDepth = 64;

// The bit pattern is written lowest byte first whatever the machine's own order, and getDouble()
// puts it back the same way. 1.0, with bits 0x3FF0000000000000, becomes six zero bytes, then F0
// and 3F.
void putDouble(QByteArray &out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = char((bits >> (8 * i)) & 0xff);
    out.append(b, 8);
}
} // namespace

namespace {
// About what a map encodes to, from its top level: its buffer is allocated once, not grown
// from a byte as it is written (most of a small document's encoding went to reallocating).
qsizetype encodedSizeHint(const CloudMap &map) {
    // Only an estimate: text counts in UTF-16 units and nested maps or arrays at a flat 32, and
    // the buffer still grows if that falls short. One field "name" holding "Anna" gives 8 + 14 + 4
    // = 26, against 13 bytes really written.
    qsizetype n = 8;
    for (const auto &[key, value] : map) {
        n += key.size() + 10;
        if (value.type() == CloudValue::Type::String) n += value.toString().size();
        else if (value.type() == CloudValue::Type::Bytes) n += value.toBytes().size();
        else if (value.type() == CloudValue::Type::Map || value.type() == CloudValue::Type::Array) n += 32;
    }
    return std::min<qsizetype>(n, 64 * 1024);
}
} // namespace

QByteArray ValueCodec::encodeMap(const CloudMap &map) {
    Writer w(encodedSizeHint(map));
    w.map(map);
    return w.take();
}

CloudMap ValueCodec::decodeMap(const QByteArray &bytes, bool internKeys) {
    Reader r(bytes, internKeys);
    CloudMap m = r.map();
    // A map can read well and still leave bytes behind. These mean the counts don't match the
    // data, so the whole document is refused.
    if (!r.atEnd()) throw CloudException(CloudService::Database, codes::Internal, QStringLiteral("Stored document is damaged"));
    return m;
}

// ---- Writer

ValueCodec::Writer::Writer(qsizetype reserve) {
    if (reserve > 0) _out.reserve(reserve);
    _out.append(char(kFormat));
}

// Seven bits a byte, lowest group first, the high bit saying that more follow. 300 becomes AC 02:
// its low seven bits are 2C, marked with 80, and the rest is 2.
void ValueCodec::Writer::varint(std::uint64_t v) {
    while (v >= 0x80) {
        _out.append(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    _out.append(char(v));
}

void ValueCodec::Writer::signedVarint(std::int64_t v) {
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. Written as plain 64-bit patterns, negatives would take ten bytes each.
    varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

// Lossless UTF-8: a text value cut inside a surrogate pair reads back identical.
void ValueCodec::Writer::text(const QString &s) {
    // Keys and most texts are ASCII: written in place, with no UTF-8 copy made first, in one
    // pass that copies and checks together (no early exit, so that it runs a vector at a time).
    const qsizetype n = s.size();
    const char16_t *c = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype start = _out.size();
    varint(std::uint64_t(n));
    const qsizetype at = _out.size();
    _out.resize(at + n);
    char *out = _out.data() + at;
    char16_t seen = 0;
    for (qsizetype k = 0; k < n; ++k) {
        seen |= c[k];
        out[k] = char(c[k]);
    }
    if (seen < 0x80) return;
    // Some unit was 0x80 or above, so both the copied bytes and the length are wrong: "é" is one
    // unit but two bytes of UTF-8. Going back to start drops the length too.
    _out.truncate(start);
    const QByteArray u = sqlite::LosslessUtf8::encode(s);
    varint(std::uint64_t(u.size()));
    _out.append(u);
}

// Writes no tag, only the count and then each key with its value. The outermost map is stored this
// way; value() puts TMap in front of a nested one.
void ValueCodec::Writer::map(const CloudMap &m) {
    varint(std::uint64_t(m.size()));
    for (auto &e : m) {
        text(e.first);
        value(e.second);
    }
}

void ValueCodec::Writer::arrayOf(std::uint64_t n) {
    byte(TArray);
    varint(n);
}

void ValueCodec::Writer::mapOf(std::uint64_t n) {
    byte(TMap);
    varint(n);
}

void ValueCodec::Writer::value(const CloudValue &v) {
    using T = CloudValue::Type;
    switch (v.type()) {
    case T::Null: byte(TNull); break;
    case T::Bool: byte(v.toBool() ? TTrue : TFalse); break;
    case T::Integer: byte(TInt); signedVarint(v.toInt()); break;
    case T::Double: byte(TDouble); putDouble(_out, v.toDouble()); break;
    case T::String: byte(TString); text(v.toString()); break;
    case T::Bytes: {
        byte(TBytes);
        const QByteArray b = v.toBytes();
        varint(std::uint64_t(b.size()));
        _out.append(b);
        break;
    }
    case T::Timestamp: byte(TTimestamp); signedVarint(v.toTimestamp().micros()); break;
    case T::GeoPoint: byte(TGeo); putDouble(_out, v.toGeoPoint().latitude); putDouble(_out, v.toGeoPoint().longitude); break;
    case T::Reference: byte(TRef); text(v.referencePath()); break;
    case T::Array:
        byte(TArray);
        varint(std::uint64_t(v.toArray().size()));
        for (auto &e : v.toArray()) value(e);
        break;
    case T::Map: byte(TMap); map(v.toMap()); break;
    // The operand is written for each kind, even one that has no use for it, because the reader
    // takes one without looking at the kind.
    case T::Sentinel:
        byte(TSentinel);
        byte(std::uint8_t(v.sentinelKind()));
        value(v.sentinelOperand());
        break;
    }
}

// ---- Reader

ValueCodec::Reader::Reader(const QByteArray &bytes, bool internKeys)
    : _p(bytes.constData()), _end(bytes.constData() + bytes.size()), _intern(internKeys) {
    if (byte() != kFormat) fail();
}

void ValueCodec::Reader::fail() const {
    throw CloudException(CloudService::Database, codes::Internal, QStringLiteral("Stored document is damaged"));
}

void ValueCodec::Reader::need(std::uint64_t n) const {
    // Compares with the bytes left instead of computing _p + n, which a huge damaged length would
    // carry far past the buffer.
    if (n > std::uint64_t(_end - _p)) fail();
}

std::uint8_t ValueCodec::Reader::byte() {
    need(1);
    return std::uint8_t(*_p++);
}

std::uint64_t ValueCodec::Reader::varint() {
    std::uint64_t v = 0;
    // Ten bytes at most, shifts 0 to 63. A tenth byte that still asks for more ends in fail().
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = byte();
        v |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
    fail();
}

std::int64_t ValueCodec::Reader::signedVarint() {
    const std::uint64_t u = varint();
    // Undoes the fold: the lowest bit becomes a mask of all zeros or all ones. For 3, 1 xor all
    // ones gives -2.
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

QString ValueCodec::Reader::text() {
    const std::uint64_t n = varint();
    need(n);
    QString s = sqlite::LosslessUtf8::decode(QByteArrayView(_p, qsizetype(n)));
    _p += n;
    return s;
}

static double getDouble(const char *p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(std::uint8_t(p[i])) << (8 * i);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

QString ValueCodec::Reader::key() {
    const std::uint64_t n = varint();
    need(n);
    const QByteArrayView bytes(_p, qsizetype(n));
    _p += n;
    // Keys repeat (a kind's documents and every frame have the same few): those read last on
    // this thread are known by their bytes, with no text decoded nor the shared keys locked.
    constexpr std::uint64_t kKnownKeyBytes = 32;
    struct Known {
        QByteArray bytes;
        QString key;
        bool interned = false;
    };
    static thread_local Known known[64];
    // Empty keys bypass the table, since an unused slot also has empty bytes and would look like a
    // match. Long keys bypass it so that slots stay small.
    if (n == 0 || n > kKnownKeyBytes) {
        QString key = sqlite::LosslessUtf8::decode(bytes);
        return _intern ? CloudMap::internKey(key) : key;
    }
    Known &k = known[qHash(bytes) % std::size(known)];
    // The hash only picks the slot, so the bytes themselves decide. A key kept by a reader that
    // doesn't intern can't serve one that does; the other way round is fine.
    if (k.bytes.size() == bytes.size() && std::memcmp(k.bytes.constData(), bytes.data(), size_t(n)) == 0 && (k.interned || !_intern))
        return k.key;
    k.key = sqlite::LosslessUtf8::decode(bytes);
    if (_intern) k.key = CloudMap::internKey(k.key);
    // A copy is needed here, as the view points into the input, which may be gone by the next
    // lookup.
    k.bytes = bytes.toByteArray();
    k.interned = _intern;
    return k.key;
}

CloudMap ValueCodec::Reader::map(int depth) {
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack. A nested
    // map uses two levels, one in value() and one here, while an array uses one.
    if (depth > kMaxCodecDepth) fail();
    const std::uint64_t n = varint();
    need(n);  // at least a byte per entry
    CloudMap m;
    // Room for the entries, within what a map of that many bytes could be told to hold.
    m.reserve(qsizetype(std::min<std::uint64_t>(n, 64)));
    for (std::uint64_t i = 0; i < n; ++i) {
        QString k = key();
        m.insert(k, value(depth + 1));
    }
    return m;
}

CloudValue ValueCodec::Reader::value(int depth) {
    if (depth > kMaxCodecDepth) fail();
    switch (byte()) {
    case TNull: return {};
    case TFalse: return false;
    case TTrue: return true;
    case TInt: return signedVarint();
    case TDouble: { need(8); const double d = getDouble(_p); _p += 8; return d; }
    case TString: return text();
    case TBytes: {
        const std::uint64_t n = varint();
        need(n);
        QByteArray b(_p, qsizetype(n));
        _p += n;
        return b;
    }
    case TTimestamp: return Timestamp::fromMicros(signedVarint());
    case TGeo: {
        need(16);
        GeoPoint g{getDouble(_p), getDouble(_p + 8)};
        _p += 16;
        return g;
    }
    case TRef: return CloudValue::reference(text());
    case TArray: {
        const std::uint64_t n = varint();
        // Each element takes at least its tag byte, so a count above the bytes left is damage.
        // Checking it first also keeps a false count from reserving huge memory.
        need(n);
        CloudArray a;
        a.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) a.push_back(value(depth + 1));
        return a;
    }
    case TMap: return map(depth + 1);
    case TSentinel: {
        const auto kind = static_cast<CloudValue::SentinelKind>(byte());
        // Read before the kind is looked at, so that the cursor passes the operand even where it
        // is then dropped, as for a server timestamp.
        CloudValue operand = value(depth + 1);
        switch (kind) {
        case CloudValue::SentinelKind::ServerTimestamp: return CloudValue::serverTimestamp();
        case CloudValue::SentinelKind::Increment:
            // The operand's own type keeps a whole-number increment apart from a floating-point
            // one.
            return operand.type() == CloudValue::Type::Double ? CloudValue::increment(operand.toDouble())
                                                               : CloudValue::increment(operand.toInt());
        case CloudValue::SentinelKind::ArrayUnion: return CloudValue::arrayUnion(operand.toArray());
        case CloudValue::SentinelKind::ArrayRemove: return CloudValue::arrayRemove(operand.toArray());
        case CloudValue::SentinelKind::DeleteField: return CloudValue::deleteField();
        }
        // Reached when the kind byte matches none of the cases above.
        fail();
    }
    default: fail();
    }
}

} // namespace qh::platform::cloud::detail

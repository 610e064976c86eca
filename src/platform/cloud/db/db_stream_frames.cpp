#include "platform/cloud/db/db_stream_frames.h"

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::platform::cloud::detail::stream {

QByteArray encode(const CloudMap &frame) { return ValueCodec::encodeMap(frame); }

CloudMap decode(const QByteArray &bytes) { return ValueCodec::decodeMap(bytes); }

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
    if (n > 500) throw dbError(codes::InvalidArgument, QStringLiteral("A batch holds at most 500 writes"));
    std::vector<Mutation> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(Mutation::decode(r));
    return out;
}

void putBasis(CloudMap &frame, const WriteBasis &basis) {
    frame.insert(QStringLiteral("madeAt"), basis.madeAt.micros());
    CloudMap bases;
    for (const auto &[path, version] : basis.bases) bases.insert(path, version);
    frame.insert(QStringLiteral("bases"), CloudValue(std::move(bases)));
}

std::optional<WriteBasis> basisOf(const CloudMap &frame) {
    const CloudValue *madeAt = frame.find(QStringLiteral("madeAt"));
    if (!madeAt || madeAt->type() != CloudValue::Type::Integer) return std::nullopt;
    WriteBasis basis{Timestamp::fromMicros(madeAt->toInt()), {}};
    if (const CloudValue *bases = frame.find(QStringLiteral("bases")); bases && bases->isMap())
        for (const auto &[path, version] : bases->toMap())
            if (version.type() == CloudValue::Type::Integer) basis.bases.emplace(path, version.toInt());
    return basis;
}

QString text(const CloudMap &frame, const char *key) { return frame.value(QString::fromLatin1(key)).toString(); }

std::int64_t integer(const CloudMap &frame, const char *key) { return frame.value(QString::fromLatin1(key)).toInt(); }

} // namespace qh::platform::cloud::detail::stream

#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/cloud/db/cloud_map.h"

namespace qh::platform::cloud::detail {

// One version of a document, never changed once made: snapshots and caches share it, so an
// unchanged document keeps its identity from one snapshot to the next.
struct StoredDoc {
    QString path;
    CloudMap data;
    Timestamp createTime;
    Timestamp updateTime;
    std::int64_t version = 0;  // server commit that wrote it; 0 for local (pending) views
    int encodedSize = 0;
};
using DocPtr = std::shared_ptr<const StoredDoc>;

// Text order by code point, for maps keyed by document id.
struct CodePointLess {
    bool operator()(const QString &a, const QString &b) const { return CloudValue::compareText(a, b) < 0; }
};

inline QString parentOf(const QString &path) {
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : path.left(i);
}
inline QString lastSegment(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

} // namespace qh::platform::cloud::detail

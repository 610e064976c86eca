#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "platform/cloud/db/cloud_value.h"

namespace qh::platform::cloud {

// A path to a field inside a document. Built from a dotted text ("run.status") or from
// literal segments (for keys that contain dots). FieldPath::documentId() stands for the
// document's own id in queries.
class FieldPath {
public:
    FieldPath() = default;
    // Parsed at "."; an empty segment or half of a surrogate pair makes the path invalid.
    // "__name__" is the document id.
    FieldPath(const QString &dotted);
    FieldPath(const char *dotted) : FieldPath(QString::fromUtf8(dotted)) {}
    static FieldPath fromSegments(QStringList segments);
    // Segments already shared (CloudMap::internKey: keys a decoder shares as it reads them).
    static FieldPath fromInternedSegments(QStringList segments);
    static FieldPath documentId();

    bool isValid() const { return _valid; }
    bool isDocumentId() const { return _documentId; }
    const QStringList &segments() const { return _segments; }
    int size() const { return static_cast<int>(_segments.size()); }
    QString toString() const;
    // True when this path is other or one of its ancestors.
    bool isPrefixOf(const FieldPath &other) const;

    friend bool operator==(const FieldPath &a, const FieldPath &b) {
        return a._segments == b._segments && a._documentId == b._documentId;
    }

private:
    QStringList _segments;
    bool _valid = false;
    bool _documentId = false;
};

// The fields of an update, in order: each path and its new value (or a sentinel).
using FieldUpdates = std::vector<std::pair<FieldPath, CloudValue>>;

} // namespace qh::platform::cloud

/*
 * Builds field paths from dotted text or from ready segments, and turns them back into text.
 * Malformed input does not stop construction: the path keeps its segments and is marked invalid.
 * The document id is a one-segment path with a flag that sets it apart from ordinary fields.
 */
#include "platform/cloud/db/field_path.h"

#include <algorithm>

#include "platform/cloud/db/cloud_map.h"

namespace qh::platform::cloud {

namespace {
const QString kDocumentIdName = QStringLiteral("__name__");
}

FieldPath::FieldPath(const QString &dotted) {
    if (dotted == kDocumentIdName) {
        *this = documentId();
        return;
    }
    _segments = dotted.split(QLatin1Char('.'));
    for (QString &s : _segments) s = CloudMap::internKey(s);
    // "a..b" splits into a, an empty segment and b, so it is invalid.
    _valid = !dotted.isEmpty() && !_segments.contains(QString()) && dotted.isValidUtf16();
}

// Segments are not split, so a name may contain a dot. A lone "__name__" does not get the document
// id flag here.
FieldPath FieldPath::fromSegments(QStringList segments) {
    FieldPath p;
    p._valid = !segments.isEmpty() && !segments.contains(QString()) &&
               std::all_of(segments.cbegin(), segments.cend(), [](const QString &s) { return s.isValidUtf16(); });
    // A list made for the path (most are) is interned where it is, not copied first.
    for (QString &s : segments) s = CloudMap::internKey(s);
    p._segments = std::move(segments);
    return p;
}

// The caller must have interned the segments already; only validity is checked.
FieldPath FieldPath::fromInternedSegments(QStringList segments) {
    FieldPath p;
    p._valid = !segments.isEmpty() && !segments.contains(QString()) &&
               std::all_of(segments.cbegin(), segments.cend(), [](const QString &s) { return s.isValidUtf16(); });
    p._segments = std::move(segments);
    return p;
}

FieldPath FieldPath::documentId() {
    FieldPath p;
    p._segments = QStringList{kDocumentIdName};
    p._valid = true;
    p._documentId = true;
    return p;
}

QString FieldPath::toString() const {
    QStringList out;
    out.reserve(_segments.size());
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    for (const QString &s : _segments) {
        // Segments a and b-c come out as a.`b-c`.
        if (_documentId || simple.match(s).hasMatch()) out.push_back(s);
        else out.push_back(QLatin1Char('`') + QString(s).replace(QLatin1Char('`'), QStringLiteral("\\`")) + QLatin1Char('`'));
    }
    return out.join(QLatin1Char('.'));
}

bool FieldPath::isPrefixOf(const FieldPath &other) const {
    // Whole segments are compared: "a" is a prefix of "a.b" and of itself, not of "ab".
    if (_documentId != other._documentId || _segments.size() > other._segments.size()) return false;
    for (qsizetype i = 0; i < _segments.size(); ++i)
        if (_segments[i] != other._segments[i]) return false;
    return true;
}

} // namespace qh::platform::cloud

/*
 * Answers all questions about a read document from one shared pointer: when it is null the
 * document is missing, and data, fields and times come back empty, while the id and reference
 * still work from the path.
 */
#include "platform/cloud/db/document_snapshot.h"

#include "platform/cloud/db/document_reference.h"

namespace qh::platform::cloud {

DocumentSnapshot::DocumentSnapshot(std::shared_ptr<detail::DbCore> core, QString path, detail::DocPtr doc,
                                   SnapshotMetadata metadata)
    : _core(std::move(core)), _path(std::move(path)), _doc(std::move(doc)), _metadata(metadata) {}

QString DocumentSnapshot::id() const { return detail::lastSegment(_path); }

DocumentReference DocumentSnapshot::reference() const { return DocumentReference(_core, _path); }

const CloudMap &DocumentSnapshot::data() const {
    // One shared empty map, so that a reference can be returned for a missing document.
    static const CloudMap empty;
    return _doc ? _doc->data : empty;
}

std::optional<CloudValue> DocumentSnapshot::get(const FieldPath &field) const {
    if (!_doc) return std::nullopt;
    // The id is taken from the path, not from the data. As this comes after the check above, a
    // missing document gives nullopt here too.
    if (field.isDocumentId()) return CloudValue(id());
    const CloudValue *v = _doc->data.find(field);
    return v ? std::optional<CloudValue>(*v) : std::nullopt;
}

Timestamp DocumentSnapshot::createTime() const { return _doc ? _doc->createTime : Timestamp(); }
Timestamp DocumentSnapshot::updateTime() const { return _doc ? _doc->updateTime : Timestamp(); }

} // namespace qh::platform::cloud

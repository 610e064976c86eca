#pragma once
#include <QString>
#include <memory>
#include <optional>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/stored_doc.h"

namespace qh::platform::cloud {

namespace detail { class DbCore; }
class DocumentReference;

// A document as read at one moment: missing, or present with its (possibly empty) data.
// A cheap copyable value that outlives the query or listener that made it.
class DocumentSnapshot {
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(std::shared_ptr<detail::DbCore> core, QString path, detail::DocPtr doc, SnapshotMetadata metadata);

    bool exists() const { return bool(_doc); }
    const QString &path() const { return _path; }
    QString id() const;
    DocumentReference reference() const;
    // Empty when the document is missing.
    const CloudMap &data() const;
    // nullopt when the field is absent (a present null is a null value).
    std::optional<CloudValue> get(const FieldPath &field) const;
    SnapshotMetadata metadata() const { return _metadata; }
    Timestamp createTime() const;
    Timestamp updateTime() const;
    // True when both hold the very same version object of the document (unchanged data
    // keeps its identity from one snapshot to the next).
    bool sharesDataWith(const DocumentSnapshot &other) const { return _doc && _doc == other._doc; }

    const detail::DocPtr &storedDoc() const { return _doc; }

private:
    std::shared_ptr<detail::DbCore> _core;
    QString _path;
    detail::DocPtr _doc;
    SnapshotMetadata _metadata;
};

} // namespace qh::platform::cloud

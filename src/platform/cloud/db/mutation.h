#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::platform::cloud::detail {

// One write to one document, as the app or the server side issues it. Sentinels stay in
// the data until the write is applied.
struct Mutation {
    enum class Kind : std::uint8_t { Set, Merge, Update, Delete };
    enum class Precondition : std::uint8_t { None, Exists, NotExists };

    Kind kind = Kind::Set;
    Precondition precondition = Precondition::None;
    QString path;
    CloudMap data;        // Set, Merge
    FieldUpdates fields;  // Update
    // An update that takes the document away (hides it) and so stands or falls as a delete
    // does against a later change elsewhere. Travels in the batch's WriteBasis, not here.
    bool removal = false;

    // "set", "merge", "update", "delete", "create".
    QString opName() const;

    static Mutation set(const QString &path, CloudMap data, bool merge);
    static Mutation create(const QString &path, CloudMap data);
    // Keys are dotted field paths; an invalid one throws "invalid-argument".
    static Mutation update(const QString &path, const CloudMap &fields);
    static Mutation update(const QString &path, FieldUpdates fields);
    static Mutation remove(const QString &path);
    // Throws CloudException("invalid-argument") for values the database refuses.
    void validate() const;
    bool preconditionHolds(bool exists) const;
    // The document after this write; nullopt when it is missing afterwards. A pending write
    // reads server timestamps as null; an acknowledged one gets serverTime.
    std::optional<CloudMap> apply(const CloudMap *base, bool pending, Timestamp serverTime) const;

    void encode(ValueCodec::Writer &w) const;
    static Mutation decode(ValueCodec::Reader &r);
};

} // namespace qh::platform::cloud::detail

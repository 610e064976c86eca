#pragma once
#include <QString>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh::platform::cloud {

// The fields a stored document names its owner in, in the order they are looked for. The
// server's access rules and the app's privacy checks both read a document's owner through
// ownerOf, so that the two never disagree about whose a document is.
inline constexpr const char *kOwnerFields[] = {"userId", "user_id", "uid", "ownerId", "ownerUid"};

// The uid the first of those fields holding text names, trimmed; a blank or non-text field is
// passed over. Empty when none names anyone.
inline QString ownerOf(const CloudMap &data) {
    for (const char *field : kOwnerFields) {
        const CloudValue *v = data.find(QString::fromLatin1(field));
        if (!v || v->type() != CloudValue::Type::String) continue;
        const QString owner = v->toString().trimmed();
        if (!owner.isEmpty()) return owner;
    }
    return {};
}

// The fields of a person's own "users/<uid>" document that name them, in the order they are
// looked for: the name the server knows them by, the one their comments may carry.
inline constexpr const char *kDisplayNameFields[] = {"name", "displayName", "username"};

// The name those fields give, trimmed; empty when none does.
inline QString displayNameOf(const CloudMap &person) {
    for (const char *field : kDisplayNameFields) {
        const CloudValue *v = person.find(QString::fromLatin1(field));
        if (!v || v->type() != CloudValue::Type::String) continue;
        const QString name = v->toString().trimmed();
        if (!name.isEmpty()) return name;
    }
    return {};
}

// What a comment whose author shows no name of theirs carries.
inline constexpr const char *kAnonymousName = "Anonymous";

// The longest comment text: the composers refuse a longer one and the server never stores it.
inline constexpr int kCommentTextMax = 2000;

} // namespace qh::platform::cloud

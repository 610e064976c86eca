/*
 * Changes the person's current avatar inside one database transaction that reads the user, then
 * the avatar, and writes the user last. Every refusal throws before the update is queued, so a
 * refused selection stores nothing. The pointer is a copy of the avatar document, so later edits
 * to that document do not show in it by themselves.
 */
#include "services/avatar/avatar_selection_store.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/time/clock.h"
#include "services/avatar/avatar_text.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// Keeps looking past blank owners: a userId of spaces and an ownerId of "u1" gives "u1". An avatar
// with no owner gives "".
QString ownerOfAvatar(const CloudMap &data) {
    for (const char *key : {"userId", "user_id", "ownerId", "ownerUid"}) {
        const CloudValue *value = data.find(QString::fromLatin1(key));
        if (!value || value->isNull()) continue;
        const QString owner = avatar_text::textForm(*value).trimmed();
        if (!owner.isEmpty()) return owner;
    }
    return {};
}

} // namespace

QCoro::Task<CloudMap> selectOwnedAvatar(platform::cloud::CloudDb &db, QString uid, QString avatarId,
                                        std::function<bool()> stillCurrent, bool onlyIfMissing) {
    if (avatarId.isEmpty()) throw AvatarSelectionError(AvatarSelectionError::IdRequired);
    const auto userRef = db.doc(QStringLiteral("users/") + uid);
    const auto avatarRef = db.doc(QStringLiteral("avatars/") + avatarId);
    // An empty stillCurrent counts as a yes, so callers without an account check may pass none.
    auto check = [stillCurrent] { return !stillCurrent || stillCurrent(); };

    auto handler = [userRef, avatarRef, check, onlyIfMissing](platform::cloud::Transaction &tx) -> QCoro::Task<CloudMap> {
        const auto user = co_await tx.get(userRef);
        if (!user.exists() || !check()) throw AvatarSelectionError(AvatarSelectionError::AccountChanged);
        if (onlyIfMissing) {
            const CloudValue *present = user.data().find(QStringLiteral("currentAvatar"));
            // A pointer without a usable id counts as missing and is replaced.
            if (present && present->isMap()) {
                const CloudValue *id = present->toMap().find(QStringLiteral("id"));
                if (id && !id->isNull() && !avatar_text::textForm(*id).isEmpty()) co_return present->toMap();
            }
        }
        const auto avatar = co_await tx.get(avatarRef);
        // Compared with the id of the user document just read, so an ownerless avatar, whose owner
        // reads as "", is refused.
        if (!avatar.exists() || ownerOfAvatar(avatar.data()) != user.id())
            throw AvatarSelectionError(AvatarSelectionError::NotOwned);
        CloudMap pointer = avatar.data();
        pointer.insert(QStringLiteral("id"), CloudValue(avatar.id()));
        pointer.insert(QStringLiteral("cacheVersion"), CloudValue(platform::now().millis()));
        // Asked again because the account may have changed while the avatar read was awaited.
        if (!check()) throw AvatarSelectionError(AvatarSelectionError::AccountChanged);
        CloudMap fields;
        fields.insert(QStringLiteral("currentAvatar"), CloudValue(pointer));
        if (onlyIfMissing) fields.insert(QStringLiteral("onboardingComplete"), CloudValue(true));
        tx.update(userRef, fields);
        co_return pointer;
    };
    auto running = db.runTransaction(std::move(handler));
    co_return co_await std::move(running);
}

} // namespace qh

/*
 * Holds one live subscription to a document of the signed-in user and replaces it whenever the id
 * changes. An id given to setId() before start() is dropped, not remembered, so start() must
 * receive the current one.
 */
#include "features/agent_chat/turn/steps/user_document.h"

#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

namespace cloud = platform::cloud;

void FollowedUserDocument::start(const QString &id) {
    if (_started) return;
    // Set even if follow() finds nothing to follow, so a later attempt has to go through setId().
    _started = true;
    follow(id);
}

void FollowedUserDocument::setId(const QString &id) {
    if (_started) follow(id);
}

void FollowedUserDocument::follow(const QString &id) {
    // Cancelled before the checks, so an empty id or a missing user also ends the previous follow.
    // The user is read only here; a change of account takes effect at the next call.
    _subscription.cancel();
    auto *auth = AppCloud::auth();
    auto *db = AppCloud::db();
    if (id.isEmpty() || !auth || !auth->currentUser() || !db) return;
    const cloud::DocumentReference ref =
        db->doc(QStringLiteral("users/%1/%2/%3").arg(auth->currentUser()->uid, _collection, id));
    if (!ref.isValid()) return;
    QPointer self(_owner);
    // The owner holds this follow, so apply lives as long as a delivery can reach it.
    _subscription = ref.onSnapshot(
        [self, apply = _apply](const cloud::DocumentSnapshot &snap) {
            if (!self || !snap.exists()) return;
            apply(cloud::toJson(snap.data(), cloud::CloudJsonForm{.plain = true}));
        },
        [](const cloud::CloudException &) {});
}

} // namespace qh

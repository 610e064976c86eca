/*
 * Publishes which conversation the signed-in person has open, in a presence document of their own.
 * write and clear each build a small field map and pass it to mergeIntoPresence, which finds the
 * document and swallows errors. presence hands both functions as callbacks to one shared object.
 */
#include "services/presence/avatar_presence_writer.h"
#include "platform/registry/process_instance.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "services/presence/active_conversation_presence.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

QCoro::Task<> mergeIntoPresence(cloud::CloudMap fields) {
    try {
        const QString uid = SignedInUser::uid();
        cloud::CloudDb *db = AppCloud::db();
        // The account is looked up on each write, so a write after sign-out ends here without an
        // error.
        if (uid.isEmpty() || !db) co_return;
        const cloud::DocumentReference doc = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("presence")).doc(QStringLiteral("chat"));
        // Merging leaves the document's other fields as they are.
        const cloud::SetOptions merge{true};
        co_await doc.set(std::move(fields), merge);
    } catch (...) {
        // A missed presence write is harmless: the next due one replaces it.
    }
}

} // namespace

QCoro::Task<> AvatarPresenceWriter::write(QString conversationId) {
    cloud::CloudMap fields;
    fields.insert(QStringLiteral("activeConversationId"), cloud::CloudValue(conversationId));
    fields.insert(QStringLiteral("lastActive"), cloud::CloudValue::serverTimestamp());
    co_await mergeIntoPresence(std::move(fields));
}

QCoro::Task<> AvatarPresenceWriter::clear() {
    cloud::CloudMap fields;
    // Under a merge a field that is merely left out would stay, so the id has to be deleted
    // explicitly.
    fields.insert(QStringLiteral("activeConversationId"), cloud::CloudValue::deleteField());
    fields.insert(QStringLiteral("lastActive"), cloud::CloudValue::serverTimestamp());
    co_await mergeIntoPresence(std::move(fields));
}

ActiveConversationPresence &AvatarPresenceWriter::presence() {
    return *platform::Registry::instance().obtain<ActiveConversationPresence>(
        [] { return std::make_shared<ActiveConversationPresence>(&AvatarPresenceWriter::write, &AvatarPresenceWriter::clear); },
        platform::PutOptions{.permanent = true});
}

} // namespace qh

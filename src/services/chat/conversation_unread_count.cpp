/*
 * Keeps a live total of unread messages for whoever is signed in. Each sign-in notice goes to
 * follow(), which drops the former person's listener and starts a query on the new person's
 * conversations; each snapshot then sets the count, and setCount tells the listeners only of real
 * changes.
 */
#include "services/chat/conversation_unread_count.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"

namespace qh {

ConversationUnreadCount::ConversationUnreadCount(QObject *parent) : ConversationUnreadCount(AppCloud::db(), AppCloud::auth(), parent) {}

ConversationUnreadCount::ConversationUnreadCount(platform::cloud::CloudDb *db, platform::cloud::CloudAuth *auth, QObject *parent)
    : QObject(parent), _db(db) {
    // Without a sign-in service nothing is ever followed and the count stays 0.
    if (!auth) return;
    QPointer self(this);
    _auth = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
        if (self) self->follow(user ? std::optional<QString>(user->uid) : std::nullopt);
    });
}

QString ConversationUnreadCount::label() const {
    if (_count < 1) return {};
    return _count >= 100 ? QStringLiteral("99+") : QString::number(_count);
}

void ConversationUnreadCount::follow(const std::optional<QString> &uid) {
    // A repeated notice for the same person keeps the running listener and the count.
    if (uid == _uid) return;
    _uid = uid;
    // The old listener ends before the reset, so the former person's snapshots do not refill the
    // count.
    _conversations.cancel();
    setCount(0);
    if (!uid || uid->isEmpty() || !_db) return;
    QPointer self(this);
    // Only conversations with something unread: the inbox may hold many more.
    const platform::cloud::Query waiting = _db->collection(QStringLiteral("users"))
                                               .doc(*uid)
                                               .collection(QStringLiteral("Conversations"))
                                               .where(platform::cloud::FieldPath(QStringLiteral("unreadCount")), QStringLiteral(">="),
                                                      platform::cloud::CloudValue(qint64(1)));
    _conversations = waiting.onSnapshot(
        [self](const platform::cloud::QuerySnapshot &snapshot) {
            if (!self) return;
            // Summed afresh from the whole result each time, so a conversation that was read
            // simply drops out of the total.
            qint64 total = 0;
            for (const platform::cloud::DocumentSnapshot &doc : snapshot.docs()) {
                const platform::cloud::CloudValue *n = doc.data().find(QStringLiteral("unreadCount"));
                if (n && n->type() == platform::cloud::CloudValue::Type::Integer && n->toInt() > 0) total += n->toInt();
            }
            // Capped at 1048576 before narrowing, so a huge 64-bit sum cannot overflow the int;
            // the label reads "99+" long before that.
            self->setCount(int(std::min<qint64>(total, 1 << 20)));
        },
        [](const platform::cloud::CloudException &e) { qDebug().noquote() << "[messages] unread count not followed:" << e.what(); });
}

void ConversationUnreadCount::setCount(int count) {
    if (count == _count) return;
    _count = count;
    emit countChanged();
}

} // namespace qh

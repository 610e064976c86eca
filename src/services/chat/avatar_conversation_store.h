#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "core/entry_date.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "core/chat/chat_model.h"

namespace qh {

// Keeps a live conversation or inbox stream and the avatar-name listeners behind it; cancels
// both when it goes.
class AvatarConversationWatch {
public:
    virtual ~AvatarConversationWatch() = default;
    virtual void cancel() = 0;
};

// The client's read side of the shared conversations between avatars ("conversations" and
// their "messages", written by the server). Static only; UI thread.
class AvatarConversationStore {
public:
    AvatarConversationStore() = delete;

    static constexpr int PageSize = 30;

    using RoleFor = std::function<QString(const std::optional<QString> &senderAvatarId)>;
    using DocumentListener = std::function<void(const platform::cloud::DocumentSnapshot &)>;
    using QueryListener = std::function<void(const platform::cloud::QuerySnapshot &)>;

    static platform::cloud::DocumentReference conversation(const QString &conversationId);
    static platform::cloud::CollectionReference messages(const QString &conversationId);
    // Newest first, at most 30, later than after when given (the person's clearedAt).
    static platform::cloud::Query newestMessages(const QString &conversationId, const std::optional<EntryDate> &after);
    static platform::cloud::Query olderMessages(const QString &conversationId, const std::optional<EntryDate> &after,
                                                const platform::cloud::DocumentSnapshot &lastDocument);
    static platform::cloud::Query inbox(const QString &userId);

    // The streams repeat their latest snapshot whenever a participant avatar's name changes.
    static std::unique_ptr<AvatarConversationWatch> watchInbox(const QString &userId, QueryListener onNext,
                                                               platform::cloud::ErrorCallback onError = {});
    static std::unique_ptr<AvatarConversationWatch> watchConversation(const QString &conversationId, DocumentListener onNext,
                                                                      platform::cloud::ErrorCallback onError = {});

    static chat_model::Message messageFrom(const platform::cloud::DocumentSnapshot &doc, const RoleFor &roleFor);
    static chat_model::Message messageFrom(const QString &id, const platform::cloud::CloudMap &data, const RoleFor &roleFor);
    static std::optional<EntryDate> readTime(const platform::cloud::CloudMap &data);
    static QCoro::Task<> loadNames(platform::cloud::CloudMap data);
    static std::optional<QStringList> _participantIds(const platform::cloud::CloudMap &data);
};

} // namespace qh

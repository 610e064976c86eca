#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {
class CloudValue;
class CloudMap;
class DocumentReference;
class CollectionReference;
} // namespace qh::platform::cloud

namespace qh {

// The stored form of agent threads: ids, slots, the readings of stored values and the
// person's memories that the save, the load and the edits share. These are the static
// members of ConversationBlocksAdapter that name and read documents.
//
// Rows and blocks are handled as Json; a stored Timestamp travels through Json as the map
// {"__timestamp": microseconds} (toJson/toCloud keep it a Timestamp both ways).
class ThreadDocuments {
public:
    // The signed-in person's, keyed by conversation id, never persisted; dropped at sign-out.
    struct Registries {
        QHash<QString, QString> marks;
        QHash<QString, QSet<QString>> storedElsewhere;
        QHash<QString, QSet<QString>> copiesOfStored;
        QHash<QString, QSet<QString>> takenBack;
        QHash<QString, QHash<QString, qint64>> slotMap;
        QHash<QString, qint64> rewindTo;
    };
    // Valid until the next wait: sign-out may drop it meanwhile.
    static Registries &registries();

    // The thread document's field that holds the agent's task plan; the server and the
    // person's other devices read it under this stored name.
    static inline const QString PlanField = QStringLiteral("spec");

    static QString conversationIdFor(const QString &threadId);
    static std::optional<qint64> indexOfMessageId(const QString &messageId);
    static bool isPositional(const QString &messageId) { return indexOfMessageId(messageId).has_value(); }
    static bool isEditorThread(const QString &threadId);
    static bool isUlid(const QString &id);
    static bool isStoredElsewhere(const QString &threadId, const QString &messageId);
    // _msgId: "m" and the slot padded to six digits.
    static QString msgId(qint64 slot);
    static qint64 storedBase(std::optional<qint64> storedCount, qint64 counted);

    // The map's entry under key (a stored null included); nullptr when absent or not a map.
    static const Json *field(const Json &map, const char *key);
    // _text: a string unchanged, a number in decimal (3.0 for a double), anything else empty.
    static QString text(const Json *value);
    static QString text(const Json &map, const char *key);
    static std::optional<QString> optionalText(const Json *value);
    // _millis and _time of a stored time (Timestamp, integer seconds or ms, ISO text).
    static qint64 millis(const Json *value);
    static platform::Timestamp time(const Json *value);
    // A number truncated to an integer; nullopt for anything else.
    static std::optional<qint64> count(const Json *value);
    // A title that says nothing: blank, "untitled", "chat", "new chat", "new conversation".
    static bool isPlaceholderTitle(const QString &title);

    // Cloud values and Json, Timestamps kept.
    static Json toJson(const platform::cloud::CloudValue &value);
    static Json toJson(const platform::cloud::CloudMap &map);
    static Json timestampJson(platform::Timestamp t);
    static platform::cloud::CloudValue toCloud(const Json &json);
    static platform::cloud::CloudMap toCloudMap(const Json &json);

    // users/{uid}/conversations/{conversationIdFor(threadId)}; invalid without a database.
    static platform::cloud::DocumentReference threadRef(const QString &threadId, const QString &userId);
    // users/{uid}/conversations.
    static platform::cloud::CollectionReference threadsOf(const QString &userId);
    static platform::cloud::DocumentReference messageRef(const platform::cloud::DocumentReference &thread, const QString &id);
};

} // namespace qh

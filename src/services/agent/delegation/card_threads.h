#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Chat threads that belong to an Activity card: which card a thread is about, the prompt
// section that says so, and asking the server for a card's thread.
class CardThreads {
public:
    CardThreads() = delete;

    // The thread document's card reference ({"kind", "id", "title"}), read once per thread.
    static QCoro::Task<std::optional<Json>> cardRefOf(QString conversationId);
    static QString thisCardSection(const std::optional<Json> &cardRef);
    // The thread of a card ("post_draft", "loop" or "approval"), or none.
    static QCoro::Task<std::optional<QString>> open(QString cardId, QString kind);

};

} // namespace qh

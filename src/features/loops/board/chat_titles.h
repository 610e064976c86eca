#pragma once
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include "platform/time/timestamp.h"

namespace qh {

// The agent chat's list of conversations as the Activity page reads it, for the titles of live
// chat runs: the chat lives above this area, so start-up registers the source.
class ChatTitles {
public:
    virtual ~ChatTitles() = default;
    // The chat list in its order: (conversation id, title).
    virtual QList<std::pair<QString, QString>> conversations() const = 0;
    // When the chat's own turn last ended here: a run that started before then is over, though
    // its document may still linger (a mirror, a missed delete).
    virtual std::optional<platform::Timestamp> turnEndedAt(const QString &) const { return std::nullopt; }

    static std::shared_ptr<ChatTitles> registered();
};

} // namespace qh

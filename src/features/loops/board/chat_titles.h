#pragma once
#include <QList>
#include <QString>
#include <memory>
#include <utility>

namespace qh {

// The agent chat's list of conversations as the Activity page reads it, for the titles of live
// chat runs: the chat lives above this area, so start-up registers the source.
class ChatTitles {
public:
    virtual ~ChatTitles() = default;
    // The chat list in its order: (conversation id, title).
    virtual QList<std::pair<QString, QString>> conversations() const = 0;

    static std::shared_ptr<ChatTitles> registered();
};

} // namespace qh

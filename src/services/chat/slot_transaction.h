#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/chat/agent_chat_message.h"

namespace qh::platform::cloud {
class DocumentReference;
class Transaction;
} // namespace qh::platform::cloud

namespace qh {

// One message document the save writes: its message, its planned slot, whether the message
// had no known slot before this save, its fields without "id", and the text parts of a
// message too big for one document (MessageParts).
struct SlotWrite {
    AgentChatMessage message;
    qint64 slot = 0;
    bool isNew = false;
    Json data = Json::object();
    QList<Json> parts;
};

// Where the slot transaction put the writes, and which messages it found stored already.
struct SlotPlacement {
    QList<SlotWrite> writes;
    QStringList alreadyStored;
};

// placeNewWrites found every slot of the window taken.
class NoFreeSlotError : public std::runtime_error {
public:
    NoFreeSlotError() : std::runtime_error("no free slot in the window read") {}
};

// Places a save's messages into numbered slots inside one database transaction, against
// whatever other writers stored meanwhile. placeNewWrites and _storedRunOf of
// ConversationBlocksAdapter are the pure steps of it.
class SlotTransaction {
public:
    // Slot -> data of the message documents read.
    using Window = std::map<qint64, Json>;
    // The thread document's fields for total, highest slot and the message at it (or null).
    using RowFor = std::function<Json(qint64 total, qint64 highest, const AgentChatMessage *newest)>;

    // Throws NoFreeSlotError.
    static SlotPlacement placeNewWrites(qint64 last, qint64 floor, const Window &window, qint64 end,
                                        const QList<SlotWrite> &writes);
    static std::optional<QList<qint64>> storedRunOf(const QString &text, const Window &window, const QSet<qint64> &taken,
                                                    qint64 floor);

    // Runs the transaction with a time limit; throws CloudException, NoFreeSlotError or
    // the error of a messageCount that is not a number.
    static QCoro::Task<SlotPlacement> run(platform::cloud::DocumentReference thread, qint64 base,
                                          QList<std::optional<qint64>> knownSlots, QList<SlotWrite> writes, RowFor rowFor,
                                          std::chrono::microseconds timeout);

    // The document written for a placed write: {"id": positional id} then its data.
    static Json documentFor(const SlotWrite &write);
};

} // namespace qh

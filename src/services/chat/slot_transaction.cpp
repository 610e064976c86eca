/*
 * Stores chat messages under numbered slots of a thread inside one database transaction. run()
 * packs its inputs into shared state, and attempt() reads the thread row and a window of stored
 * messages. placeNewWrites() then recognises new messages that are already stored and gives the
 * others free slots. Only after all reads and the placement are done does attempt() write the
 * messages and the thread row, so a placement that throws happens before any write.
 */
#include "services/chat/slot_transaction.h"
#include "services/chat/message_parts.h"
#include <algorithm>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "services/chat/thread_documents.h"

namespace qh {

using platform::cloud::CloudValue;
using platform::cloud::DocumentReference;
using platform::cloud::DocumentSnapshot;
using platform::cloud::SetOptions;
using platform::cloud::Transaction;
using TD = ThreadDocuments;

namespace {

// Falls back to the message's own id, so a new write without a "clientId" can still be recognised
// when it is already stored.
QString clientIdOf(const SlotWrite &w) {
    const QString id = TD::text(w.data, "clientId");
    return id.isEmpty() ? w.message.id : id;
}

bool metaTrue(const AgentChatMessage &m, const char *key) {
    if (!m.metadata || !m.metadata->is_object()) return false;
    const auto it = m.metadata->find(key);
    return it != m.metadata->end() && it->is_boolean() && it->get<bool>();
}

// Numeric ids are accepted and compared as text. Empty ones are dropped, because they would match
// any stored message whose clientId reads as empty.
QSet<QString> steerIdsOf(const AgentChatMessage &m) {
    QSet<QString> ids;
    if (!m.metadata || !m.metadata->is_object()) return ids;
    const auto it = m.metadata->find("steerClientIds");
    if (it == m.metadata->end() || !it->is_array()) return ids;
    for (const Json &v : *it) {
        if (!v.is_string() && !v.is_number()) continue;
        const QString t = TD::text(&v);
        if (!t.isEmpty()) ids.insert(t);
    }
    return ids;
}

// Inputs and result of one transaction, shared with the handler (which may outlive the wait
// when the time limit passes).
struct TxState {
    DocumentReference thread;
    // The message count to start from when the thread row has no "messageCount".
    qint64 base = 0;
    // Slots the caller already knows; the highest plus one becomes the floor, below which new
    // messages are neither matched nor placed.
    QList<std::optional<qint64>> known;
    QList<SlotWrite> writes;
    SlotTransaction::RowFor rowFor;
    // Empty until an attempt has run to its end; run() relies on this to detect a missing result.
    std::optional<SlotPlacement> placement;
};

QCoro::Task<> attempt(Transaction &t, std::shared_ptr<TxState> st) {
    // Clears what an earlier attempt may have left, so a repeated attempt cannot pass off an old
    // placement as its own.
    st->placement.reset();
    const DocumentSnapshot threadDoc = co_await t.get(st->thread);
    const Json threadData = TD::toJson(threadDoc.data());
    qint64 last = st->base;
    if (const auto it = threadData.find("messageCount"); it != threadData.end()) {
        // A count of the wrong type stops the transaction instead of falling back to base, which
        // could place messages wrongly.
        if (!it->is_number()) throw std::runtime_error("messageCount is not a number");
        last = *TD::count(&*it);
    }
    qint64 floor = 0;
    for (const auto &k : st->known)
        if (k) floor = std::max(floor, *k + 1);
    qint64 newCount = 0;
    for (const SlotWrite &w : st->writes)
        if (w.isNew) ++newCount;
    // First slot that may not be used. With last 10, floor 8 and two new messages it is 14, which
    // leaves two slots beyond the two needed for any found occupied.
    const qint64 end = newCount + std::max(last, floor) + 2;

    SlotTransaction::Window window;
    // Limits the reads when the count is far ahead of the floor: last 100 and floor 8 start at 70,
    // last 20 and floor 8 start at 8.
    const qint64 start = last - floor > 30 ? last - 30 : floor;
    for (qint64 slot = start; slot < end; ++slot) {
        const DocumentReference ref = TD::messageRef(st->thread, TD::msgId(slot));
        const DocumentSnapshot snap = co_await t.get(ref);
        // Only existing documents enter the window, so within the range read a missing key means a
        // free slot.
        if (snap.exists()) window[slot] = TD::toJson(snap.data());
    }

    QList<SlotWrite> staying;
    QList<SlotWrite> fresh;
    for (const SlotWrite &w : st->writes) {
        if (w.isNew) {
            fresh << w;
            continue;
        }
        if (TD::isPositional(w.message.id)) {
            staying << w;
            continue;
        }
        Json stored;
        bool exists = false;
        // Uses the copy already read where there is one; a slot outside the window needs its own
        // read.
        if (const auto it = window.find(w.slot); it != window.end()) {
            stored = it->second;
            exists = true;
        } else {
            const DocumentReference ref = TD::messageRef(st->thread, TD::msgId(w.slot));
            const DocumentSnapshot snap = co_await t.get(ref);
            exists = snap.exists();
            if (exists) stored = TD::toJson(snap.data());
        }
        const QString storedClient = TD::text(stored, "clientId");
        // The slot now holds a message with another client id, so this write is dropped rather
        // than overwriting it. An empty stored id does not block the write.
        if (exists && !storedClient.isEmpty() && storedClient != TD::text(w.data, "clientId")) continue;
        staying << w;
    }

    SlotPlacement placement = SlotTransaction::placeNewWrites(last, floor, window, end, staying + fresh);
    qint64 highest = -1;
    // Points into placement.writes, so it is handed to rowFor before placement is moved away.
    const AgentChatMessage *newest = nullptr;
    for (const SlotWrite &w : placement.writes) {
        MessageParts::write(t, TD::messageRef(st->thread, TD::msgId(w.slot)), SlotTransaction::documentFor(w), w.parts);
        if (w.slot > highest) {
            highest = w.slot;
            newest = &w.message;
        }
    }
    // Rewriting an old message must not shrink the count: with last 10, a highest slot of 4 keeps
    // 10, while a highest slot of 10 gives 11.
    const qint64 total = highest < last ? last : highest + 1;
    t.set(st->thread, TD::toCloudMap(st->rowFor(total, highest, newest)), SetOptions{true});
    st->placement = std::move(placement);
}

} // namespace

// The id is derived from the slot, and any "id" in the data is skipped, since it could name a
// different document from the one being written.
Json SlotTransaction::documentFor(const SlotWrite &write) {
    Json doc = {{"id", TD::msgId(write.slot).toStdString()}};
    for (auto it = write.data.begin(); it != write.data.end(); ++it)
        if (it.key() != "id") doc[it.key()] = it.value();
    return doc;
}

SlotPlacement SlotTransaction::placeNewWrites(qint64 last, qint64 floor, const Window &window, qint64 end,
                                              const QList<SlotWrite> &writes) {
    SlotPlacement out;
    QSet<qint64> taken;
    qint64 next = std::max(floor, last);
    // Writes with a fixed slot go first and reserve it, so no new message can be given the same
    // one, whatever the order of the input.
    for (const SlotWrite &w : writes) {
        if (w.isNew) continue;
        out.writes << w;
        taken.insert(w.slot);
        next = std::max(next, w.slot + 1);
    }
    for (const SlotWrite &w : writes) {
        if (!w.isNew) continue;
        const QString clientId = clientIdOf(w);
        const bool isUser = w.message.role == QLatin1String("user");
        bool handled = false;
        for (const auto &[k, doc] : window) {
            // A stored document answers for one write at most: once taken, it cannot match a
            // second message with the same client id.
            if (k < floor || taken.contains(k) || TD::text(doc, "clientId") != clientId) continue;
            taken.insert(k);
            // A person's message is written again over its stored copy in the same slot; for any
            // other role the stored copy stands and the message is only reported.
            if (isUser) {
                SlotWrite placed = w;
                placed.slot = k;
                out.writes << placed;
            } else {
                out.alreadyStored << w.message.id;
            }
            handled = true;
            break;
        }
        if (handled) continue;
        if (isUser && metaTrue(w.message, "steer")) {
            const QSet<QString> steerIds = steerIdsOf(w.message);
            QList<qint64> parts;
            if (!steerIds.isEmpty()) {
                for (const auto &[k, doc] : window)
                    if (k >= floor && !taken.contains(k) && steerIds.contains(TD::text(doc, "clientId"))) parts << k;
            }
            // One matching id is enough to treat the steered message as stored. All matches are
            // taken, so later writes cannot claim them.
            if (!parts.isEmpty()) {
                for (qint64 k : parts) taken.insert(k);
                out.alreadyStored << w.message.id;
                continue;
            }
            // When no id matches, the words themselves are compared with consecutive stored
            // messages.
            if (const auto run = storedRunOf(w.message.content, window, taken, floor)) {
                for (qint64 k : *run) taken.insert(k);
                out.alreadyStored << w.message.id;
                continue;
            }
        }
        qint64 slot = next;
        while (window.count(slot) || taken.contains(slot)) ++slot;
        // Slots from end on were not read, so whether they are free is unknown; failing is better
        // than overwriting a stored message.
        if (slot >= end) throw NoFreeSlotError();
        SlotWrite placed = w;
        placed.slot = slot;
        out.writes << placed;
        taken.insert(slot);
        next = slot + 1;
    }
    return out;
}

// Finds consecutive user messages whose trimmed texts, joined by line breaks, equal the given
// text: "a\nb" matches slots 12 "a" and 13 "b". A gap, a taken slot or another role ends a run.
std::optional<QList<qint64>> SlotTransaction::storedRunOf(const QString &text, const Window &window, const QSet<qint64> &taken,
                                                          qint64 floor) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return std::nullopt;
    for (const auto &[k, first] : window) {
        if (k < floor || taken.contains(k)) continue;
        QList<qint64> run;
        QStringList parts;
        for (qint64 j = k;; ++j) {
            const auto it = window.find(j);
            if (it == window.end() || taken.contains(j) || TD::text(it->second, "role") != QLatin1String("user")) break;
            run << j;
            parts << TD::text(it->second, "text").trimmed();
            const QString joined = parts.join(QLatin1Char('\n'));
            if (joined == s) return run;
            // From 400 UTF-16 units on, stored text that continues past the given text also
            // matches. Shorter text must match in full, so "ok" is not found in "okay then".
            if (s.size() >= 400 && joined.startsWith(s)) return run;
            // Once the joined text is no longer a beginning of the wanted one, adding more
            // messages cannot repair it, so the search moves to the next starting slot.
            if (!s.startsWith(joined)) break;
        }
    }
    return std::nullopt;
}

QCoro::Task<SlotPlacement> SlotTransaction::run(DocumentReference thread, qint64 base, QList<std::optional<qint64>> knownSlots,
                                                QList<SlotWrite> writes, RowFor rowFor, std::chrono::microseconds timeout) {
    auto *db = AppCloud::db();
    if (!db) throw std::runtime_error("The cloud database is not open");
    auto st = std::make_shared<TxState>();
    st->thread = std::move(thread);
    st->base = base;
    st->known = std::move(knownSlots);
    st->writes = std::move(writes);
    st->rowFor = std::move(rowFor);
    // Not a coroutine itself: the state travels as the attempt's parameter.
    auto handler = [st](Transaction &t) -> QCoro::Task<> { return attempt(t, st); };
    platform::cloud::TransactionOptions options;
    options.timeout = timeout;
    auto running = db->runTransaction(handler, options);
    co_await std::move(running);
    // Reading an empty optional would be undefined, so a transaction that ended without a
    // placement is reported as an error.
    if (!st->placement) throw std::runtime_error("The slot transaction gave no placement");
    co_return std::move(*st->placement);  // the state is ours alone now
}

} // namespace qh

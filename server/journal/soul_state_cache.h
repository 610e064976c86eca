#pragma once
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/cloud/db/document_store.h"
#include "platform/json.h"
#include "server/journal/soul_state.h"

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

// The soul state of a person's avatars, as SoulState::compute gives it over their stored
// entries, kept so that asking again costs what changed since the last answer and not the
// whole journal. It follows the person's journal collection by its mark (its newest write and
// its last deletion): unchanged, the last answer is given; changed, only the day documents
// written since are read (after a deletion, the ids too), and the state is worked out again
// from the readings kept of every day, in the same order and with the same arithmetic. Readings and answers are kept
// beside the day documents in the store's file, so a new start reads the mark and one value.
class SoulStateCache {
public:
    struct Answer {
        bool served = false;          // false: the store's local view may differ; read the entries
        std::optional<Json> state;    // nullopt: no analysed entry of the avatar
    };
    Answer answer(platform::cloud::detail::DbCore &db, const QString &uid, const QString &avatarId);

    // Day documents the last answer read from the store (what it cost).
    int lastDaysRead() const { return _lastDaysRead; }

    // Answers kept per person beyond this are dropped: an avatar asked once in a while is
    // worked out again from the kept readings.
    static constexpr int MostAnswers = 64;

private:
    using DocumentStore = platform::cloud::detail::DocumentStore;
    struct Item {
        QString avatar;
        QString date;
        SoulState::Reading reading;
    };
    struct Day {
        std::vector<Item> items;  // the analysed entries, in the document's order
    };
    // Day documents in the order a query of the collection lists them.
    struct IdOrder {
        bool operator()(const QString &a, const QString &b) const;
    };
    // An avatar's readings in the route's order: by date text, equal dates by day, then by
    // place in the day. Kept across changes, so that a changed day moves only its own readings.
    struct Ordered {
        struct Key {
            QString date;
            QString day;
            int place = 0;
        };
        std::vector<Key> keys;
        std::vector<SoulState::Reading> readings;  // beside keys, one for one
    };
    struct Person {
        bool markRead = false;
        bool daysRead = false;
        std::optional<DocumentStore::CollectionMark> mark;  // what days and answers are of
        std::map<QString, Day, IdOrder> days;
        std::map<QString, std::optional<Json>> answers;
        std::map<QString, Ordered> ordered;  // by avatar, those asked for
    };
    using Writes = std::vector<std::pair<QString, std::optional<QByteArray>>>;

    static Day dayOf(const platform::cloud::detail::StoredDoc &doc);
    static QByteArray encodeDay(const Day &day);
    static std::optional<Day> decodeDay(const QByteArray &bytes);
    static QByteArray encodeMark(const Person &p);
    static bool decodeMark(const QByteArray &bytes, Person &p);

    void readMark(DocumentStore &store, const QString &journal, Person &p);
    void readDays(DocumentStore &store, const QString &journal, Person &p);
    // Brings the days in line with the collection and drops the answers it changed.
    void catchUp(DocumentStore &store, const QString &journal, Person &p, const DocumentStore::CollectionMark &mark, Writes &writes);
    void rebuild(DocumentStore &store, const QString &journal, Person &p, Writes &writes);
    // The day's readings out of the avatars' orders (was) and into them (now).
    static void moveDay(Person &p, const QString &id, const Day *was, const Day *now);
    static std::optional<Json> stateOf(Person &p, const QString &avatarId);

    DocumentStore *_store = nullptr;
    std::unordered_map<QString, Person> _people;
    int _lastDaysRead = 0;
};

} // namespace qh::server

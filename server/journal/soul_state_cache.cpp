/*
 * Answers for a person's soul state without parsing each day document again. For each person it
 * holds the readings of each day, the order of readings per avatar and the finished answers,
 * together with the collection mark they belong to. answer compares that mark with the store's: if
 * equal, a kept answer can go out at once; if not, catchUp applies the changed and deleted days
 * and drops the answers they touch. stateOf then works out what is lacking, and the results go
 * back to the store as derived values, from which readMark and readDays start after a restart.
 */
#include "server/journal/soul_state_cache.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"

namespace qh::server {

namespace cloud = platform::cloud;

namespace {

// The name the store keeps these values under; the format is bumped when they change, and a
// value of another format is read as none (worked out again).
const QString kDerivedName = QStringLiteral("soul_state");
constexpr quint32 kFormat = 1;

// The collection path serves twice: it names the documents to follow, and the person's mark is
// kept under it. The days are kept under their own document paths.
QString journalOf(const QString &uid) { return QStringLiteral("users/%1/journal_entries").arg(uid); }

// One byte says which dimensions are present, and only those follow as doubles. Crown and heart
// alone give mask 1 + 8 = 9 and two values.
QDataStream &writeReading(QDataStream &out, const SoulState::Reading &r) {
    quint8 mask = 0;
    for (size_t d = 0; d < r.size(); ++d)
        if (r[d]) mask |= quint8(1u << d);
    out << mask;
    for (const auto &v : r)
        if (v) out << *v;
    return out;
}

// Must mirror writeReading. r has to come in empty, since absent dimensions are left untouched; a
// stream that ends early shows in its status, which the callers check.
void readReading(QDataStream &in, SoulState::Reading &r) {
    quint8 mask = 0;
    in >> mask;
    for (size_t d = 0; d < r.size(); ++d) {
        if (!(mask & (1u << d))) continue;
        double v = 0;
        in >> v;
        r[d] = v;
    }
}

} // namespace

// The days are walked in this order, and keptReadingBefore separates days of equal date by the
// same comparison. If the two differed, an order built by stateOf and one updated by moveDay would
// no longer match.
bool SoulStateCache::IdOrder::operator()(const QString &a, const QString &b) const { return cloud::CloudValue::comparePaths(a, b) < 0; }

// As the route reads a day document: each entry map as plain JSON, its avatar, date and reading.
SoulStateCache::Day SoulStateCache::dayOf(const cloud::detail::StoredDoc &doc) {
    Day day;
    const cloud::CloudValue *entries = doc.data.find(QStringLiteral("entries"));
    // A document without an entry list still yields a Day, an empty one. It is kept like the
    // others, so the number of days can be compared with the number of documents.
    if (!entries || !entries->isArray()) return day;
    for (const cloud::CloudValue &e : entries->toArray()) {
        if (!e.isMap()) continue;
        const Json map = cloud::toJson(e.toMap(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
        std::optional<SoulState::Reading> reading = SoulState::readingOf(map);
        // Entries without a reading are left out, so an item's place counts the kept readings of
        // the day, not the positions in the document.
        if (!reading) continue;
        day.items.push_back({json::string(map, "avatar_id"), json::string(map, "date"), *reading});
    }
    return day;
}

QByteArray SoulStateCache::encodeDay(const Day &day) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned here and in the decoder, so the bytes stay readable when the Qt
    // library is replaced.
    out.setVersion(QDataStream::Qt_6_0);
    out << kFormat << quint32(day.items.size());
    for (const Item &item : day.items) {
        out << item.avatar << item.date;
        writeReading(out, item.reading);
    }
    return bytes;
}

// Gives either the whole day or nothing; a value that is too short, too long or of another format
// counts as none.
std::optional<SoulStateCache::Day> SoulStateCache::decodeDay(const QByteArray &bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0, count = 0;
    in >> format >> count;
    if (format != kFormat || in.status() != QDataStream::Ok) return std::nullopt;
    Day day;
    // Testing the status on each round ends the loop at the first failed read, so a damaged count
    // does not make it run on.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Item item;
        in >> item.avatar >> item.date;
        readReading(in, item.reading);
        day.items.push_back(std::move(item));
    }
    // Bytes left over mean the value does not have the expected layout, even if each read
    // succeeded.
    if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    return day;
}

// p.mark must hold a value; answer calls this only after catchUp has set it or found it equal to
// the store's.
QByteArray SoulStateCache::encodeMark(const Person &p) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kFormat << *p.mark << quint32(p.answers.size());
    for (const auto &[avatar, state] : p.answers) {
        out << avatar << bool(state);
        // CBOR keeps every double's bits and integers apart from doubles.
        if (state) {
            const std::vector<std::uint8_t> cbor = Json::to_cbor(*state);
            out << QByteArray(reinterpret_cast<const char *>(cbor.data()), qsizetype(cbor.size()));
        }
    }
    return bytes;
}

// Reads into locals and fills p only at the very end, so a value that fails halfway leaves p as it
// was.
bool SoulStateCache::decodeMark(const QByteArray &bytes, Person &p) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0, count = 0;
    DocumentStore::CollectionMark mark;
    in >> format >> mark >> count;
    if (format != kFormat || in.status() != QDataStream::Ok) return false;
    std::map<QString, std::optional<Json>> answers;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString avatar;
        bool has = false;
        in >> avatar >> has;
        if (!has) {
            // "No state for this avatar" is an answer too. Keeping it spares working it out again
            // until a day with that avatar changes.
            answers[avatar] = std::nullopt;
            continue;
        }
        QByteArray cbor;
        in >> cbor;
        // The last two arguments ask for strict input and no exceptions: bad bytes give a
        // discarded value, which is tested next.
        Json state = Json::from_cbor(cbor.cbegin(), cbor.cend(), true, false);
        if (state.is_discarded()) return false;
        answers[avatar] = std::move(state);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
    p.mark = mark;
    p.answers = std::move(answers);
    return true;
}

void SoulStateCache::readMark(DocumentStore &store, const QString &journal, Person &p) {
    // Set before the attempt, so an unreadable value is tried once per person and not on each
    // request.
    p.markRead = true;
    if (const std::optional<QByteArray> kept = store.derivedValue(kDerivedName, journal))
        if (!decodeMark(*kept, p)) qDebug().noquote() << "[journal] the kept soul state is unreadable; working it out again";
}

void SoulStateCache::readDays(DocumentStore &store, const QString &journal, Person &p) {
    p.daysRead = true;
    // Days kept without their mark say nothing of when they were read.
    if (!p.mark) return;
    for (const auto &[path, value] : store.derivedValuesIn(kDerivedName, journal))
        if (std::optional<Day> day = decodeDay(value)) p.days[cloud::detail::lastSegment(path)] = std::move(*day);
}

// Throws away what is held for the person and reads each document anew. The mark is left to the
// caller to set.
void SoulStateCache::rebuild(DocumentStore &store, const QString &journal, Person &p, Writes &writes) {
    // The removals are queued before the new values because the same path can occur in both.
    for (const auto &[path, value] : store.derivedValuesIn(kDerivedName, journal)) writes.emplace_back(path, std::nullopt);
    p.days.clear();
    p.answers.clear();
    p.ordered.clear();
    // Starting from version 0 asks for the whole collection.
    for (const cloud::detail::DocPtr &doc : store.collectionChangedSince(journal, 0)) {
        ++_lastDaysRead;
        Day day = dayOf(*doc);
        writes.emplace_back(doc->path, encodeDay(day));
        p.days[cloud::detail::lastSegment(doc->path)] = std::move(day);
    }
}

// Brings the kept days up to the given mark. Only answers of avatars found in a changed or removed
// day are dropped; the others stay valid under the new mark.
void SoulStateCache::catchUp(DocumentStore &store, const QString &journal, Person &p, const DocumentStore::CollectionMark &mark,
                             Writes &writes) {
    std::set<QString> touched;
    const auto touch = [&](const Day &day) {
        for (const Item &item : day.items) touched.insert(item.avatar);
    };
    if (!p.mark) {
        rebuild(store, journal, p, writes);
        p.mark = mark;
        return;
    }
    // Versions only grow, so what was written since the mark is what has a newer version.
    for (const cloud::detail::DocPtr &doc : store.collectionChangedSince(journal, p.mark->newestVersion)) {
        ++_lastDaysRead;
        Day day = dayOf(*doc);
        const QString id = cloud::detail::lastSegment(doc->path);
        const auto old = p.days.find(id);
        // Both the old and the new form of the day count: an entry that moved from one avatar to
        // another changes the state of each.
        if (old != p.days.end()) touch(old->second);
        touch(day);
        // Must come before p.days[id] is overwritten below, since old still points at the day
        // stored there.
        moveDay(p, id, old != p.days.end() ? &old->second : nullptr, &day);
        writes.emplace_back(doc->path, encodeDay(day));
        p.days[id] = std::move(day);
    }
    // Every day the collection holds is here now; after a deletion, those it no longer holds go.
    if (mark.lastDeletion != p.mark->lastDeletion) {
        // A deleted document does not turn up among the changed ones, so the kept ids are compared
        // with those the collection still has.
        const QStringList ids = store.collectionIds(journal);
        const std::unordered_set<QString> present(ids.begin(), ids.end());
        for (auto it = p.days.begin(); it != p.days.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            touch(it->second);
            // The day is still needed here to find its readings in the kept orders; it is erased
            // from the map afterwards.
            moveDay(p, it->first, &it->second, nullptr);
            writes.emplace_back(journal + u'/' + it->first, std::nullopt);
            it = p.days.erase(it);
        }
        // Fewer days than documents: a kept day was lost; start again from the documents.
        if (p.days.size() != size_t(ids.size())) {
            qDebug().noquote() << "[journal] the kept soul state lacks days; working it out again";
            rebuild(store, journal, p, writes);
        }
    }
    p.mark = mark;
    // After a rebuild the answers are already gone and this loop finds nothing to erase.
    for (const QString &avatar : touched) p.answers.erase(avatar);
}

namespace {
// Orders by date text, then by day id, then by place within the day. No two readings of one avatar
// share all three, so each has exactly one position.
bool keptReadingBefore(const QString &date, const QString &day, int place, const QString &otherDate, const QString &otherDay, int otherPlace) {
    if (date != otherDate) return date < otherDate;
    if (day != otherDay) return cloud::CloudValue::comparePaths(day, otherDay) < 0;
    return place < otherPlace;
}
} // namespace

// Updates the kept orders in place when one day changes, so that one edit does not cause all of an
// avatar's readings to be sorted again. was is null for a new day, now for a removed one.
void SoulStateCache::moveDay(Person &p, const QString &id, const Day *was, const Day *now) {
    if (p.ordered.empty()) return;
    const auto where = [&](Ordered &o, const Item &item, int place) {
        // A binary search for the first key not before this one: for a removal that is the key
        // itself if it is there, for an insertion the slot it belongs in. The value passed to
        // lower_bound is not used; the comparison takes what it needs from the captures.
        return std::lower_bound(o.keys.begin(), o.keys.end(), place, [&](const Ordered::Key &k, int) {
            return keptReadingBefore(k.date, k.day, k.place, item.date, id, place);
        });
    };
    // Each reading of a day with its avatar's kept order (when there is one) and its place there.
    const auto each = [&](const Day &day, const auto &fn) {
        for (int place = 0; place < int(day.items.size()); ++place) {
            const Item &item = day.items[size_t(place)];
            // Looked up anew for each item, as the callback may have erased the avatar's order.
            // Avatars without a kept order are passed over; stateOf builds theirs when asked.
            auto o = p.ordered.find(item.avatar);
            if (o != p.ordered.end()) fn(o, item, place, where(o->second, item, place));
        }
    };
    if (was)
        each(*was, [&](auto o, const Item &item, int place, auto at) {
            if (at == o->second.keys.end() || at->day != id || at->place != place || at->date != item.date) {
                // Not where it was put: this avatar's order is made again when next asked.
                p.ordered.erase(o);
                return;
            }
            // keys and readings run in parallel, so the same index must be removed from both.
            const auto i = at - o->second.keys.begin();
            o->second.keys.erase(at);
            o->second.readings.erase(o->second.readings.begin() + i);
        });
    // Insertion follows removal, so the old and new readings of a day, which can have equal keys,
    // are not in the list together.
    if (now)
        each(*now, [&](auto o, const Item &item, int place, auto at) {
            const auto i = at - o->second.keys.begin();
            o->second.keys.insert(at, {item.date, id, place});
            o->second.readings.insert(o->second.readings.begin() + i, item.reading);
        });
}

// The avatar's readings oldest first, as the route orders its entries: by date text, equal
// dates in the order of the days and of the entries within a day.
std::optional<Json> SoulStateCache::stateOf(Person &p, const QString &avatarId) {
    if (auto kept = p.ordered.find(avatarId); kept != p.ordered.end()) return SoulState::ofReadings(kept->second.readings);
    // Points into p.days, which must not change while these are in use.
    struct Placed {
        const Item *item;
        const QString *day;
        int place;
    };
    std::vector<Placed> items;
    // Days come in id order and items in place order. A stable sort by date alone therefore gives
    // the full order of keptReadingBefore.
    for (const auto &[id, day] : p.days)
        for (int place = 0; place < int(day.items.size()); ++place)
            if (day.items[size_t(place)].avatar == avatarId) items.push_back({&day.items[size_t(place)], &id, place});
    const auto byDate = [](const Placed &a, const Placed &b) { return a.item->date < b.item->date; };
    // Days are mostly written in date order: then there is nothing to move.
    if (!std::is_sorted(items.begin(), items.end(), byDate)) std::stable_sort(items.begin(), items.end(), byDate);
    // At the limit all kept orders go at once; they can be built again from the days.
    if (int(p.ordered.size()) >= MostAnswers) p.ordered.clear();
    Ordered &o = p.ordered[avatarId];
    o.keys.reserve(items.size());
    o.readings.reserve(items.size());
    for (const Placed &placed : items) {
        o.keys.push_back({placed.item->date, *placed.day, placed.place});
        o.readings.push_back(placed.item->reading);
    }
    return SoulState::ofReadings(o.readings);
}

// Runs from start to end without suspending and takes no lock, so calls on one cache must not
// overlap. The steps depend on their order: mark, days, catching up, state, and then the writes.
SoulStateCache::Answer SoulStateCache::answer(cloud::detail::DbCore &db, const QString &uid, const QString &avatarId) {
    _lastDaysRead = 0;
    const QString journal = journalOf(uid);
    DocumentStore *store = db.storeFor(journal);
    if (!store) return {};
    // What is held describes the documents of one store and says nothing about another's.
    if (store != _store) {
        _people.clear();
        _store = store;
    }
    // Taken before the documents are read. A document written after this has a newer version than
    // the mark and is picked up by the next call.
    const DocumentStore::CollectionMark mark = store->collectionMark(journal);
    Person &p = _people[uid];
    if (!p.markRead) readMark(*store, journal, p);
    // With an equal mark and a kept answer, not even the kept days are loaded.
    if (p.mark == mark)
        if (auto kept = p.answers.find(avatarId); kept != p.answers.end()) return {true, kept->second};

    if (!p.daysRead) readDays(*store, journal, p);
    Writes writes;
    if (p.mark != mark) catchUp(*store, journal, p, mark, writes);
    std::optional<Json> state = stateOf(p, avatarId);
    // Emptied as a whole when full, before the new answer goes in, so the answer just worked out
    // is among those kept.
    if (int(p.answers.size()) >= MostAnswers) p.answers.clear();
    p.answers[avatarId] = state;
    // Queued after the days and written in the same call. If only a new avatar was asked for and
    // no day changed, this is the one value to write.
    writes.emplace_back(journal, encodeMark(p));
    try {
        store->writeDerived(kDerivedName, writes);
    } catch (const cloud::CloudException &e) {
        // The answer stands; the next start works out what it could not keep.
        qWarning().noquote() << "[journal] The soul state could not be kept:" << e.message();
    }
    return {true, std::move(state)};
}

} // namespace qh::server

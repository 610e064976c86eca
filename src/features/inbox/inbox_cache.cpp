/*
 * Turns cached conversation records into inbox rows, newest first, together with a metadata map
 * for each conversation id. Records reach the walk through a source that hands out batches: one
 * sorts JSON already in memory, the other reads pages from the chat store and starts over after a
 * write. The walk keeps its place, the stories already listed and the records passed over between
 * calls, so a screen can ask for a few rows at a time, while build takes them all in one call.
 * Avatar chats and story chats get their rows by different rules. The remaining helpers collect
 * story references, compare two row lists and read stored sync values.
 */
#include "features/inbox/inbox_cache.h"

#include <QDebug>
#include <QUrlQuery>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/storage/conversation_cache.h"

namespace qh {

namespace {

// A cached value as text: text as it is, other scalars in their text form, absent as empty.
QString textOf(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    if (v->is_string()) return fromStd(v->get<std::string>());
    return json::scalarText(v);
}

// The first key that is present and not null decides, even when its text is empty: an empty
// "last_message_preview" beside a "lastMessage" of "hi" gives empty text.
QString firstTextOf(const Json &map, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const Json *v = json::member(map, key); v && !v->is_null()) return textOf(map, key);
    return {};
}

// Tells a key that holds something from one that is absent or null. An empty text counts as
// present, which differs from testing textOf for emptiness.
bool present(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    return v && !v->is_null();
}

// The chat store keeps this instant beside each record, so both orders are one.
std::int64_t lastUpdatedMicros(const Json &record) { return ConversationCache::orderKey(record); }

// The parts of a record that decide whether it has a row and what the row shows, read once and
// passed on to both kinds of conversation.
struct RowText {
    QString preview;
    QString role;
    QString time;
    bool hasMessages = false;
};

RowText rowText(const Json &record) {
    RowText t;
    const Json *messages = json::member(record, "messages");
    t.hasMessages = messages && messages->is_array() && !messages->empty();
    t.preview = firstTextOf(record, {"last_message_preview", "lastMessage"});
    // The role is read from "last_message", not the text; without it the preview counts as written
    // by the person.
    t.role = present(record, "last_message") ? textOf(record, "last_message") : QStringLiteral("user");
    t.time = firstTextOf(record, {"lastUpdated", "updated_at"});
    return t;
}

// The row's message: one made from the preview, else the newest stored message (by its
// "time" text); throws ChatModelFormatError for a stored message that cannot be read.
QList<chat_model::Message> rowMessages(const Json &record, const RowText &t, const QString &uid, const QString &sender,
                                       platform::Timestamp now) {
    // A preview settles the row without parsing any stored message, so a record with a malformed
    // message list still gets its row.
    if (!t.preview.isEmpty()) {
        chat_model::Message m;
        m.content = t.preview;
        m.role = t.role;
        // The sender must agree with the role: the person's own id for "user", the other side's id
        // for every other role.
        m.senderId = t.role == QLatin1String("user") ? uid : sender;
        m.time = t.time.isEmpty() ? platform::text::isoLocal(now) : t.time;
        return {m};
    }
    if (!t.hasMessages) return {};
    // Indexing a const object needs the key to exist, which hasMessages has established. It also
    // promises at least one element, so newest is not null after the loop.
    const Json &messages = record["messages"];
    const Json *newest = nullptr;
    QString newestTime;
    for (const Json &m : messages) {
        const QString time = m.is_object() ? textOf(m, "time") : QString();
        // Times are compared as text, which orders them correctly as long as they share one
        // sortable form. On a tie the earlier element stays: 09:10, 09:30, 09:30 picks the second.
        // An element that is not a map has an empty time and wins only when it comes first and no
        // other has a time.
        if (!newest || time > newestTime) {
            newest = &m;
            newestTime = time;
        }
    }
    // Thrown for the walk to catch, which then lists the conversation as malformed and goes on.
    if (!newest->is_object()) throw std::runtime_error("a stored message is not a map");
    return {chat_model::Message::fromMap(*newest)};
}

// Works out which side of an avatar chat is the person's and which the other's, then adds the row
// and its metadata. The participants list is tried first, and the record's numbered side fields
// serve when it yields no names.
void avatarRow(const QString &id, const Json &record, const QString &uid, const RowText &t, InboxCache::Metadata &metadata,
               QList<InboxEntry> &out, platform::Timestamp now) {
    const QString side1Name = firstTextOf(record, {"avatar1Name", "avatar1Id"});
    const QString side2Name = firstTextOf(record, {"avatar2Name", "avatar2Id"});
    const QString side1Image = textOf(record, "avatar1ImageUrl");
    const QString side2Image = textOf(record, "avatar2ImageUrl");
    QString myName, myImage, myAvatarId, otherUserId, otherName, otherImage;
    bool myAvatarFound = false;
    if (const Json *participants = json::array(json::member(record, "participants"))) {
        for (const Json &p : *participants) {
            if (!p.is_object()) continue;
            if (textOf(p, "userId") == uid) {
                myName = textOf(p, "avatarName");
                myImage = textOf(p, "imageUrl");
                // A flag, not a test for empty text, so the first participant with the person's id
                // decides the avatar id even when that id is empty.
                if (!myAvatarFound) {
                    myAvatarId = textOf(p, "avatarId");
                    myAvatarFound = true;
                }
            } else {
                otherUserId = textOf(p, "userId");
                otherName = textOf(p, "avatarName");
                otherImage = textOf(p, "imageUrl");
            }
        }
    }
    // The side fields are used only when the participants gave neither name; one known name is
    // enough to keep what the list said. When the person matches neither user id, side 1 is shown
    // as their own, and the other user id stays as the list left it.
    if (otherName.isEmpty() && myName.isEmpty()) {
        if (textOf(record, "user1Id") == uid) {
            otherUserId = textOf(record, "user2Id");
            myName = side1Name, myImage = side1Image, otherName = side2Name, otherImage = side2Image;
        } else if (textOf(record, "user2Id") == uid) {
            otherUserId = textOf(record, "user1Id");
            myName = side2Name, myImage = side2Image, otherName = side1Name, otherImage = side1Image;
        } else {
            myName = side1Name, myImage = side1Image, otherName = side2Name, otherImage = side2Image;
        }
    }
    // A blank name or a blank user id is enough to mark the other side as deleted. "name" then
    // shows a placeholder only if the name is truly empty, while "otherAvatarName" keeps the raw
    // text.
    const bool deleted = otherName.trimmed().isEmpty() || otherUserId.trimmed().isEmpty();
    // The message is read before the metadata is written. If it throws, the record leaves neither
    // a row nor a metadata entry behind.
    InboxEntry entry{id, rowMessages(record, t, uid, otherUserId, now)};
    const QString title = textOf(record, "title");
    // Insert replaces what was stored for this id, so avatar metadata is made afresh on each walk,
    // unlike that of story rows.
    metadata.insert(id, QVariantMap{{QStringLiteral("type"), QStringLiteral("avatar")},
                                    {QStringLiteral("id"), otherUserId},
                                    {QStringLiteral("title"), title.isEmpty() ? QStringLiteral("Avatar Chat") : title},
                                    {QStringLiteral("name"), otherName.isEmpty() ? QStringLiteral("Deleted Avatar") : otherName},
                                    {QStringLiteral("otherAvatarName"), otherName},
                                    {QStringLiteral("imageUrl"), otherImage},
                                    {QStringLiteral("myAvatarId"), myAvatarId},
                                    {QStringLiteral("myAvatarName"), myName},
                                    {QStringLiteral("myAvatarImageUrl"), myImage},
                                    {QStringLiteral("avatar1Name"), side1Name},
                                    {QStringLiteral("avatar2Name"), side2Name},
                                    {QStringLiteral("avatar1ImageUrl"), side1Image},
                                    {QStringLiteral("avatar2ImageUrl"), side2Image},
                                    {QStringLiteral("otherUserId"), otherUserId},
                                    {QStringLiteral("myUserId"), uid},
                                    {QStringLiteral("isDeleted"), deleted}});
    out.append(std::move(entry));
}

} // namespace

namespace {

// A record with its sort instant beside it, so the instant is worked out once for each record and
// not on every comparison.
struct Ordered {
    const Json *record;
    std::int64_t at;
};

// The records newest first, each held by pointer: a keyed lookup in the ordered map is a
// linear search, which over a thousand conversations costs more than the whole build.
template <typename Item, typename Make>
std::vector<Item> ordered(const Json &records, Make make) {
    std::vector<Item> out;
    if (!records.is_object()) return out;
    out.reserve(records.size());
    for (auto it = records.begin(); it != records.end(); ++it) out.push_back(make(it.key(), it.value(), lastUpdatedMicros(it.value())));
    // The sort is stable, so records with the same instant keep the order they have in the map and
    // repeated builds list them alike.
    std::stable_sort(out.begin(), out.end(), [](const Item &a, const Item &b) { return a.at > b.at; });
    return out;
}

} // namespace

namespace {

// A listed story's character and scene, what its row's existence tests ask about; the chat
// store keeps the same beside each row.
std::optional<InboxCache::StoryRef> storyRefOf(const Json &record) {
    auto key = ConversationCache::storyKey(record);
    if (!key) return std::nullopt;
    return InboxCache::StoryRef{std::move(key->characterId), std::move(key->scenarioId)};
}

// Records already read: put in order once, handed out by pointer.
class JsonSource final : public InboxCache::Source {
public:
    // The shared pointer is kept because the order holds raw pointers to keys and values inside
    // these records. Null records give an empty order, and the source is at its end from the
    // start.
    explicit JsonSource(std::shared_ptr<const Json> records) : _records(std::move(records)) {
        if (_records)
            _order = ordered<Ordered>(*_records, [](const std::string &key, const Json &r, std::int64_t at) { return Ordered{&key, &r, at}; });
    }
    // The returned batch is reused, so the reference holds only until the next call. Keys become
    // QString here, which spares a short page the conversion of every id.
    const std::vector<Item> &next(std::size_t n) override {
        _batch.clear();
        for (; _at < _order.size() && _batch.size() < n; ++_at) _batch.push_back(Item{fromStd(*_order[_at].key), _order[_at].record});
        return _batch;
    }
    bool atEnd() const override { return _at >= _order.size(); }
    int count() const override { return int(_order.size()); }
    QList<InboxCache::StoryRef> storyRefs() const override { return _records ? InboxCache::storyRefs(*_records) : QList<InboxCache::StoryRef>(); }

private:
    struct Ordered {
        const std::string *key;
        const Json *record;
        std::int64_t at;
    };
    std::shared_ptr<const Json> _records;
    std::vector<Ordered> _order;
    std::size_t _at = 0;
    std::vector<Item> _batch;
};

// The chat store's rows, a page of its "lastUpdated" index at a time. A write to the person's
// cache while the walk is under way sends it back to the newest row.
class StoredSource final : public InboxCache::Source {
public:
    // The generation is taken at construction, so a write that comes before the first page is
    // noticed too.
    explicit StoredSource(QString uid) : _uid(std::move(uid)), _generation(ConversationCache::instance().generation(_uid)) {}
    const std::vector<Item> &next(std::size_t n) override {
        ConversationCache &cache = ConversationCache::instance();
        _restarted = false;
        if (const std::uint64_t now = cache.generation(_uid); now != _generation) {
            _generation = now;
            // Without a cursor the next page starts at the newest row. A written conversation may
            // have moved to the top, where the old cursor would not find it.
            _after.reset();
            _restarted = true;
        }
        _batch.clear();
        // The store takes an int, so a larger request is capped instead of wrapping round.
        const int limit = int(std::min<std::size_t>(n, std::size_t(std::numeric_limits<int>::max())));
        _rows = cache.newest(_uid, limit, _after);
        // A page shorter than asked for is the last. With pages of 32, a store of 40 rows ends on
        // the second page with 8, while a store of 64 needs a third, empty read to find out.
        _atEnd = _rows.size() < std::size_t(limit);
        // The cursor pairs the instant with the row's sequence number, so rows that share an
        // instant can be told apart at a page boundary.
        if (!_rows.empty()) _after = ConversationCache::Cursor{_rows.back().at, _rows.back().seq};
        // The items point into _rows, which is a member for that reason: the records stay valid
        // until the next call replaces the page.
        for (const ConversationCache::Row &row : _rows) _batch.push_back(Item{row.id, &row.record});
        return _batch;
    }
    // A write after the last page reopens the source, so a walk that had finished can go on to
    // pick up new conversations.
    bool atEnd() const override { return _atEnd && !stale(); }
    bool stale() const override { return ConversationCache::instance().generation(_uid) != _generation; }
    int count() const override { return ConversationCache::instance().count(_uid); }
    bool restarted() const override { return _restarted; }
    bool mayRestart() const override { return true; }
    // From the keys the store keeps beside each row: no record is read.
    QList<InboxCache::StoryRef> storyRefs() const override {
        QList<InboxCache::StoryRef> refs;
        for (ConversationCache::StoryKey &key : ConversationCache::instance().storyKeys(_uid))
            refs.append(InboxCache::StoryRef{std::move(key.characterId), std::move(key.scenarioId)});
        return refs;
    }

private:
    QString _uid;
    std::uint64_t _generation;
    std::optional<ConversationCache::Cursor> _after;
    std::vector<ConversationCache::Row> _rows;
    std::vector<Item> _batch;
    bool _atEnd = false;
    bool _restarted = false;
};

} // namespace

std::shared_ptr<InboxCache::Source> InboxCache::stored(const QString &uid) { return std::make_shared<StoredSource>(uid); }

QList<InboxCache::StoryRef> InboxCache::storyRefs(const Source &records) { return records.storyRefs(); }

// Gives the person's story references together with the store's path and write mark. The mark can
// be handed back as the starting point of a later call, and the path tells which store it belongs
// to.
InboxCache::StoredRefs InboxCache::storedStoryRefs(const QString &uid, std::int64_t after) {
    ConversationCache &cache = ConversationCache::instance();
    StoredRefs out;
    out.store = cache.path();
    // Before the keys: a row written while they are read is asked about again next time.
    out.mark = cache.writeMark();
    // A mark the file has not reached belongs to a file made again since: every story counts.
    if (after > out.mark) after = 0;
    for (ConversationCache::StoryKey &key : cache.storyKeys(uid, after)) out.refs.append(StoryRef{std::move(key.characterId), std::move(key.scenarioId)});
    return out;
}

// The references come newest first. Records that have no story key are left out, and a story with
// several conversations appears once for each of them.
QList<InboxCache::StoryRef> InboxCache::storyRefs(const Json &records) {
    QList<StoryRef> refs;
    const auto order = ordered<Ordered>(records, [](const std::string &, const Json &r, std::int64_t at) { return Ordered{&r, at}; });
    for (const Ordered &o : order)
        if (auto ref = storyRefOf(*o.record)) refs.append(std::move(*ref));
    return refs;
}

InboxCache::Walk::Walk(std::shared_ptr<const Json> records, QString uid, ExistsFn characterExists, ExistsFn scenarioExists,
                       platform::Timestamp now)
    // Only the order is made here: ids and rows are made as the walk reaches them.
    : Walk(std::make_shared<JsonSource>(std::move(records)), std::move(uid), std::move(characterExists), std::move(scenarioExists), now) {}

InboxCache::Walk::Walk(std::shared_ptr<Source> records, QString uid, ExistsFn characterExists, ExistsFn scenarioExists,
                       platform::Timestamp now)
    : _source(std::move(records)), _uid(std::move(uid)), _characterExists(std::move(characterExists)),
      _scenarioExists(std::move(scenarioExists)), _now(now) {}

// Appends up to the given number of rows to out and returns how many were added; fewer means that
// the source ran out. What out and metadata already hold stays, so successive calls build one
// list.
int InboxCache::Walk::next(int rows, Metadata &metadata, QList<InboxEntry> &out) {
    // A page's records and the few an older story thread may pass over, without reading the
    // whole cache for a short page.
    constexpr int kMinBatch = 32, kMaxBatch = 1000;
    int appended = 0;
    // What was read before a write is read again from the newest row.
    if (_source->stale()) {
        // The rest of the batch is dropped so that the loop goes back to the source, which is
        // where the restart happens.
        _batch.clear();
        _batchAt = 0;
    }
    while (appended < rows) {
        if (_batchAt >= _batch.size()) {
            if (_source->atEnd()) break;
            // Half as many again are requested to cover records that give no row: 40 missing rows
            // ask for 60, while 10 ask for 15, raised to 32. The sum is done in 64 bits because
            // build passes the largest int, which would overflow when multiplied by 3; the clamp
            // then brings it to 1000.
            const std::int64_t want = std::int64_t(rows - appended) * 3 / 2;
            _batch = _source->next(std::size_t(std::clamp<std::int64_t>(want, kMinBatch, kMaxBatch)));
            _batchAt = 0;
            if (_source->mayRestart()) {
                // Begun again after a write: what was walked stays as it was listed.
                std::erase_if(_batch, [this](const Source::Item &item) { return _visited.contains(item.id); });
            }
            // A batch emptied by the filter does not mean the end, as older rows may follow it.
            // The loop asks the source again.
            if (_batch.empty()) continue;
        }
        const Source::Item item = _batch[_batchAt++];
        // Marked before any test, so a record that was passed over is not looked at again after a
        // restart either. A source that cannot restart needs no such set.
        if (_source->mayRestart()) _visited.insert(item.id);
        const Json &record = *item.record;
        // A record that is not a map is dropped here and counted neither as passed over nor as
        // malformed.
        if (!record.is_object()) continue;
        const QString &id = item.id;
        const RowText t = rowText(record);
        const QString type = textOf(record, "type");
        // One unreadable record is passed over; the rest of the inbox still builds.
        try {
            // Avatar chats are listed even without a message, and they take no part in the rule of
            // one conversation per story.
            if (type == QLatin1String("avatar")) {
                avatarRow(id, record, _uid, t, metadata, out, _now);
                ++appended;
                continue;
            }
            if (!t.hasMessages && t.preview.isEmpty()) {
                ++_skipped;
                continue;
            }
            const bool hasCharacter = present(record, "characterId");
            const bool hasScenario = present(record, "scenarioId");
            const QString characterId = textOf(record, "characterId");
            const QString scenarioId = textOf(record, "scenarioId");
            // A story row counts as deleted when it names neither a character nor a scene, or when
            // an existence test denies one of them. It is still listed, with the flag in its
            // metadata. An empty test function means that the question is not asked.
            bool deleted = characterId.trimmed().isEmpty() && scenarioId.trimmed().isEmpty();
            if (_characterExists && !characterId.trimmed().isEmpty() && !_characterExists(characterId.trimmed())) deleted = true;
            if (_scenarioExists && !scenarioId.trimmed().isEmpty() && !_scenarioExists(scenarioId.trimmed())) deleted = true;
            // Only the newest conversation with a character, and with a scene, is listed.
            if ((hasCharacter && _seenCharacters.contains(characterId)) || (hasScenario && _seenScenarios.contains(scenarioId))) {
                ++_skipped;
                continue;
            }
            const QString sender = !characterId.isEmpty() ? characterId : !scenarioId.isEmpty() ? scenarioId : QStringLiteral("assistant");
            InboxEntry entry{id, rowMessages(record, t, _uid, sender, _now)};
            // Marked only after the message was read. When reading throws, the story stays free
            // and its next older conversation can take the row.
            if (hasCharacter) _seenCharacters.insert(characterId);
            if (hasScenario) _seenScenarios.insert(scenarioId);
            const auto kept = metadata.constFind(id);
            // Metadata already known is kept while the story is alive both in it and now. If
            // either says deleted, it is made anew, so a fresh deletion shows and a story that is
            // back loses its flag.
            const bool keep = kept != metadata.constEnd() && !kept->value(QStringLiteral("isDeleted")).toBool() && !deleted;
            if (!keep) {
                // When a record names both, the scene supplies the id, type, image and name; the
                // character's fields serve only without a scene. An empty name falls back to the
                // title.
                const bool scene = !scenarioId.trimmed().isEmpty();
                QString name = textOf(record, scene ? "scenarioName" : "characterName");
                if (name.isEmpty()) name = textOf(record, "title");
                metadata.insert(id, QVariantMap{{QStringLiteral("id"), scene ? scenarioId : characterId},
                                                {QStringLiteral("type"), scene ? QStringLiteral("scenario") : QStringLiteral("character")},
                                                {QStringLiteral("imageUrl"), textOf(record, scene ? "scenarioImageUrl" : "characterImageUrl")},
                                                {QStringLiteral("name"), name},
                                                {QStringLiteral("title"), textOf(record, "title")},
                                                {QStringLiteral("isDeleted"), deleted}});
            }
            out.append(std::move(entry));
            ++appended;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[LOG_VIEW] passed over conversation" << id << "- a cached message could not be read:" << e.what();
            _malformed.append(id);
        }
    }
    _listed += appended;
    // The counts run over all calls, so the summary waits for the end of the walk. The flag keeps
    // it to one line, even when later calls find the walk done again.
    if (done() && !_reported) {
        _reported = true;
        qDebug().noquote() << "[LOG_VIEW] 🏁 Final parsed history count:" << _listed << "out of" << records() << "total conversations;"
                           << _skipped << "passed over (empty, or an older story thread)";
    }
    return appended;
}

// Runs one walk over records in memory to its end and returns the rows, the number of records and
// the ids that could not be read. The walk points into the records, so they must not change during
// the call.
InboxCache::Build InboxCache::build(const Json &records, const QString &uid, Metadata &metadata, const ExistsFn &characterExists,
                                    const ExistsFn &scenarioExists, platform::Timestamp now) {
    // The records outlive the walk: no copy, no ownership.
    Walk walk(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &records), uid, characterExists, scenarioExists, now);
    Build out;
    out.records = walk.records();
    walk.next(std::numeric_limits<int>::max(), metadata, out.entries);
    out.malformed = walk.malformed();
    return out;
}

// Compares what a row shows at first sight: the conversation ids in order and the text of each
// first message. A swap of two rows counts as a change, while a different time or role alone does
// not.
bool InboxCache::hasContentChanged(const QList<InboxEntry> &a, const QList<InboxEntry> &b) {
    if (a.size() != b.size()) return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].conversationId != b[i].conversationId) return true;
        const bool aEmpty = a[i].messages.isEmpty(), bEmpty = b[i].messages.isEmpty();
        // Both sides empty is equal, and one side empty is a change. Past these two tests both
        // lists have a first message to read.
        if (aEmpty && bEmpty) continue;
        if (aEmpty != bEmpty) return true;
        if (a[i].messages.first().content != b[i].messages.first().content) return true;
    }
    return false;
}

// Throws on a stamp that cannot be parsed, so callers must be ready for it. 150 seconds give 2
// minutes; a stamp 30 seconds in the future gives 0, and one 90 seconds ahead gives -1.
qint64 InboxCache::minutesSince(const QString &stamp, platform::Timestamp now) {
    const auto at = platform::text::parseIso(stamp);
    if (!at) throw std::runtime_error("the last sync time is no ISO-8601 time: " + stamp.toStdString());
    // Truncated towards zero, as whole minutes are.
    return (now.micros() - at->micros()) / (60LL * 1'000'000);
}

// The map is stored in the form of a URL query, so "a=x%2Fy&b=z" gives a as "x/y" and b as "z".
// When a key occurs twice the last value wins, because insert replaces the earlier one.
QHash<QString, QString> InboxCache::parseImageCacheMap(const QString &stored) {
    QHash<QString, QString> out;
    if (stored.isEmpty()) return out;
    const QUrlQuery query(stored);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) out.insert(key, value);
    return out;
}

} // namespace qh

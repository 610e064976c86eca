/*
 * Checks a SQLite store that keeps one JSON record per person and conversation id, both directly
 * and through the StoragePrefs functions that read and save a person's whole map. Two orders run
 * through the tests: the stored order, which a rewritten record does not change, and newest first,
 * which follows the record's time. Several tests use the shared instance without clearing it and
 * expect exact lists, so they need a store that starts empty. The tests for older file layouts and
 * for two windows open their own database in a temporary directory instead.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include "platform/prefs/prefs.h"
#include "platform/sqlite/sqlite.h"
#include "scoped_time_zone.h"
#include "services/storage/conversation_cache.h"
#include "services/storage/storage_prefs.h"

using namespace qh;
using platform::prefs::Prefs;

namespace {

const QString kPerson = QStringLiteral("ada");

// A null time leaves lastUpdated out altogether, which makes the undated record some tests need.
// The title doubles as the text of the single message, so the record always counts as having one.
Json cachedConversation(const char *updated, const char *title) {
    Json r{{"title", title}, {"messages", Json::array({Json{{"role", "user"}, {"content", title}}})}};
    if (updated) r["lastUpdated"] = updated;
    return r;
}

// Lists the keys as the object iterates them. Expectations such as "kept", "zeta", "alpha" hold
// only because Json keeps insertion order instead of sorting its keys.
QStringList keysOf(const Json &object) {
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

// Walks all pages and joins their ids, stopping at the first page shorter than asked. Six rows in
// pages of two therefore take a fourth, empty page to end. The page size must be at least 1, since
// with 0 an empty page would not count as short and rows.back() would be called on it.
QStringList newestIds(int page) {
    QStringList out;
    std::optional<ConversationCache::Cursor> after;
    for (;;) {
        const auto rows = ConversationCache::instance().newest(kPerson, page, after);
        for (const auto &row : rows) out << row.id;
        if (int(rows.size()) < page) return out;
        // The cursor needs seq as well as the time. If a page ends on tie-1, a time alone could
        // not say whether tie-2, at the same instant, has been handed out yet.
        after = ConversationCache::Cursor{rows.back().at, rows.back().seq};
    }
}

// As the app starts again: both stores read from their files.
void reopenStores() {
    ConversationCache::resetInstance();
    Prefs::resetInstance();
}

} // namespace

TEST(ConversationCache, TheOldSingleValueMovesOverOnceKeepingOrderAndRowsAlreadyThere) {
    ConversationCache::instance().put(kPerson, "kept", cachedConversation("2026-01-01T00:00:00.000Z", "kept"));
    Json old = Json::object();
    old["zeta"] = cachedConversation("2026-02-01T00:00:00.000Z", "zeta");
    old["alpha"] = cachedConversation("2026-03-01T00:00:00.000Z", "alpha");
    old["kept"] = cachedConversation("2026-04-01T00:00:00.000Z", "kept, newer");
    // The old layout is one preference string holding the whole map as JSON, keyed by conversation
    // id. It is planted before the reopen so that the next read finds both it and the existing
    // "kept" row.
    Prefs::instance().setString(ConversationCache::legacyKey(kPerson), QString::fromStdString(old.dump()));
    reopenStores();

    const Json all = StoragePrefs::readAllConversationsLocal(kPerson);
    EXPECT_EQ(keysOf(all), (QStringList{"kept", "zeta", "alpha"})) << "stored order, the old value's new ids after";
    EXPECT_EQ(all["kept"]["title"], "kept, newer") << "the old value's record replaces the row of its id";
    EXPECT_EQ(all["zeta"], old["zeta"]);
    EXPECT_FALSE(Prefs::instance().containsKey(ConversationCache::legacyKey(kPerson))) << "the preferences no longer hold it";
    // The preference is gone by now, so the same content after a second reopen can only come from
    // the database rows.
    reopenStores();
    EXPECT_EQ(StoragePrefs::readAllConversationsLocal(kPerson), all) << "kept in the store's own file";
}

TEST(ConversationCache, AnUnreadableOldValueReadsAsNothingUntilASaveReplacesIt) {
    ConversationCache::instance().put(kPerson, "a", cachedConversation("2026-01-01T00:00:00.000Z", "a"));
    // This text does not parse, so there is nothing to move over and the read answers with the
    // database row alone.
    Prefs::instance().setString(ConversationCache::legacyKey(kPerson), "{not json");
    EXPECT_EQ(keysOf(StoragePrefs::readAllConversationsLocal(kPerson)), QStringList{"a"});
    EXPECT_TRUE(Prefs::instance().containsKey(ConversationCache::legacyKey(kPerson))) << "left alone by a read";
    Json all = StoragePrefs::readAllConversationsLocal(kPerson);
    all["b"] = cachedConversation("2026-01-02T00:00:00.000Z", "b");
    StoragePrefs::saveAllConversationsLocal(all, kPerson);
    EXPECT_FALSE(Prefs::instance().containsKey(ConversationCache::legacyKey(kPerson)));
    EXPECT_EQ(keysOf(StoragePrefs::readAllConversationsLocal(kPerson)), (QStringList{"a", "b"}));
}

TEST(ConversationCache, SavingTheWholeMapKeepsExactlyItsRecordsInItsOrder) {
    // Each save is applied over the rows of the one before. The fourth puts "e" between "d" and
    // "a", so appending new ids at the end would not be enough to keep the map's order.
    const struct {
        const char *name;
        QStringList order;
    } saves[] = {
        {"first", {"a", "b", "c"}},
        {"one gone, one added", {"a", "c", "d"}},
        {"reordered", {"d", "a", "c"}},
        {"one inserted between", {"d", "e", "a", "c"}},
        {"emptied", {}},
    };
    for (const auto &save : saves) {
        Json map = Json::object();
        // The save's name becomes every title, so ids that survive from the previous save must
        // also get their new content, not just their new place.
        for (const QString &id : save.order) map[id.toStdString()] = cachedConversation("2026-01-01T00:00:00.000Z", save.name);
        StoragePrefs::saveAllConversationsLocal(map, kPerson);
        reopenStores();
        const Json back = StoragePrefs::readAllConversationsLocal(kPerson);
        EXPECT_EQ(keysOf(back), save.order) << save.name;
        EXPECT_EQ(back, map) << save.name;
    }
    StoragePrefs::saveAllConversationsLocal(Json::array({1}), kPerson);
    EXPECT_EQ(StoragePrefs::readAllConversationsLocal(kPerson), Json::object()) << "a list is refused, not stored";
}

TEST(ConversationCache, PagesComeNewestFirstWithTiesInStoredOrderAndUndatedLast) {
    // 01:00 at +01:00 is midnight UTC, the same instant as tie-1, so stored order decides between
    // the two. "yesterday" cannot be read as a time and ranks with the missing one, again in
    // stored order.
    Json map = Json::object();
    map["undated"] = cachedConversation(nullptr, "undated");
    map["tie-1"] = cachedConversation("2026-02-01T00:00:00.000Z", "tie");
    map["old"] = cachedConversation("2026-01-01T00:00:00.000Z", "old");
    map["unreadable-time"] = cachedConversation("yesterday", "unreadable");
    map["tie-2"] = cachedConversation("2026-02-01T01:00:00.000+01:00", "tie, as an offset");
    map["new"] = cachedConversation("2026-03-01T00:00:00.000Z", "new");
    StoragePrefs::saveAllConversationsLocal(map, kPerson);
    const QStringList expected{"new", "tie-1", "tie-2", "old", "undated", "unreadable-time"};
    // The sizes cover different page edges: 2 splits the tied pair across pages, 6 fills one page
    // exactly and needs an empty one after it, and 50 ends on the first.
    for (const int page : {1, 2, 4, 6, 50}) EXPECT_EQ(newestIds(page), expected) << page;
    EXPECT_EQ(ConversationCache::instance().count(kPerson), 6);
    EXPECT_EQ(ConversationCache::instance().count("someone else"), 0);
}

TEST(ConversationCache, LocalTimesAreOrderedInTheZoneOfTheMoment) {
    Json map = Json::object();
    map["utc-noon"] = cachedConversation("2026-03-01T12:00:00.000Z", "noon UTC");
    map["local-ten"] = cachedConversation("2026-03-01T10:00:00.000", "ten, local");
    {
        // In UTC the time without an offset means 10:00 UTC, two hours before the other record.
        test::ScopedTimeZone utc("UTC");
        StoragePrefs::saveAllConversationsLocal(map, kPerson);
        EXPECT_EQ(newestIds(10), (QStringList{"utc-noon", "local-ten"}));
    }
    // Nothing is saved again after the zone changes, so a time fixed once at saving would leave
    // the old order in place. The ordering has to follow the zone in force when the page is read.
    test::ScopedTimeZone newYork("America/New_York");
    EXPECT_EQ(newestIds(10), (QStringList{"local-ten", "utc-noon"})) << "ten in New York is 15:00 UTC";
}

TEST(ConversationCache, OneRecordIsReadWrittenAndRemovedAlone) {
    ConversationCache &cache = ConversationCache::instance();
    EXPECT_FALSE(cache.read(kPerson, "a"));
    // Taken before the writes, to show that they change it. The test relies only on the value
    // differing, not on how far it moves.
    const std::uint64_t before = cache.generation(kPerson);
    cache.put(kPerson, "a", cachedConversation("2026-01-01T00:00:00.000Z", "a"));
    cache.put(kPerson, "b", cachedConversation("2026-01-02T00:00:00.000Z", "b"));
    cache.put(kPerson, "a", cachedConversation("2026-01-03T00:00:00.000Z", "a, again"));
    EXPECT_NE(cache.generation(kPerson), before);
    EXPECT_EQ(cache.read(kPerson, "a").value()["title"], "a, again");
    // This list and the next are equal for different reasons. In stored order "a" leads because it
    // was inserted first; among the newest it leads because its rewrite is dated 3 January, a day
    // after "b".
    EXPECT_EQ(keysOf(cache.readAll(kPerson)), (QStringList{"a", "b"})) << "a rewritten record keeps its place";
    EXPECT_EQ(newestIds(10), (QStringList{"a", "b"}));
    cache.remove(kPerson, "a");
    EXPECT_EQ(keysOf(cache.readAll(kPerson)), QStringList{"b"});
    EXPECT_TRUE(cache.readAll("bob").empty()) << "each person's rows are their own";
    cache.clear();
    EXPECT_TRUE(cache.readAll(kPerson).empty());
}

TEST(ConversationCache, SeveralRecordsAreWrittenTogetherOrNotAtAll) {
    ConversationCache &cache = ConversationCache::instance();
    // The key lists below are exact, so rows left in the shared instance would break them.
    cache.clear();
    cache.put(kPerson, "a", cachedConversation("2026-01-01T00:00:00.000Z", "a"));
    cache.put(kPerson, "b", cachedConversation("2026-01-02T00:00:00.000Z", "b"));
    cache.putMany(kPerson, {{"c", cachedConversation("2026-01-04T00:00:00.000Z", "c")},
                            {"a", cachedConversation("2026-01-05T00:00:00.000Z", "a, again")},
                            {"d", cachedConversation(nullptr, "d")}});
    EXPECT_EQ(keysOf(cache.readAll(kPerson)), (QStringList{"a", "b", "c", "d"})) << "known rows keep their place, new ones go last";
    // By date "a" is now 5 January, "c" 4 January and "b" 2 January, with the undated "d" last.
    EXPECT_EQ(newestIds(2), (QStringList{"a", "c", "b", "d"}));

    // Text that is no UTF-8 cannot be written: the whole step is refused.
    Json broken = cachedConversation("2026-01-06T00:00:00.000Z", "broken");
    broken["title"] = std::string("\xff\xfe");
    const std::uint64_t before = cache.generation(kPerson);
    // The valid rewrite of "b" stands before the broken record on purpose. Writing row by row
    // would already have changed "b" when "e" failed; its old title and the unchanged generation
    // show that nothing of the step remained.
    cache.putMany(kPerson, {{"b", cachedConversation("2026-01-07T00:00:00.000Z", "b, again")}, {"e", broken}});
    EXPECT_EQ(cache.read(kPerson, "b").value()["title"], "b");
    EXPECT_FALSE(cache.read(kPerson, "e"));
    EXPECT_EQ(cache.generation(kPerson), before);
    cache.clear();
}

TEST(ConversationCache, AFileFromBeforeTheStoryKeysGetsThemOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("conversations.sqlite");
    {
        // The inner block closes this handle before ConversationCache opens the same file.
        platform::sqlite::Database old(path);
        // This older table has no columns for the story a record belongs to, so opening the file
        // must work them out from the records.
        old.exec("CREATE TABLE conversations(uid TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, at INTEGER NOT NULL, "
                 "record BLOB NOT NULL, PRIMARY KEY(uid, id))");
        // Only "story" and "scene" yield a key. "avatar" has another type, "silent" names a
        // character but has no message, and "unreadable" must be passed over without failing the
        // rest. The id " nell " comes out trimmed.
        const struct {
            const char *id;
            std::int64_t at;
            const char *record;
        } rows[] = {
            {"story", 2, R"({"type":"character","characterId":" nell ","last_message_preview":"hi"})"},
            {"avatar", 3, R"({"type":"avatar","last_message_preview":"hi"})"},
            {"silent", 4, R"({"type":"character","characterId":"bram","messages":[]})"},
            {"scene", 1, R"({"scenarioId":"harbour","messages":[{"role":"user"}]})"},
            {"unreadable", 5, "{not json"},
        };
        std::int64_t seq = 0;
        // bindAll fills the first four placeholders, and the record follows separately as the
        // fifth because its column holds a blob.
        for (const auto &row : rows)
            old.prepare("INSERT INTO conversations(uid, id, seq, at, record) VALUES(?, ?, ?, ?, ?)")
                .bindAll(kPerson, QString::fromLatin1(row.id), seq++, row.at)
                .bindBlob(5, QByteArray(row.record))
                .run();
    }
    ConversationCache cache(path);
    const auto keys = [&] {
        QStringList out;
        for (const auto &key : cache.storyKeys(kPerson)) out << key.characterId + '|' + key.scenarioId;
        return out;
    };
    EXPECT_EQ(keys(), (QStringList{"nell|", "|harbour"}));
    // The new record has a message but names neither a character nor a scenario, so it is listed
    // as "|" and not under its former "bram". Its 2026 date puts it ahead of rows whose stored
    // times are 2 and 1, although its seq lies between theirs: the keys come newest first.
    cache.put(kPerson, "silent", cachedConversation("2026-01-01T00:00:00.000Z", "now with a message"));
    EXPECT_EQ(keys(), (QStringList{"|", "nell|", "|harbour"})) << "a write keeps its row's key";
}

TEST(ConversationCache, StoryKeysSinceAMarkAreThoseOfRowsWrittenAfterItFromAnyWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("conversations.sqlite");
    // A second cache opened on this same path further down plays the other window.
    ConversationCache cache(path);
    const auto story = [](const char *character) {
        return Json{{"type", "character"}, {"characterId", character}, {"last_message_preview", "hi"}, {"lastUpdated", "2026-01-01T00:00:00.000Z"}};
    };
    const auto keys = [&](std::int64_t after) {
        QStringList out;
        for (const auto &key : cache.storyKeys(kPerson, after)) out << key.characterId;
        return out;
    };
    cache.putMany(kPerson, {{"a", story("nell")}, {"b", story("bram")}});
    // The mark separates the two rows just written from whatever follows. It must be above 0,
    // because 0 is what asks for everything.
    const std::int64_t mark = cache.writeMark();
    EXPECT_GT(mark, 0);
    EXPECT_TRUE(keys(mark).isEmpty());
    ConversationCache other(path);
    // "b" existed before the mark, so rewriting it has to give the row a later mark or the first
    // cache would miss the change.
    other.put(kPerson, "b", story("bram, again"));
    other.put(kPerson, "c", story("orla"));
    // A removal leaves no row to report, so asking since the mark does not reveal that "a" is
    // gone.
    other.remove(kPerson, "a");
    EXPECT_EQ(keys(mark), (QStringList{"bram, again", "orla"}));
    // With "a" removed, both remaining rows were written after the mark, so asking from 0 gives
    // the same list.
    EXPECT_EQ(keys(0), (QStringList{"bram, again", "orla"}));
}

// A story's threads are the newest rows whose record names it, exactly as written (any type,
// with or without messages), up to the limit; a file written before the names were kept beside
// the rows gets them once, and a write keeps its row's name.
TEST(ConversationCache, AStorysThreadsAreItsNewestRowsAlsoInAFileFromBefore) {
    QTemporaryDir dir;
    const QString path = dir.filePath("conversations.sqlite");
    {
        platform::sqlite::Database old(path);
        old.exec("CREATE TABLE conversations(uid TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, at INTEGER NOT NULL, "
                 "record BLOB NOT NULL, PRIMARY KEY(uid, id))");
        // Each row tests one side of the match. "older" has no messages and still counts, "spaced"
        // does not because " nell " is compared untrimmed, "scene" has nell as its scenario and
        // bram as its character, and "other" belongs to a different person.
        const struct {
            const char *uid;
            const char *id;
            std::int64_t at;
            const char *record;
        } rows[] = {
            {"ada", "newer", 3, R"({"type":"character","characterId":"nell","last_message_preview":"hi","lastUpdated":"2025-06-01T00:00:00.000Z"})"},
            {"ada", "older", 1, R"({"type":"character","characterId":"nell","messages":[],"lastUpdated":"2025-01-01T00:00:00.000Z"})"},
            {"ada", "spaced", 4, R"({"type":"character","characterId":" nell ","last_message_preview":"hi"})"},
            {"ada", "scene", 5, R"({"scenarioId":"nell","characterId":"bram"})"},
            {"ada", "unreadable", 6, "{not json"},
            {"bo", "other", 7, R"({"characterId":"nell"})"},
        };
        std::int64_t seq = 0;
        for (const auto &row : rows)
            old.prepare("INSERT INTO conversations(uid, id, seq, at, record) VALUES(?, ?, ?, ?, ?)")
                .bindAll(QString::fromLatin1(row.uid), QString::fromLatin1(row.id), seq++, row.at)
                .bindBlob(5, QByteArray(row.record))
                .run();
    }
    ConversationCache cache(path);
    using Field = ConversationCache::StoryField;
    const auto ids = [&](Field field, const char *entity, int limit = 50) {
        QStringList out;
        for (const auto &row : cache.newestNaming(kPerson, field, QString::fromLatin1(entity), limit)) out << row.id;
        return out;
    };
    EXPECT_EQ(ids(Field::Character, "nell"), (QStringList{"newer", "older"}));
    // The limit cuts after sorting: of the two matches, the row with time 3 stays and the one with
    // time 1 goes.
    EXPECT_EQ(ids(Field::Character, "nell", 1), QStringList{"newer"});
    EXPECT_EQ(ids(Field::Scenario, "nell"), QStringList{"scene"});
    EXPECT_EQ(ids(Field::Character, "bram"), QStringList{"scene"});
    EXPECT_TRUE(ids(Field::Character, "nobody").isEmpty());
    // The same id now names bram instead of nell, so it must leave one story's list and join the
    // other's. Its 2026 date places it before "scene", whose stored time is 5.
    Json moved{{"characterId", "bram"}, {"lastUpdated", "2026-01-01T00:00:00.000Z"}};
    cache.put(kPerson, "newer", moved);
    EXPECT_EQ(ids(Field::Character, "nell"), QStringList{"older"}) << "a write keeps its row's name";
    EXPECT_EQ(ids(Field::Character, "bram"), (QStringList{"newer", "scene"})) << "newest first, the undated last";
}

#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "platform/json.h"

namespace qh {

// The person's cached conversations, one row per conversation in a SQLite file of their own
// beside the preferences ("conversations.sqlite"), with each record's "lastUpdated" instant
// indexed: the inbox reads its newest page without reading the rest, and the preferences no
// longer hold every conversation in memory from the moment they open.
//
// Records keep the order they were first stored in, as the single stored map kept its keys;
// ties in "lastUpdated" fall back to that order. The old single value under "local_chats_" +
// uid in the preferences is moved over the first time that person's cache is read or written.
// UI thread only.
class ConversationCache {
public:
    struct Row {
        QString id;
        Json record;
        std::int64_t at = 0;
        std::int64_t seq = 0;
    };
    // Where a page ends: the next page starts after it.
    struct Cursor {
        std::int64_t at = 0;
        std::int64_t seq = 0;
    };

    // The process-wide cache beside the preferences of the moment (a new home's preferences
    // bring a new cache).
    static ConversationCache &instance();
    // Closes the process-wide cache; the next instance() opens it again.
    static void resetInstance();

    explicit ConversationCache(const QString &path);
    ~ConversationCache();
    ConversationCache(const ConversationCache &) = delete;
    ConversationCache &operator=(const ConversationCache &) = delete;

    QString path() const;

    // Conversation id → record in stored order; an empty object when nothing is stored.
    Json readAll(const QString &uid);
    // Makes the person's cache hold exactly these records (a map), writing only the rows that
    // changed. Anything else than a map is refused and logged; a record that cannot be written
    // as text refuses the whole save.
    void saveAll(const QString &uid, const Json &records);
    std::optional<Json> read(const QString &uid, const QString &id);
    void put(const QString &uid, const QString &id, const Json &record);
    // Writes these records in one transaction: all of them or, on a failure, none. Rows of
    // other ids stay.
    void putMany(const QString &uid, const std::vector<std::pair<QString, Json>> &records);
    void remove(const QString &uid, const QString &id);

    // A story's character and scene (trimmed), for a record the inbox lists as a story: not an
    // avatar chat, with messages or a preview. Kept beside each row.
    struct StoryKey {
        QString characterId;
        QString scenarioId;
    };
    static std::optional<StoryKey> storyKey(const Json &record);
    // The story keys of the person's rows in the order of newest(), without reading the records:
    // every row's, or with `after` (a mark from writeMark()) only those written since.
    std::vector<StoryKey> storyKeys(const QString &uid, std::int64_t after = 0);
    // Grows with every row written to this file, by any window; 0 before the first.
    std::int64_t writeMark();

    // Up to `limit` rows newest first by "lastUpdated" (ties in stored order), after `after`.
    std::vector<Row> newest(const QString &uid, int limit, std::optional<Cursor> after = std::nullopt);
    // Up to `limit` rows whose record names `entityId` as its "characterId" or "scenarioId",
    // newest first as newest() orders them: a story's threads, read a page of an index.
    enum class StoryField { Character, Scenario };
    std::vector<Row> newestNaming(const QString &uid, StoryField field, const QString &entityId, int limit);
    int count(const QString &uid);
    // Changes whenever the person's rows change, so a reader that pages can tell.
    std::uint64_t generation(const QString &uid);
    // What the file holds now, as written by this window and any other: two equal stamps mean
    // no row changed in between. None when the file cannot be read.
    struct Stamp {
        std::uint64_t opened = 0;
        std::int64_t others = 0;
        std::uint64_t own = 0;
        bool operator==(const Stamp &) const = default;
    };
    std::optional<Stamp> stamp(const QString &uid);

    // Every person's rows (sign-out).
    void clear();

    // The instant a record sorts by: its "lastUpdated" text read as ISO-8601, in microseconds;
    // 0 when it has none or none that reads.
    static std::int64_t orderKey(const Json &record);
    // The preferences key of the old single stored value.
    static QString legacyKey(const QString &uid);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qh

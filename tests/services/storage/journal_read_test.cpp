#include "store_fixture.h"
#include "core/analysis.h"
#include "platform/async/async_mutex.h"

using namespace qh;
using namespace qh::test;
using platform::Timestamp;

namespace {

class JournalRead : public StoreTest {
protected:
    void putDay(const QString &day, const Json &entries, std::optional<std::int64_t> updatedSeconds, const QString &who = "u1") {
        CloudMap data{{"entries", cloud(entries)}};
        if (updatedSeconds) data.insert("last_updated", Timestamp::fromMicros(*updatedSeconds * 1'000'000));
        admin.set("users/" + who + "/journal_entries/" + day, data);
    }
};

const char *kPendingTitle = "Analyzing your thoughts....";

} // namespace

TEST_F(JournalRead, ReturnsOneBestCopyPerIdNewestFirstAndRefreshesTheCache) {
    const Json errorCopy = entry("e2", "2024-05-02T08:00:00.000Z", {{"isError", true}, {"analysis", ""}});
    putDay("2024-05-02",
           Json::array({entry("e1", "2024-05-02T10:00:00.000Z", {{"title", kPendingTitle}}), errorCopy,
                        entry("e3", "2024-05-02T07:00:00.000Z"), entry("o1", "2024-05-02T06:00:00.000Z", {{"avatar_id", "av2"}}),
                        "junk", {{"avatar_id", "av1"}, {"title", "no id"}}, entry("bad", "2nd of May"),
                        entry("e4", "2024-04-30T09:00:00.000Z", {{"title", "first read"}})}),
           200);
    putDay("2024-05-01",
           Json::array({entry("e1", "2024-05-01T09:00:00.000Z"), entry("e2", "2024-05-03T08:00:00.000Z", {{"title", kPendingTitle}}),
                        entry("e3", "2024-05-02T09:00:00.000Z", {{"title", "later"}}),
                        entry("e4", "2024-04-30T09:00:00.000Z", {{"title", "second read"}})}),
           100);
    putDay("2024-04-29", Json::array({entry("unordered", "2024-04-29T09:00:00.000Z")}), std::nullopt);  // no last_updated
    admin.set("users/u1/journal_entries/2024-04-28", CloudMap{{"last_updated", Timestamp::fromMicros(50'000'000)}});
    setCache(Json::array({entry("b1", "2024-06-01T09:00:00.000Z", {{"avatar_id", "av2"}}),
                          entry("e1", "2024-01-01T09:00:00.000Z", {{"title", "stale"}}),
                          entry("p1", "2024-07-01T09:00:00.000Z", {{"title", kPendingTitle}})}));

    const QList<Json> result = run(StoragePrefs::readJournalByAvatar());
    EXPECT_EQ(ids(result), (QStringList{"e3", "e2", "e1", "e4"}));
    EXPECT_EQ(result[0]["title"], "later");        // equal quality: the later date wins
    EXPECT_EQ(result[1]["isError"], true);         // an error copy beats a pending one
    EXPECT_EQ(result[2]["title"], "Title e1");     // an analysed copy beats a pending one
    EXPECT_EQ(result[3]["title"], "first read");   // equal quality and date: the first read stays
    EXPECT_TRUE(log.has("readJournalByAvatar: skipping entry bad with an unreadable date"));

    // Other avatars and local-only entries stay in the cache, all newest first.
    EXPECT_EQ(ids(cache()), (QStringList{"p1", "b1", "e3", "e2", "e1", "e4"}));
    EXPECT_EQ(cache()[4]["title"], "Title e1");

    // The hint picks another avatar.
    EXPECT_EQ(ids(run(StoragePrefs::readJournalByAvatar(QStringLiteral("av2")))), QStringList{"o1"});
    currentAvatar.reset();
    EXPECT_TRUE(run(StoragePrefs::readJournalByAvatar()).isEmpty());
}

TEST_F(JournalRead, LegacyEnciphereedEntriesAreReadInPlainForm) {
    // Made with `openssl enc -aes-256-ctr` for uid-legacy-01 / ann@mail.example (see the cipher's tests).
    const char *cipher = "6eOwuz3Gx2YukfIIPrO4HDoOxZ1Tshmdz1XYPYsp9w9WjmS1ZO/5e5d/md6/vKxU";
    const std::string plain = "Dear journal \u2014 today I felt calm \u2600";
    auth.signIn("uid-legacy-01", QStringLiteral("ann@mail.example"));
    const Json legacy = entry("L1", "2023-01-02T03:04:05.000Z",
                              {{"encrypted", true}, {"title", cipher}, {"entry", "plain words"}, {"analysis", "  "},
                               {"keywords", Json::array({cipher, nullptr})},
                               {"chakras", Json::array({{{"name", cipher}, {"attributes", Json::array({cipher})}, {"score", 0.5}}})},
                               {"score", 7}});
    putDay("2023-01-02", Json::array({legacy, entry("D1", "2023-01-02T01:00:00.000Z", {{"source", "DEVICE"}, {"title", cipher}})}), 10,
           "uid-legacy-01");

    const QList<Json> result = run(StoragePrefs::readJournalByAvatar());
    ASSERT_EQ(ids(result), (QStringList{"L1", "D1"}));
    EXPECT_EQ(result[0]["title"], plain);
    EXPECT_EQ(result[0]["entry"], "plain words");  // a plain field survives the attempts
    EXPECT_EQ(result[0]["analysis"], "  ");
    EXPECT_EQ(result[0]["keywords"], Json::array({plain, nullptr}));
    EXPECT_EQ(result[0]["chakras"][0]["name"], plain);
    EXPECT_EQ(result[0]["chakras"][0]["attributes"][0], plain);
    EXPECT_EQ(result[0]["encrypted"], false);
    EXPECT_EQ(result[1]["title"], cipher);  // device entries are never deciphered
    EXPECT_EQ(cache()[0], result[0]);
    EXPECT_EQ(admin.read("users/uid-legacy-01/journal_entries/2023-01-02")->value("entries").toArray()[0].toMap().value("title"),
              CloudValue(cipher));  // the cloud keeps its stored form
}

TEST_F(JournalRead, CacheOnlyReadsAndPublicIdLookup) {
    setCache(Json::array({entry("a", "2024-05-02T09:00:00.000Z", {{"avatar_id", "av2"}}),
                          entry("b", "2024-05-01T09:00:00.000Z", {{"publicId", "pub-b"}}), entry("c", "bad date")}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalByAvatarCacheOnly())), (QStringList{"b", "c"}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalByAvatarCacheOnly(QStringLiteral("av2")))), QStringList{"a"});

    const auto found = run(StoragePrefs::getEntryByPublicId("pub-b"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->id, "b");
    EXPECT_FALSE(run(StoragePrefs::getEntryByPublicId("nobody")));

    prefs().setString("entries", "{not a list");
    EXPECT_TRUE(run(StoragePrefs::readJournalCacheOnly()).isEmpty());
    EXPECT_TRUE(log.has("Failed to read journal cache: "));
    prefs().remove("entries");
    EXPECT_TRUE(run(StoragePrefs::readJournalCacheOnly()).isEmpty());
    EXPECT_TRUE(log.has("readJournalCacheOnly: No cached entries found"));
}

// The cache's reads keep the list they parsed last, so each read must still follow the stored
// text: a write of the store's own, another writer's text of the same length, the same text
// stored again, and the key removed.
TEST_F(JournalRead, CacheReadsFollowTheStoredTextWhoeverWroteIt) {
    setCache(Json::array({entry("a1", "2024-05-02T09:00:00.000Z"), entry("b1", "2024-05-01T09:00:00.000Z")}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), (QStringList{"a1", "b1"}));

    run(StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("c1", "2024-05-03T09:00:00.000Z", {{"title", "new"}}))));
    const QList<Json> afterWrite = run(StoragePrefs::readJournalCacheOnly());
    EXPECT_EQ(ids(afterWrite), (QStringList{"c1", "a1", "b1"}));
    Json stored = Json::array();
    for (const Json &e : afterWrite) stored.push_back(e);
    EXPECT_EQ(cache(), stored) << "the text written is the list read";

    setCache(Json::array({entry("a2", "2024-05-02T09:00:00.000Z"), entry("b2", "2024-05-01T09:00:00.000Z")}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), (QStringList{"a2", "b2"}));
    setCache(Json::array({entry("a2", "2024-05-02T09:00:00.000Z"), entry("b2", "2024-05-01T09:00:00.000Z")}));
    EXPECT_EQ(ids(run(StoragePrefs::readJournalCacheOnly())), (QStringList{"a2", "b2"}));
    prefs().remove("entries");
    EXPECT_TRUE(run(StoragePrefs::readJournalCacheOnly()).isEmpty());
}

TEST_F(JournalRead, WaitsForTheSyncLock) {
    putDay("2024-05-01", Json::array({entry("e1", "2024-05-01T09:00:00.000Z")}), 10);
    auto held = StoragePrefs::_syncLock().tryLock();
    ASSERT_TRUE(held);
    bool done = false;
    // The lambda outlives its coroutine, which reads `done` through it after the wait.
    auto read = [&]() -> QCoro::Task<> {
        co_await StoragePrefs::readJournalByAvatar();
        done = true;
    };
    auto reader = read();
    drainEvents();
    EXPECT_FALSE(done);
    EXPECT_FALSE(prefs().getString("entries"));
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ids(cache()), QStringList{"e1"});
}

// "date" is stored to the second, and an analysis puts its entry at the end of the day's array:
// entries of one second come out by "written_at", newest written first, whatever their order in
// the array; entries stored without it keep the order of their dates and, among equal ones, of
// the array.
TEST_F(JournalRead, SameSecondEntriesComeOutNewestWrittenFirstWhateverTheirArrayOrder) {
    const auto at = [](const char *id, const char *date, const char *written) {
        return written ? entry(id, date, {{"written_at", written}}) : entry(id, date);
    };
    const char *second = "2024-05-02T10:00:00.000Z";
    const Json a = at("a", second, "2024-05-02T10:00:00.100000Z");
    const Json b = at("b", second, "2024-05-02T10:00:00.500000Z");
    const Json c = at("c", second, "2024-05-02T10:00:00.900000Z");
    struct Case {
        const char *name;
        Json day;
        QStringList expected;
    };
    const Case cases[] = {
        {"array in written order", Json::array({a, b, c}), {"c", "b", "a"}},
        {"array reversed", Json::array({c, b, a}), {"c", "b", "a"}},
        {"array shuffled", Json::array({b, c, a}), {"c", "b", "a"}},
        // A placeholder keeps its date to the microsecond; its analysed neighbour's is cut.
        {"pending beside analysed",
         Json::array({at("late", second, "2024-05-02T10:00:00.700000Z"),
                      at("pending", "2024-05-02T10:00:00.300000Z", "2024-05-02T10:00:00.300000Z")}),
         {"late", "pending"}},
        {"other seconds by date first",
         Json::array({at("x", "2024-05-02T10:00:05.000Z", "2024-05-02T10:00:01.500000Z"),
                      at("y", "2024-05-02T10:00:03.000Z", "2024-05-02T10:00:03.200000Z"),
                      at("z", "2024-05-02T09:00:00.000Z", "2024-05-02T09:00:00.900000Z")}),
         {"x", "y", "z"}},
        {"stored without it: array order among equal dates",
         Json::array({at("p", second, nullptr), at("q", second, nullptr), at("r", "2024-05-02T11:00:00.000Z", nullptr)}),
         {"r", "p", "q"}},
        {"stored without it beside one that has it",
         Json::array({at("old", second, nullptr), at("new", second, "2024-05-02T10:00:00.200000Z")}),
         {"new", "old"}},
        {"unreadable written_at counts as missing",
         Json::array({at("u", second, "soon"), at("v", second, nullptr)}),
         {"u", "v"}},
    };
    for (const Case &c : cases) {
        setCache(Json::array());
        putDay("2024-05-02", c.day, 100);
        EXPECT_EQ(ids(run(StoragePrefs::readJournalByAvatar())), c.expected) << c.name;
        EXPECT_EQ(ids(cache()), c.expected) << c.name << " (the cache)";
    }
}

/*
 * Checks that the map type keeps its keys in insertion order, whatever its size and however it is
 * edited, encoded or stored. A long random run compares it with a simple list that is slow but
 * plainly right. A fixed map of 200 keys then covers copying, decoding and the two kinds of
 * equality, and a document of 20,000 fields goes through the database on every backend.
 */
#include <random>

#include "cloud_db_fixture.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::test {
namespace {

using platform::cloud::detail::ValueCodec;
using Model = std::vector<std::pair<QString, std::int64_t>>;

QString keyName(int i) { return QStringLiteral("k%1").arg(i); }

// The pointer leads into the list itself, so it lets callers change a value in place, and is good
// only until the list is next added to or erased from.
std::int64_t *findIn(Model &ref, const QString &key) {
    for (auto &[k, v] : ref)
        if (k == key) return &v;
    return nullptr;
}

void expectSame(const CloudMap &map, const Model &ref, const std::string &where) {
    SCOPED_TRACE(where);
    // A fatal failure leaves this helper only; the caller's loop goes on.
    ASSERT_EQ(map.size(), int(ref.size()));
    QStringList keys;
    for (auto &[k, v] : ref) keys << k;
    EXPECT_EQ(map.keys(), keys);
    for (auto &[k, v] : ref) {
        const CloudValue *found = map.find(k);
        ASSERT_NE(found, nullptr) << k.toStdString();
        EXPECT_EQ(found->toInt(), v) << k.toStdString();
    }
}

// Random inserts, replacements, removals and lookups, checked against a plain list at every
// size from empty to past the point where keys get an index, and back down again.
TEST(CloudMapOrder, RandomEditsMatchAPlainOrderedList) {
    // A fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 rng(20240501);
    // With 6 keys nearly every edit hits a key already there; with 300 the map has room to grow
    // large.
    for (const int keySpace : {6, 40, 300}) {
        CloudMap map;
        Model ref;
        for (int step = 0; step < 4000; ++step) {
            const QString key = keyName(int(rng() % unsigned(keySpace)));
            const std::int64_t value = step;
            // Mostly adds for the first half, mostly removals for the second.
            const unsigned roll = rng() % 10;
            const bool growing = step < 2000;
            // While growing, rolls 0-5 insert, 6-7 assign, 8 removes and 9 looks up. Afterwards
            // 0-1 insert, 2 assigns, 3-7 remove and 8-9 look up, so removals go from one in ten to
            // half.
            if (roll < (growing ? 6u : 2u)) {
                map.insert(key, value);
                // Replacing a value keeps the key's place; only a new key goes to the end.
                if (auto *v = findIn(ref, key)) *v = value;
                else ref.emplace_back(key, value);
            } else if (roll < (growing ? 8u : 3u)) {
                map[key] = value;
                if (auto *v = findIn(ref, key)) *v = value;
                else ref.emplace_back(key, value);
            } else if (roll < (growing ? 9u : 8u)) {
                const bool had = findIn(ref, key) != nullptr;
                EXPECT_EQ(map.remove(key), had);
                std::erase_if(ref, [&](auto &e) { return e.first == key; });
            } else {
                const CloudValue *found = map.find(key);
                const std::int64_t *expected = findIn(ref, key);
                ASSERT_EQ(found != nullptr, expected != nullptr);
                if (found) EXPECT_EQ(found->toInt(), *expected);
                EXPECT_EQ(map.contains(key), expected != nullptr);
            }
            // The full comparison walks every key, so it runs at every 250th step, 16 times for
            // each key space.
            if (step % 250 == 249) expectSame(map, ref, "keys " + std::to_string(keySpace) + ", step " + std::to_string(step));
        }
        expectSame(map, ref, "end, keys " + std::to_string(keySpace));
    }
}

TEST(CloudMapOrder, LargeMapsCopyDecodeAndCompareByOrder) {
    CloudMap built;
    Json json = Json::object();
    for (int i = 0; i < 200; ++i) {
        // Keys go in from k199 down to k0 while values rise, so k150 holds 49 and key order
        // differs from value order.
        built.insert(keyName(199 - i), i);
        json[keyName(199 - i).toStdString()] = i;
    }
    const CloudMap fromJson = CloudMap::fromJson(json);
    // Equality counts order, so this also needs the JSON object to keep the order its keys were
    // added in.
    EXPECT_EQ(fromJson, built);
    EXPECT_EQ(fromJson.find(QStringLiteral("k150"))->toInt(), 49);

    const CloudMap decoded = ValueCodec::decodeMap(ValueCodec::encodeMap(built));
    EXPECT_EQ(decoded, built);
    EXPECT_EQ(decoded.keys(), built.keys());
    EXPECT_EQ(decoded.value(QStringLiteral("k0")).toInt(), 199);

    // A copy edited apart leaves the original as it was.
    CloudMap copy = built;
    // Removing and adding again moves k199 from the front to the end; "new" then follows it, which
    // puts k199 second from last.
    copy.remove(QStringLiteral("k199"));
    copy.insert(QStringLiteral("k199"), -1);
    copy[QStringLiteral("new")] = 5;
    EXPECT_NE(copy, built) << "the re-added key moved to the end";
    EXPECT_EQ(built.keys().front(), "k199");
    EXPECT_EQ(built.value(QStringLiteral("k199")).toInt(), 0);
    EXPECT_FALSE(built.contains(QStringLiteral("new")));
    EXPECT_EQ(copy.keys().back(), "new");
    EXPECT_EQ(copy.keys()[copy.size() - 2], "k199");
    EXPECT_EQ(copy.value(QStringLiteral("k199")).toInt(), -1);
    EXPECT_EQ(copy.value(QStringLiteral("k100")).toInt(), 99);

    // Same keys and values in another order: exactly unequal, equivalent as database values.
    CloudMap reversed;
    for (auto it = built.entries().rbegin(); it != built.entries().rend(); ++it) reversed.insert(it->first, it->second);
    EXPECT_NE(reversed, built);
    EXPECT_TRUE(CloudValue::equivalent(CloudValue(reversed), CloudValue(built)));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own to instantiate.
class CloudWideDocuments : public CloudDbTest {};

// A document of many thousand fields keeps every field, in order, through a merge, an
// update by field path and a reopen of the database.
TEST_P(CloudWideDocuments, ManyFieldsSurviveMergeUpdateAndReopen) {
    constexpr int kFields = 20'000;
    CloudMap wide;
    // Starts with f20000 = 0 and ends with f1 = 19999, so sorting the names would show as a wrong
    // order.
    for (int i = 0; i < kFields; ++i) wide.insert(QStringLiteral("f%1").arg(kFields - i), i);
    run(db->doc("wide/w").set(wide));
    run(db->doc("wide/w").set({{"f1", "merged"}, {"extra", true}}, SetOptions{true}));
    run(db->doc("wide/w").update({{"f2", CloudMap{{"deep", 1}}}}));

    CloudMap expected = wide;
    // f1 and f2 exist already and keep their places; only "extra" is appended, which makes 20,001
    // fields.
    expected.insert(QStringLiteral("f1"), "merged");
    expected.insert(QStringLiteral("extra"), true);
    expected.insert(QStringLiteral("f2"), CloudMap{{"deep", 1}});
    // Destroys the database object and opens the folder again, so the read below cannot be
    // answered from the old object's memory. On a remote backend the server stays up and the app's
    // side is rebuilt.
    reopen();
    const DocumentSnapshot back = run(db->doc("wide/w").get());
    EXPECT_EQ(back.data(), expected);
    EXPECT_EQ(back.data().size(), kFields + 1);
    EXPECT_EQ(back.data().keys().first(), QStringLiteral("f%1").arg(kFields));
    EXPECT_EQ(back.data().keys().last(), "extra");
    EXPECT_EQ(back.get("f2.deep")->toInt(), 1);
}

} // namespace
// The suite's tests run once for each backend listed in the macro; those on PostgreSQL are skipped
// where there is no cluster.
QH_CLOUD_BACKENDS(CloudWideDocuments);

} // namespace qh::test

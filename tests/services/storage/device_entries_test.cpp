/*
 * Checks how device entries get from a user's cloud documents into the local "deviceEntries"
 * cache, either through a running listener or through a pull over a range of days. The tests write
 * documents through admin, let StoragePrefs merge them, then read the cache and the
 * "last_sync_device" watermark from prefs. Snapshots arrive through the event loop, so their
 * effects are checked after waitUntil or drainEvents. A manual clock makes windows and watermarks
 * exact to the microsecond.
 */
#include "store_fixture.h"
#include "platform/async/async_mutex.h"
#include "platform/text/text_forms.h"
#include "services/storage/host_lookup.h"

using namespace qh;
using namespace qh::test;
using platform::Timestamp;

namespace {

constexpr std::int64_t kDay = 86'400LL * 1'000'000;

class DeviceEntries : public StoreTest {
protected:
    // Runs before the clock member and the StoreTest base are destroyed, and also stops a listener
    // that a test left running.
    ~DeviceEntries() override { StoragePrefs::clearLocalCaches(); }

    platform::ScopedManualClock clock;
    Timestamp now() { return clock.clock.now(); }
    // Takes fractions of a day: daysAgo(1.0 / 24) is one hour, or 3,600,000,000 microseconds,
    // before now.
    Timestamp daysAgo(double days) { return Timestamp::fromMicros(now().micros() - std::int64_t(days * kDay)); }
    static QString iso(Timestamp t) { return platform::text::isoUtc(t, platform::text::IsoFraction::Auto); }

    // The listener tests pass an updated time, which is compared with the start of the listener's
    // window; the pull tests pass none and use a day key as the id.
    void putDoc(const QString &id, const Json &entries, std::optional<Timestamp> updated) {
        CloudMap data{{"entries", cloud(entries)}};
        if (updated) data.insert("last_updated", *updated);
        admin.set("users/u1/device_entries/" + id, data);
    }
    static Json device(const char *id, std::optional<std::string> date = std::nullopt) {
        Json e = {{"id", id}, {"source", "DEVICE"}, {"avatar_id", "av1"}};
        if (date) e["date"] = *date;
        return e;
    }
    QStringList cachedIds() { return ids(cache("deviceEntries")); }
    QString watermark() { return prefs().getString("last_sync_device", QString()); }
};

class FakeLookup final : public HostLookup {
public:
    FakeLookup() { HostLookup::setCurrent(this); }
    ~FakeLookup() override { HostLookup::setCurrent(nullptr); }
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override {
        hosts << host;
        // The co_return below makes this a coroutine, so the exception reaches whoever awaits the
        // task, not the plain call.
        if (error) throw std::runtime_error(*error);
        co_return answer;
    }
    QList<QHostAddress> answer;
    std::optional<std::string> error;
    QStringList hosts;
};

} // namespace

TEST_F(DeviceEntries, ListenerMergesNewEntriesAndMovesTheWatermarkForward) {
    putDoc("d-old", Json::array({device("ancient", "2020-01-01T00:00:00Z")}), daysAgo(91));  // outside the first window
    // Of these four items only d1 and nodate reach the cache; the bare text and the map without an
    // id are dropped.
    putDoc("d-a", Json::array({device("d1", "2026-05-01T10:00:00.000Z"), device("nodate"), "x", {{"date", "2026-05-01T10:00:00Z"}}}),
           daysAgo(10));
    run(StoragePrefs::initializeSync());
    ASSERT_TRUE(waitUntil([&] { return !watermark().isEmpty(); }));
    EXPECT_EQ(cachedIds(), (QStringList{"nodate", "d1"}));  // no date sorts as now
    // The watermark trails the document's last_updated by 300 seconds, so a later start reads
    // those five minutes again. Repeated entries change nothing, because a cached id keeps its
    // first copy.
    EXPECT_EQ(watermark(), iso(Timestamp::fromMicros(daysAgo(10).micros() - 300'000'000)));

    // A newer version of a cached entry never replaces it; an unreadable date is skipped, not fatal.
    Json changed = device("d1", "2026-05-01T10:00:00.000Z");
    changed["title"] = "changed";
    putDoc("d-b", Json::array({changed, device("d3", "2026-05-20T08:00:00Z"), device("bad", "yesterday")}), daysAgo(5));
    ASSERT_TRUE(waitUntil([&] { return cachedIds().contains("d3"); }));
    EXPECT_EQ(cachedIds(), (QStringList{"nodate", "d3", "d1"}));
    EXPECT_FALSE(cache("deviceEntries")[2].contains("title"));
    EXPECT_TRUE(log.has("Skipping device entry bad with an unreadable date"));
    EXPECT_EQ(watermark(), iso(Timestamp::fromMicros(daysAgo(5).micros() - 300'000'000)));

    // The watermark never moves back.
    prefs().setString("last_sync_device", iso(daysAgo(1)));
    // Four days and five minutes ago lies before the stored one day ago, so the watermark stays.
    // The document still arrives: the running listener keeps the start it was given.
    putDoc("d-c", Json::array({device("d4", "2026-05-21T08:00:00Z")}), daysAgo(4));
    ASSERT_TRUE(waitUntil([&] { return cachedIds().contains("d4"); }));
    EXPECT_EQ(watermark(), iso(daysAgo(1)));
}

TEST_F(DeviceEntries, ListenerStartsAtTheWatermarkAndIgnoresCacheSnapshots) {
    prefs().setString("last_sync_device", iso(daysAgo(2)));
    putDoc("before", Json::array({device("b0", "2026-05-01T00:00:00Z")}), daysAgo(3));
    putDoc("after", Json::array({device("a1", "2026-05-27T00:00:00Z")}), daysAgo(1));
    run(StoragePrefs::initializeSync());
    ASSERT_TRUE(waitUntil([&] { return !cachedIds().isEmpty(); }));
    EXPECT_EQ(cachedIds(), QStringList{"a1"});

    // Offline, the app's own write reaches the listener from the local cache only: ignored.
    db->disableNetwork();
    // The task is kept and run to its end only after enableNetwork, since the cloud cannot confirm
    // a write while offline.
    auto pending = db->doc("users/u1/device_entries/local").set(CloudMap{{"entries", cloud(Json::array({device("l1")}))},
                                                                         {"last_updated", now()}});
    // There is no event to wait for when nothing should happen, so ten rounds give a wrongly
    // accepted snapshot time to show up.
    for (int i = 0; i < 10; ++i) drainEvents();
    EXPECT_EQ(cachedIds(), QStringList{"a1"});
    db->enableNetwork();
    run(std::move(pending));

    // Signed out: the running listener is left alone. Dispose stops it.
    auth.signOut();
    run(StoragePrefs::initializeSync());
    EXPECT_TRUE(StoragePrefs::isDeviceSyncActive());
    EXPECT_TRUE(log.has("No user logged in for sync initialization"));
    run(StoragePrefs::dispose());
    EXPECT_FALSE(StoragePrefs::isDeviceSyncActive());
    putDoc("late", Json::array({device("z9", "2026-05-27T00:00:00Z")}), now());
    for (int i = 0; i < 10; ++i) drainEvents();
    EXPECT_FALSE(cachedIds().contains("z9"));

    auth.signIn(uid);
    // With a user signed in, an unreadable watermark makes the start fail; it does not fall back
    // to the first window.
    prefs().setString("last_sync_device", "garbage");
    EXPECT_EQ(failureOf(StoragePrefs::initializeSync()), "Failed to initialize device entries sync");
}

TEST_F(DeviceEntries, PullReadsTheDayRangeAndOnlyAdds) {
    const auto dayKey = [](Timestamp t) { return EntryDate::local(t).dayKey(); };
    putDoc(dayKey(daysAgo(92)), Json::array({device("tooOld", "2026-02-01T00:00:00Z")}), std::nullopt);
    // The pull selects by day key and needs no last_updated: 89 days back is inside its range, 92
    // days is outside.
    putDoc(dayKey(daysAgo(89)), Json::array({device("p1", "2026-03-01T00:00:00Z"), device("keep", "2026-03-02T00:00:00Z")}), std::nullopt);
    putDoc(dayKey(now()), Json::array({device("p2", "2026-05-28T00:00:00Z")}), std::nullopt);
    // A day document without "entries" is passed over and does not fail the pull.
    admin.set("users/u1/device_entries/" + dayKey(daysAgo(1)), CloudMap{{"other", 1}});
    Json cached = device("keep", "2026-03-02T00:00:00Z");
    cached["title"] = "mine";
    setCache(Json::array({cached}), "deviceEntries");

    const QList<Json> pulled = run(StoragePrefs::readDeviceEntries());
    EXPECT_EQ(ids(pulled), (QStringList{"p2", "keep", "p1"}));
    EXPECT_EQ(pulled[1]["title"], "mine");
    EXPECT_EQ(cachedIds(), ids(pulled));
    // Unlike the listener, the pull stores the current time itself, with no five-minute margin.
    EXPECT_EQ(watermark(), iso(now()));

    // Nothing new: the cache comes back and the watermark stays.
    clock->advance(std::chrono::hours(1));
    EXPECT_EQ(ids(run(StoragePrefs::readDeviceEntries())), ids(pulled));
    EXPECT_EQ(watermark(), iso(daysAgo(1.0 / 24)));
    EXPECT_EQ(ids(run(StoragePrefs::readDeviceEntriesCacheOnly())), ids(pulled));

    auth.signOut();
    // The cache still holds three entries here, yet a signed-out pull answers with an empty list.
    EXPECT_TRUE(run(StoragePrefs::readDeviceEntries()).isEmpty());
    prefs().setString("deviceEntries", "[1,");
    EXPECT_TRUE(run(StoragePrefs::readDeviceEntriesCacheOnly()).isEmpty());
}

TEST_F(DeviceEntries, SyncLockServesCallersInArrivalOrder) {
    putDoc(EntryDate::local(now()).dayKey(), Json::array({device("p1", "2026-05-28T00:00:00Z")}), std::nullopt);
    auto held = StoragePrefs::_syncLock().tryLock();
    ASSERT_TRUE(held);
    QStringList finished;
    // The coroutine reaches finished through the lambda object, so track must outlive the four
    // tasks; name and task are parameters and live in the coroutine's own frame.
    const auto track = [&](QString name, auto task) -> QCoro::Task<> {
        co_await std::move(task);
        finished << name;
    };
    // QCoro tasks start running as soon as they are called, so these four queue for the lock in
    // the order written.
    auto a = track("pull", StoragePrefs::readDeviceEntries());
    auto b = track("journal", StoragePrefs::readJournalByAvatar());
    auto c = track("restore", StoragePrefs::restoreJournalFromBackup(false, std::nullopt, {entry("r1", "2026-05-01T00:00:00Z")}));
    auto d = track("pull again", StoragePrefs::readDeviceEntries());
    for (int i = 0; i < 10; ++i) drainEvents();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(StoragePrefs::_syncLock().waiting(), 4);
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 4; }));
    EXPECT_EQ(finished, (QStringList{"pull", "journal", "restore", "pull again"}));
}

TEST_F(DeviceEntries, NetworkCheckAndSignOutCleanUp) {
    FakeLookup lookup;
    struct Case { QList<QHostAddress> answer; std::optional<std::string> error; bool online; };
    // Online needs an address that is not null: a list holding only QHostAddress() counts as
    // offline, and so does a lookup that throws.
    const Case cases[] = {
        {{QHostAddress("93.184.216.34")}, std::nullopt, true},
        {{}, std::nullopt, false},
        {{QHostAddress()}, std::nullopt, false},
        {{}, std::string("Host not found"), false},
    };
    for (const Case &c : cases) {
        lookup.answer = c.answer;
        lookup.error = c.error;
        EXPECT_EQ(run(StoragePrefs::isNetworkAvailable()), c.online);
    }
    EXPECT_EQ(lookup.hosts.first(), StoragePrefs::NetworkCheckHost);
    EXPECT_TRUE(log.has("No network: Host not found"));

    setCache(Json::array({device("x")}), "deviceEntries");
    setCache(Json::array({entry("e", "2026-05-01T00:00:00Z")}));
    run(StoragePrefs::initializeSync());
    StoragePrefs::clearLocalCaches();
    // With the listener stopped as well, no late snapshot can refill the cache that was just
    // emptied.
    EXPECT_FALSE(StoragePrefs::isDeviceSyncActive());
    for (const char *key : {"entries", "deviceEntries", "last_sync_device", "last_sync_journal"})
        EXPECT_FALSE(prefs().containsKey(key)) << key;
}

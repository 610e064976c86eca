/*
 * Runs HomeController against a test cloud and a scripted server and checks what it shows, stores
 * and sends. The first half covers the current avatar: the cold-start copy, the lazy fetch,
 * switching, and changes arriving through the user document. The second half covers the journal
 * list: paging, search, merging of device entries, and following day documents. Tests write cloud
 * data through admin, sign in, then either start a controller through the registry or build a bare
 * one for the lazy paths. The box, Prefs, GlobalData and the registry are shared state, so
 * whatever a start should find has to be written before it.
 */
#include <gtest/gtest.h>

#include "common/image_cache.h"
#include "features/home/global_data.h"
#include "features/home/home_controller.h"
#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "message_capture.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/storage/storage_prefs.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using namespace std::chrono_literals;

namespace {

// Base of the avatar tests and, through HomeEntriesTest, of the journal tests. Its helpers use the
// person "u1", so a test that signs in as somebody else cannot use ownAvatar as it stands.
class HomeControllerTest : public SignedInCloudTest {
protected:
    // Gives the avatar cache request an answer before any test body runs; the switching test later
    // reads the recorded request back.
    HomeControllerTest() { server.on("POST", "/users/cache/avatar").reply(200, "{}"); }

    // Returns the singleton store itself, so a value a test writes here is the one the controller
    // reads at start, and the reverse.
    platform::prefs::KeyValueStore &box() { return platform::prefs::KvBox::instance(); }
    // A controller as the registry makes and starts it.
    std::shared_ptr<HomeController> started() {
        // The settle lets the work queued by the start finish before the caller looks. The
        // returned pointer shares ownership with the registry, so a test can go on using a
        // controller after removing it there.
        auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
        return home;
    }
    // Takes the map by value so the owner can be added without touching the caller's copy. The
    // owner matters: a switch to an avatar whose "userId" is not the signed-in person is refused.
    void ownAvatar(const QString &id, CloudMap data) {
        data.insert("userId", "u1");
        admin.set("avatars/" + id, data);
    }
    static QString text(const std::optional<Json> &map, const char *key) {
        return map && map->contains(key) ? QString::fromStdString(map->at(key).dump()) : QStringLiteral("(absent)");
    }
    // Looks for a part of the joined messages, so a test can pass just the fixed beginning of a
    // line, such as "Error fetching profile data: ", and ignore the error text after it.
    bool logged(const MessageCapture &log, const QString &line) { return log.texts().join('\n').contains(line); }
};

TEST_F(HomeControllerTest, AnotherPersonsColdStartAvatarIsDroppedBeforeAnythingIsShown) {
    // The recorded last person differs from the one who signs in below, which is what makes the
    // start drop the stored avatar.
    box().setString(HomeController::LastInitUidKey, "u0");
    box().setJson(HomeController::ColdStartAvatarKey, Json{{"id", "their-avatar"}});
    signIn("u1");
    // Read before the start, so that a higher number afterwards proves the picture cache was
    // cleared in between.
    const int pictures = ImageCache::instance().generation();
    MessageCapture log;
    auto home = started();
    EXPECT_FALSE(home->cachedCurrentAvatar());
    // No user document exists for u1 here, so nothing fetched during the start can fill the key
    // again and hide a missed removal.
    EXPECT_FALSE(box().containsKey(HomeController::ColdStartAvatarKey));
    EXPECT_EQ(box().getString(HomeController::LastInitUidKey), "u1");
    EXPECT_GT(ImageCache::instance().generation(), pictures);
    EXPECT_TRUE(logged(log, "🖼️ [INIT] Firebase user changed since last run — cleared avatar + image caches"));
}

TEST_F(HomeControllerTest, TheSamePersonsColdStartAvatarShowsAtOnceAndAFirstStartClearsNothing) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Nova"}}}});
    signIn("u1");
    auto first = started();
    EXPECT_EQ(box().getString(HomeController::LastInitUidKey), "u1") << "first start ever writes the key";
    // The first controller has to leave the registry before the second is put there, otherwise the
    // test would not show a fresh start.
    platform::Registry::instance().remove<HomeController>();

    // Written after the first controller is gone, so the second one finds exactly this copy.
    box().setJson(HomeController::ColdStartAvatarKey, Json{{"id", "a1"}, {"name", "Nova"}});
    auto home = std::make_shared<HomeController>();
    platform::Registry::instance().put(home);
    // There is no settle between the put and this line, so the id can only have come from the
    // stored copy, not from a cloud read. The combined id below is the person and the avatar
    // joined by an underscore: "u1" and "a1" give "u1_a1".
    EXPECT_EQ(home->currentAvatarIdSync(), "a1") << "primed before the first frame";
    EXPECT_EQ(home->getCombinedUserId(), "u1_a1");
}

TEST_F(HomeControllerTest, TheJournalDraftCarriesToTheNextInstanceButNotPastTheSessionCleanUp) {
    signIn("u1");
    auto first = started();
    first->setJournalText("half a thought");
    // Removal closes the controller, but `first` keeps the object alive. That makes it possible to
    // type into a closed controller on the next line and see that the shared draft stays as it
    // was.
    platform::Registry::instance().remove<HomeController>();
    first->setJournalText("typed after sign-out");
    EXPECT_EQ(GlobalData::values().journalDraftText, "half a thought") << "a closed controller no longer mirrors";

    auto second = started();
    EXPECT_EQ(second->journalText(), "half a thought");
    platform::Registry::instance().remove<HomeController>();
    // Plays the part of the session clean-up. The draft lives in GlobalData and not in the
    // controller, so without this line the third controller would take it over as the second did.
    GlobalData::values().journalDraftText.clear();
    EXPECT_EQ(started()->journalText(), "");
}

TEST_F(HomeControllerTest, ShowcaseFlagAndProfile) {
    signIn("u1");
    // A bare controller is enough, since both calls under test are made directly and need no
    // start.
    HomeController home;
    home.setShowcaseValue();
    EXPECT_EQ(home.journalShowcaseSeen(), false);
    // The flag is stored under the plain key "journal". The controller reads it when
    // setShowcaseValue is called, hence the second call after this write.
    box().setBool("journal", true);
    home.setShowcaseValue();
    EXPECT_EQ(home.journalShowcaseSeen(), true);

    admin.set("users/u1", {{"profile", CloudMap{{"full_name", "Ann"}}}});
    runTask(home.getProfile());
    EXPECT_EQ(home.profile(), Json({{"full_name", "Ann"}}));
    // Replaces the whole document, so "profile" is gone. The next fetch then fails, logs the
    // failure, and leaves the profile read earlier in place.
    admin.set("users/u1", {{"name", "no profile"}});
    MessageCapture log;
    runTask(home.getProfile());
    EXPECT_EQ(home.profile(), Json({{"full_name", "Ann"}})) << "kept";
    EXPECT_TRUE(logged(log, "Error fetching profile data: "));
}

// These rules are static functions of their arguments, apart from the stamping, which also reads
// the clock, so no sign-in or cloud is needed.
TEST(HomeAvatarRules, CacheVersionsAndCoreChanges) {
    // A timestamp becomes milliseconds: 1 s and 500,000,000 ns give 1000 + 500 = 1500.
    EXPECT_EQ(HomeController::_safeAvatarCacheVersion(CloudValue(platform::Timestamp::fromSecondsNanos(1, 500'000'000))), 1500);
    // Fractions are cut off, not rounded: 12.9 gives 12. Text made of digits is read as a number,
    // while other text and an empty value give 0.
    EXPECT_EQ(HomeController::_safeAvatarCacheVersion(CloudValue(12.9)), 12);
    EXPECT_EQ(HomeController::_safeAvatarCacheVersion(CloudValue("77")), 77);
    EXPECT_EQ(HomeController::_safeAvatarCacheVersion(CloudValue("x")), 0);
    EXPECT_EQ(HomeController::_safeAvatarCacheVersion(CloudValue()), 0);

    // Holds the time still, so the version stamped by the calls below can be compared with `now`
    // exactly.
    platform::ScopedManualClock clock;
    const std::int64_t now = platform::now().millis();
    EXPECT_EQ(HomeController::_withAvatarCacheVersion(Json{{"id", "a"}})["cacheVersion"], now);
    // The text "0" counts as having no version and is replaced by the current time, while "123"
    // counts as one and is left untouched, type included.
    EXPECT_EQ(HomeController::_withAvatarCacheVersion(Json{{"cacheVersion", "0"}})["cacheVersion"], now);
    EXPECT_EQ(HomeController::_withAvatarCacheVersion(Json{{"cacheVersion", "123"}})["cacheVersion"], "123") << "still a text";

    const Json base{{"id", "a"}, {"name", "N"}, {"cacheVersion", 5}, {"meditation_hours", 1.5}};
    Json other = base;
    // From here on `other` differs from `base` in a field that does not count as core. The version
    // change from 5 to 6 further down is therefore what turns the answer to true.
    other["meditation_hours"] = 2.0;
    EXPECT_FALSE(HomeController::_avatarCoreChanged(base, other));
    other["cacheVersion"] = 6;
    EXPECT_TRUE(HomeController::_avatarCoreChanged(base, other));
    // Going from no avatar to some avatar counts as a change.
    EXPECT_TRUE(HomeController::_avatarCoreChanged(std::nullopt, base));
    EXPECT_FALSE(HomeController::_avatarCoreChanged(Json{{"description", nullptr}}, Json::object())) << "null reads as empty";

    // A plain text pointer is trimmed and serves as both id and name, because nothing else is
    // known about the avatar yet. Blank text and values that are neither text nor a map give no
    // avatar.
    EXPECT_EQ(HomeController::_coerceCurrentAvatar(CloudValue("  a9 ")), Json({{"id", "a9"}, {"name", "a9"}}));
    EXPECT_FALSE(HomeController::_coerceCurrentAvatar(CloudValue(" ")));
    EXPECT_FALSE(HomeController::_coerceCurrentAvatar(CloudValue(4)));
}

TEST_F(HomeControllerTest, ATextPointerIsMergedWithTheAvatarDocument) {
    admin.set("users/u1", {{"currentAvatar", "  a1  "}});
    // The blank name must not win, so the result falls back to "a1" from the pointer. The empty
    // description is kept as it is, and the update time of 1500 ms becomes the cache version, as
    // the pointer carries none.
    ownAvatar("a1", {{"name", "  "}, {"imageUrl", "http://pic"}, {"description", ""},
                     {"updatedAt", platform::Timestamp::fromSecondsNanos(1, 500'000'000)}, {"inspirationProfiles", CloudArray{"x"}}});
    signIn("u1");
    HomeController throwaway;  // never started: the lazy path
    const auto avatar = runTask(throwaway.getCurrentAvatar());
    ASSERT_TRUE(avatar);
    // A comparison of the whole map, so it also checks that "userId" from the avatar document is
    // not carried into the result.
    EXPECT_EQ(*avatar, Json({{"id", "a1"}, {"name", "a1"}, {"imageUrl", "http://pic"}, {"description", ""},
                             {"inspirationProfiles", {"x"}}, {"updatedAt", 1500}, {"cacheVersion", 1500}}));
    // One fetch fills two local places: the cold-start key in the box and the map kept by
    // StoragePrefs. Both have to hold the same avatar, or a cold start would show something else
    // than a later offline read.
    EXPECT_EQ(box().getAny(HomeController::ColdStartAvatarKey), *avatar) << "the cold-start copy";
    EXPECT_EQ(runTask(StoragePrefs::getCachedCurrentAvatarMap()), *avatar);

    // The local store now answers without the cloud.
    admin.goOffline();
    // A new controller has no avatar in memory, so its answer has to come from the local copy.
    HomeController another;
    EXPECT_EQ(runTask(another.getCurrentAvatar()), *avatar);
}

TEST_F(HomeControllerTest, TwoFirstReadsShareOneCloudFetch) {
    // Without a stored version each fetch stamps the time it ends, so a second fetch would differ.
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "One"}}}});
    signIn("u1");
    // Keeps the first fetch waiting while the second call is made; without a delay the first might
    // be over and the two would never overlap.
    admin.setReadDelay(100ms);
    HomeController home;
    auto first = home.getCurrentAvatar();
    auto second = home.getCurrentAvatar();
    // Moves the time in several steps, because a fetch may make one delayed read after another and
    // the next read starts only when the one before it has ended.
    for (int i = 0; i < 4; ++i) advance(100ms);
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    // Two empty answers would also be equal, so the comparison below means something only once one
    // of them is known to hold an avatar.
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
}

TEST_F(HomeControllerTest, AForcedReloadWinsOverALazyFetchInFlight) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Old"}, {"cacheVersion", 9}}}});
    signIn("u1");
    HomeController home;
    admin.setReadDelay(100ms);
    auto lazy = home.getCurrentAvatar();
    // Lets the lazy fetch get under way while the document still says "Old". Without it the lazy
    // call might read the new name too, and there would be no stale result to discard.
    settle();
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "New"}, {"cacheVersion", 10}}}});
    auto forced = home.getCurrentAvatar(true);
    advance(100ms);
    advance(100ms);
    advance(100ms);
    // A missing avatar turns into an empty Json here, so the test fails on the name comparison
    // instead of on reading an empty optional.
    EXPECT_EQ(runTask(std::move(forced)).value_or(Json())["name"], "New");
    // The lazy task is run to its end before the last check, since the danger is that its late
    // result overwrites the forced one.
    runTask(std::move(lazy));
    EXPECT_EQ(home.cachedCurrentAvatar().value_or(Json())["name"], "New") << "the stale lazy result was discarded";
}

TEST_F(HomeControllerTest, WithoutAPointerTheFirstOlderAvatarIsSelected) {
    // The user document has no "currentAvatar", just the older "avatars" list. The first element
    // is taken even though a second one follows.
    admin.set("users/u1", {{"avatars", CloudArray{CloudMap{{"id", "a1"}, {"name", "First"}}, CloudMap{{"id", "a2"}}}}});
    ownAvatar("a1", {{"name", "First"}});
    signIn("u1");
    HomeController home;
    const auto avatar = runTask(home.getCurrentAvatar());
    EXPECT_EQ(avatar.value_or(Json())["id"], "a1");
    // Read from the server's side: the choice is written back as the pointer, so it is not merely
    // held in this controller.
    EXPECT_EQ(admin.read("users/u1")->value("currentAvatar").toMap().value("id").toString(), "a1");
}

TEST_F(HomeControllerTest, SwitchingWritesThePointerTellsTheServerAndReloads) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "One"}, {"cacheVersion", 9}}}});
    ownAvatar("a2", {{"name", " Two "}, {"imageUrl", "http://two"}});
    // Belongs to another person; used at the end to show a refused switch.
    admin.set("avatars/theirs", {{"userId", "u9"}});
    signIn("u1");
    auto home = started();
    const int version = home->avatarVersion();

    // The task is left unfinished on purpose. The second call finds it running and answers false
    // at once, so two switches never write the pointer across each other.
    auto first = home->setCurrentAvatar(Json{{"id", "a2"}});
    EXPECT_FALSE(runTask(home->setCurrentAvatar(Json{{"id", "a1"}}))) << "a switch is running";
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(home->currentAvatarIdSync(), "a2");
    EXPECT_EQ(home->getCombinedUserId(), "u1_a2");
    // Checked as greater, not as one more, because both the switch itself and the user document
    // coming back may count.
    EXPECT_GT(home->avatarVersion(), version);
    // The avatar document holds " Two ", so this also shows that the name is trimmed before it is
    // stored.
    EXPECT_EQ(runTask(StoragePrefs::getCachedCurrentAvatarName()), "Two");
    EXPECT_EQ(box().getAny(HomeController::ColdStartAvatarKey).value_or(Json())["id"], "a2");
    // The request may leave after the switch has already answered, so the test waits for it before
    // reading the list of requests.
    ASSERT_TRUE(server.waitForRequest("POST", "/users/cache/avatar"));
    EXPECT_EQ(server.requestsTo("POST", "/users/cache/avatar").last().json(), Json({{"user_id", "u1"}, {"avatar_id", "a2"}}));

    MessageCapture log;
    // A refused switch has to leave the earlier choice alone: the error is logged and "a2" remains
    // current.
    EXPECT_FALSE(runTask(home->setCurrentAvatar(Json{{"id", "theirs"}})));
    EXPECT_TRUE(logged(log, "Error setting current avatar: Avatar is no longer owned by this account"));
    EXPECT_EQ(home->currentAvatarIdSync(), "a2");
}

TEST_F(HomeControllerTest, ChangesMadeElsewhereReachTheControllerThroughTheUserDocument) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "One"}, {"cacheVersion", 9}}}});
    signIn("u1");
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QStringLiteral("a1"); }));
    // The checks below count exact steps of the version, so all work from the start has to be over
    // before the number is read.
    settle();
    const int version = home->avatarVersion();

    // The dotted path changes one field inside the pointer and leaves its id, name and version as
    // they were.
    admin.update("users/u1", {{"currentAvatar.meditation_hours", 2.5}});
    settle();
    EXPECT_EQ(home->avatarVersion(), version) << "not a core change";

    admin.update("users/u1", {{"currentAvatar.name", "Renamed"}});
    settle();
    EXPECT_EQ(home->avatarVersion(), version + 1);
    EXPECT_EQ(home->cachedCurrentAvatar().value_or(Json())["name"], "Renamed");

    // Replaces the document without a pointer, as if the avatar had been removed elsewhere. That
    // is a core change, so the version goes up once more, and memory, the cold-start copy and the
    // StoragePrefs map are all emptied; a copy left behind would show up again at the next start.
    admin.set("users/u1", {{"name", "Ann"}});
    settle();
    EXPECT_EQ(home->avatarVersion(), version + 2);
    EXPECT_FALSE(home->cachedCurrentAvatar());
    EXPECT_FALSE(box().containsKey(HomeController::ColdStartAvatarKey));
    EXPECT_FALSE(runTask(StoragePrefs::getCachedCurrentAvatarMap()));
}

TEST_F(HomeControllerTest, SignedOutAndClosedControllersAnswerNothing) {
    // Nobody is signed in, so the calls have to end with an empty answer or false instead of
    // waiting for a person.
    HomeController home;
    EXPECT_FALSE(runTask(home.getCurrentAvatar()));
    EXPECT_FALSE(runTask(home.setCurrentAvatar(Json{{"id", "a1"}})));
    EXPECT_EQ(home.getCombinedUserId(), "");
    EXPECT_TRUE(runTask(home.getAvatars()).isEmpty());
}

// --- Journal entries ---

Json entryMap(int n, const char *avatar = "a1", std::optional<QString> date = std::nullopt) {
    // The number gives the id and, if no date is passed, the day in May 2024: 7 gives "e07" and
    // "2024-05-07". Higher numbers are thus newer. Numbers that are no day of May need a date of
    // their own, since 0 or 32 would make a date that does not exist.
    Json e{{"id", QStringLiteral("e%1").arg(n, 2, 10, QChar('0')).toStdString()}, {"title", "T"}, {"entry", "text"},
           {"avatar_id", avatar}, {"source", "DEVICE"}};
    e["date"] = (date ? *date : QStringLiteral("2024-05-%1T10:00:00.000Z").arg(n, 2, 10, QChar('0'))).toStdString();
    return e;
}

// Adds the journal's stored forms to the avatar fixture: the local cache, the day documents on the
// server, and readers for the open list.
class HomeEntriesTest : public HomeControllerTest {
protected:
    // The pointer names "a1", the avatar entryMap uses by default, so entries made without a
    // second argument belong to the avatar the controller starts with.
    HomeEntriesTest() {
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "One"}, {"cacheVersion", 9}}}});
    }
    // Stores the list as one Json text, replacing what was there.
    void setLocalCache(const QList<Json> &entries) {
        Json list = Json::array();
        for (const Json &e : entries) list.push_back(e);
        platform::prefs::Prefs::instance().setString("entries", QString::fromStdString(list.dump()));
    }
    // Writes the whole day anew and stamps it with the current time. Entries left out of the list
    // are thereby deleted, and the stamp makes the day the most recently changed one. Going
    // through admin, it stands for a write made on another computer.
    void setCloudDay(const QString &day, const QList<Json> &entries) {
        CloudArray list;
        for (const Json &e : entries) list.push_back(CloudValue::fromJson(e));
        admin.set("users/u1/journal_entries/" + day, {{"entries", list}, {"last_updated", platform::now()}});
    }
    // Keeps the list's order, so comparing the result checks both which entries are shown and how
    // they are sorted.
    static QStringList ids(const QList<std::shared_ptr<Analysis>> &list) {
        QStringList out;
        for (const auto &a : list) out << a->id.value_or("?");
        return out;
    }
    // The analysis the open list shows for an entry.
    static QString analysisOf(const HomeController &home, const char *id) {
        // Tells three cases apart: the analysis itself, an empty text for a listed entry that has
        // none, and "(none)" for an entry that is not listed.
        for (const auto &e : home.entries())
            if (e->id == QLatin1String(id)) return e->analysis.value_or(QString());
        return QStringLiteral("(none)");
    }
    // A day of two entries (the second's analysis written at `later`) on the server, the list
    // open on it, and `updates` counting its updates from then on.
    const QString later = QStringLiteral("2024-05-01T11:00:00.000Z");
    std::shared_ptr<HomeController> openDayOfTwo(int &updates) {
        setCloudDay("2024-05-01", {entryMap(1), entryMap(2, "a1", later)});
        signIn("u1");
        auto home = started();
        // An ASSERT cannot be used in a function that returns a value, so the wait is merely
        // expected here and the tests check the size again themselves.
        EXPECT_TRUE(waitUntil([&] { return home->entries().size() == 2; }));
        settle();
        // Connected after the settle, so updates from the first load are not counted. The lambda
        // writes through the caller's reference, so the counter has to live as long as updates can
        // still arrive.
        QObject::connect(home.get(), &HomeController::updated, home.get(), [&updates] { ++updates; });
        return home;
    }
};

TEST_F(HomeEntriesTest, PagesOfTenAndOneNextPageAtATime) {
    QList<Json> maps;
    // 25 entries make pages of 10, 10 and 5, so the last page is a short one.
    for (int i = 1; i <= 25; ++i) maps << entryMap(i);
    setCloudDay("2024-05-01", maps);
    signIn("u1");
    auto home = started();
    // Waits for both numbers: the whole store is known, yet only the first page is shown.
    ASSERT_TRUE(waitUntil([&] { return home->allEntryMaps().size() == 25 && home->entries().size() == 10; }));
    EXPECT_EQ(home->entries().front()->id, "e25") << "newest first";
    EXPECT_TRUE(home->hasMoreEntries());

    home->loadMoreEntries();
    home->loadMoreEntries();
    advance(100ms);
    EXPECT_EQ(home->entries().size(), 20) << "two calls within 100 ms load one page";
    home->loadMoreEntries();
    advance(100ms);
    EXPECT_EQ(home->entries().size(), 25);
    EXPECT_FALSE(home->hasMoreEntries());
    // With nothing left this call must change nothing. Pages count from 0, so the third and last
    // page is number 2 and the number stays there.
    home->loadMoreEntries();
    advance(100ms);
    EXPECT_EQ(home->currentPage(), 2);

    // A refresh brings back as many pages as were shown.
    runTask(home->refreshEntries());
    EXPECT_EQ(home->entries().size(), 25);
}

// The journal's header counts the store's entries, each once, not the pages loaded; a later page
// never repeats an entry already listed at the top (written here before a read brought it).
TEST_F(HomeEntriesTest, TheJournalCountsTheStoreAndListsEachEntryOnce) {
    QList<Json> maps;
    for (int i = 1; i <= 25; ++i) maps << entryMap(i);
    setCloudDay("2024-05-01", maps);
    signIn("u1");
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->allEntryMaps().size() == 25 && home->entries().size() == 10; }));
    DesktopJournalPageState page;
    EXPECT_EQ(page.subtitle(), "25 entries") << "not the ten loaded";

    // With 25 entries the first page runs from e25 to e16, so e12 is stored but not yet listed.
    // Inserting it puts it in the list ahead of its own page.
    auto moved = std::make_shared<Analysis>(Analysis::fromJson(entryMap(12)));
    home->insertEntry(moved);
    home->loadMoreEntries();
    advance(100ms);
    const QStringList listed = ids(home->entries());
    EXPECT_EQ(listed.count("e12"), 1) << listed.join(',').toStdString();
    // The first ten and the inserted entry make 11. The second page covers e15 to e06 and adds
    // nine, since e12 is already there: 11 + 9 = 20.
    EXPECT_EQ(listed.size(), 20);
    EXPECT_EQ(page.subtitle(), "25 entries");
}

// The journal's search looks in every stored entry, a page of rows at a time, not only in the
// pages loaded: the entry at the far end is found at once, and every entry holding a word.
TEST_F(HomeEntriesTest, TheJournalSearchFindsEveryStoredEntryNotOnlyTheLoadedPages) {
    QList<Json> maps;
    for (int i = 0; i < 200; ++i) {
        // Serves as a template; id, date and text are replaced below. Three digits keep the 200
        // ids equally long, and steps of 600 s make e000 the oldest and e199 the newest, while all
        // of them sit in one day document.
        Json e = entryMap(1);
        e["id"] = QStringLiteral("e%1").arg(i, 3, 10, QChar('0')).toStdString();
        e["date"] = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 600).toString(Qt::ISODateWithMs).toStdString();
        e["entry"] = QStringLiteral("marker%1 %2").arg(i, 3, 10, QChar('0')).arg(i % 3 == 0 ? "so tired today" : "fine").toStdString();
        maps << e;
    }
    setCloudDay("2024-05-01", maps);
    signIn("u1");
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->allEntryMaps().size() == 200 && home->entries().size() == 10; }));
    DesktopJournalPageState page;

    // Newest first, e042 has 157 entries before it, far beyond the ten that are loaded.
    page.setQuery("marker042");
    EXPECT_EQ(page.subtitle(), "1 of 200 entries");
    ASSERT_EQ(page.rowCount(), 1);
    EXPECT_EQ(page.shown().value("id").toString(), "e042") << "the oldest pages were never loaded";
    EXPECT_EQ(home->entries().size(), 10) << "searching loads no pages";

    // The capital letter checks that case does not matter. The word is in every third entry, from
    // 0 to 198, which makes 67.
    page.setQuery("Tired");
    EXPECT_EQ(page.subtitle(), "67 of 200 entries");
    EXPECT_EQ(page.rowCount(), DesktopJournalPageState::FirstRows);
    EXPECT_FALSE(page.hasMoreEntries()) << "the store was searched whole: nothing older to load for it";
    // Scrolling brings the remaining matches in as rows. They come from the stored entries, so the
    // controller's own list stays at ten.
    page.scrolled(1000, 1000);
    EXPECT_EQ(page.rowCount(), 67);
    advance(100ms);
    EXPECT_EQ(home->entries().size(), 10) << "scrolling a search's rows loads no page";

    // A found entry and the same entry once its page loads are one record.
    page.setQuery("marker185");
    ASSERT_EQ(page.shown().value("id").toString(), "e185");
    // Keeps the pointer itself, because the check after loading compares identity and not content.
    // With two records for one entry, a change made to one would not show in the other.
    const std::shared_ptr<Analysis> found = home->storeIndex().entries().value(home->storeIndex().positionOf("e185"));
    page.setQuery("");
    EXPECT_TRUE(page.hasMoreEntries());
    home->loadMoreEntries();
    advance(100ms);
    ASSERT_EQ(home->entries().size(), 20);
    EXPECT_EQ(home->entryById("e185"), found);
    EXPECT_EQ(page.subtitle(), "200 entries");

    // An entry deleted here is found no more, loaded or not.
    home->removeEntries("e042");
    page.setQuery("marker042");
    EXPECT_EQ(page.rowCount(), 0);
    EXPECT_EQ(page.subtitle(), "0 of 199 entries");
}

// An entry stored elsewhere (another computer of the person, the server) reaches the open list
// without a refresh; one already shown does not reload it.
TEST_F(HomeEntriesTest, AnEntryStoredElsewhereReachesTheOpenList) {
    setCloudDay("2024-05-01", {entryMap(1)});
    signIn("u1");
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->entries().size() == 1; }));
    // A separate day document, not a change of the open one, so the controller has to notice new
    // days too.
    setCloudDay("2024-05-02", {entryMap(2)});
    ASSERT_TRUE(waitUntil([&] { return home->entries().size() == 2; })) << ids(home->entries()).join(',').toStdString();
    EXPECT_EQ(ids(home->entries()), QStringList({"e02", "e01"}));
}

// An entry changed or deleted on another computer changes the open list too; this computer's
// own rewrite, sent and answered by the server, reloads nothing.
TEST_F(HomeEntriesTest, AnEntryChangedOrDeletedElsewhereChangesTheOpenList) {
    int updates = 0;
    auto home = openDayOfTwo(updates);
    ASSERT_EQ(home->entries().size(), 2);

    // Uses the same date as the stored entry, so the rewrite changes the analysis and not the
    // place in the list.
    Json own = entryMap(2, "a1", later);
    own["analysis"] = "Written here.";
    // Goes through StoragePrefs, the way this computer writes, unlike setCloudDay.
    runTask(StoragePrefs::updateJournalEntry(Analysis::fromJson(own)));
    // Gives the server's answer time to come back, since that echo is what could be mistaken for
    // news from elsewhere.
    settle();
    EXPECT_EQ(updates, 0) << "the own rewrite reloaded the list";

    Json analysed = entryMap(1);
    analysed["analysis"] = "Read on the laptop.";
    // The day is written whole, so `own` has to be in it; leaving it out would mean that e02 was
    // deleted, which is what the next write does.
    setCloudDay("2024-05-01", {analysed, own});
    ASSERT_TRUE(waitUntil([&] { return analysisOf(*home, "e01") == "Read on the laptop."; })) << analysisOf(*home, "e01").toStdString();

    setCloudDay("2024-05-01", {analysed});
    ASSERT_TRUE(waitUntil([&] { return home->entries().size() == 1; })) << ids(home->entries()).join(',').toStdString();
    EXPECT_EQ(ids(home->entries()), QStringList{"e01"});
    EXPECT_EQ(analysisOf(*home, "e01"), "Read on the laptop.");
}

// While this computer's own rewrite of a day waits for the server, another computer's analysis of
// another entry of that day still reaches the open list (before, every change told while own
// writes were out was taken as seen, and the entry stayed "Analysing…" until a restart).
TEST_F(HomeEntriesTest, AnAnalysisMadeElsewhereReachesTheListWhileOwnWritesAreOut) {
    int updates = 0;
    auto home = openDayOfTwo(updates);
    ASSERT_EQ(home->entries().size(), 2);

    // From here the server does not confirm writes, so the rewrite below stays pending while the
    // other computer's change comes in.
    admin.holdAcks();
    Json own = entryMap(2, "a1", later);
    own["analysis"] = "Written here.";
    runTask(StoragePrefs::updateJournalEntry(Analysis::fromJson(own)));
    settle();
    Json analysed = entryMap(1);
    analysed["analysis"] = "Read on the laptop.";
    setCloudDay("2024-05-01", {analysed, own});
    EXPECT_TRUE(waitUntil([&] { return analysisOf(*home, "e01") == "Read on the laptop."; })) << analysisOf(*home, "e01").toStdString();
    EXPECT_EQ(analysisOf(*home, "e02"), "Written here.");
    // The late confirmation must not put the day back to how it was before the other computer's
    // change, hence one more check after it.
    admin.releaseAcks();
    settle();
    EXPECT_EQ(analysisOf(*home, "e01"), "Read on the laptop.");
}

// Analyses saved here one after another while the day's earlier writes are still out (a long
// queue draining) are this computer's own: none reloads the list, queued or answered. Another
// computer's later change of one of those entries still reaches it.
TEST_F(HomeEntriesTest, OwnRewritesWhileEarlierOnesAreOutReloadNothing) {
    int updates = 0;
    auto home = openDayOfTwo(updates);
    ASSERT_EQ(home->entries().size(), 2);

    admin.holdAcks();
    Json own = entryMap(2, "a1", later);
    // Settling after each rewrite makes them three separate pending writes of one entry, not one
    // write with the last text.
    for (const char *words : {"First look.", "Second look.", "Third look."}) {
        own["analysis"] = words;
        runTask(StoragePrefs::updateJournalEntry(Analysis::fromJson(own)));
        settle();
    }
    // A fourth pending write touches the other entry of the same day, so recognising own writes
    // cannot depend on a single entry id.
    Json first = entryMap(1);
    first["analysis"] = "Written here too.";
    runTask(StoragePrefs::updateJournalEntry(Analysis::fromJson(first)));
    settle();
    EXPECT_EQ(updates, 0) << "an own rewrite reloaded the list while earlier ones were out";
    admin.releaseAcks();
    settle();
    EXPECT_EQ(updates, 0) << "the server's answers to own rewrites reloaded the list";

    // Copied from `own`, which holds "Third look." by now, so the analysis is the one thing that
    // differs from the last own write.
    Json elsewhere = own;
    elsewhere["analysis"] = "Read again on the laptop.";
    setCloudDay("2024-05-01", {first, elsewhere});
    EXPECT_TRUE(waitUntil([&] { return analysisOf(*home, "e02") == "Read again on the laptop."; })) << analysisOf(*home, "e02").toStdString();
}

// The list reads the most recently changed days only. A day older than those is never loaded,
// so a change there is no news: following every day reloaded a long journal at each start.
TEST_F(HomeEntriesTest, AChangeToADayTheListNeverReadsReloadsNothing) {
    const QString date = QStringLiteral("2024-01-01T10:00:00.000Z");
    // Makes 101 days, d000 to d100, one more than the list reads. The step of 1 ms gives each day
    // its own stamp, so d000 is clearly the one changed longest ago and falls out.
    for (int d = 0; d <= 100; ++d) {
        setCloudDay(QStringLiteral("d%1").arg(d, 3, 10, QChar('0')), {entryMap(d, "a1", date)});
        advance(1ms);
    }
    signIn("u1");
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->allEntryMaps().size() == 100; })) << home->allEntryMaps().size();
    settle();
    int updates = 0;
    QObject::connect(home.get(), &HomeController::updated, home.get(), [&] { ++updates; });

    // The oldest day gains an entry without being stamped anew: still outside what is read.
    CloudArray list{CloudValue::fromJson(entryMap(0, "a1", date)), CloudValue::fromJson(entryMap(200, "a1", date))};
    // An update leaves "last_updated" alone, unlike setCloudDay, which would stamp the day and
    // bring it among those that are read.
    admin.update("users/u1/journal_entries/d000", {{"entries", list}});
    settle();
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(home->allEntryMaps().size(), 100);
}

// What the analysis of a new entry is sent: its words, and the person's earlier entries as the
// list holds them, an entry written on another computer among them once the follower brought it.
TEST_F(HomeEntriesTest, ANewEntrysAnalysisIsSentItsWordsAndTheEarlierEntriesWrittenHereAndElsewhere) {
    Json here = entryMap(1);
    here["entry"] = "Watered the beans before work.";
    here["analysis"] = "Small care, kept up.";
    setCloudDay("2024-05-01", {here});
    signIn("u1");
    // Answers "a1", the avatar the stored entries belong to. The source is shared by the whole
    // process, so it has to be taken out again.
    StoragePrefs::setCurrentAvatarIdSource([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("a1"); });
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->entries().size() == 1; }));
    Json elsewhere = entryMap(2);
    elsewhere["entry"] = "Wrote on the laptop about the harvest.";
    setCloudDay("2024-05-02", {elsewhere});
    ASSERT_TRUE(waitUntil([&] { return home->entries().size() == 2; }));

    // A scripted answer lets the prompt run to its end; the test looks at what was sent, not at
    // this text.
    server.on("POST", "/journal").replyJson(200, {{"analysis", {{"title", "Evening"}, {"analysis", "Rest came."}}}});
    runTask(home->processPromptAsync("Sat on the porch and rested."));
    settle();
    // Reset before the next ASSERT, which can leave the test early.
    StoragePrefs::setCurrentAvatarIdSource(nullptr);
    const QList<RecordedRequest> sent = server.requestsTo("POST", "/journal");
    ASSERT_EQ(sent.size(), 1);
    const Json body = sent.first().json();
    EXPECT_EQ(body["journal_entry"], "Sat on the porch and rested.");
    // Searched as text, so wording and order are checked without tying the test to the exact shape
    // of the list.
    const std::string past = body["past_entries"].dump();
    EXPECT_NE(past.find("Wrote on the laptop about the harvest."), std::string::npos) << past;
    EXPECT_NE(past.find("Watered the beans before work."), std::string::npos) << past;
    EXPECT_NE(past.find("[Past Analysis: Small care, kept up.]"), std::string::npos) << past;
    EXPECT_LT(past.find("harvest"), past.find("beans")) << "newest first: " << past;
}

TEST_F(HomeEntriesTest, BackgroundSyncMergesDeviceEntriesOfThisAvatarAndSkipsUnreadableMaps) {
    setCloudDay("2024-05-01", {entryMap(1), entryMap(2), entryMap(3)});
    Json replaced = entryMap(2);
    replaced["title"] = "From the device";
    Json undated = entryMap(9);
    undated.erase("date");
    Json broken = entryMap(4);
    broken["date"] = "not a date";
    // Four device entries, four cases: e02 replaces the server's copy, e07 belongs to another
    // avatar and is dropped, e09 has no date, and e04 has one that cannot be read.
    Json deviceList = Json::array({replaced, entryMap(7, "other"), undated, broken});
    platform::prefs::Prefs::instance().setString("deviceEntries", QString::fromStdString(deviceList.dump()));
    signIn("u1");
    auto home = started();
    // The five are e01, e02, e03, e09 and e04. The unreadable one still counts as a stored map but
    // does not become a listed entry, so four are shown.
    ASSERT_TRUE(waitUntil([&] { return home->allEntryMaps().size() == 5; }));
    settle();
    EXPECT_EQ(ids(home->entries()), QStringList({"e09", "e03", "e02", "e01"})) << "undated first, unreadable skipped";
    EXPECT_EQ(home->entries()[2]->title, "From the device");
}

// The merge of the day documents and the device entries puts entries of one stored second in
// the order they were written, whatever the array's order; other seconds go by date, and entries
// stored without "written_at" keep their order among equal dates.
TEST_F(HomeEntriesTest, BackgroundSyncOrdersSameSecondEntriesByWhenTheyWereWritten) {
    const QString second = QStringLiteral("2024-05-03T10:00:00.000Z");
    // All of these share one "date" and differ in "written_at" alone, by fractions of a second.
    const auto written = [&](int n, const char *at) {
        Json e = entryMap(n, "a1", second);
        e["written_at"] = at;
        return e;
    };
    // The array is out of order on purpose. Sorted by writing time the shared second gives 3 (.8),
    // 4 (.6), 2 (.4), 1 (.1), followed by e05 from 09:00. e06 and e07 have equal dates and no
    // "written_at", so they stay as they stand in the array.
    setCloudDay("2024-05-03", {written(2, "2024-05-03T10:00:00.400000Z"), entryMap(5, "a1", QStringLiteral("2024-05-03T09:00:00.000Z")),
                               written(3, "2024-05-03T10:00:00.800000Z"), written(1, "2024-05-03T10:00:00.100000Z"),
                               entryMap(6, "a1", QStringLiteral("2024-05-03T08:00:00.000Z")),
                               entryMap(7, "a1", QStringLiteral("2024-05-03T08:00:00.000Z"))});
    // Its time falls between two of the server's entries, so the order comes out right only if the
    // sorting covers the merged list and not each source by itself.
    Json deviceList = Json::array({written(4, "2024-05-03T10:00:00.600000Z")});
    platform::prefs::Prefs::instance().setString("deviceEntries", QString::fromStdString(deviceList.dump()));
    signIn("u1");
    auto home = started();
    ASSERT_TRUE(waitUntil([&] { return home->allEntryMaps().size() == 7; }));
    settle();
    EXPECT_EQ(ids(home->entries()), QStringList({"e03", "e04", "e02", "e01", "e05", "e06", "e07"}));
}

TEST_F(HomeEntriesTest, AnEmptyCacheShowsTheLoadingStateAndHiddenEntriesAreFilteredThroughThePrivacyService) {
    signIn("u1");
    auto home = started();
    EXPECT_TRUE(home->entries().isEmpty());
    Json hidden = entryMap(2);
    hidden["isHidden"] = true;
    setCloudDay("2024-05-01", {entryMap(1), hidden});
    // Awaited directly, so the loading state can be checked as finished right after it.
    runTask(home->refreshEntries());
    EXPECT_FALSE(home->isLoading());
    EXPECT_EQ(ids(home->entries()), QStringList({"e02", "e01"}));
    // The hidden entry stays in entries() and is left out by the filter alone. Turning on the
    // reveal below therefore brings it back without another load.
    EXPECT_EQ(ids(home->filteredEntries()), QStringList({"e01"}));
    JournalPrivacyService::to().setRevealHidden(true);
    EXPECT_EQ(ids(home->filteredEntries()), QStringList({"e02", "e01"}));
}

TEST_F(HomeEntriesTest, ALoadOverTakenByASignOutWritesNothing) {
    // Gives the load something it could show; with nothing stored, an empty result would prove
    // nothing.
    setLocalCache({entryMap(1)});
    signIn("u1");
    HomeController home;
    auto loading = home.getAllEntries();
    // Signs out after the load was begun and before it is run to its end, so its result belongs to
    // a person who is gone and has to be thrown away.
    signOut();
    runTask(std::move(loading));
    EXPECT_TRUE(home.allEntryMaps().isEmpty());
}

} // namespace

#include "store_fixture.h"
#include "base/config/env_config.h"
#include "core/analysis.h"
#include "fake_server.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "services/storage/journal_writer.h"

using namespace qh;
using namespace qh::test;

namespace {

class JournalStore : public StoreTest {};

const char *kPending = "Analyzing your thoughts....";

} // namespace

TEST_F(JournalStore, CloudFormOfEntryKinds) {
    const Json typed = entry("e1", "2024-05-01T21:30:07.654321Z", {{"replacement", "kept?"}});
    Json form = StoragePrefs::_processEntry(Analysis::fromJson(typed));
    EXPECT_EQ(form["date"], "2024-05-01T21:30:07.000Z");
    EXPECT_EQ(form["encrypted"], false);
    ASSERT_TRUE(form.contains("score"));
    EXPECT_TRUE(form["score"].is_null());
    EXPECT_FALSE(form.contains("replacement"));  // only what the record knows
    EXPECT_EQ(form.size(), 32u);

    const Json device = StoragePrefs::_processEntry(Analysis::fromJson(entry("e2", "2024-05-01T23:30:07+02:00", {{"source", "DEVICE"}})));
    EXPECT_EQ(device["date"], "2024-05-01T21:30:07.000Z");
    EXPECT_FALSE(device.contains("encrypted"));

    const Analysis pending = Analysis::fromJson(entry("e3", "2024-05-01T21:30:07.5Z", {{"title", kPending}}));
    EXPECT_EQ(StoragePrefs::_processEntry(pending), pending.toJson());
}

TEST_F(JournalStore, AddJournalSyncsTheNewestAndMergesAll) {
    setCache(Json::array({entry("old", "2024-04-01T08:00:00.000Z"), entry("e1", "2024-04-01T08:00:00.000Z", {{"title", "stale"}})}));
    QList<Json> given = {entry("e1", "2024-05-01T09:00:00.000Z"), entry("e2", "2024-05-02T10:00:00.000Z"),
                         entry("e3", "2024-05-02T10:00:00.000Z"), entry("bad", "soon")};
    given[1].erase("avatar_name");
    run(StoragePrefs::addJournal(given, QStringLiteral("Nova B")));
    acknowledged();

    // Only the newest (first of two equal dates) goes to its day document, with the name filled in.
    const Json day = dayEntries("2024-05-02");
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0]["id"], "e2");
    EXPECT_EQ(day[0]["avatar_name"], "Nova B");
    EXPECT_EQ(day[0]["encrypted"], false);
    EXPECT_FALSE(admin.read("users/u1/journal_entries/2024-05-01"));
    EXPECT_TRUE(admin.read("users/u1/journal_entries/2024-05-02")->find(QStringLiteral("last_updated"))->type() ==
                CloudValue::Type::Timestamp);

    // The cache keeps its order, replaces in place and appends new ids; the name reached it too.
    const Json cached = cache();
    EXPECT_EQ(ids(cached), (QStringList{"old", "e1", "e2", "e3", "bad"}));
    EXPECT_EQ(cached[1]["title"], "Title e1");
    EXPECT_EQ(cached[2]["avatar_name"], "Nova B");
    EXPECT_TRUE(prefs().getString("last_sync_journal"));

    // A changed copy of a synced entry is added beside the old one (array union of whole maps);
    // the same map again is not.
    const Json synced = cached[2];
    Json changed = synced;
    changed["title"] = "Edited";
    run(StoragePrefs::addJournal({synced}, std::nullopt));
    acknowledged();
    EXPECT_EQ(dayEntries("2024-05-02").size(), 1u);
    run(StoragePrefs::addJournal({changed}, std::nullopt));
    acknowledged();
    EXPECT_EQ(dayEntries("2024-05-02").size(), 2u);
}

TEST_F(JournalStore, AddJournalFailuresAndLocalOnlyCases) {
    // The newest entry is still being analysed: only the cache is written.
    run(StoragePrefs::addJournal({entry("p1", "2024-05-03T10:00:00.000Z", {{"title", kPending}})}, std::nullopt));
    EXPECT_FALSE(admin.read("users/u1/journal_entries/2024-05-03"));
    EXPECT_EQ(ids(cache()), QStringList{"p1"});
    EXPECT_TRUE(log.has("addJournal: Latest entry is still analyzing; skipping Firestore sync for now"));

    // No readable date anywhere: a fallback copy of the first entry without an id → cache only.
    Json noId = entry("x", "never");
    noId.erase("id");
    run(StoragePrefs::addJournal({noId, entry("n2", "never either")}, std::nullopt));
    EXPECT_EQ(ids(cache()), (QStringList{"p1", "n2"}));

    struct Case { QList<Json> entries; std::string message; };
    Json noAvatar = entry("a1", "2024-05-03T10:00:00.000Z");
    noAvatar["avatar_id"] = "";
    const Case cases[] = {
        {{noAvatar}, "Failed to add journal entries: This entry has no avatar ID. Refresh the journal before saving."},
        {{entry("d1", "someday")}, "Failed to add journal entries: "},  // fallback copy with an id: no day key
    };
    for (const Case &c : cases) {
        const Json before = cache();
        EXPECT_EQ(failureOf(StoragePrefs::addJournal(c.entries, std::nullopt)).substr(0, c.message.size()), c.message);
        EXPECT_EQ(cache(), before);
    }
    auth.signOut();
    EXPECT_EQ(failureOf(StoragePrefs::addJournal({entry("z", "2024-05-03T10:00:00.000Z")}, std::nullopt)), "No user is logged in");
}

// The store's writes return once on this computer and queued; a write the server refuses later
// is taken back here, so nothing claims it was stored.
TEST_F(JournalStore, AWriteTheServerRefusesLaterIsTakenBackHere) {
    setCache(Json::array({entry("old", "2024-04-01T08:00:00.000Z")}));
    admin.failNext(CloudOp::Set, "users/u1/journal_entries/2024-05-02", QStringLiteral("permission-denied"));
    run(StoragePrefs::addJournal({entry("e2", "2024-05-02T10:00:00.000Z")}, std::nullopt));
    EXPECT_EQ(ids(cache()), (QStringList{"old", "e2"})) << "on this computer at once";
    acknowledged();
    EXPECT_FALSE(admin.read("users/u1/journal_entries/2024-05-02"));
    EXPECT_EQ(ids(cache()), QStringList{"old"});

    const Json before = entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "before"}});
    setCache(Json::array({before}));
    admin.failNext(CloudOp::Batch, "users/u1/journal_entries/2024-05-01", QStringLiteral("permission-denied"));
    QStringList heard;
    run(StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "after"}})),
                                         std::nullopt, [&](const QString &why) { heard << why; }));
    EXPECT_EQ(cache()[0]["title"], "after");
    acknowledged();
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_TRUE(heard.first().contains("permission-denied")) << heard.first().toStdString();
    EXPECT_FALSE(admin.read("users/u1/journal_entries/2024-05-01"));
    EXPECT_EQ(cache()[0]["title"], "before") << "the next start shows what is stored";
}

// A write made offline that the server sets aside for a later change made elsewhere: this
// computer's copy of the entry follows what the server kept (gone, or the later form), at once
// and not at some later read; a write that stood keeps its form here.
TEST_F(JournalStore, AWriteTheServerSetsAsideForALaterChangeIsFollowedHere) {
    platform::cloud::AdminAccess::core(*db).keepFieldTimes(true);
    admin.set("users/u1", CloudMap{{"journal_entry_migrated", true}, {"journal_entry_total_count", 2}, {"prompts", 0}});
    run(db->doc("users/u1").get());
    struct Case {
        const char *name;
        bool deleteHere;             // else an edit of e1 here
        std::optional<Json> aForm;   // A's later e1 (none: A took it out)
        bool aTouchesOther = false;  // A changed only the other entry
        std::optional<std::string> title;  // e1's title here after the answer (none: gone)
    };
    const std::vector<Case> cases = {
        {"an edit here, A deletes it later: gone here too", false, std::nullopt, false, std::nullopt},
        {"an edit here, A edits it later: A's form here", false, entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "A's"}}), false, "A's"},
        {"a delete here, A edits it later: back here in A's form", true, entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "A's"}}), false, "A's"},
        {"an edit here, A changes another entry later: the edit stays", false, entry("e1", "2024-05-01T09:00:00.000Z"), true, "mine"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dayKey = QStringLiteral("2024-05-%1").arg(++n, 2, 10, QLatin1Char('0'));
        const QString dayPath = "users/u1/journal_entries/" + dayKey;
        const std::string date = dayKey.toStdString() + "T09:00:00.000Z", otherDate = dayKey.toStdString() + "T10:00:00.000Z";
        const Json e1 = entry("e1", date.c_str()), other = entry("k", otherDate.c_str());
        admin.set(dayPath, CloudMap{{"entries", cloud(Json::array({e1, other}))}});
        setCache(Json::array({other, e1}));
        run(db->doc(dayPath).get());
        QStringList heard;
        auto watch = db->onChangesSetAside([&](const std::vector<platform::cloud::ChangeSetAside> &setAside) {
            for (const auto &aside : setAside) heard.push_back(aside.path);
        });

        admin.goOffline();
        if (c.deleteHere) EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("e1", *EntryDate::parse(QString::fromStdString(date)), std::nullopt)));
        else run(StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("e1", date.c_str(), {{"title", "mine"}}))));
        ASSERT_EQ(admin.pendingBatches(), 1);
        // Another computer, later.
        Json aForm = c.aForm ? *c.aForm : Json();
        if (!aForm.is_null()) aForm["date"] = date;
        Json aList = Json::array({c.aTouchesOther ? entry("k", otherDate.c_str(), {{"title", "A's other"}}) : other});
        if (!aForm.is_null()) aList.push_back(aForm);
        admin.set(dayPath, CloudMap{{"entries", cloud(aList)}});
        admin.goOnline();
        acknowledged();
        ASSERT_TRUE(waitUntil([&] {
            const Json here = cache();
            const auto e = std::find_if(here.begin(), here.end(), [](const Json &x) { return x.value("id", "") == "e1"; });
            return c.title ? e != here.end() && (*e)["title"] == *c.title : e == here.end();
        }, std::chrono::seconds(5))) << cache().dump();
        EXPECT_EQ(heard.empty(), c.aTouchesOther) << "the server set aside exactly the writes that gave way";
        EXPECT_TRUE(ids(cache()).contains("k"));
    }
}

TEST_F(JournalStore, UpdateRewritesLocallyAndCollapsesCopies) {
    setCache(Json::array({entry("a", "2024-05-01T08:00:00.000Z"), entry("e1", "2024-05-01T09:00:00.000Z"),
                          entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "dup"}}), entry("b", "2024-05-01T10:00:00.000Z")}));
    const Json stale = entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "old"}});
    admin.set("users/u1/journal_entries/2024-05-01",
              CloudMap{{"entries", cloud(Json::array({stale, entry("x", "2024-05-01T07:00:00.000Z"), stale, "junk", stale}))}});

    Analysis record = Analysis::fromJson(entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "new"}}));
    record.avatarName.reset();
    run(StoragePrefs::updateJournalEntry(record, QStringLiteral("Nova")));
    acknowledged();

    EXPECT_EQ(ids(cache()), (QStringList{"a", "e1", "b"}));  // kept its place, copies gone
    EXPECT_EQ(cache()[1]["title"], "new");
    EXPECT_FALSE(cache()[1].contains("encrypted"));  // the local form is the plain record
    const Json day = dayEntries("2024-05-01");
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day[0]["id"], "x");
    EXPECT_EQ(day[1], "junk");
    EXPECT_EQ(day[2]["title"], "new");
    EXPECT_EQ(day[2]["encrypted"], false);
    EXPECT_TRUE(log.has("updateJournalEntry: collapsed 3 duplicate copies of e1"));
    EXPECT_TRUE(log.has("updateJournalEntry: Queued rewrite of entry e1"));

    // Not cached and no day document yet: inserted at the front, document created.
    run(StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("n", "2024-06-01T09:00:00.000Z"))));
    acknowledged();
    EXPECT_EQ(ids(cache()).first(), "n");
    EXPECT_EQ(ids(dayEntries("2024-06-01")), QStringList{"n"});
    EXPECT_TRUE(log.has("updateJournalEntry: Queued new entry n"));
}

TEST_F(JournalStore, UpdateKeepsAWriteMadeBetweenItsReadAndItsCommit) {
    admin.set("users/u1/journal_entries/2024-05-01", CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z")}))}});
    // Another device adds an entry to the same day after the update has read the document and
    // before the server applies it.
    admin.holdAcks();
    auto updating = StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "new"}})));
    ASSERT_TRUE(waitUntil([&] { return admin.pendingBatches() == 1; }, std::chrono::seconds(5)));
    admin.set("users/u1/journal_entries/2024-05-01",
              CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z"), entry("other", "2024-05-01T11:00:00.000Z")}))}});
    run(std::move(updating));
    admin.releaseAcks();
    acknowledged();
    const Json day = dayEntries("2024-05-01");
    EXPECT_EQ(ids(day), (QStringList{"other", "e1"}));
    EXPECT_EQ(day[1]["title"], "new");
}

// Offline, the rewrite still joins the queue of unsent writes at once (on disk, no read from the
// server first) and lands when the link is back.
TEST_F(JournalStore, AnUpdateMadeOfflineIsQueuedAtOnceAndLandsWhenTheLinkReturns) {
    admin.set("users/u1/journal_entries/2024-05-01", CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z")}))}});
    run(db->doc("users/u1/journal_entries/2024-05-01").get());
    admin.goOffline();
    auto updating = StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("e1", "2024-05-01T09:00:00.000Z", {{"title", "offline"}})));
    ASSERT_TRUE(waitUntil([&] { return admin.pendingBatches() == 1; }, std::chrono::seconds(5))) << "never queued";
    EXPECT_EQ(cache()[0]["title"], "offline");
    run(std::move(updating));
    admin.goOnline();
    acknowledged();
    const Json day = dayEntries("2024-05-01");
    ASSERT_EQ(ids(day), QStringList{"e1"});
    EXPECT_EQ(day[0]["title"], "offline");
}

// An edit of an entry an earlier version wrote keeps what the record has no field for, in
// plain text, in the day document and in the local cache.
TEST_F(JournalStore, UpdateKeepsWhatAnEarlierVersionWrote) {
    // Made with `openssl enc -aes-256-ctr` for uid-legacy-01 / ann@mail.example (see the cipher's tests).
    const char *cipher = "6eOwuz3Gx2YukfIIPrO4HDoOxZ1Tshmdz1XYPYsp9w9WjmS1ZO/5e5d/md6/vKxU";
    const std::string plain = "Dear journal \u2014 today I felt calm \u2600";
    auth.signIn("uid-legacy-01", QStringLiteral("ann@mail.example"));
    const Json enciphered = entry("L1", "2023-01-02T03:04:05.000Z",
                                  {{"encrypted", true}, {"title", cipher}, {"affirmations", Json::array({cipher})},
                                   {"replacement", cipher}, {"reasoning_for_thought_transform", "plain reason"}});
    const Json older = entry("L2", "2023-01-02T04:00:00.000Z", {{"affirmations", Json::array({"I am calm"})}});
    admin.set("users/uid-legacy-01/journal_entries/2023-01-02", CloudMap{{"entries", cloud(Json::array({enciphered, older}))}});
    setCache(Json::array({entry("L2", "2023-01-02T04:00:00.000Z", {{"affirmations", Json::array({"I am calm"})}, {"replacement", "kinder"}})}));

    run(StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("L1", "2023-01-02T03:04:05.000Z", {{"title", "edited"}}))));
    run(StoragePrefs::updateJournalEntry(Analysis::fromJson(entry("L2", "2023-01-02T04:00:00.000Z", {{"title", "edited too"}}))));
    acknowledged();

    // A missing key reads as null, so the check fails rather than aborts.
    const auto field = [](const Json &map, const char *key) { return map.value(key, Json()); };
    const Json day = dayEntries("2023-01-02", "uid-legacy-01");
    ASSERT_EQ(ids(day), (QStringList{"L1", "L2"}));
    EXPECT_EQ(day[0]["title"], "edited");  // the record's own fields win
    EXPECT_EQ(day[0]["encrypted"], false);
    EXPECT_EQ(field(day[0], "affirmations"), Json::array({plain}));
    EXPECT_EQ(field(day[0], "replacement"), plain);
    EXPECT_EQ(field(day[0], "reasoning_for_thought_transform"), "plain reason");
    EXPECT_EQ(day[1]["title"], "edited too");
    EXPECT_EQ(field(day[1], "affirmations"), Json::array({"I am calm"}));

    const Json cached = cache();
    ASSERT_EQ(ids(cached), (QStringList{"L1", "L2"}));
    EXPECT_EQ(cached[1]["title"], "edited too");
    EXPECT_EQ(field(cached[1], "affirmations"), Json::array({"I am calm"}));
    EXPECT_EQ(field(cached[1], "replacement"), "kinder");
    EXPECT_FALSE(cached[1].contains("encrypted"));

    // A failed edit puts the entry back as it was, still with those fields.
    JournalWriter::restoreCachedEntry(Analysis::fromJson(entry("L2", "2023-01-02T04:00:00.000Z", {{"title", "before"}})));
    EXPECT_EQ(cache()[1]["title"], "before");
    EXPECT_EQ(field(cache()[1], "replacement"), "kinder");
}

TEST_F(JournalStore, UpdateNeedsAnAvatar) {
    currentAvatar.reset();
    Analysis record = Analysis::fromJson(entry("e1", "2024-05-01T09:00:00.000Z"));
    record.avatarId.reset();
    EXPECT_EQ(failureOf(StoragePrefs::updateJournalEntry(record)),
              "Failed to update journal entry: No avatar selected. Please select an avatar first.");
    currentAvatar = "av9";
    record.avatarName.reset();
    admin.set("users/u1", CloudMap{{"currentAvatar", CloudMap{{"id", "av9"}, {"name", "Nine"}}}});
    run(StoragePrefs::updateJournalEntry(record));
    EXPECT_EQ(cache()[0]["avatar_id"], "av9");
    EXPECT_EQ(cache()[0]["avatar_name"], "Nine");
    auth.signOut();
    EXPECT_EQ(failureOf(StoragePrefs::updateJournalEntry(record)), "No user is logged in.");
}

TEST_F(JournalStore, DeleteChangesDayPublicCopyAndCountersTogether) {
    const Json published = entry("e1", "2024-05-01T09:00:00.000Z", {{"publicId", "pub1"}});
    admin.set("users/u1/journal_entries/2024-05-01",
              CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z"), published, entry("k", "2024-05-01T10:00:00.000Z")}))}});
    admin.set("journals/pub1", CloudMap{{"text", "public"}});
    admin.set("users/u1", CloudMap{{"journal_entry_migrated", true}, {"journal_entry_total_count", 5}, {"prompts", 0}});
    setCache(Json::array({entry("e1", "2024-05-01T09:00:00.000Z"), entry("k", "2024-05-01T10:00:00.000Z")}));

    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("e1", *EntryDate::parse(u"2024-05-01T09:00:00.000Z"), std::nullopt)));
    EXPECT_EQ(ids(dayEntries("2024-05-01")), QStringList{"k"});
    EXPECT_FALSE(admin.read("journals/pub1"));
    const CloudMap user = *admin.read("users/u1");
    EXPECT_EQ(user.value("journal_entry_total_count"), CloudValue(4));
    EXPECT_EQ(user.value("prompts"), CloudValue(0));  // never below zero
    EXPECT_EQ(ids(cache()), QStringList{"k"});
    EXPECT_TRUE(log.has("Found publicId from entry: pub1"));
    EXPECT_TRUE(log.has("Deleting embedding with ID: pub1 (publicId: pub1, entryId: e1)"));

    // A person not yet migrated: prompts lowered and the legacy array written back without the entry.
    admin.set("users/u1", CloudMap{{"prompts", 2}, {"journal_entry", cloud(Json::array({{{"id", "k"}}, {{"id", "z"}}}))}});
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("k", *EntryDate::parse(u"2024-05-01T10:00:00.000Z"), std::nullopt)));
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(1));
    EXPECT_EQ(StoragePrefs::toJsonSafeValue(admin.read("users/u1")->value("journal_entry")).dump(), R"([{"id":"z"}])");

    // An id stored nowhere lowers nothing, migrated or not.
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("gone", *EntryDate::parse(u"2024-05-01T10:00:00.000Z"), std::nullopt)));
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(1));
    admin.set("users/u1", CloudMap{{"journal_entry_migrated", true}, {"journal_entry_total_count", 3}, {"prompts", 3}});
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("gone", *EntryDate::parse(u"2024-05-01T10:00:00.000Z"), std::nullopt)));
    EXPECT_EQ(admin.read("users/u1")->value("journal_entry_total_count"), CloudValue(3));
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(3));
}

TEST_F(JournalStore, DeleteIsAllOrNothingAndCountsFromTheCommittedState) {
    admin.set("users/u1/journal_entries/2024-05-01", CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z")}))}});
    admin.set("users/u1", CloudMap{{"journal_entry_migrated", true}, {"journal_entry_total_count", 5}, {"prompts", 5}});
    setCache(Json::array({entry("e1", "2024-05-01T09:00:00.000Z")}));
    const auto date = *EntryDate::parse(u"2024-05-01T09:00:00.000Z");

    // The public copy cannot be deleted: nothing changes anywhere, and the cache keeps the entry.
    admin.denyPath("journals", false, true);
    EXPECT_FALSE(run(StoragePrefs::deleteJournalEntry("e1", date, QStringLiteral("pub1"))));
    EXPECT_EQ(ids(dayEntries("2024-05-01")), QStringList{"e1"});
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(5));
    EXPECT_EQ(ids(cache()), QStringList{"e1"});
    EXPECT_TRUE(log.has("Failed to delete journal entry: "));
    admin.allowPath("journals");

    // Another device lowers the counters after the delete has read them: the result counts from theirs.
    admin.beforeNextTransactionCommit([this] { admin.update("users/u1", CloudMap{{"prompts", 2}, {"journal_entry_total_count", 2}}); });
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("e1", date, std::nullopt)));
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(1));
    EXPECT_EQ(admin.read("users/u1")->value("journal_entry_total_count"), CloudValue(1));

    auth.signOut();
    EXPECT_FALSE(run(StoragePrefs::deleteJournalEntry("e1", date, std::nullopt)));
}

// Offline, or when the link goes while its transaction runs, the delete joins the queue of
// unsent writes: the entry leaves this computer at once and the account once the link is back,
// its counters lowered from the server's own, so what another computer counted meanwhile stays.
TEST_F(JournalStore, ADeleteMadeOfflineIsQueuedAndLandsWhenTheLinkReturns) {
    // The product server answers the embedding's delete late: a queued delete does not wait.
    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    server.on("DELETE", "/journal/embedding/{uid}/{id}").reply(FakeReply::json(200, "{}").after(std::chrono::milliseconds(500)));
    const QString dayPath = QStringLiteral("users/u1/journal_entries/2024-05-01");
    const auto date = *EntryDate::parse(u"2024-05-01T09:00:00.000Z");
    admin.set(dayPath, CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z", {{"publicId", "pub1"}}),
                                                             entry("k", "2024-05-01T10:00:00.000Z")}))}});
    admin.set("journals/pub1", CloudMap{{"text", "public"}});
    admin.set("users/u1", CloudMap{{"journal_entry_migrated", true}, {"journal_entry_total_count", 5}, {"prompts", 0}});
    setCache(Json::array({entry("e1", "2024-05-01T09:00:00.000Z"), entry("k", "2024-05-01T10:00:00.000Z")}));
    // A day never read on this computer cannot be changed from here: nothing is queued.
    admin.goOffline();
    EXPECT_FALSE(run(StoragePrefs::deleteJournalEntry("e1", date, std::nullopt)));
    EXPECT_EQ(admin.pendingBatches(), 0);
    EXPECT_EQ(ids(cache()), (QStringList{"e1", "k"}));
    admin.goOnline();
    run(db->doc(dayPath).get());
    run(db->doc("users/u1").get());

    admin.goOffline();
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("e1", date, std::nullopt)));
    EXPECT_EQ(admin.pendingBatches(), 1);
    EXPECT_EQ(ids(cache()), QStringList{"k"});
    EXPECT_TRUE(log.has("Queued delete of entry e1"));
    EXPECT_FALSE(log.has("Successfully deleted journal embedding")) << "the delete waited for the product server";
    ASSERT_TRUE(waitUntil([&] { return log.has("Successfully deleted journal embedding"); }, std::chrono::seconds(10)));
    // Another computer writes an entry of the same day and counts it while this one is away.
    admin.set(dayPath, CloudMap{{"entries", cloud(Json::array({entry("e1", "2024-05-01T09:00:00.000Z", {{"publicId", "pub1"}}),
                                                             entry("k", "2024-05-01T10:00:00.000Z"),
                                                             entry("other", "2024-05-01T11:00:00.000Z")}))}});
    admin.update("users/u1", CloudMap{{"journal_entry_total_count", 6}});
    admin.goOnline();
    ASSERT_TRUE(waitUntil([&] { return admin.pendingBatches() == 0; }, std::chrono::seconds(5))) << "never sent";
    EXPECT_EQ(ids(dayEntries("2024-05-01")), (QStringList{"k", "other"}));
    EXPECT_FALSE(admin.read("journals/pub1"));
    EXPECT_EQ(admin.read("users/u1")->value("journal_entry_total_count"), CloudValue(5));
    EXPECT_EQ(admin.read("users/u1")->value("prompts"), CloudValue(0));  // never below zero

    // The link goes while the transaction runs: it changed nothing, and the delete is queued.
    admin.failNext(CloudOp::Transaction, "users/u1", "unavailable");
    admin.beforeNextTransactionCommit([this] { admin.goOffline(); });
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("k", *EntryDate::parse(u"2024-05-01T10:00:00.000Z"), std::nullopt)));
    EXPECT_EQ(admin.pendingBatches(), 1);
    admin.goOnline();
    ASSERT_TRUE(waitUntil([&] { return admin.pendingBatches() == 0; }, std::chrono::seconds(5))) << "never sent";
    EXPECT_EQ(ids(dayEntries("2024-05-01")), QStringList{"other"});
    EXPECT_EQ(admin.read("users/u1")->value("journal_entry_total_count"), CloudValue(4));
    // The second delete's late answer comes before the server goes with the test.
    ASSERT_TRUE(waitUntil([&] { return log.lines.filter("Successfully deleted journal embedding").size() == 2; }, std::chrono::seconds(10)));
}

TEST_F(JournalStore, DeleteRemovesTheEmbeddingAndIsNotStoppedByItsFailure) {
    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    server.on("DELETE", "/journal/embedding/{uid}/{id}").reply(200, "{}");
    admin.set("users/u1/journal_entries/2024-05-01",
              CloudMap{{"entries", cloud(Json::array({entry("e 1", "2024-05-01T09:00:00.000Z"), entry("e2", "2024-05-01T10:00:00.000Z")}))}});
    const auto date = *EntryDate::parse(u"2024-05-01T09:00:00.000Z");

    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("e 1", date, std::nullopt)));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/journal/embedding/u1/e 1");  // sent as one encoded segment
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(log.has("Successfully deleted journal embedding from Redis"));

    server.on("DELETE", "/journal/embedding/{uid}/{id}").reply(500, R"({"detail":"boom"})");
    EXPECT_TRUE(run(StoragePrefs::deleteJournalEntry("e2", date, std::nullopt)));
    EXPECT_TRUE(log.has(R"(Failed to delete journal embedding: 500 - {"detail":"boom"})"));
    EXPECT_EQ(dayEntries("2024-05-01"), Json::array());
}

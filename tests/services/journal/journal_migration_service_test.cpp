/*
 * Checks the move of journal entries from an array on the user document into one document per day,
 * and the counters kept there afterwards. A test writes the starting state through admin, which
 * works on the same database that AppCloud is given, runs the service, and reads the documents
 * back through admin. The journal_entry_migrated flag links the two halves: the migration sets it,
 * and new entries are counted only once it is there. The last test derives temporary ids from a
 * manual clock.
 */
#include <gtest/gtest.h>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "fake_signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/journal/journal_migration_service.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudDb;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// withAvatar set to false leaves out avatar_id, whose absence in a single entry makes the whole
// migration refuse.
CloudMap legacyEntry(const char *id, const char *date, bool withAvatar = true) {
    CloudMap e{{"id", id}, {"date", date}, {"entry", QString("text ") + id}};
    if (withAvatar) e.insert("avatar_id", "a1");
    return e;
}

class JournalMigrationTest : public ::testing::Test {
protected:
    JournalMigrationTest() {
        auth.signIn("u1");
        AppCloud::setDb(db.get());
    }
    // Clears the global pointer while db still exists; as a member, db is destroyed after this
    // body.
    ~JournalMigrationTest() override { AppCloud::setDb(nullptr); }

    // The marker "(none)" tells a missing day document from one with an empty list. A document
    // that exists must have entries, and its items must have an id.
    QStringList idsOn(const QString &day) {
        QStringList out;
        const auto doc = admin.read("users/u1/journal_entries/" + day);
        if (!doc) return {"(none)"};
        for (const CloudValue &e : doc->find(QStringLiteral("entries"))->toArray()) out << e.toMap().find(QStringLiteral("id"))->toString();
        return out;
    }
    CloudMap user() { return admin.read("users/u1").value_or(CloudMap()); }

    FakeSignedInUser auth;
    // Has to stay above admin, which binds to *db when it is constructed and must be destroyed
    // first.
    std::unique_ptr<CloudDb> db = std::make_unique<CloudDb>(TempHome::current()->path() + QStringLiteral("/clouddb"));
    CloudAdmin admin{*db};
};

TEST_F(JournalMigrationTest, LegacyEntriesMoveIntoDayDocumentsThatOtherComputersCanFind) {
    // b is already stored, with a field that the legacy copy lacks. Finding kept afterwards shows
    // that the migration merged by id without overwriting the stored map.
    admin.set("users/u1/journal_entries/2025-03-07", {{"entries", CloudArray{CloudMap{{"id", "b"}, {"kept", true}}}}});
    // Two entries share 7 March, and c appears twice on 8 March, at different times and with two
    // date formats.
    admin.set("users/u1", {{"journal_entry", CloudArray{legacyEntry("a", "2025-03-07T10:00:00Z"), legacyEntry("b", "2025-03-07T11:00:00Z"),
                                                        legacyEntry("c", "2025-03-08T09:00:00.000Z"),
                                                        legacyEntry("c", "2025-03-08T09:30:00.000Z")}}});
    EXPECT_TRUE(runTask(JournalMigrationService::needsMigration("u1")));
    runTask(JournalMigrationService::ensureCurrentUserMigrated());

    EXPECT_EQ(idsOn("2025-03-07"), (QStringList{"b", "a"})) << "the stored map of b is kept, a is added";
    EXPECT_TRUE(admin.read("users/u1/journal_entries/2025-03-07")->find(QStringLiteral("entries"))->toArray()[0].toMap().contains(QStringLiteral("kept")));
    EXPECT_EQ(idsOn("2025-03-08"), QStringList{"c"}) << "a duplicate id on one day is stored once";
    const auto day = *admin.read("users/u1/journal_entries/2025-03-08");
    EXPECT_EQ(day.find(QStringLiteral("entries_count"))->toInt(), 1);
    EXPECT_TRUE(day.contains(QStringLiteral("migrated_at")));
    EXPECT_TRUE(day.contains(QStringLiteral("last_updated"))) << "readers order the day documents by it";
    EXPECT_FALSE(user().contains(QStringLiteral("journal_entry")));
    // The total counts the four legacy items, although three distinct ids end up stored.
    EXPECT_EQ(user().find(QStringLiteral("journal_entry_total_count"))->toInt(), 4);
    EXPECT_TRUE(user().find(QStringLiteral("journal_entry_migrated"))->toBool());
    EXPECT_FALSE(runTask(JournalMigrationService::needsMigration("u1")));
    EXPECT_EQ(runTask(JournalMigrationService::getTotalEntriesCount("u1")), 4);
}

TEST_F(JournalMigrationTest, RefusedMigrationsWriteNothing) {
    struct Case {
        const char *name;
        CloudArray legacy;
    };
    // One entry a day for 500 days, from 2020-01-01 to 2021-05-14, so that each needs a day
    // document of its own.
    CloudArray manyDays;
    const auto start = QDate(2020, 1, 1);
    for (int i = 0; i < 500; ++i) {
        const QString date = start.addDays(i).toString(Qt::ISODate) + "T10:00:00Z";
        manyDays.push_back(legacyEntry(QString::number(i).toUtf8().constData(), date.toUtf8().constData()));
    }
    // The first case pairs a valid entry with a bad one on the same day: the valid one must not be
    // moved on its own.
    const std::vector<Case> cases = {
        {"no avatar_id", {legacyEntry("a", "2025-03-07T10:00:00Z"), legacyEntry("b", "2025-03-07T10:00:00Z", false)}},
        {"unreadable date", {legacyEntry("a", "yesterday")}},
        {"empty id", {legacyEntry("", "2025-03-07T10:00:00Z")}},
        {"500 days", manyDays},
    };
    for (const Case &c : cases) {
        admin.set("users/u1", {{"journal_entry", c.legacy}});
        EXPECT_FALSE(runTask(JournalMigrationService::migrateUserJournalEntries("u1"))) << c.name;
        EXPECT_TRUE(user().contains(QStringLiteral("journal_entry"))) << c.name << ": source retained";
        EXPECT_FALSE(user().contains(QStringLiteral("journal_entry_migrated"))) << c.name;
        EXPECT_EQ(idsOn("2025-03-07"), QStringList{"(none)"}) << c.name;
    }
    // 499 day documents plus the user document make 500 documents to write, which passes; 500 days
    // would make 501.
    manyDays.pop_back();
    admin.set("users/u1", {{"journal_entry", manyDays}});
    EXPECT_TRUE(runTask(JournalMigrationService::migrateUserJournalEntries("u1"))) << "499 days move";
}

TEST_F(JournalMigrationTest, AnEmptyLegacyArrayMarksTheAccountWithoutMigratedAt) {
    // An empty array counts as a finished migration: the flag is set and the total is 0, but no
    // time is recorded.
    admin.set("users/u1", {{"journal_entry", CloudArray{}}});
    EXPECT_TRUE(runTask(JournalMigrationService::migrateUserJournalEntries("u1")));
    EXPECT_TRUE(user().find(QStringLiteral("journal_entry_migrated"))->toBool());
    EXPECT_EQ(user().find(QStringLiteral("journal_entry_total_count"))->toInt(), 0);
    EXPECT_FALSE(user().contains(QStringLiteral("migrated_at")));
    // A user without a document gives false rather than a new, flagged account.
    EXPECT_FALSE(runTask(JournalMigrationService::migrateUserJournalEntries("nobody")));
}

TEST_F(JournalMigrationTest, CountersStepThroughStages) {
    // At 107 prompts in Stage 3, one more entry wraps prompts to 0 and moves Stage to 4, while the
    // total simply goes from 9 to 10.
    admin.set("users/u1", {{"journal_entry_migrated", true}, {"prompts", 107}, {"Stage", 3}, {"journal_entry_total_count", 9}});
    EXPECT_TRUE(runTask(JournalMigrationService::addJournalEntry("u1")));
    EXPECT_EQ(user().find(QStringLiteral("prompts"))->toInt(), 0);
    EXPECT_EQ(user().find(QStringLiteral("Stage"))->toInt(), 4);
    EXPECT_EQ(user().find(QStringLiteral("journal_entry_total_count"))->toInt(), 10);

    // admin.set replaces the whole document, so the Stage of 4 from above is gone. The missing
    // field counts as 0 and is written back as 0.
    admin.set("users/u1", {{"journal_entry_migrated", true}, {"prompts", 0}});
    EXPECT_TRUE(runTask(JournalMigrationService::addJournalEntry("u1")));
    EXPECT_EQ(user().find(QStringLiteral("prompts"))->toInt(), 1);
    EXPECT_EQ(user().find(QStringLiteral("Stage"))->toInt(), 0);

    // The stored type decides, not the value: 3.0 is a whole number and is still refused.
    admin.set("users/u1", {{"journal_entry_migrated", true}, {"prompts", 3.0}});
    EXPECT_FALSE(runTask(JournalMigrationService::addJournalEntry("u1"))) << "a counter that is not an integer fails";
    EXPECT_EQ(user().find(QStringLiteral("prompts"))->type(), CloudValue::Type::Double) << "nothing written";
    admin.set("users/u1", {{"prompts", 1}});
    EXPECT_FALSE(runTask(JournalMigrationService::addJournalEntry("u1"))) << "legacy accounts are not counted";
}

TEST(JournalTempId, TheSuffixComesFromTheMillisecond) {
    platform::ScopedManualClock clock;
    clock->setNow(platform::Timestamp::fromMicros(1'700'000'000'999'000));
    // Both expected suffixes fit 1000 + 9 * the millisecond part: 999 gives 9991 and 0 gives 1000,
    // so the suffix keeps four digits at both ends.
    EXPECT_EQ(JournalMigrationService::generateTempId(), "temp_1700000000999_9991");
    clock->setNow(platform::Timestamp::fromMicros(1'700'000'000'000'000));
    EXPECT_EQ(JournalMigrationService::generateTempId(), "temp_1700000000000_1000");
}

} // namespace

/*
 * Takes journal entries from the local cache into a backup file and back into the cloud and the
 * cache. Export wraps the cached entries in an envelope, JournalBackupFile encodes and decodes it,
 * and restoreJournalFromBackup checks the account, skips unusable entries and writes one cloud
 * document per day. The cache and "last_sync_journal" are read afterwards to see what a restore
 * leaves behind. The last two tests make one chosen batch fail, which shows where the batch limits
 * lie and what stays in the cloud after a partial run.
 */
#include <QFile>
#include "store_fixture.h"
#include "services/storage/journal_backup_file.h"

using namespace qh;
using namespace qh::test;
using platform::Timestamp;

namespace {

class JournalBackup : public StoreTest {
protected:
    // The fraction uses all six digits, so a time cut to milliseconds would fail the literal
    // comparisons below.
    platform::ScopedManualClock clock{Timestamp::fromMicros(1'714'599'007'123'456)};  // 2024-05-01T21:30:07.123456Z
    QString file() const { return TempHome::current()->path() + "/journal-backup.json"; }

    // One entry on each of `days` consecutive days from 2020-01-01.
    static QList<Json> spreadOverDays(int days) {
        QList<Json> out;
        // One entry a day makes the number of entries equal the number of day documents, so batch
        // limits can be counted in either.
        for (int i = 0; i < days; ++i) {
            const QDate d = QDate(2020, 1, 1).addDays(i);
            out << entry(("d" + std::to_string(i)).c_str(), (d.toString(Qt::ISODate) + "T12:00:00.000Z").toStdString().c_str());
        }
        return out;
    }
    int dayDocuments() { return int(admin.dump("users/u1/journal_entries").size()); }
};

} // namespace

TEST_F(JournalBackup, FileHoldsTheEnvelopeExactly) {
    // Six cached items leave three in the file: the two copies of a become one, the empty id and
    // the bare text are dropped, and the device entry goes along.
    setCache(Json::array({entry("a", "2024-04-01T08:00:00.000Z", {{"isHidden", false}}), entry("b", "2024-04-02T08:00:00.000Z"),
                          entry("a", "2024-04-03T08:00:00.000Z", {{"title", "later copy"}}), entry("", "2024-04-04T08:00:00.000Z"),
                          "not a map", {{"id", "d1"}, {"date", "2024-04-05T00:00:00Z"}, {"source", "DEVICE"}}}));
    run(StoragePrefs::exportJournalBackup(file()));

    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const Json env = Json::parse(text.toStdString());
    // Collected in the order of iteration, so this also fixes the order of the top-level keys; a
    // Json type that sorts its keys would fail here.
    std::vector<std::string> keys;
    for (const auto &[k, v] : env.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "exportedAt", "firebaseUid", "entryCount", "entries"}));
    EXPECT_EQ(env["schemaVersion"], 1);
    EXPECT_EQ(env["exportedAt"], "2024-05-01T21:30:07.123456Z");
    EXPECT_EQ(env["firebaseUid"], "u1");
    EXPECT_EQ(env["entryCount"], 3);
    EXPECT_EQ(ids(env["entries"]), (QStringList{"d1", "a", "b"}));  // one per id, newest first
    EXPECT_EQ(env["entries"][1]["title"], "later copy");            // the later copy, at the place of the first
    EXPECT_TRUE(text.startsWith("{\n  \"schemaVersion\": 1,\n  \"exportedAt\": \"2024-05-01T21:30:07.123456Z\",\n"));
    // Parsing the file and encoding it again must give the same bytes, so the envelope loses
    // nothing on the way.
    EXPECT_EQ(text, JournalBackupFile::encode(env));

    prefs().remove("entries");
    const Json empty = run(StoragePrefs::buildJournalBackupEnvelope());
    EXPECT_EQ(empty["entryCount"], 0);
    EXPECT_EQ(empty["entries"], Json::array());
    auth.signOut();
    EXPECT_EQ(failureOf(StoragePrefs::buildJournalBackupEnvelope()), "You must be signed in to export journal data.");
}

TEST_F(JournalBackup, ReaderAcceptsOlderSchemasAndBareArrays) {
    // A missing schemaVersion reads as 0. The reader also lets the empty object through, since it
    // only asks that entries are objects; missing ids are the restore's concern.
    const auto contents = JournalBackupFile::decode(R"({"entryCount": 5, "firebaseUid": "u1", "entries": [{"id": "a"}, {}, {"id": "c"}]})");
    EXPECT_EQ(contents.schemaVersion, 0);
    EXPECT_EQ(contents.uid, "u1");
    EXPECT_EQ(contents.entries.size(), 3) << "a wrong entryCount is only reported";
    EXPECT_TRUE(contents.countMismatch);
    // A bare array names no account, so a restore from it has no uid to compare with the signed-in
    // user.
    const auto bare = JournalBackupFile::decode(R"([{"id": "a"}, {"id": "b"}])");
    EXPECT_FALSE(bare.uid);
    EXPECT_EQ(bare.entries.size(), 2);
    // A version may be text or a fraction: "1" and 1.7 both give 1, while "one" counts as 0, like
    // a missing version.
    EXPECT_EQ(JournalBackupFile::decode(R"({"schemaVersion": "1", "entries": []})").schemaVersion, 1);
    EXPECT_EQ(JournalBackupFile::decode(R"({"schemaVersion": 1.7, "entries": []})").schemaVersion, 1);
    EXPECT_EQ(JournalBackupFile::decode(R"({"schemaVersion": "one", "entries": []})").schemaVersion, 0);
    EXPECT_THROW(JournalBackupFile::decode("not json"), Json::parse_error) << "the parser's own failure goes on unchanged";

    const std::pair<const char *, const char *> refused[] = {
        {R"({"schemaVersion": 2, "entries": []})",
         "This backup requires a newer version of the app (schema 2). Please update Quarnhold and try again."},
        {R"({"entries": [{"id": "a"}, 3]})", "Invalid journal backup: each entry must be a JSON object."},
        {R"([{"id": "a"}, "b"])", "Invalid journal backup: each entry must be a JSON object."},
        {R"({"entries": {"id": "a"}})", R"(Invalid journal backup: top-level "entries" must be a JSON array.)"},
        {R"({"firebaseUid": "u1"})", R"(Invalid journal backup: top-level "entries" must be a JSON array.)"},
        {R"("just text")",
         R"(Journal backup must be a JSON object with an "entries" array, or a JSON array of journal entry objects.)"},
    };
    for (const auto &[file, message] : refused) {
        try {
            JournalBackupFile::decode(file);
            // Reached only when decode returns normally. It records the failure without ending the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << file;
        } catch (const JournalBackupFileError &e) {
            EXPECT_STREQ(e.what(), message) << file;
        }
    }
}

TEST_F(JournalBackup, RoundTripThroughRestore) {
    // The first two extras must survive the trip unchanged, whereas encrypted comes back as false
    // and score 9 as null.
    const Json legacyExtras = entry("r1", "2024-04-01T08:00:00.000Z",
                                    {{"replacement", "kinder thought"}, {"affirmations", Json::array({"I can"})},
                                     {"encrypted", true}, {"score", 9}});
    setCache(Json::array({legacyExtras, entry("r2", "2024-04-01T09:30:00.000Z"),
                          {{"id", "dev"}, {"date", "2024-04-02T10:00:00"}, {"source", "DEVICE"}, {"avatar_id", "av1"}}}));
    run(StoragePrefs::exportJournalBackup(file()));

    // Another computer: empty cache, the cloud holds another entry of the same day.
    prefs().remove("entries");
    admin.set("users/u1/journal_entries/2024-04-01",
              CloudMap{{"entries", cloud(Json::array({entry("keep", "2024-04-01T07:00:00.000Z"), entry("r2", "2024-04-01T09:30:00.000Z", {{"title", "old"}})}))}});

    auto backup = JournalBackupFile::read(file());
    // Four unusable entries: an empty date, no id, an unreadable date and a title that is a
    // number. With r1, r2 and dev valid on two days, the summary is {3, 4, 2}.
    backup.entries << entry("nodate", "") << Json{{"date", "2024-04-01T08:00:00.000Z"}} << entry("baddate", "April")
                   << entry("wrongtype", "2024-04-01T08:00:00.000Z", {{"title", 5}});
    const auto summary = run(StoragePrefs::restoreJournalFromBackup(false, backup.uid, backup.entries));
    EXPECT_EQ(summary, (JournalBackupRestoreSummary{3, 4, 2}));

    const Json day = dayEntries("2024-04-01");
    EXPECT_EQ(ids(day), (QStringList{"r2", "r1", "keep"}));  // merged by id, newest first
    EXPECT_EQ(day[0]["title"], "Title r2");
    const Json &r1 = day[1];
    EXPECT_EQ(r1["replacement"], "kinder thought");
    EXPECT_EQ(r1["affirmations"], Json::array({"I can"}));
    EXPECT_EQ(r1["encrypted"], false);
    EXPECT_TRUE(r1["score"].is_null());
    // The date of dev carries no time zone, so EntryDate works out the day instead of the test
    // spelling it.
    EXPECT_EQ(ids(dayEntries(EntryDate::parse(u"2024-04-02T10:00:00")->dayKey())), QStringList{"dev"});
    // The cache receives the restored entries only; keep was merged in the cloud document but does
    // not appear here.
    EXPECT_EQ(ids(cache()), (QStringList{"dev", "r2", "r1"}));
    EXPECT_EQ(*prefs().getString("last_sync_journal"), "2024-05-01T21:30:07.123456Z");

    // The same file again leaves one copy of each entry.
    run(StoragePrefs::restoreJournalFromBackup(false, backup.uid, backup.entries));
    EXPECT_EQ(ids(dayEntries("2024-04-01")), (QStringList{"r2", "r1", "keep"}));
}

TEST_F(JournalBackup, PersonChecksAndNothingValid) {
    const QList<Json> entries = {entry("a", "2024-04-01T08:00:00.000Z")};
    EXPECT_EQ(failureOf(StoragePrefs::restoreJournalFromBackup(false, QStringLiteral("someone-else"), entries)),
              "This backup was created for a different account. Sign in with the same account that created the file, or do "
              "not restore this file.");
    // Without a uid the account check passes, and when no entry is valid the restore returns a
    // summary instead of failing.
    EXPECT_EQ(run(StoragePrefs::restoreJournalFromBackup(true, std::nullopt, {entry("x", ""), entry("y", "")})),
              (JournalBackupRestoreSummary{0, 2, 0}));
    EXPECT_TRUE(admin.journal().empty());
    auth.signOut();
    EXPECT_EQ(failureOf(StoragePrefs::restoreJournalFromBackup(false, std::nullopt, entries)),
              "You must be signed in to restore journal data.");
}

TEST_F(JournalBackup, EraseDeletesInBatchesOf450) {
    // Padding to four digits makes text order equal number order, so old-0450 is the 451st
    // document.
    for (int i = 0; i < 900; ++i) admin.set(QStringLiteral("users/u1/journal_entries/old-%1").arg(i, 4, 10, QChar('0')), CloudMap{{"n", i}});
    // The batch that holds the 451st deletion fails: exactly the first batch is committed.
    admin.failNext(CloudOp::Batch, "users/u1/journal_entries/old-0450", "unavailable");
    const QList<Json> entries = {entry("a", "2024-04-01T08:00:00.000Z")};
    EXPECT_FALSE(failureOf(StoragePrefs::restoreJournalFromBackup(true, std::nullopt, entries)).empty());
    // 900 less the first batch of 450. A count of 451 would mean the new day was written although
    // erasing had failed.
    EXPECT_EQ(dayDocuments(), 450);
    EXPECT_FALSE(prefs().getString("entries"));  // a failed restore leaves the cache alone

    // The injected failure is used up, so this run clears the remaining 450 and writes the single
    // new day.
    const auto summary = run(StoragePrefs::restoreJournalFromBackup(true, std::nullopt, entries));
    EXPECT_EQ(summary.dayDocumentCount, 1);
    EXPECT_EQ(dayDocuments(), 1);
    EXPECT_TRUE(log.has("restoreJournalFromBackup: cleared 450 remote day documents"));
}

TEST_F(JournalBackup, WritesDaysInBatchesOf400) {
    const QList<Json> entries = spreadOverDays(1000);
    // The batch with the 401st day fails: the first 400 days stay written.
    admin.failNext(CloudOp::Batch, "users/u1/journal_entries/" + QDate(2020, 1, 1).addDays(400).toString(Qt::ISODate), "unavailable");
    EXPECT_FALSE(failureOf(StoragePrefs::restoreJournalFromBackup(false, std::nullopt, entries)).empty());
    EXPECT_EQ(dayDocuments(), 400);

    // Running it again writes the first 400 days over themselves, so the total is 1000 documents,
    // not 1400.
    EXPECT_EQ(run(StoragePrefs::restoreJournalFromBackup(false, std::nullopt, entries)), (JournalBackupRestoreSummary{1000, 0, 1000}));
    EXPECT_EQ(dayDocuments(), 1000);
    EXPECT_EQ(cache().size(), 1000u);
}

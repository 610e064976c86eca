/*
 * Exercises saving the journal as a JSON backup and reading one back, with scripted answers in
 * place of the file dialogs. The fixture installs its pickers object as the process-wide current
 * one, so a test sets the path to be returned, runs the service call, and then inspects both the
 * recorded requests and the file on disk. Entries come from the cache filled through the store
 * fixture, and signing out there produces the refusals. One test goes through the account page
 * controller to check the note shown to the user.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "features/settings/account_settings_controller.h"
#include "platform/os/pickers.h"
#include "services/journal/journal_backup_service.h"
#include "services/storage/journal_backup_file.h"
#include "services/storage/store_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

// Answers the dialogs with scripted paths and remembers what they were asked.
struct ScriptedPickers : platform::Pickers {
    std::optional<QString> picked;
    std::optional<QString> savedAt;
    QList<platform::FilePickRequest> picks;
    QList<platform::FileSaveRequest> saves;

    // The request is recorded before the answer is given, so it can be checked even when the
    // answer is nullopt, the cancelled dialog.
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override {
        picks << request;
        co_return picked;
    }
    QCoro::Task<std::optional<QString>> saveFile(platform::FileSaveRequest request) override {
        saves << request;
        co_return savedAt;
    }
};

class BackupService : public StoreTest {
protected:
    ScriptedPickers pickers;
    BackupService() { platform::Pickers::setCurrent(&pickers); }
    // The global points at a member, so it has to be cleared here, before pickers is destroyed, or
    // it would dangle into the next test.
    ~BackupService() override { platform::Pickers::setCurrent(nullptr); }
    QString path(const char *name) const { return TempHome::current()->path() + "/" + name; }
    void write(const QString &file, const QByteArray &bytes) {
        // A failed ASSERT leaves this helper but not the calling test. On success the QFile
        // destructor closes the file, so the bytes are on disk on return.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

} // namespace

TEST_F(BackupService, ExportGoesWhereThePersonSavesIt) {
    setCache(Json::array({entry("a", "2024-04-01T08:00:00.000Z"), entry("b", "2024-04-02T08:00:00.000Z")}));
    // The scripted path has no extension, while the result below is expected to end in .json.
    pickers.savedAt = path("my-journal");
    const JournalBackupExportResult result = run(JournalBackupService::exportJournalJsonDownload());
    ASSERT_EQ(pickers.saves.size(), 1);
    EXPECT_EQ(pickers.saves[0].suggestedName, "quarnhold_journal_backup.json");
    EXPECT_EQ(pickers.saves[0].nameFilters, QStringList{"JSON (*.json)"});
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.path, path("my-journal.json"));
    EXPECT_EQ(result.entryCount, 2);
    // A private journal, so nobody else on this computer reads it; an old wide copy is narrowed.
    write(path("wide.json"), "{}");
    // Rewriting an existing file normally keeps its mode, so the file is first made readable by
    // others to give the backup write something to narrow.
    QFile::setPermissions(path("wide.json"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    JournalBackupFile::write(path("wide.json"), Json{{"entries", Json::array()}});
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(*result.path) & others);
    EXPECT_TRUE(QFile::permissions(*result.path) & QFileDevice::ReadOwner);
    EXPECT_FALSE(QFile::permissions(path("wide.json")) & others);
    const auto contents = JournalBackupFile::read(*result.path);
    EXPECT_EQ(contents.uid, "u1");
    // The cache lists a first, but the backup gives b first: 2 April comes before 1 April, newest
    // on top.
    EXPECT_EQ(ids(contents.entries), (QStringList{"b", "a"}));

    // An empty journal still saves; a cancelled dialog is no failure.
    prefs().remove("entries");
    pickers.savedAt = path("empty.json");
    EXPECT_EQ(run(JournalBackupService::exportJournalJsonDownload()).entryCount, 0);
    EXPECT_EQ(JournalBackupFile::read(path("empty.json")).entries.size(), 0);
    pickers.savedAt.reset();
    const auto cancelled = run(JournalBackupService::exportJournalJsonDownload());
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.path);

    // savedAt is still unset here, so the message shows that the missing sign-in is reported
    // rather than a cancelled dialog.
    auth.signOut();
    EXPECT_EQ(failureOf(JournalBackupService::exportJournalJsonDownload()), "You must be signed in to export journal data.");
}

// The account page keeps what a download did on its card; a cancelled dialog leaves no note.
TEST_F(BackupService, TheAccountPageConfirmsASavedBackup) {
    setCache(Json::array({entry("a", "2024-04-01T08:00:00.000Z")}));
    AccountSettingsController page;
    // The cancelled run comes first, while no note exists yet, so an empty note means that nothing
    // was written.
    pickers.savedAt.reset();
    run(page._runJournalExport());
    EXPECT_EQ(page.backupNote(), "");
    pickers.savedAt = path("mine.json");
    run(page._runJournalExport());
    EXPECT_EQ(page.backupNote(), "Downloaded journal JSON (1 entry). " + path("mine.json"));
    EXPECT_FALSE(page.backupNoteIsError());
    EXPECT_FALSE(page.isJournalBusy());

    auth.signOut();
    run(page._runJournalExport());
    EXPECT_EQ(page.backupNote(), "Download failed: You must be signed in to export journal data.");
    EXPECT_TRUE(page.backupNoteIsError());
}

TEST_F(BackupService, ImportReadsThePickedFile) {
    // picked starts without a value, so this call is the cancelled case: an empty result instead
    // of a failure, with the request still recorded.
    EXPECT_FALSE(run(JournalBackupService::pickAndParseBackup())) << "cancelled";
    ASSERT_EQ(pickers.picks.size(), 1);
    EXPECT_EQ(pickers.picks[0].nameFilters, QStringList{"JSON (*.json)"});

    // A null path inside a set optional is not a cancel: something was picked but cannot be
    // opened, so it fails like the missing file below.
    pickers.picked = QString();
    EXPECT_EQ(failureOf(JournalBackupService::pickAndParseBackup()), "Could not read the selected JSON file.");
    pickers.picked = path("missing.json");
    EXPECT_EQ(failureOf(JournalBackupService::pickAndParseBackup()), "Could not read the selected JSON file.");

    // A bare array is taken as the entries themselves; without an enclosing object there is no
    // uid. The item without a date is kept too.
    write(path("bare.json"), R"([{"id": "a", "date": "2024-04-01"}, {"id": "b"}])");
    pickers.picked = path("bare.json");
    const auto bare = run(JournalBackupService::pickAndParseBackup());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->uid);
    EXPECT_EQ(ids(bare->entries), (QStringList{"a", "b"}));

    // The wording of a parse failure is left open; the check asks just for a non-empty message.
    write(path("broken.json"), "{\"entries\": [");
    pickers.picked = path("broken.json");
    EXPECT_FALSE(failureOf(JournalBackupService::pickAndParseBackup()).empty());
}

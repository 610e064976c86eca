#include "cloud_db_fixture.h"

#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"

namespace qh::test {
namespace {

using platform::cloud::detail::kJournalWindow;

class CloudJournalWindow : public CloudDbTest {};

std::int64_t counterOf(const CloudJournalEntry &e) { return e.data.value("n").toInt(); }

// A long-running app overwrites the same documents again and again: what the server side
// keeps of them for the test handle stays bounded, while writes still queued keep every
// step they need.
TEST_P(CloudJournalWindow, OverwritesKeepTheLatestWindowAndEveryQueuedWrite) {
    const QString pad(4096, QLatin1Char('x'));
    const int acknowledged = int(kJournalWindow) + 100;
    for (int i = 0; i < acknowledged; ++i) run(db->doc("w/doc").set({{"n", i}, {"pad", pad}}));
    ASSERT_EQ(admin->journal().size(), kJournalWindow);
    EXPECT_EQ(counterOf(admin->journal().front()), acknowledged - int(kJournalWindow)) << "the oldest writes leave first";

    admin->holdAcks();
    std::vector<QCoro::Task<>> queued;
    for (int i = acknowledged; i < acknowledged + 3; ++i) queued.push_back(db->doc("w/doc").set({{"n", i}, {"pad", pad}}));
    settle();
    EXPECT_EQ(admin->pendingBatches(), 3);
    const auto &journal = admin->journal();
    ASSERT_EQ(journal.size(), kJournalWindow);
    EXPECT_EQ(counterOf(journal.front()), acknowledged + 3 - int(kJournalWindow));
    EXPECT_EQ(counterOf(journal.back()), acknowledged + 2);
    EXPECT_EQ(journal.back().op, "set");

    const DocumentSnapshot local = run(db->doc("w/doc").get(Source::Cache));
    EXPECT_EQ(local.get("n")->toInt(), acknowledged + 2);
    EXPECT_TRUE(local.metadata().hasPendingWrites);

    admin->releaseAcks();
    for (auto &w : queued) run(std::move(w));
    EXPECT_EQ(admin->pendingBatches(), 0);
    EXPECT_EQ(admin->read("w/doc")->value("n"), CloudValue(acknowledged + 2));
    EXPECT_EQ(admin->journal().size(), kJournalWindow) << "acknowledging adds nothing";

    admin->clearJournal();
    run(db->doc("w/other").set({{"n", 1}}));
    ASSERT_EQ(admin->journal().size(), 1u);
    EXPECT_EQ(admin->journal()[0].path, "w/other");
}

// Batches and transactions go through the same window.
TEST_P(CloudJournalWindow, BatchesAndTransactionsShareTheWindow) {
    for (int round = 0; round < 3; ++round) {
        WriteBatch batch = db->batch();
        for (int i = 0; i < 500; ++i) batch.set(db->doc(QStringLiteral("b/%1").arg(i)), {{"n", round * 500 + i}});
        run(batch.commit());
    }
    run(db->runTransaction([this](Transaction &tx) -> QCoro::Task<> {
        tx.set(db->doc("t/last"), {{"n", 1500}});
        co_return;
    }));
    const auto &journal = admin->journal();
    ASSERT_EQ(journal.size(), kJournalWindow);
    EXPECT_EQ(counterOf(journal.front()), 1501 - int(kJournalWindow));
    EXPECT_EQ(journal[kJournalWindow - 2].via, CloudOp::Batch);
    EXPECT_EQ(counterOf(journal.back()), 1500);
    EXPECT_EQ(journal.back().via, CloudOp::Transaction);
}

// An app without the test handle keeps no journal of its writes (it would hold their data); the
// handle, once made, sees the writes from then on.
TEST_P(CloudJournalWindow, OnlyATestHandleKeepsTheJournal) {
    admin.reset();
    db.reset();
    db = std::make_unique<CloudDb>(folder(), settings());
    const auto &journal = AdminAccess::core(*db).journal();
    run(db->doc("w/before").set({{"text", QString(4096, QLatin1Char('x'))}}));
    EXPECT_TRUE(journal.empty());
    admin = remote() ? std::make_unique<CloudAdmin>(server->db(), *db) : std::make_unique<CloudAdmin>(*db);
    run(db->doc("w/after").set({{"n", 1}}));
    ASSERT_EQ(admin->journal().size(), 1u);
    EXPECT_EQ(admin->journal()[0].path, "w/after");
}

} // namespace
QH_CLOUD_BACKENDS(CloudJournalWindow);

} // namespace qh::test

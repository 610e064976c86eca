#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "claimed_port.h"
#include "cloud_admin.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/json_fields.h"
#include "platform/postgres/postgres.h"
#include "postgres_test_database.h"

namespace qh::test {
namespace {

using platform::cloud::CloudMap;

// Two quarnhold-server processes on one PostgreSQL database, each with a folder of its own,
// started side by side so that each one's first pass of the timed jobs finds the same work due.
class ServerProcessesOnOneStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!database.ok()) GTEST_SKIP() << database.why().toStdString();
        ASSERT_TRUE(root.isValid());
        ASSERT_GT(ports[0].number(), 0);
        ASSERT_GT(ports[1].number(), 0);
        // The test's own view of the documents, as a third process would have it.
        documentsFolder = root.filePath("view");
        platform::cloud::DocumentStoreChoice::choosePostgres(documentsFolder, database.uri());
        documents = std::make_unique<platform::cloud::CloudDb>(documentsFolder);
    }
    void TearDown() override {
        for (auto &p : servers) {
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
        }
        documents.reset();
        platform::cloud::DocumentStoreChoice::choosePostgres(documentsFolder, {});
    }

    void startBoth() {
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QStringLiteral(QH_SERVER_BIN),
                     {"--listen", QStringLiteral("127.0.0.1:%1").arg(ports[i].number()), "--data",
                      root.filePath(QStringLiteral("server%1").arg(i)), "--store", database.uri()});
            servers.push_back(std::move(p));
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(servers[i]->waitForStarted(5000));
            bool up = false;
            for (int tries = 0; tries < 100 && !up; ++tries) {
                QTcpSocket s;
                s.connectToHost(QStringLiteral("127.0.0.1"), quint16(ports[i].number()));
                up = s.waitForConnected(200);
                if (!up) QThread::msleep(100);
            }
            ASSERT_TRUE(up) << QString::fromUtf8(servers[i]->readAll()).toStdString();
        }
    }

    // The document as the store has it now; waits (the other processes' commits arrive as
    // notifications) until `done` holds or the time is up.
    Json waitFor(const QString &path, const std::function<bool(const Json &)> &done) {
        auto &core = platform::cloud::AdminAccess::core(*documents);
        QElapsedTimer waited;
        waited.start();
        Json doc;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const auto stored = core.adminRead(path);
            doc = stored ? stored->data.toJson() : Json();
            if (done(doc)) break;
            QThread::msleep(50);
        } while (waited.elapsed() < 20000);
        return doc;
    }

    PostgresTestDatabase database;
    QTemporaryDir root;
    ClaimedPort ports[2];
    QString documentsFolder;
    std::unique_ptr<platform::cloud::CloudDb> documents;
    std::vector<std::unique_ptr<QProcess>> servers;
};

TEST_F(ServerProcessesOnOneStore, APostThatBothFindDueIsPublishedOnce) {
    const QString draft = QStringLiteral("users/ada/social_post_drafts/d1");
    CloudAdmin(*documents).set(draft, CloudMap::fromJson(Json{{"status", "approved_scheduled"},
                                                              {"publish_at_utc", "2026-01-01T08:00:00Z"},
                                                              {"platforms", {"quarnhold"}},
                                                              {"content", "Good morning from the schedule"}}));
    startBoth();
    const Json posted = waitFor(draft, [](const Json &d) { return json::string(d, "status") == QLatin1String("posted"); });
    ASSERT_EQ(json::string(posted, "status"), "posted") << posted.dump();

    EXPECT_FALSE(json::string(posted, "feed_post_id").isEmpty());
    int posts = 0;
    for (const auto &doc : platform::cloud::AdminAccess::core(*documents).adminGroup(QStringLiteral("quarn_feed_posts")))
        if (doc->data.toJson().value("userId", "") == "ada") ++posts;
    EXPECT_EQ(posts, 1);
    platform::postgres::Connection db(database.uri());
    EXPECT_EQ(db.query("SELECT count(*) FROM hosted_job_claims WHERE job = 'scheduled_post'").scalarInt64(), 1)
        << "the post's occurrence was claimed, once";
}

} // namespace
} // namespace qh::test

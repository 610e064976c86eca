// Two server processes on one PostgreSQL database whose commits of different people run at
// once: versions then become visible out of turn, and no computer may skip one.
#include <gtest/gtest.h>

#include "cloud_db_fixture.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/mutation.h"
#include "stream_server.h"

namespace qh::test {
namespace {

using detail::DocumentStore;
using detail::Mutation;

// What one computer's listener on a published collection was told, by document.
struct Heard {
    std::map<QString, int> added, modified;
    QueryCallback next() {
        return [this](const QuerySnapshot &s) {
            for (const DocumentChange &c : s.docChanges()) {
                if (c.type == DocumentChange::Type::Added) ++added[c.document.id()];
                if (c.type == DocumentChange::Type::Modified) ++modified[c.document.id()];
            }
        };
    }
};

class CommitOrder : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        uri = PostgresTestDatabase::freshSchemaUri(&why);
        if (uri.isEmpty()) GTEST_SKIP() << why.toStdString();
        first = std::make_unique<StreamServer>(home() + QStringLiteral("/first"), false, uri);
        second = std::make_unique<StreamServer>(home() + QStringLiteral("/second"), false, uri);
    }
    void TearDown() override {
        for (const char *name : {"/first", "/second"}) DocumentStoreChoice::choosePostgres(home() + QLatin1String(name), {});
    }
    static QString home() { return TempHome::current()->path(); }
    static detail::DbCore &core(CloudDb &db) { return AdminAccess::core(db); }
    std::unique_ptr<CloudDb> computer(const QString &name, StreamServer &server) {
        auto db = std::make_unique<CloudDb>(home() + QLatin1Char('/') + name, server.settingsFor(name));
        core(*db).ensureOpen();
        EXPECT_TRUE(settleStream(*db));
        return db;
    }
    static std::int64_t versionOf(CloudDb &db, const QString &path) {
        const auto d = core(db).adminRead(path);
        return d ? d->version : 0;
    }

    QString uri;
    std::unique_ptr<StreamServer> first, second;
};

TEST_F(CommitOrder, AHigherVersionVisibleFirstNeverHidesTheLowerOneFromAComputer) {
    // Both listen to what two people publish, through the second process: one stays
    // connected, the other is away while the lower version lands and resumes from its version.
    auto live = computer(QStringLiteral("live"), *second);
    auto resuming = computer(QStringLiteral("resuming"), *second);
    Heard onLive, onResuming;
    auto a = live->collection("music").onSnapshot(onLive.next());
    auto b = resuming->collection("music").onSnapshot(onResuming.next());
    ASSERT_TRUE(settleStream(*live) && settleStream(*resuming));

    const auto has = [](Heard &h, const char *id) { return [&h, id] { return h.added.count(QString::fromLatin1(id)) > 0; }; };
    {
        // Ana's commit on the first process has taken its version and not yet committed.
        DocumentStore::ServerScope inFlight(core(first->db()).adminStore(), {QStringLiteral("music/ana")});
        core(first->db()).adminWrite({Mutation::set(QStringLiteral("music/ana"), CloudMap{{"userId", "ana"}}, false)});
        // Ben's, on the second, waits for nobody and is visible first.
        core(second->db()).adminWrite({Mutation::set(QStringLiteral("music/ben"), CloudMap{{"userId", "ben"}}, false)});
        ASSERT_TRUE(waitUntil(has(onLive, "ben"), std::chrono::seconds(5)));
        ASSERT_TRUE(waitUntil(has(onResuming, "ben"), std::chrono::seconds(5)));
        resuming->disableNetwork();
        inFlight.commit();
    }
    EXPECT_LT(versionOf(first->db(), QStringLiteral("music/ana")), versionOf(second->db(), QStringLiteral("music/ben")));

    EXPECT_TRUE(waitUntil(has(onLive, "ana"), std::chrono::seconds(5))) << "the live computer never heard of the lower version";
    resuming->enableNetwork();
    EXPECT_TRUE(waitUntil(has(onResuming, "ana"), std::chrono::seconds(5))) << "the resumed computer skipped the lower version";
    ASSERT_TRUE(settleStream(*live) && settleStream(*resuming));
    for (Heard *h : {&onLive, &onResuming}) {
        EXPECT_EQ(h->added, (std::map<QString, int>{{"ana", 1}, {"ben", 1}}));
        EXPECT_TRUE(h->modified.empty()) << "a change came twice";
    }
}

} // namespace
} // namespace qh::test

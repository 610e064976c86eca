/*
 * Drives the server's recall search from outside: conversations and messages are written straight
 * into the cloud database, and GET /api/agent/recall must then find them. The writes go through a
 * cloud object that outlives the server, so a test can write while no server runs and check what
 * the next one takes in. After a restart the tests compare the commit number saved in the index
 * with the newest one in the database. The index is a SQLite file or PostgreSQL tables, depending
 * on the store the fixture chose, and the checks that look inside it branch on that.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QUrlQuery>

#include "cloud_admin.h"
#include "run_task.h"
#include "server_fixture.h"
#include "temp_home.h"

#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/postgres/postgres.h"
#include "platform/sqlite/sqlite.h"
#include "server/tools/recall_index.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class RecallEndpointsTest : public test::ServerFixture {
protected:
    // Sent with each recall() call, so it decides whose threads are searched; a test changes the
    // asking person by putting another token here.
    QString token;

    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("ann"));
    }
    // Writes the conversation document alone; its messages are documents below it, so either can
    // exist or be removed without the other.
    void thread(const QString &uid, const QString &id, const Json &row) {
        test::CloudAdmin(cloud().db()).set("users/" + uid + "/conversations/" + id, CloudMap::fromJson(row));
    }
    void message(const QString &uid, const QString &thread, const QString &id, const QString &role, const QString &text) {
        test::CloudAdmin(cloud().db()).set("users/" + uid + "/conversations/" + thread + "/messages/" + id,
                                           CloudMap::fromJson(Json{{"role", toStd(role)}, {"text", toStd(text)}}));
    }
    // An empty scope or agent and a limit of 0 are left out of the request, so the server's own
    // defaults apply. QUrlQuery leaves a '+' as it stands, and a '+' in a query can be read as a
    // space, so it is encoded by hand. An answer that is not JSON gives a discarded value instead
    // of an exception, so the status can still be checked.
    std::pair<int, Json> recall(const QString &query, const QString &scope = {}, const QString &agent = {}, int limit = 0) {
        QUrlQuery q;
        q.addQueryItem("query", QString(query).replace('+', "%2B"));
        if (!scope.isEmpty()) q.addQueryItem("scope", scope);
        if (!agent.isEmpty()) q.addQueryItem("agent_id", agent);
        if (limit) q.addQueryItem("limit", QString::number(limit));
        const auto r = call("GET", "/api/agent/recall?" + q.toString(QUrl::FullyEncoded), {}, token);
        return {r.status, Json::parse(r.body.toStdString(), nullptr, false)};
    }
    // The PostgreSQL database the fixture chose for the server's stores; empty: SQLite files.
    static QString serverStore() {
        using platform::cloud::DocumentStoreChoice;
        return DocumentStoreChoice::postgresUriFor(
            DocumentStoreChoice::databaseFolderOf(platform::cloud::CloudProject::defaultDataDirectory()));
    }
    // The server's stores are in PostgreSQL (the route tests' second run): the index is there.
    bool onPostgres() { return !serverStore().isEmpty(); }
    // The commit number the index saved as seen.
    long long savedMark() {
        // The mark sits under the key 'version' in both stores, but the table is recall_meta in
        // PostgreSQL and meta in the SQLite file. No row gives -1.
        if (onPostgres()) {
            platform::postgres::Connection db(serverStore());
            const auto r = db.query("SELECT value FROM recall_meta WHERE key = 'version'");
            return r.rows() ? r.text(0, 0).toLongLong() : -1;
        }
        platform::sqlite::Database index(test::TempHome::current()->appData() + "/server/recall_index.sqlite");
        auto st = index.prepare("SELECT value FROM meta WHERE key = 'version'");
        return st.step() ? st.text(0).toLongLong() : -1;
    }
    // Keeps the order of the answer, one id for each result. The answer must hold "results", as a
    // lookup in a const Json does not create a missing key.
    static QStringList threadsOf(const Json &answer) {
        QStringList ids;
        for (const Json &row : answer["results"]) ids << QString::fromStdString(row["conversation_id"]);
        return ids;
    }
    // The old server is destroyed first: the assignment alone would construct the new one on the
    // same folder while the old one was still alive. The same cloud is passed in again, so
    // documents survive the restart.
    void restart() {
        server.reset();
        server = std::make_unique<server::ProductServer>(
            server::ProductServer::Options{0, test::TempHome::current()->appData() + "/server", &cloud()});
        start();
    }
};

} // namespace

// The two threads share no searched word, which makes each expected hit unambiguous. In "oat
// upgrade bicycle", oat is only in c_2, upgrade only in c_1 and bicycle nowhere, so the search for
// any of the words gives two threads.
TEST_F(RecallEndpointsTest, FindsAnEarlierThreadByItsWordsAndOpensItsMessage) {
    thread("ann", "c_1", {{"title", "Nginx proxy"}, {"agentId", "primary"}});
    message("ann", "c_1", "m000000", "user", "The reverse proxy returns 502 after the upgrade");
    message("ann", "c_1", "m000001", "assistant", "We fixed it by raising proxy_read_timeout in nginx.conf");
    thread("ann", "c_2", {{"title", "Groceries"}});
    message("ann", "c_2", "m000000", "user", "Buy oat milk and bread");

    // The first message holds only "proxy"; the second holds both terms, so it has to lead the
    // matches.
    const auto [status, found] = recall("proxy_read_timeout nginx");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(found["success"], true);
    ASSERT_EQ(threadsOf(found), QStringList{"c_1"});
    EXPECT_EQ(found["results"][0]["title"], "Nginx proxy");
    EXPECT_EQ(found["results"][0]["matches"][0]["message_id"], "m000001");
    EXPECT_EQ(found["results"][0]["matches"][0]["role"], "assistant");
    EXPECT_NE(QString::fromStdString(found["results"][0]["matches"][0]["snippet"]).indexOf("proxy_read_timeout"), -1);

    // No message holds every word: the best of those holding any of them.
    EXPECT_EQ(threadsOf(recall("oat upgrade bicycle").second).size(), 2);
    // Query syntax is only words here.
    EXPECT_EQ(recall("\"NEAR( milk* OR ) -bread").first, 200);
    // A word nobody wrote is a normal answer with a count of 0, while a query of blanks alone is
    // refused with 400.
    EXPECT_EQ(recall("zebra").second["count"], 0);
    EXPECT_EQ(recall("   ").first, 400);
}

TEST_F(RecallEndpointsTest, KeepsCurrentWithTheAppsWritesAndDeletes) {
    thread("ann", "c_1", {{"title", "Trip"}});
    // Written the way the app writes: through its own database handle.
    runTask(cloud().db().doc("users/ann/conversations/c_1/messages/m000000").set(
        CloudMap::fromJson(Json{{"role", "user"}, {"text", "Book the ferry to Hydra"}})));
    // Asked straight after the write, without waiting: the index has to have caught up by the time
    // the search answers.
    EXPECT_EQ(threadsOf(recall("hydra ferry").second), QStringList{"c_1"});

    // The same message id is written again, so the old words must leave the index as the new ones
    // enter; if rows were only added, "hydra" would still be found.
    runTask(cloud().db().doc("users/ann/conversations/c_1/messages/m000000").set(
        CloudMap::fromJson(Json{{"role", "user"}, {"text", "Book the train to Athens"}})));
    EXPECT_EQ(recall("hydra").second["count"], 0);
    EXPECT_EQ(threadsOf(recall("athens").second), QStringList{"c_1"});

    test::CloudAdmin(cloud().db()).remove("users/ann/conversations/c_1/messages/m000000");
    EXPECT_EQ(recall("athens").second["count"], 0);
}

// The scope "all" widens the search over a person's agents, not over people: bob's saffron stays
// hidden from ann even then.
TEST_F(RecallEndpointsTest, OnlyThePersonsOwnThreadsOfTheAskingAgent) {
    thread("bob", "c_b", {{"title", "Bob's"}});
    message("bob", "c_b", "m000000", "user", "my secret saffron recipe");
    EXPECT_EQ(recall("saffron", "all").second["count"], 0);

    thread("ann", "c_p", {{"title", "Mine"}});
    message("ann", "c_p", "m000000", "user", "saffron risotto");
    thread("ann", "c_w", {{"title", "Writer's"}, {"agentId", "writer"}});
    message("ann", "c_w", "m000000", "user", "saffron in the story");
    // c_p names no agentId and is found under "primary", so a thread without one counts as that
    // agent's.
    EXPECT_EQ(threadsOf(recall("saffron", "agent", "primary").second), QStringList{"c_p"});
    EXPECT_EQ(threadsOf(recall("saffron", "agent", "writer").second), QStringList{"c_w"});
    EXPECT_EQ(threadsOf(recall("saffron", "all").second).size(), 2);
    // The limit counts threads: both match here, and a limit of 1 leaves one.
    EXPECT_EQ(threadsOf(recall("saffron", "all", {}, 1).second).size(), 1);
    // A thread the person deleted is not recalled even while its messages remain.
    test::CloudAdmin(cloud().db()).remove("users/ann/conversations/c_p");
    EXPECT_EQ(threadsOf(recall("saffron", "all").second), QStringList{"c_w"});
}

TEST_F(RecallEndpointsTest, StillFindsAfterARestartAndRebuildsAMissingIndex) {
    thread("ann", "c_old", {{"title", "Backups"}});
    message("ann", "c_old", "m000003", "assistant", "The restic repository lives on the blue drive");

    restart();
    token = idTokenFor(QStringLiteral("ann"));
    EXPECT_EQ(threadsOf(recall("restic blue drive").second), QStringList{"c_old"});

    // Written while the server was not running: taken in when it starts again.
    server.reset();
    // "borg" and "attic" occur only in this message, so the hit after the restart shows that it
    // was read from the store at or after the start.
    message("ann", "c_old", "m000004", "user", "Move the borg backups to the attic");
    restart();
    EXPECT_EQ(threadsOf(recall("borg attic").second), QStringList{"c_old"});

    // Gone (or damaged) while the server was down: built again from the store.
    if (onPostgres()) return;  // no file of its own to lose
    server.reset();
    const QString file = test::TempHome::current()->appData() + "/server/recall_index.sqlite";
    ASSERT_TRUE(QFile::exists(file));
    // The write-ahead log and its shared-memory file go too; left beside the damaged file, they
    // would belong to a database that is no longer there.
    QFile::remove(file + "-wal");
    QFile::remove(file + "-shm");
    {
        // The inner block closes the file, which flushes the bytes to disk before the new server
        // opens it.
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a database");
    }
    restart();
    EXPECT_EQ(threadsOf(recall("restic").second), QStringList{"c_old"});
}

// The saved mark must reach the newest commit even when none of the commits since held a message;
// if it stayed behind, each start would read the same unrelated writes again.
TEST_F(RecallEndpointsTest, ARestartAfterWritesThatHoldNoMessageReadsNothingAgain) {
    thread("ann", "c_1", {{"title", "Backups"}});
    message("ann", "c_1", "m000000", "user", "The restic repository lives on the blue drive");
    ASSERT_EQ(threadsOf(recall("restic").second), QStringList{"c_1"});  // built, so it follows the writes
    const auto note = [](int i) { return CloudMap::fromJson(Json{{"title", "note " + std::to_string(i)}}); };
    // Belongs to the cloud database and not to the server, so the reference stays valid across
    // each server.reset().
    auto &core = platform::cloud::AdminAccess::core(cloud().db());

    // Seen while running, inside the person's folder and outside it.
    for (int i = 0; i < 5; ++i) test::CloudAdmin(cloud().db()).set("users/ann/notifications/n" + QString::number(i), note(i));
    test::CloudAdmin(cloud().db()).set("feed/p1", note(9));
    server.reset();
    // Compared after the server is gone, when whatever it saves while closing has been written.
    EXPECT_EQ(savedMark(), core.adminNewestVersion());

    // Written while the server was not running: read past at the next start.
    for (int i = 5; i < 10; ++i) test::CloudAdmin(cloud().db()).set("users/ann/notifications/n" + QString::number(i), note(i));
    restart();
    EXPECT_EQ(threadsOf(recall("restic").second), QStringList{"c_1"});
    server.reset();
    EXPECT_EQ(savedMark(), core.adminNewestVersion());

    // A message written while it was closed, after other writes, is still taken in.
    test::CloudAdmin(cloud().db()).set("users/ann/notifications/n10", note(10));
    // Placed between two unrelated writes, so skipping ahead to the newest commit without looking
    // at what lies between would lose it.
    message("ann", "c_1", "m000001", "user", "Move the borg backups to the attic");
    test::CloudAdmin(cloud().db()).set("users/ann/notifications/n11", note(11));
    restart();
    token = idTokenFor(QStringLiteral("ann"));
    EXPECT_EQ(threadsOf(recall("borg attic").second), QStringList{"c_1"});
    EXPECT_EQ(threadsOf(recall("restic").second), QStringList{"c_1"});
}

// Words come out in lower case, in order of first appearance and without repeats: "Crème brûlée,
// crème" gives two words, with the accents kept. Text made only of signs gives an empty list.
TEST(RecallIndexWords, QueryWordsAreLettersAndDigitsOnly) {
    EXPECT_EQ(server::RecallIndex::wordsOf("What was that PATH again? /etc/nginx"),
              (QStringList{"what", "was", "that", "path", "again", "etc", "nginx"}));
    EXPECT_EQ(server::RecallIndex::wordsOf("Crème brûlée, crème"), (QStringList{"crème", "brûlée"}));
    EXPECT_TRUE(server::RecallIndex::wordsOf("\"*()-:^").isEmpty());
}

TEST_F(RecallEndpointsTest, ADeletedAccountsWordsAreNowhereInTheIndexFile) {
    thread("ann", "c_1", {{"title", "Diary"}});
    message("ann", "c_1", "m000000", "user", "My zanzibarquokka secret lives under the stairs");
    thread("bob", "c_9", {{"title", "Bob"}});
    message("bob", "c_9", "m000000", "user", "bob keeps his own pelicanfig words");
    ASSERT_EQ(threadsOf(recall("zanzibarquokka").second), QStringList{"c_1"});

    // Removes the account through the route; the checks that follow look at the stored index
    // itself, since a search could hide words that are still on disk.
    const auto gone = call("DELETE", "/users/account", R"({"user_id":"ann"})", token);
    ASSERT_EQ(gone.status, 200) << gone.body.toStdString();

    if (onPostgres()) {
        platform::postgres::Connection db(serverStore());
        EXPECT_EQ(db.query("SELECT count(*) FROM recall_messages WHERE uid = 'ann' OR body LIKE '%zanzibarquokka%'").scalarInt64(), 0);
        token = idTokenFor(QStringLiteral("bob"));
        EXPECT_EQ(threadsOf(recall("pelicanfig").second), QStringList{"c_9"});
        return;
    }
    const QString file = test::TempHome::current()->appData() + "/server/recall_index.sqlite";
    // Raw bytes are read because text of a deleted row can linger in SQLite's free pages or in the
    // write-ahead log, where no query shows it. A log that does not exist is skipped.
    QByteArray bytes;
    for (const QString &f : {file, file + "-wal"}) {
        QFile in(f);
        if (in.open(QIODevice::ReadOnly)) bytes += in.readAll();
    }
    // Without this, a file that could not be read would pass the two checks below.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes.indexOf("zanzibarquokka"), -1);
    EXPECT_EQ(bytes.indexOf("stairs"), -1);
    // Ann's account is gone, so bob asks: his words must have survived the removal of hers.
    token = idTokenFor(QStringLiteral("bob"));
    EXPECT_EQ(threadsOf(recall("pelicanfig").second), QStringList{"c_9"});
}

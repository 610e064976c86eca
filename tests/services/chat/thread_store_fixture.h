/*
 * Gives chat tests a signed-in user and an embedded CloudDb under the temporary home, published to
 * the code under test through AppCloud. Tests seed and inspect documents through admin, which
 * works on the same database, while the tested services reach it through the global pointer.
 * ThreadDocuments converts between Json and cloud values on the way in and out, and run() drives a
 * coroutine to its result. The global pointer and the registry singleton are set again for each
 * test.
 */
#pragma once
#include <gtest/gtest.h>
#include <QStringList>
#include <memory>
#include <optional>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "fake_signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/chat/agent_chat_message.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/chat/thread_documents.h"
#include "services/agent/delegation/agent_registry.h"
#include "temp_home.h"

namespace qh::test {

using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudDb;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// A signed-in person and the embedded cloud database as the server; the thread store's
// memories are the fresh registry's.
class ThreadStoreTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so db already exists when its raw pointer is
    // published. The registry is a singleton, so a selection or profile left by an earlier test
    // has to be dropped here.
    ThreadStoreTest() {
        auth.signIn(uid);
        AppCloud::setDb(db.get());
        AgentRegistry::instance().clearSelected();
        AgentRegistry::instance().setPrimaryProfile(std::nullopt);
    }
    // Members are destroyed after this body, so the global pointer is withdrawn while db is still
    // alive and is not left dangling.
    ~ThreadStoreTest() override {
        AppCloud::setDb(nullptr);
    }

    QString threadPath(const QString &cid) const { return "users/" + uid + "/conversations/" + cid; }
    QString rowPath(const QString &cid, const QString &row) const { return threadPath(cid) + "/messages/" + row; }
    // A missing document comes back as null Json, which a test can tell apart from an empty
    // object.
    Json thread(const QString &cid) {
        const auto d = admin.read(threadPath(cid));
        return d ? ThreadDocuments::toJson(*d) : Json();
    }
    Json row(const QString &cid, const QString &rowId) {
        const auto d = admin.read(rowPath(cid, rowId));
        return d ? ThreadDocuments::toJson(*d) : Json();
    }
    // Message document ids of a thread, in path order.
    QStringList rowIds(const QString &cid) {
        QStringList ids;
        const QString prefix = threadPath(cid) + "/messages";
        // The extra 1 skips the slash: users/u1/conversations/c1/messages/m1 becomes m1.
        for (const auto &[path, data] : admin.dump(prefix)) ids << path.mid(prefix.size() + 1);
        return ids;
    }
    void putRow(const QString &cid, const QString &rowId, const Json &data) {
        admin.set(rowPath(cid, rowId), ThreadDocuments::toCloudMap(data));
    }
    void putThread(const QString &cid, const Json &data) { admin.set(threadPath(cid), ThreadDocuments::toCloudMap(data)); }

    static AgentChatMessage message(const QString &id, const QString &role, const QString &content, qint64 ms = 1'700'000'000'000) {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = content;
        m.timestamp = Timestamp::fromMillis(ms);
        return m;
    }
    static Json ts(qint64 ms) { return ThreadDocuments::timestampJson(Timestamp::fromMillis(ms)); }
    static std::string s(const QString &q) { return q.toStdString(); }

    template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task)); }
    // Not being a template, this overload is preferred for a task that yields no value.
    void run(QCoro::Task<> task) { runTask(std::move(task)); }

    const QString uid = QStringLiteral("u1");
    FakeSignedInUser auth;
    std::unique_ptr<CloudDb> db = std::make_unique<CloudDb>(TempHome::current()->path() + QStringLiteral("/clouddb"));
    // Built from *db, so it must stay declared after db.
    CloudAdmin admin{*db};
};

} // namespace qh::test

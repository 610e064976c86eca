#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "cloud_admin.h"
#include "postgres_test_database.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_store_choice.h"
#include "run_task.h"
#include "stream_server.h"
#include "temp_home.h"

namespace qh::test {

using namespace platform::cloud;
using platform::Timestamp;

// Where the database under test keeps its documents: in the process, or on a server the app
// streams from (the folder then holds the app's cache); each with the documents in SQLite or in
// PostgreSQL (skipped, saying why, where the run has no PostgreSQL cluster).
enum class CloudBackend { Embedded, Remote, EmbeddedOnPostgres, RemoteOnPostgres };

inline std::string cloudBackendName(const ::testing::TestParamInfo<CloudBackend> &info) {
    switch (info.param) {
    case CloudBackend::Embedded: return "Embedded";
    case CloudBackend::Remote: return "Remote";
    case CloudBackend::EmbeddedOnPostgres: return "EmbeddedOnPostgres";
    case CloudBackend::RemoteOnPostgres: return "RemoteOnPostgres";
    }
    return "?";
}

// Every suite of the fixture runs on every backend.
#define QH_CLOUD_BACKENDS(Suite)                                                                                      \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                                         \
                             ::testing::Values(CloudBackend::Embedded, CloudBackend::Remote, CloudBackend::EmbeddedOnPostgres, \
                                               CloudBackend::RemoteOnPostgres),                                       \
                             cloudBackendName)

// A database in the test's own temporary folder, with its server-side handle. Remote: the
// handle acts on the server's database for server writes and on the app's link for its switches.
class CloudDbTest : public ::testing::TestWithParam<CloudBackend> {
protected:
    CloudDbTest() {
        if (onPostgres()) {
            store = PostgresTestDatabase::freshSchemaUri(&noPostgres);
            if (store.isEmpty()) return;
            if (!remote()) DocumentStoreChoice::choosePostgres(folder(), store);
        }
        reopen();
    }
    ~CloudDbTest() override {
        if (!store.isEmpty() && !remote()) DocumentStoreChoice::choosePostgres(folder(), {});
    }
    // Runs before every test of every suite (none overrides it).
    void SetUp() override {
        if (!noPostgres.isEmpty()) GTEST_SKIP() << noPostgres.toStdString();
    }

    QString folder() const { return TempHome::current()->path() + QStringLiteral("/clouddb"); }
    bool remote() const { return GetParam() == CloudBackend::Remote || GetParam() == CloudBackend::RemoteOnPostgres; }
    bool onPostgres() const {
        return GetParam() == CloudBackend::EmbeddedOnPostgres || GetParam() == CloudBackend::RemoteOnPostgres;
    }
    // The app's settings as this backend needs them (a test that opens a CloudDb of its own).
    CloudDbSettings settings(CloudDbSettings base = {}) const {
        if (server) base.remote = server->settingsFor(QStringLiteral("tester")).remote;
        return base;
    }

    // The database that stores the documents: the server's (remote) or the app's own (embedded).
    platform::cloud::detail::DbCore &serverCore() { return AdminAccess::core(server ? server->db() : *db); }

    void reopen() {
        admin.reset();
        db.reset();
        if (remote() && !server)
            server = std::make_unique<StreamServer>(TempHome::current()->path() + QStringLiteral("/server"), false, store);
        db = std::make_unique<CloudDb>(folder(), settings());
        admin = remote() ? std::make_unique<CloudAdmin>(server->db(), *db) : std::make_unique<CloudAdmin>(*db);
        if (remote()) {
            // The app starts as the embedded one does: online, with the server's documents.
            AdminAccess::core(*db).ensureOpen();
            settleStream(*db);
        }
    }

    // Lets every queued delivery and acknowledgement run.
    void settle() {
        if (db) settleStream(*db);
        else
            for (int i = 0; i < 10; ++i) drainEvents();
    }

    template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task)); }
    void run(QCoro::Task<> task) { runTask(std::move(task)); }

    // The code of the error the task fails with; empty when it succeeds.
    template <typename T> QString codeOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const CloudException &e) {
            lastError = e.message();
            return e.code();
        }
        return {};
    }

    QString store;       // the documents' PostgreSQL schema, when on PostgreSQL
    QString noPostgres;  // why the test skips
    std::unique_ptr<StreamServer> server;
    std::unique_ptr<CloudDb> db;
    std::unique_ptr<CloudAdmin> admin;
    QString lastError;
};

inline CloudMap json(const char *text) { return CloudMap::fromJson(Json::parse(text)); }

} // namespace qh::test

#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "cloud_admin.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "run_task.h"
#include "stream_server.h"
#include "temp_home.h"

namespace qh::test {

using namespace platform::cloud;
using platform::Timestamp;

// Where the database under test keeps its documents: in the process, or on a server the app
// streams from (the folder then holds the app's cache).
enum class CloudBackend { Embedded, Remote };

inline std::string cloudBackendName(const ::testing::TestParamInfo<CloudBackend> &info) {
    return info.param == CloudBackend::Embedded ? "Embedded" : "Remote";
}

// Every suite of the fixture runs on both backends.
#define QH_CLOUD_BACKENDS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values(CloudBackend::Embedded, CloudBackend::Remote), cloudBackendName)

// A database in the test's own temporary folder, with its server-side handle. Remote: the
// handle acts on the server's database for server writes and on the app's link for its switches.
class CloudDbTest : public ::testing::TestWithParam<CloudBackend> {
protected:
    CloudDbTest() { reopen(); }

    QString folder() const { return TempHome::current()->path() + QStringLiteral("/clouddb"); }
    bool remote() const { return GetParam() == CloudBackend::Remote; }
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
        if (remote() && !server) server = std::make_unique<StreamServer>(TempHome::current()->path() + QStringLiteral("/server"));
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

    std::unique_ptr<StreamServer> server;
    std::unique_ptr<CloudDb> db;
    std::unique_ptr<CloudAdmin> admin;
    QString lastError;
};

inline CloudMap json(const char *text) { return CloudMap::fromJson(Json::parse(text)); }

} // namespace qh::test

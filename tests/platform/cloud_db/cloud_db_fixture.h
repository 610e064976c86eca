#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "cloud_admin.h"
#include "platform/cloud/db/cloud_db.h"
#include "run_task.h"
#include "temp_home.h"

namespace qh::test {

using namespace platform::cloud;
using platform::Timestamp;

// A database in the test's own temporary folder, with its server-side handle.
class CloudDbTest : public ::testing::Test {
protected:
    QString folder() const { return TempHome::current()->path() + QStringLiteral("/clouddb"); }

    void reopen() {
        admin.reset();
        db.reset();
        db = std::make_unique<CloudDb>(folder());
        admin = std::make_unique<CloudAdmin>(*db);
    }

    // Lets every queued delivery and acknowledgement run.
    static void settle() {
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

    std::unique_ptr<CloudDb> db = std::make_unique<CloudDb>(folder());
    std::unique_ptr<CloudAdmin> admin = std::make_unique<CloudAdmin>(*db);
    QString lastError;
};

inline CloudMap json(const char *text) { return CloudMap::fromJson(Json::parse(text)); }

} // namespace qh::test

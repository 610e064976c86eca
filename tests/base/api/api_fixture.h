#pragma once
#include <gtest/gtest.h>

#include <QStringList>

#include "base/api/api_error.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "cloud_admin.h"
#include "fake_server.h"
#include "platform/cloud/db/cloud_db.h"
#include "run_task.h"
#include "temp_home.h"

namespace qh::test {

// A fake product server that every API call reaches, and the cloud database behind AppCloud.
class ApiTest : public ::testing::Test {
protected:
    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    platform::cloud::CloudDb db{TempHome::current()->path() + QStringLiteral("/clouddb")};
    CloudAdmin admin{db};

    ApiTest() { AppCloud::setDb(&db); }
    ~ApiTest() override { AppCloud::setDb(nullptr); }

    // The JSON body of the last request.
    Json lastBody() const { return server.requests().isEmpty() ? Json() : server.requests().last().json(); }
    static QStringList keysOf(const Json &object) {
        QStringList keys;
        for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
        return keys;
    }
    // The text of the ApiError the task fails with; "(no error)" when it succeeds.
    template <typename T>
    static QString errorOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const ApiError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
};

} // namespace qh::test

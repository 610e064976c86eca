/*
 * Gives each test a signed-in app over a local database, with time under the test's control.
 * Members are built in the order they are declared: the clock first, then the fake server whose
 * address the origin override takes, then the project and the database. The helpers act and then
 * settle, so a test sees the results of what was delivered.
 */
#pragma once
#include <gtest/gtest.h>
#include <QString>
#include <optional>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "cloud_admin.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "temp_home.h"

namespace qh::test {

// The cloud project with its embedded database acting as the server, real sign-in through
// custom tokens, a fake product server, and a manual clock.
class SignedInCloudTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp();
    CloudAuthAdmin authAdmin{project};
    // A temporary home must be current before the fixture is built, as its path is used here.
    platform::cloud::CloudDb db{TempHome::current()->path() + QStringLiteral("/clouddb")};
    CloudAdmin admin{db};

    SignedInCloudTest() { AppCloud::setDb(&db); }
    ~SignedInCloudTest() override {
        // Streams and controllers go before the database they listen to.
        platform::Registry::instance().clear();
        // Lets work posted by the clearing run while the database is still there; db itself goes
        // after this body, with the members.
        settle();
        AppCloud::setDb(nullptr);
        platform::cloud::CloudProject::shutdown();
    }

    // An existing uid is signed in as it stands, and displayName then has no effect.
    void signIn(const QString &uid, std::optional<QString> displayName = std::nullopt) {
        if (!authAdmin.user(uid)) {
            CloudAuthAdmin::NewUser user;
            user.uid = uid;
            user.displayName = std::move(displayName);
            authAdmin.createUser(user);
        }
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(uid)));
        settle();
    }
    void signOut() {
        runTask(project.auth().signOut());
        settle();
    }
    // One pass can post further events, so several are made.
    static void settle() {
        for (int i = 0; i < 10; ++i) drainEvents();
    }
    void advance(platform::Micros d) {
        clock->advance(d);
        settle();
    }
};

} // namespace qh::test

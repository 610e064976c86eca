#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "app/attribution_service.h"
#include "app/device_timezone_reporter.h"
#include "base/config/env_config.h"
#include "app/local_server.h"
#include "app/app_routes.h"
#include "app/messages.h"
#include "app/startup_sequence.h"
#include "base/state/app_state_service.h"
#include "cloud_admin.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/notification/notification_service.h"

namespace qh::test {

// A task left running while the test moves the clock; its end (or failure) is recorded.
class Running {
public:
    explicit Running(QCoro::Task<> task) { drive(std::move(task), _state); }
    bool done() const { return _state->done; }
    bool failed() const { return _state->failed; }

private:
    struct State {
        bool done = false;
        bool failed = false;
    };
    static QCoro::Task<> drive(QCoro::Task<> task, std::shared_ptr<State> state) {
        try {
            co_await std::move(task);
        } catch (...) {
            state->failed = true;
        }
        state->done = true;
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// The cloud project, the product server and a navigator with the application's routes, fresh
// for each test; the process flags start-up sets are the fresh registry's.
class StartupFixture : public ::testing::Test {
protected:
    StartupFixture() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
    }
    ~StartupFixture() override {
        drainEvents();
        platform::Navigator::setInstance(nullptr);
        platform::cloud::CloudProject::shutdown();
    }

    platform::cloud::CloudProject &cloud() { return platform::cloud::CloudProject::initializeApp(); }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    QString signIn(const QString &uid) {
        CloudAuthAdmin auth(cloud());
        if (!auth.user(uid)) auth.createUser(uid);
        runTask(cloud().auth().signInWithCustomToken(auth.mintCustomToken(uid)));
        return uid;
    }
    QString topRoute() const { return navigator.top() ? navigator.top()->name : QString(); }

    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    // The start-up's server step then points the app at the fake instead of serving one.
    struct NamedServer {
        explicit NamedServer(const QUrl &url) { qputenv(LocalServer::OriginVariable, url.toString().toUtf8()); }
        ~NamedServer() { qunsetenv(LocalServer::OriginVariable); }
    } namedServer{server.baseUrl()};
    platform::Navigator navigator;
};

} // namespace qh::test

#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>

#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "run_task.h"

namespace qh::test {

// The keys of a JSON object in their order.
inline QStringList keysOf(const Json &object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
    return keys;
}

// A task left running while the test moves the clock; its outcome lives in shared state.
template <typename T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task) { run(std::move(task), _state); }
    bool done() const { return _state->done; }
    const std::optional<T> &value() const { return _state->value; }
    std::exception_ptr error() const { return _state->error; }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state) {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// A fake product server and website, and the cloud project whose user signs in.
class SideServiceTest : public ::testing::Test {
protected:
    FakeServer server;
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), server.baseUrl().toString()};
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp(options());
    CloudAuthAdmin authAdmin{project};

    ~SideServiceTest() override { platform::cloud::CloudProject::shutdown(); }

    // Download addresses name a storage host of their own, as the real service's do.
    static platform::cloud::CloudProject::Options options() {
        platform::cloud::CloudProject::Options o;
        o.storage.downloadBase = QUrl(QStringLiteral("https://files.storage.test"));
        return o;
    }

    // The uid of the verified bearer token in an Authorization header; empty when none or invalid.
    QString bearerUid(const QByteArray &header) {
        if (!header.startsWith("Bearer ")) return {};
        try {
            const Json claims = project.verifyIdToken(QString::fromUtf8(header.mid(7)));
            return QString::fromStdString(claims.value("user_id", std::string()));
        } catch (const std::exception &) {
            return {};
        }
    }
    // Signs the user in and gives the token the services will send.
    QString signIn(const QString &uid = QStringLiteral("ann")) {
        authAdmin.createUser(uid);
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(uid)));
        return runTask(project.auth().getIdToken());
    }
};

} // namespace qh::test

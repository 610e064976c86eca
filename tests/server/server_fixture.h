#pragma once
#include <gtest/gtest.h>

#include <QThread>
#include "cloud_auth_admin.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/document_store_choice.h"
#include "postgres_test_database.h"
#include "platform/net/http.h"
#include "run_task.h"
#include "server/product_server.h"
#include "temp_home.h"

namespace qh::test {

// A product server on a fresh cloud project, and a person who may call it.
class ServerFixture : public ::testing::Test {
protected:
    ServerFixture() {
        chooseStore();
        make();
    }
    ~ServerFixture() override {
        server.reset();
        platform::cloud::CloudProject::shutdown();
        if (!_store.isEmpty()) platform::cloud::DocumentStoreChoice::choosePostgres(databaseFolder(), {});
    }

    platform::cloud::CloudProject &cloud() { return platform::cloud::CloudProject::initializeApp(); }
    void start() { ASSERT_TRUE(server->start()) << server->errorString().toStdString(); }
    // The server stopped and started again on the same folder and store, as at the app's next start.
    void restart() {
        server.reset();
        make();
        start();
    }
    QUrl url(const QString &path) const { return QUrl(server->origin() + path); }

    // A signed-in person's ID token, as the app would send it.
    QString idTokenFor(const QString &uid) {
        CloudAuthAdmin admin(cloud());
        if (!admin.user(uid)) admin.createUser(uid);
        runTask(cloud().auth().signInWithCustomToken(admin.mintCustomToken(uid)));
        return runTask(cloud().auth().getIdToken());
    }

    platform::net::Response call(QByteArray method, const QString &path, const QByteArray &body = {}, const QString &token = {}) {
        platform::net::Headers headers;
        if (!token.isEmpty()) headers.append(platform::net::Header("Authorization", "Bearer " + token.toUtf8()));
        if (!body.isEmpty() || method == "POST") headers.append(platform::net::Header("Content-Type", "application/json"));
        // Generous: some routes run real work (speech recognition, ffmpeg) on a loaded CI machine.
        return runTask(platform::net::request(std::move(method), url(path), headers, body, std::chrono::seconds(60)),
                       std::chrono::seconds(90));
    }

    std::unique_ptr<server::ProductServer> server;
    // The PostgreSQL schema the documents are kept in, empty on SQLite.
    const QString &store() const { return _store; }

private:
    // The route tests run a second time with the documents on PostgreSQL (tests/CMakeLists.txt).
    void chooseStore() {
        if (qEnvironmentVariable("QH_TEST_SERVER_STORE") != QLatin1String("postgresql")) return;
        QString why;
        _store = PostgresTestDatabase::freshSchemaUri(&why);
        if (_store.isEmpty()) GTEST_SKIP() << why.toStdString();
        platform::cloud::DocumentStoreChoice::choosePostgres(databaseFolder(), _store);
    }
    static QString databaseFolder() {
        return platform::cloud::DocumentStoreChoice::databaseFolderOf(platform::cloud::CloudProject::defaultDataDirectory());
    }
    QString _store;

    void make() {
        server = std::make_unique<server::ProductServer>(
            server::ProductServer::Options{0, TempHome::current()->appData() + "/server", &cloud()});
    }
};

} // namespace qh::test

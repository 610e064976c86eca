// The app proves the local service before any token goes to it: what a file in a folder the
// agent writes says is never believed, and a listener that cannot answer the token's
// challenge gets nothing.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <httplib.h>
#include <mutex>
#include <thread>
#include "core/quarnhold_paths.h"
#include "fake_local_service.h"
#include "run_task.h"
#include "services/local/local_service.h"
#include "temp_home.h"

using namespace qh;

namespace {

// A listener the agent could start: it says it is the local service and keeps every request.
class PlantedListener {
public:
    PlantedListener() {
        _server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
            std::lock_guard lock(_mutex);
            _seen.push_back(req.path + ' ' + req.get_header_value("x-quarnhold-auth") + ' ' + req.get_param_value("t") + ' '
                            + req.body);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        _server.Get("/health", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"service":"quarnhold-local-service","version":1})", "application/json");
        });
        _server.Post("/prove", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"proof":"00"})", "application/json");
        });
        _server.Post("/rpc", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"ok":true,"result":{"state":"idle"}})", "application/json");
        });
        _server.set_keep_alive_max_count(1);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~PlantedListener() {
        _server.stop();
        _thread.join();
    }
    int port() const { return _port; }
    // What reached it that carries a secret: anything but the challenge, which has none.
    std::vector<std::string> secretsSeen() {
        std::lock_guard lock(_mutex);
        std::vector<std::string> out;
        for (const std::string &s : _seen)
            if (s.rfind("/prove ", 0) != 0 && s.rfind("/health ", 0) != 0) out.push_back(s);
        return out;
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::vector<std::string> _seen;
};

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each test leaves no service of its own running for the next.
class LocalServicePeerTest : public ::testing::Test {
protected:
    ~LocalServicePeerTest() override { LocalService::instance().stop(); }
};

TEST_F(LocalServicePeerTest, APlantedEndpointGetsNoTokenAndTheRealServiceIsStartedInThePrivateFolder) {
    const struct {
        const char *where;
        QString folder;
    } plantings[] = {
        // Where earlier versions kept it, in the product folder the agent writes.
        {"the old place", QuarnholdPaths::oldLocalServiceDir()},
        // The private folder: only this user writes it, but a listener must still prove itself.
        {"the private folder", QuarnholdPaths::localServiceDir()},
    };
    for (const auto &planted : plantings) {
        SCOPED_TRACE(planted.where);
        PlantedListener listener;
        write(planted.folder + "/endpoint.json", dumpJson(Json{{"port", listener.port()}, {"host", "127.0.0.1"}}));
        write(planted.folder + "/token", QByteArray(64, 'a'));

        auto &service = LocalService::instance();
        const Json stats = [&] {
            try {
                return test::runTask(service.invoke("library.types"), std::chrono::seconds(60));
            } catch (const LocalServiceException &e) {
                ADD_FAILURE() << e.toString().toStdString();
                return Json();
            }
        }();
        EXPECT_TRUE(stats.contains("types"));
        EXPECT_EQ(listener.secretsSeen(), std::vector<std::string>());
        ASSERT_TRUE(service.endpoint());
        EXPECT_NE(service.endpoint()->port, listener.port());
        EXPECT_EQ(service.peer(), LocalServicePeer::started);

        // What the service wrote is the app's alone.
        const QString endpoint = QuarnholdPaths::localServicePrivateDir() + "/endpoint.json";
        EXPECT_EQ(parseJson([&] {
                      QFile f(endpoint);
                      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                  }()).value("port", 0),
                  service.endpoint()->port);
        for (const QString &file : {endpoint, QuarnholdPaths::localServicePrivateDir() + "/token"})
            EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0) << file.toStdString();
        EXPECT_EQ(QFileInfo(QuarnholdPaths::localServicePrivateDir()).permissions() & 0x0077, 0);
        EXPECT_FALSE(QFile::exists(QuarnholdPaths::oldLocalServiceDir() + "/endpoint.json"));
        service.stop();
    }
}

TEST_F(LocalServicePeerTest, AServiceFoundRunningIsUsedOnceProvenButGetsNoIdToken) {
    std::mutex mutex;
    QStringList calls;
    test::FakeLocalService found([&](const QString &method, const Json &) {
        std::lock_guard lock(mutex);
        calls << method;
        return Json{{"ok", true}, {"result", Json::object()}};
    });
    auto &service = LocalService::instance();
    EXPECT_NO_THROW(test::runTask(service.invoke("library.stats")));
    EXPECT_EQ(service.peer(), LocalServicePeer::proven);
    try {
        test::runTask(service.invokeWithIdToken("cloud.plan", Json{{"token", "id-token"}}));
        ADD_FAILURE() << "the ID token went to a service the app did not start";
    } catch (const LocalServiceException &e) {
        EXPECT_EQ(e.error, LocalServiceError::unauthorized);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, QStringList({"library.stats"}));
}

} // namespace

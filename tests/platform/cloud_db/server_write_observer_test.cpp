#include "cloud_db_fixture.h"

#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"

namespace qh::test {
namespace {

class ServerWriteObserver : public CloudDbTest {
protected:
    std::vector<std::pair<QString, bool>> seen;  // path, still there
    platform::Subscription watch() {
        return serverCore().observeServerWrites([this](const auto &written) {
            for (const auto &[path, doc] : written) seen.emplace_back(path, bool(doc));
        });
    }
};

// A derived index sees what the server stores, when it stores it: an app write once it is
// acknowledged, not while it is only queued.
TEST_P(ServerWriteObserver, SeesAcknowledgedAppWritesAdminWritesAndDeletes) {
    platform::Subscription subscription = watch();
    admin->holdAcks();
    auto pending = db->doc("a/1").set({{"n", 1}});
    settle();
    EXPECT_TRUE(seen.empty());
    admin->releaseAcks();
    run(std::move(pending));
    admin->set("a/2", json(R"({"n": 2})"));
    admin->remove("a/1");
    admin->remove("a/never");  // changes nothing
    EXPECT_EQ(seen, (std::vector<std::pair<QString, bool>>{{"a/1", true}, {"a/2", true}, {"a/1", false}}));

    subscription.cancel();
    admin->set("a/3", json(R"({"n": 3})"));
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
QH_CLOUD_BACKENDS(ServerWriteObserver);

} // namespace qh::test

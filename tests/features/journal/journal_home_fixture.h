#pragma once
#include <memory>

#include "features/home/home_controller.h"
#include "platform/registry/registry.h"
#include "signed_in_cloud.h"

namespace qh::test {

// Signed in, with the home controller loaded before a journal screen's objects are made; the
// journal endpoint answers without a model.
class JournalHomeTest : public SignedInCloudTest {
protected:
    JournalHomeTest() {
        signIn("u1");
        server.on("POST", "/journal").reply(500, R"({"detail":"no model"})");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        waitUntil([&] { return !home->isLoading(); });
        settle();
    }
    std::shared_ptr<HomeController> home;
};

} // namespace qh::test

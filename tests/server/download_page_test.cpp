/*
 * Starts a server for each test and requests the download page without a token, then checks the
 * status, the HTML type, the heading and the install command in the body.
 */
#include <gtest/gtest.h>

#include "server_fixture.h"

using namespace qh;

namespace {

class DownloadPageTest : public test::ServerFixture {
protected:
    void SetUp() override { start(); }
};

} // namespace

TEST_F(DownloadPageTest, AnyoneGetsThePageWithTheInstallCommand) {
    const auto r = call("GET", "/download");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.header("Content-Type").startsWith("text/html")) << r.header("Content-Type").constData();
    EXPECT_TRUE(r.body.contains("<h1>Get the desktop app</h1>"));
    EXPECT_TRUE(r.body.contains("scripts/run")) << "the page says how to install";
}

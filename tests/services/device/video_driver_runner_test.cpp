#include <gtest/gtest.h>

#include "fake_server.h"
#include "run_task.h"
#include "services/device/composition/video_driver_runner.h"
#include "services/device/composition/video_driver_script.h"

using namespace qh;
using test::runTask;

namespace {

TEST(VideoDriverScript, WireFormat) {
    EXPECT_EQ(VideoDriverScript::args("https://site", "dev1", "Desk", "/h", "p1", true, "/s.mjs"),
              (QStringList{"/s.mjs", "--site", "https://site", "--project", "p1", "--device-id", "dev1", "--device-name", "Desk",
                           "--render", "--home", "/h", "--trace"}));
    EXPECT_FALSE(VideoDriverScript::args("s", "d", "n", "h", "p", false, "x").contains("--render"));
    EXPECT_EQ(VideoDriverScript::tokenLine("t\"1"), R"({"op":"token","token":"t\"1"})");
    EXPECT_EQ(VideoDriverScript::stopLine(), R"({"op":"stop"})");
    const struct {
        const char *line, *kind, *text;
    } lines[] = {{R"({"event":"working","line":"  Cutting shot 2  "})", "working", "Cutting shot 2"},
                 {R"({"event":"working"})", "working", ""},
                 {R"({"event":"error","error":" boom "})", "error", "boom"},
                 {R"({"event":"answer","answer":"not an object"})", "other", ""},
                 {R"({"event":"start"})", "call", ""},
                 {R"({"event":"exit"})", "call", ""},
                 {R"({"event":"mystery"})", "other", ""},
                 {"not json", "other", ""},
                 {"[1]", "other", ""}};
    for (const auto &l : lines) {
        const DriverLine read = VideoDriverScript::read(l.line);
        EXPECT_EQ(read.kind, l.kind) << l.line;
        EXPECT_EQ(read.text, l.text) << l.line;
    }
    EXPECT_EQ(VideoDriverScript::read(R"({"event":"answer","answer":{"ok":true,"refused":false}})").answer,
              Json::parse(R"({"ok":true,"refused":false})"));
}

TEST(VideoDriverRunner, SaysWhyNothingStartedWhenTheSiteHasNoDriver) {
    test::FakeServer server;
    server.on("GET", "/tools/video-driver.mjs").reply(501, R"({"detail":"not served here"})");
    VideoDriverRunner &runner = VideoDriverRunner::instance();
    const auto savedSite = runner.site;
    const auto savedNode = runner.nodeFinder;
    runner.site = [&] { return server.baseUrl().toString(); };
    runner.nodeFinder = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/usr/bin/node"); };
    EXPECT_EQ(runTask(runner.drive({}, "proj_1", false)),
              Json::parse(R"({"ok":false,"project_id":"proj_1","error":"This computer could not get Quarnhold's video maker from the site (HTTP 501). Nothing was started; try again when it is online."})"));
    runner.nodeFinder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_TRUE(QString::fromStdString(runTask(runner.drive({}, "proj_1", false))["error"].get<std::string>())
                    .startsWith("Making a video needs the Node.js that comes with Quarnhold"));
    runner.site = savedSite;
    runner.nodeFinder = savedNode;
    EXPECT_EQ(VideoDriverRunner::stoppedAnswer("p", true)["error"], "Stopped by you. Nothing was saved.");
    EXPECT_EQ(VideoDriverRunner::stoppedAnswer("p", false)["error"], "Stopped by you. What was already sent finishes and is kept.");
}

} // namespace

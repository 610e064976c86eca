/*
 * Checks how InstallCapabilities finds Node when the PATH does not hold it, and how driveVideoHere
 * ties a running drive to the cancel token of its step. For the drive tests the bridge and the
 * driver are replaced by coroutines that share two fields with the test: `seen`, the release the
 * driver was given, and `finish`, the slot it waits on. A test starts the drive, waits until
 * `seen` is set, then cancels the token or sets `finish`, and takes the answer last.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>
#include "services/device/composition/node_runtime.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/install_capabilities.h"
#include "services/agent/tools/step_cancel_token.h"

using namespace qh;
using test::runTask;

namespace {

// Node only where the product's runtime looks (its variable), not on PATH: this install still
// drives videos.
TEST(InstallCapabilitiesNode, NodeOutsideThePathStillCounts) {
    QTemporaryDir bin;
    QFile node(bin.filePath("node"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.write("#!/bin/sh\necho v20.11.0\n");
    node.close();
    node.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Hides a Node installed on the test machine, which would otherwise make the check pass. The
    // variable set next names the directory that holds the binary, not the binary itself.
    qputenv("PATH", "/nonexistent");
    qputenv(NodeRuntime::BinVariable, bin.path().toUtf8());
    // The environment belongs to the whole process, so the guard puts it back even when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qunsetenv(NodeRuntime::BinVariable);
    });
    InstallCapabilities caps;
    ASSERT_TRUE(caps.nodeIsHere);
    EXPECT_TRUE(runTask(caps.nodeIsHere()));
}

// The website orders the video followed here; the driver waits until the test lets it end.
struct DrivenHere : ::testing::Test {
    InstallCapabilities caps;
    // Null until the driver has started, which is the sign the tests wait for.
    std::shared_ptr<VideoDriverRunner::Release> seen;
    std::shared_ptr<platform::ResultSlot<bool>> finish = std::make_shared<platform::ResultSlot<bool>>();

    void SetUp() override {
        caps.drivesVideosHere = []() -> QCoro::Task<bool> { co_return true; };
        caps.videoDriverDevice = [] { return InstallCapabilities::Device{"dev-1", "Desk"}; };
        // The bridge answers with an order to drive here; the project id in its args comes back as
        // "project" in the driver's answer.
        caps.videoBridge = [](QString, Json, QString, Json, RunContext) -> QCoro::Task<Json> {
            co_return Json{{"drive_here", {{"args", {"--project", "proj_1234"}}}}};
        };
        caps.videoDriver = [this](InstallCapabilities::Progress, QString project, bool,
                                  std::shared_ptr<VideoDriverRunner::Release> release) -> QCoro::Task<Json> {
            seen = release;
            // The local copy keeps the slot alive while the coroutine is suspended on it.
            const auto waiting = finish;
            co_await waiting->wait();
            co_return Json{{"project", toStd(project)}, {"released", release && release->fired()}};
        };
    }
};

TEST_F(DrivenHere, StoppingTheStepLetsTheDriverGo) {
    auto token = StepCancelToken::create();
    // A QCoro task runs from the call on, so the drive is under way before anything awaits it.
    auto driving = caps.driveVideoHere("video_project", Json::object(), "c1", {}, RunContext().withToolCancel(token));
    ASSERT_TRUE(test::waitUntil([&] { return seen != nullptr; }));
    EXPECT_EQ(token->honourCount(), 1) << "a stop of the step is honoured while the driver runs";
    EXPECT_FALSE(seen->fired());
    token->cancel();
    EXPECT_TRUE(seen->fired());
    // Cancelling only signals the driver; it still waits on the slot, and without this value the
    // drive would not end.
    finish->setValue(true);
    const Json answer = runTask(std::move(driving));
    EXPECT_EQ(answer["project"], "proj_1234");
    EXPECT_EQ(answer["released"], true);
    EXPECT_EQ(token->honourCount(), 0) << "the stop handler goes when the drive ends";
}

TEST_F(DrivenHere, ADriveThatEndsOnItsOwnIsNotReleased) {
    auto token = StepCancelToken::create();
    auto driving = caps.driveVideoHere("video_project", Json::object(), "c1", {}, RunContext().withToolCancel(token));
    ASSERT_TRUE(test::waitUntil([&] { return seen != nullptr; }));
    finish->setValue(true);
    EXPECT_EQ(runTask(std::move(driving))["released"], false);
    token->cancel();
    EXPECT_FALSE(seen->fired()) << "a stop after the drive ended reaches nothing";
}

} // namespace

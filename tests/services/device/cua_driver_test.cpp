#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include "run_task.h"
#include "services/device/approval/device_policy.h"
#include "services/device/computer/cua_driver.h"
#include "services/mcp/mcp_server_config.h"

using namespace qh;
using test::runTask;

namespace {

TEST(CuaDriver, ToolsVersionsAndDoctorOutput) {
    for (const char *tool : {"list_apps", "get_accessibility_tree", "hotkey", "clipboard_write", "health_report"})
        EXPECT_TRUE(CuaDriver::isAgentTool(tool)) << tool;
    for (const char *tool : {"check_for_updates", "telemetry", "start_recording", "Click", ""})
        EXPECT_FALSE(CuaDriver::isAgentTool(tool)) << tool;

    const struct {
        const char *version;
        int sign;
    } versions[] = {{"0.51.5-beta", 0}, {"0.51", -1}, {"0.51.6", 1}, {"1", 1}, {"0.x.9", -1}, {"0.51.5.1", 1}};
    for (const auto &v : versions) {
        const int c = CuaDriver::compareVersions(v.version);
        EXPECT_EQ((c > 0) - (c < 0), v.sign) << v.version;
    }

    const struct {
        const char *doctor;
        bool ok;
        const char *error;
    } doctors[] = {{"[ok] accessibility\n[ok] screen", true, ""},
                   {"[ok] a\n  [fail]  Screen capture returned nothing  \n[err] later", false, "Screen capture returned nothing"},
                   {"[ERR] SOMETHING", false, "The driver reported a problem with this machine."},
                   {"note: [error] inline", false, "The driver reported a problem with this machine."}};
    for (const auto &d : doctors) {
        const CuaProbe probe = CuaDriver::readDoctor(d.doctor);
        EXPECT_EQ(probe.ok, d.ok) << d.doctor;
        if (d.ok) EXPECT_EQ(probe.level, QStringLiteral("mac-ax"));
        else EXPECT_EQ(probe.error, QString::fromUtf8(d.error)) << d.doctor;
    }
}

TEST(CuaMacGrants, ReadsTheDriversReport) {
    const struct {
        const char *text;
        const char *status;
        bool daemon;
        const char *reason;
    } cases[] = {
        {R"(log line {"accessibility":true,"screen_recording":true,"screen_recording_capturable":false})", "denied", false,
         "Screen Recording is on, but a test capture showed no windows."},
        {R"({"accessibility":false,"screen_recording":true,"daemon_running":true})", "denied", true,
         "CuaDriver has not been granted Accessibility."},
        {R"({"accessibility":false,"screen_recording":false})", "denied", false,
         "CuaDriver has not been granted Accessibility and Screen Recording."},
        {R"({"status":"GRANTED","accessibility":false,"source":{"attribution":"driver-daemon"}})", "granted", true, nullptr},
        {R"({"screen_recording":true})", "unknown", false, nullptr},
        {R"({"accessibility":true,"screen_recording":true})", "granted", false, nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<CuaMacGrants> grants = CuaMacGrants::parse(c.text);
        ASSERT_TRUE(grants) << c.text;
        EXPECT_EQ(grants->status, c.status) << c.text;
        EXPECT_EQ(grants->fromDaemon, c.daemon) << c.text;
        EXPECT_EQ(grants->reason, c.reason ? std::optional<QString>(c.reason) : std::nullopt) << c.text;
    }
    EXPECT_FALSE(CuaMacGrants::parse("no json here"));
    EXPECT_FALSE(CuaMacGrants::parse("[1, {2}]"));
    const CuaMacGrants denied = *CuaMacGrants::parse(R"({"accessibility":false,"screen_recording":true})");
    EXPECT_TRUE(denied.problem()->startsWith("Computer control is not ready on this Mac. CuaDriver has not been granted Accessibility. Turn on CuaDriver in System Settings ▸ Privacy & Security ▸ Accessibility"));
    EXPECT_FALSE(CuaMacGrants::parse(R"({"status":"granted"})")->problem());
}

TEST(CuaDriver, WithoutADriverProgramEnrolmentFailsAndTheSkillFollowsThePolicy) {
    CuaDriver &driver = CuaDriver::instance();
    ASSERT_FALSE(CuaDriver::findBinary()) << "no driver on this computer";
    EXPECT_FALSE(driver.serverConfig());
    EXPECT_EQ(runTask(driver.enrol()), (Json{{"ok", false}, {"error", toStd(CuaDriver::kNotInstalled)}}));
    const CuaProbe probe = runTask(driver.probe(true));
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.error, CuaDriver::kNotInstalled);

    runTask(DevicePolicy::instance().setMode(CuaDriver::kCapability, DevicePolicy::Mode::allow));
    runTask(driver.reconcile());
    EXPECT_TRUE(QFileInfo(driver.skillDir() + "/SKILL.md").size() > 100) << "the shipped skill is staged";
    runTask(DevicePolicy::instance().setMode(CuaDriver::kCapability, DevicePolicy::Mode::off));
    runTask(driver.reconcile());
    EXPECT_FALSE(QFileInfo::exists(driver.skillDir()));
    QDir().mkpath(driver.skillDir());
    runTask(driver.unenrol());
    EXPECT_FALSE(QFileInfo::exists(driver.skillDir()));
    EXPECT_EQ(DevicePolicy::instance().modeOverride(CuaDriver::kCapability), DevicePolicy::Mode::off);
}

} // namespace

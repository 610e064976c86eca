/*
 * Checks CuaDriver in two ways: tables of strings for its tool list, version order and report
 * parsing, and enrolment runs against a shell script that FakeDriver writes beneath HOME, where
 * findBinary picks it up. CuaDriver and DevicePolicy are reached through instance(), so enrolment
 * and policy mode outlast a block or a case. A run that enrols therefore has to unenrol, and the
 * script has to be gone before a later block looks for a driver of its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "run_task.h"
#include "services/device/approval/device_policy.h"
#include "services/device/computer/cua_driver.h"
#include "services/device/dispatcher/device_tools.h"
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
        // Reduced to -1, 0 or 1, so compareVersions may return any number of the right sign.
        EXPECT_EQ((c > 0) - (c < 0), v.sign) << v.version;
    }

    // One failure mark spoils the report, in capitals or in mid-line too. In the second row the
    // first failing line gives the error, trimmed, and the later [err] is passed over; in the last
    // two a general sentence stands in for the text.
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
    // The object is cut out of surrounding log text. Two true flags are still denied when
    // screen_recording_capturable is false, while a status given outright beats the flags, so
    // "GRANTED" wins over accessibility false. With screen_recording alone the status is unknown.
    // Either daemon_running or the driver-daemon attribution marks the answer as the daemon's.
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
    // Braces are there, but they enclose no valid JSON, so there is no result.
    EXPECT_FALSE(CuaMacGrants::parse("[1, {2}]"));
    const CuaMacGrants denied = *CuaMacGrants::parse(R"({"accessibility":false,"screen_recording":true})");
    EXPECT_TRUE(denied.problem()->startsWith("Computer control is not ready on this Mac. CuaDriver has not been granted Accessibility. Turn on CuaDriver in System Settings ▸ Privacy & Security ▸ Accessibility"));
    EXPECT_FALSE(CuaMacGrants::parse(R"({"status":"granted"})")->problem());
}

TEST(CuaDriver, WithoutADriverProgramEnrolmentFailsAndTheSkillFollowsThePolicy) {
    CuaDriver &driver = CuaDriver::instance();
    // The case stops here if a driver is found, since the steps below would then probe and enrol
    // it for real.
    ASSERT_FALSE(CuaDriver::findBinary()) << "no driver on this computer";
    EXPECT_FALSE(driver.serverConfig());
    EXPECT_EQ(runTask(driver.enrol()), (Json{{"ok", false}, {"error", toStd(CuaDriver::kNotInstalled)}}));
    const CuaProbe probe = runTask(driver.probe(true));
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.error, CuaDriver::kNotInstalled);

    // reconcile goes by the mode, so the mode is set first: allow stages the skill even without a
    // driver program, off removes its folder.
    runTask(DevicePolicy::instance().setMode(CuaDriver::kCapability, DevicePolicy::Mode::allow));
    runTask(driver.reconcile());
    EXPECT_TRUE(QFileInfo(driver.skillDir() + "/SKILL.md").size() > 100) << "the shipped skill is staged";
    runTask(DevicePolicy::instance().setMode(CuaDriver::kCapability, DevicePolicy::Mode::off));
    runTask(driver.reconcile());
    EXPECT_FALSE(QFileInfo::exists(driver.skillDir()));
    // reconcile has just removed the folder, so it is made again by hand to give unenrol something
    // to delete.
    QDir().mkpath(driver.skillDir());
    runTask(driver.unenrol());
    EXPECT_FALSE(QFileInfo::exists(driver.skillDir()));
    // The off chosen above has to outlast unenrol.
    EXPECT_EQ(DevicePolicy::instance().modeOverride(CuaDriver::kCapability), DevicePolicy::Mode::off);
}

// A driver program in the runtime folder that answers as the real one does: its doctor report,
// and grants read first from the program itself and from the second reading on from its daemon.
class FakeDriver {
public:
    // statusLines ends the 'permissions status' branch and may use $n, the number of this reading,
    // kept in a file because each call is a new process. A lone doctor argument matches 'doctor '
    // with its blank, since $2 is empty.
    explicit FakeDriver(const QByteArray &statusLines) {
        _path = qEnvironmentVariable("HOME") + "/.quarnhold/runtime/cua/bin/cua-driver";
        QDir().mkpath(QFileInfo(_path).absolutePath());
        QFile script(_path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n"
                     "case \"$1 $2\" in\n"
                     "'doctor ') echo '[ok] accessibility'; echo '[ok] screen recording' ;;\n"
                     "'permissions status')\n"
                     "  n=$(cat \"$0.count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$0.count\"\n" +
                     statusLines +
                     " ;;\n"
                     "esac\n");
        // Closing flushes the script to disk, and Linux can refuse to run a file that is still
        // open for writing.
        script.close();
        QFile::setPermissions(_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The counter goes with the script, so the next FakeDriver counts from 1 again. HOME must be a
    // folder the tests may wipe.
    ~FakeDriver() { QDir(qEnvironmentVariable("HOME") + "/.quarnhold/runtime/cua").removeRecursively(); }
    const QString &path() const { return _path; }
    int readings() const {
        QFile count(_path + ".count");
        return count.open(QIODevice::ReadOnly) ? count.readAll().trimmed().toInt() : 0;
    }

private:
    QString _path;
};

TEST(CuaDriver, ADriverInPlaceIsProbedByItsDaemonsGrantsAndEnrols) {
    CuaDriver &driver = CuaDriver::instance();
    {
        // The first reading is the program's own; the daemon's, a reading later, is the one that counts.
        FakeDriver fake("  if [ $n -ge 2 ]; then echo '{\"status\":\"granted\",\"daemon_running\":true}';\n"
                        "  else echo 'starting {\"accessibility\":true,\"screen_recording\":false}'; fi\n");
        ASSERT_EQ(CuaDriver::findBinary(), fake.path());
        // Reading 1 shows screen_recording false without a daemon mark, which taken as final would
        // fail the probe; reading 2 says granted and daemon_running, which settles it.
        const CuaProbe probe = runTask(driver.probe(true));
        EXPECT_TRUE(probe.ok) << probe.error.value_or("").toStdString();
        EXPECT_EQ(probe.level, QStringLiteral("mac-ax"));
        EXPECT_EQ(fake.readings(), 2) << "reading stops at the daemon's answer";

        const std::optional<McpServerConfig> config = driver.serverConfig();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->key, "Computer");
        EXPECT_EQ(config->command, fake.path());
        EXPECT_EQ(config->args, QStringList{"mcp"});

        // Not enrolled yet: no "Computer" app and no service for it.
        EXPECT_FALSE(runTask(driver.agentEntry()));
        EXPECT_EQ(runTask(DeviceTools::services()).filter("computer:"), QStringList{});

        EXPECT_EQ(runTask(driver.enrol()), (Json{{"ok", true}, {"level", "mac-ax"}}));
        EXPECT_TRUE(QFileInfo::exists(driver.skillDir() + "/SKILL.md"));
        EXPECT_TRUE(CuaDriver::isEnrolled());
        const McpServerConfigPtr entry = runTask(driver.agentEntry());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->command, fake.path());
        EXPECT_EQ(runTask(DeviceTools::services()).filter("computer:"), QStringList{"computer:mac-ax"});
        // Enrolment would carry over into the next block, which expects isEnrolled to be false
        // after a refusal.
        runTask(driver.unenrol());
        EXPECT_FALSE(runTask(driver.agentEntry()));
    }
    {
        // The daemon says a grant is missing: refused with the sentence, after one reading.
        FakeDriver fake("  echo '{\"accessibility\":false,\"screen_recording\":true,\"daemon_running\":true}'\n");
        const CuaProbe probe = runTask(driver.probe(true));
        EXPECT_FALSE(probe.ok);
        // The expected sentence is built without daemon_running: the wording depends on the
        // missing grant, not on who reported it.
        EXPECT_EQ(probe.error, CuaMacGrants::parse(R"({"accessibility":false,"screen_recording":true})")->problem());
        EXPECT_EQ(fake.readings(), 1);
        const Json refused = runTask(driver.enrol());
        EXPECT_EQ(refused["ok"], false);
        EXPECT_EQ(QString::fromStdString(refused["error"].get<std::string>()), probe.error.value_or(""));
        EXPECT_FALSE(CuaDriver::isEnrolled());
    }
    {
        // A driver that cannot be started says why.
        FakeDriver fake("");
        QFile::setPermissions(fake.path(), QFile::ReadOwner | QFile::WriteOwner);
        const CuaProbe probe = runTask(driver.probe(true));
        EXPECT_FALSE(probe.ok);
        const QString error = probe.error.value_or("");
        // The fixed opening is 26 characters long, so a size above 28 demands a cause after it
        // while leaving its wording open.
        EXPECT_TRUE(error.startsWith("The driver would not run: ") && error.size() > 28) << error.toStdString();
    }
    EXPECT_FALSE(CuaDriver::findBinary());
}

} // namespace

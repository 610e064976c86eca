/*
 * Checks how DevicePolicy reads, applies and rewrites the JSON file that decides what other
 * devices may ask of this computer. Most tests write a file into a temporary folder, let a policy
 * read it, and compare its answers with what a save puts back on disk. Changes are coroutines that
 * answer with a bool, and saved() runs one to its end before the disk is looked at. One test uses
 * the home folder instead, and the last one switches the signed-in account under a live policy.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "run_task.h"
#include "services/device/approval/device_policy.h"

using namespace qh;
using qh::test::runTask;

namespace {

class DevicePolicyTest : public ::testing::Test {
protected:
    // A new folder for each test, removed with the fixture, so no test sees another's policy file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("device-policy.json"); }

    // Replaces the whole content of the file. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void write(const QByteArray &text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file reads as null, and broken text as the JSON library's discarded value, because
    // the last argument turns parse exceptions off.
    Json onDisk() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
    static void load(DevicePolicy &p) {
        // Wraps the load in a task that yields a value for runTask. The captured reference lives
        // in the closure and not in the coroutine's frame, so the closure is a named local that
        // outlives the run.
        auto loading = [&p]() -> QCoro::Task<bool> {
            co_await p.load();
            co_return true;
        };
        runTask(loading());
    }
    static bool saved(QCoro::Task<bool> change) { return runTask(std::move(change)); }
};

} // namespace

TEST_F(DevicePolicyTest, NoFileGivesTheDefaultsAndLeavesTheFolder) {
    // The environment can supply the profile, so a value set outside the test would change the
    // default expected below.
    qunsetenv("QUARNHOLD_DEVICE_PROFILE");
    DevicePolicy p;  // the one in the home folder
    load(p);
    EXPECT_EQ(p._file(), QDir::homePath() + "/.quarnhold/device-policy.json");
    EXPECT_TRUE(QDir(QDir::homePath() + "/.quarnhold").exists());
    EXPECT_EQ(p.profile(), DeviceProfile::workstation);
    EXPECT_TRUE(p.remoteEnabled());
    EXPECT_EQ(p.approvalMode(), ApprovalMode::ask);
    EXPECT_TRUE(p.alwaysFolders().isEmpty());
    EXPECT_FALSE(p.alwaysInstalls());
    EXPECT_EQ(p.effectiveMode("render_composition"), CapabilityMode::allow);
    // The workstation profile does not allow everything: computer_use starts off.
    EXPECT_EQ(p.effectiveMode("computer_use"), CapabilityMode::off);
}

TEST_F(DevicePolicyTest, ReadsEachKeyByItsOwnRule) {
    // Words are trimmed and compared without case, so " AUTO" counts. The two switches need real
    // JSON booleans and ignore "false" and "true" as strings, while capabilities do accept those
    // words; an unknown word such as "maybe" drops the entry.
    write(R"({"profile": "  nonsense ", "remoteEnabled": "false", "approvalMode": " AUTO",
              "alwaysFolders": ["  ", "/home/ada/Work/", 3], "alwaysInstalls": "true",
              "capabilities": {"Run_Command": "TRUE", "open_editor": "false", "x": "maybe"},
              "devices": {"Phone": "Block", "web": "trust", "watch": 1}})");
    qputenv("QUARNHOLD_DEVICE_PROFILE", "  Appliance ");
    DevicePolicy p(path());
    load(p);
    // The environment belongs to the whole process; left set, it would make later tests start as
    // an appliance.
    qunsetenv("QUARNHOLD_DEVICE_PROFILE");
    EXPECT_EQ(p.profile(), DeviceProfile::appliance);  // an unknown profile keeps the environment's
    EXPECT_TRUE(p.remoteEnabled());                    // only the literal false turns it off
    EXPECT_EQ(p.approvalMode(), ApprovalMode::automatic);
    // Blank and non-string entries are dropped. The trailing slash stays as read, unlike in
    // allowFolderAlways, which strips it.
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/home/ada/Work/"});
    EXPECT_FALSE(p.alwaysInstalls());
    using Caps = std::vector<std::pair<QString, CapabilityMode>>;
    // Capability names keep their case, whereas device names below are lowercased: "Phone" becomes
    // "phone", and the entry with a number as its value is dropped.
    EXPECT_EQ(p.overrides(), (Caps{{"Run_Command", CapabilityMode::allow}, {"open_editor", CapabilityMode::off}}));
    using Devs = std::vector<std::pair<QString, DeviceTrust>>;
    EXPECT_EQ(p.devices(), (Devs{{"phone", DeviceTrust::blocked}, {"web", DeviceTrust::trusted}}));
    // Appliance defaults: only its services, unless the file says otherwise.
    EXPECT_EQ(p.effectiveMode("render_composition"), CapabilityMode::allow);
    EXPECT_EQ(p.effectiveMode("hyperframes_render"), CapabilityMode::allow);
    EXPECT_EQ(p.effectiveMode("fetch_to_library"), CapabilityMode::off);
    // The file's own entry wins over the appliance default.
    EXPECT_EQ(p.effectiveMode("Run_Command"), CapabilityMode::allow);
}

TEST_F(DevicePolicyTest, AnArrayFileIsIgnoredLikeAMissingOne) {
    // Valid JSON that is not an object: nothing is put aside and the defaults apply, remote use
    // included. Broken content is handled differently in the next test.
    write("[1, 2]");
    DevicePolicy p(path());
    load(p);
    EXPECT_TRUE(p.remoteEnabled());
    EXPECT_FALSE(p.setAside());
    EXPECT_TRUE(QFile::exists(path()));
}

// An unreadable file must not fall open to the allow-all defaults, nor be overwritten.
TEST_F(DevicePolicyTest, AnUnreadableFileIsPutAsideAndRemoteUseStaysOff) {
    // This text parses as JSON, but a number as the profile is enough to make the whole file count
    // as unreadable.
    const QByteArray broken = R"({"profile": 7, "capabilities": {"run_command": "off", "x": "allow"},
                                  "devices": {"phone": "blocked", "web": "trusted"}, "alwaysInstalls": true})";
    write(broken);
    DevicePolicy p(path());
    load(p);
    ASSERT_TRUE(p.setAside());
    // setAside() gives the path of the copy, which must match the old file byte for byte.
    QFile aside(*p.setAside());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    EXPECT_FALSE(p.remoteEnabled());
    EXPECT_FALSE(p.alwaysInstalls());
    const Json phone = {{"kind", "phone"}};
    // With remote use off each of these is off, with or without a requester, even x, which the
    // file allowed.
    for (const char *cap : {"run_command", "x", "render_composition"}) {
        EXPECT_EQ(p.effectiveMode(cap), CapabilityMode::off) << cap;
        EXPECT_EQ(p.effectiveMode(cap, phone), CapabilityMode::off) << cap;
    }
    // The readable limits survive, and the next save keeps remote use off and the limits.
    EXPECT_EQ(p.modeOverride("run_command"), CapabilityMode::off);
    EXPECT_EQ(p.trustFor(phone), DeviceTrust::blocked);
    EXPECT_TRUE(saved(p.setApprovalMode(ApprovalMode::automatic)));
    Json disk = onDisk();
    EXPECT_EQ(disk["remoteEnabled"], false);
    // Only entries that restrict are carried over: "x" as allow, and "web" as trusted in the
    // devices below, are gone.
    EXPECT_EQ(disk["capabilities"], (Json{{"run_command", "off"}}));
    EXPECT_EQ(disk["devices"], (Json{{"phone", "blocked"}}));
    // Turning remote use on again is the person's own save.
    EXPECT_TRUE(saved(p.setRemoteEnabled(true)));
    EXPECT_EQ(p.effectiveMode("render_composition"), CapabilityMode::allow);
    // The limit rescued from the broken file still holds after remote use is back on.
    EXPECT_EQ(p.effectiveMode("run_command"), CapabilityMode::off);

    // Text that does not parse at all ends in the same state as a value of the wrong type.
    write("{ not json");
    DevicePolicy q(path());
    load(q);
    EXPECT_FALSE(q.remoteEnabled());
    EXPECT_TRUE(q.setAside());
}

TEST_F(DevicePolicyTest, WritesMergeWithTheFileAndKeepUntouchedKeys) {
    write(R"({"capabilities": {"a": "ask"}, "devices": {"phone": "ask"}, "alwaysInstalls": false, "extra": 1})");
    DevicePolicy p(path());
    load(p);
    // Another process changes the file after we loaded it.
    write(R"({"capabilities": {"a": "ask", "b": "off"}, "devices": {"phone": "ask", "tablet": "trusted", "n": 2},
              "alwaysInstalls": true, "approvalMode": "auto", "extra": 1})");
    // The policy in memory knows only "a". The save has to add "c" to what the file holds now, or
    // "b", the tablet and the other process's switches would be lost.
    EXPECT_TRUE(saved(p.setMode("c", CapabilityMode::allow)));
    Json disk = onDisk();
    EXPECT_EQ(disk["capabilities"], (Json{{"a", "ask"}, {"b", "off"}, {"c", "allow"}}));
    EXPECT_EQ(disk["devices"], (Json{{"phone", "ask"}, {"tablet", "trusted"}}));
    EXPECT_EQ(disk["alwaysInstalls"], true);
    EXPECT_EQ(disk["approvalMode"], "auto");
    // Keys the policy does not know are not carried into the new file, and neither is the device
    // entry with a number as its value.
    EXPECT_FALSE(disk.contains("extra"));
    std::vector<std::string> keys;
    for (const auto &[k, v] : disk.items()) keys.push_back(k);
    // items() walks the keys as stored, so this fixes the order in which the file is written.
    EXPECT_EQ(keys, (std::vector<std::string>{"profile", "remoteEnabled", "approvalMode", "alwaysFolders",
                                              "agentVariables", "alwaysInstalls", "capabilities", "devices", "_note"}));
    EXPECT_EQ(disk["_note"], "Written by Quarnhold on this computer. It controls what your OTHER devices may ask this "
                             "machine to do. Nothing in the cloud can change it.");
    // Removing an override removes it from the file too.
    EXPECT_TRUE(saved(p.setMode("a", std::nullopt)));
    // A merge that only added keys would bring "a" back from the disk, so the removal has to apply
    // to the file's entries as well.
    EXPECT_FALSE(onDisk()["capabilities"].contains("a"));
}

TEST_F(DevicePolicyTest, AgentVariablesAreNamesTheSandboxMayPass) {
    struct Case {
        const char *name;
        bool refused;
    };
    // Refused are names that give access to the display or the session, names that look like
    // credentials, and strings that are no valid variable name, the empty one included. Case makes
    // no difference: "display" is refused like "DISPLAY".
    const Case cases[] = {
        {"JAVA_HOME", false}, {"_x1", false},          {"http_proxy", false},
        {"DISPLAY", true},    {"display", true},       {"WAYLAND_DISPLAY", true}, {"XAUTHORITY", true},
        {"SSH_AUTH_SOCK", true}, {"DBUS_SESSION_BUS_ADDRESS", true}, {"XDG_RUNTIME_DIR", true},
        {"GITHUB_TOKEN", true}, {"my_api_key", true},  {"Client_Secret", true},   {"DB_PASSWORD", true},
        {"1ABC", true},       {"FOO-BAR", true},       {"A=B", true},             {"", true}, {"A B", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DevicePolicy::variableRefusal(QString::fromLatin1(c.name)).has_value(), c.refused) << c.name;

    DevicePolicy p(path());
    EXPECT_TRUE(saved(p.addAgentVariable(" JAVA_HOME ")));
    // Adding a name twice succeeds but keeps one entry; a refused name answers false and is not
    // stored.
    EXPECT_TRUE(saved(p.addAgentVariable("JAVA_HOME")));
    EXPECT_FALSE(saved(p.addAgentVariable("NPM_TOKEN")));
    EXPECT_EQ(p.agentVariables(), QStringList{"JAVA_HOME"});
    // Braces around a single string build an array of one element, not a string.
    EXPECT_EQ(onDisk()["agentVariables"], (Json{"JAVA_HOME"}));
    EXPECT_TRUE(saved(p.removeAgentVariable("JAVA_HOME")));
    EXPECT_EQ(onDisk()["agentVariables"], Json::array());

    // A name put in by hand is read as it is: the sandbox, not the file, decides what crosses.
    write(R"({"agentVariables": ["GOPATH", " NPM_TOKEN ", 3, "", "GOPATH"]})");
    DevicePolicy handEdited(path());
    load(handEdited);
    // Reading trims, and drops the number, the empty string and the repeated GOPATH. NPM_TOKEN
    // stays, although addAgentVariable refuses it.
    EXPECT_EQ(handEdited.agentVariables(), (QStringList{"GOPATH", "NPM_TOKEN"}));
}

TEST_F(DevicePolicyTest, ChangesAreWrittenAtomicallyAndFailuresReported) {
    DevicePolicy p(path());
    int notices = 0;
    QObject::connect(&p, &DevicePolicy::changes, [&notices] { ++notices; });
    // Two changes started together both reach the file.
    auto first = p.setAlwaysInstalls(true);
    // QCoro tasks start when called, so both changes are under way before either is waited for. If
    // each wrote only its own view of the file, the later write would undo the earlier one. The
    // folder is stored without the outer spaces and trailing slashes.
    auto second = p.allowFolderAlways("  /home/ada/Work//  ");
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(onDisk()["alwaysInstalls"], true);
    EXPECT_EQ(onDisk()["alwaysFolders"], (Json{"/home/ada/Work"}));
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(saved(p.allowFolderAlways("   ")));
    EXPECT_EQ(notices, 2);  // a blank folder changes nothing
    // The same folder in other letters is not added again, and the first spelling is kept.
    EXPECT_TRUE(saved(p.allowFolderAlways("/HOME/ada/work")));
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/home/ada/Work"});
    // The root keeps its slash; stripping it as for other folders would leave an empty string.
    EXPECT_TRUE(saved(p.allowFolderAlways("/")));
    EXPECT_EQ(p.alwaysFolders(), (QStringList{"/home/ada/Work", "/"}));
    EXPECT_TRUE(saved(p.removeAlwaysFolder("/home/ADA/work/")));
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/"});

    // A file that cannot be replaced: the caller hears of it, memory keeps the change.
    QFile::remove(path());
    // A directory now stands where the file should go, so the save fails without depending on file
    // permissions.
    ASSERT_TRUE(QDir(dir.path()).mkdir("device-policy.json"));
    EXPECT_FALSE(saved(p.setRemoteEnabled(false)));
    EXPECT_FALSE(p.remoteEnabled());
    // Two from the start, then one each for the repeated folder, the root, the removal and the
    // failed save: 2 + 4 = 6. Listeners are told even when the write fails, because memory did
    // change.
    EXPECT_EQ(notices, 6);
    // The filter lists files only and so skips the directory made above; anything found would be a
    // leftover of the save.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());  // no temporary left behind
}

TEST_F(DevicePolicyTest, TrustAndEffectiveModeForRequesters) {
    write(R"({"capabilities": {"ask_me": "ask", "never": "off"},
              "devices": {"web": "blocked", "my laptop": "trusted", "automation": "trusted"}})");
    DevicePolicy p(path());
    load(p);
    const Json webLaptop = {{"label", " My Laptop "}, {"kind", "web"}};
    // The key is the label, trimmed and lowercased, then the kind if there is no label, and "app"
    // if there is no requester.
    EXPECT_EQ(DevicePolicy::requesterKey(webLaptop), "my laptop");
    EXPECT_EQ(DevicePolicy::requesterKey(Json{{"kind", "Phone"}}), "phone");
    EXPECT_EQ(DevicePolicy::requesterKey(std::nullopt), "app");
    EXPECT_EQ(p.trustFor(webLaptop), DeviceTrust::blocked);  // the kind wins over the label
    EXPECT_EQ(p.effectiveMode("render_composition", webLaptop), CapabilityMode::off);
    const Json watch = {{"kind", "watch"}};
    // A device the file does not mention gets ask. That lowers a capability allowed by default to
    // ask, but does not raise one that is off.
    EXPECT_EQ(p.trustFor(watch), DeviceTrust::ask);
    EXPECT_EQ(p.effectiveMode("render_composition", watch), CapabilityMode::ask);
    EXPECT_EQ(p.effectiveMode("never", watch), CapabilityMode::off);
    EXPECT_EQ(p.effectiveMode("ask_me", Json{{"kind", "phone"}}), CapabilityMode::ask);
    // An unvouched requester is judged by its kind.
    EXPECT_EQ(p.trustFor(Json{{"label", "Robot"}, {"kind", "watch"}, {"trusted", false}}), DeviceTrust::ask);
    // Without the trusted false mark the same label and kind come out as trusted; in the next
    // line, with no kind given, the mark changes nothing.
    EXPECT_EQ(p.trustFor(Json{{"label", "Robot"}, {"kind", "watch"}}), DeviceTrust::trusted);
    EXPECT_EQ(p.trustFor(Json{{"label", "Robot"}, {"trusted", false}}), DeviceTrust::trusted);
    // Only capabilities that are off are left out. Those that ask are still advertised, and the
    // order is kept.
    EXPECT_EQ(p.filterAdvertised({"never", "ask_me", "computer_use", "x"}), (QStringList{"ask_me", "x"}));

    struct Taint {
        Json requester;
        DeviceTrust trust;
        bool taints;
    };
    // When outside_words is present it decides over the trusted mark, as the fourth row shows. The
    // fifth has the same requester with trust ask, and that alone is enough to taint.
    const std::vector<Taint> taints = {
        {Json{{"outside_words", true}}, DeviceTrust::trusted, true},
        {Json{{"kind", "phone"}}, DeviceTrust::trusted, false},
        {Json{{"trusted", false}}, DeviceTrust::trusted, true},
        {Json{{"trusted", false}, {"outside_words", false}}, DeviceTrust::trusted, false},
        {Json{{"trusted", false}, {"outside_words", false}}, DeviceTrust::ask, true},
    };
    for (const Taint &t : taints) EXPECT_EQ(DevicePolicy::requesterTaints(t.requester, t.trust), t.taints) << t.requester.dump();
    // No requester means no taint, whatever the trust.
    EXPECT_FALSE(DevicePolicy::requesterTaints(std::nullopt, DeviceTrust::blocked));
}

TEST_F(DevicePolicyTest, SettingAKindDropsEveryDeviceOwnEntry) {
    write(R"({"devices": {"my laptop": "blocked", "web": "ask"}})");
    DevicePolicy p(path());
    // There is no load() here, yet "web" is in the result: the change reads the file first. "my
    // laptop" names a single device and is dropped, while "web" is a kind and stays; " Phone " is
    // stored trimmed and lowercased.
    EXPECT_TRUE(saved(p.setDeviceTrust(" Phone ", DeviceTrust::trusted)));
    using Devs = std::vector<std::pair<QString, DeviceTrust>>;
    EXPECT_EQ(p.devices(), (Devs{{"web", DeviceTrust::ask}, {"phone", DeviceTrust::trusted}}));
    EXPECT_EQ(onDisk()["devices"], (Json{{"web", "ask"}, {"phone", "trusted"}}));
}

TEST_F(DevicePolicyTest, ApprovalModeNowPrefersTheAccount) {
    write(R"({"approvalMode": "auto"})");
    DevicePolicy p(path());
    EXPECT_EQ(runTask(p.approvalModeNow()), ApprovalMode::automatic);
    std::optional<ApprovalMode> account = ApprovalMode::ask;
    // The reader captures account by reference, so the test can change the answer later. A value
    // from it wins over the file, and an empty one falls back to the file.
    p.setAccountModeReader([&account]() -> QCoro::Task<std::optional<ApprovalMode>> { co_return account; });
    EXPECT_EQ(runTask(p.approvalModeNow()), ApprovalMode::ask);
    // Reads the file's own mode even while the account says otherwise.
    EXPECT_EQ(runTask(p.deviceFileApprovalMode()), ApprovalMode::automatic);
    account.reset();
    EXPECT_EQ(runTask(p.approvalModeNow()), ApprovalMode::automatic);
}

// Ada's "always" answers are hers: Bob signing in on the same computer gets none of them,
// they wait for her in the per-account store, and the file keeps its keys throughout.
TEST_F(DevicePolicyTest, StandingAnswersAreTheSignedInAccountsAndComeBackWithIt) {
    write(R"({"approvalMode": "ask", "alwaysFolders": ["/home/ada/Downloads"], "alwaysInstalls": true,
              "capabilities": {"open_editor": "off"}})");
    QString who = QStringLiteral("ada-standing");
    DevicePolicy p(path());
    // The policy asks for the account through this reference, so assigning who is a sign-in that
    // takes effect at the next load().
    p.setSignedInForTesting([&who] { return who; });
    load(p);
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/home/ada/Downloads"}) << "answers from before are the first account's";

    who = QStringLiteral("bob-standing");
    int changed = 0;
    // Connected after the first load, so only the switch of account is counted.
    QObject::connect(&p, &DevicePolicy::changes, [&changed] { ++changed; });
    load(p);
    EXPECT_TRUE(p.alwaysFolders().isEmpty());
    EXPECT_FALSE(p.alwaysInstalls());
    EXPECT_EQ(changed, 1) << "Settings hears of the other account's answers";
    const Json bobs = onDisk();
    // The load itself rewrote the file: the first account's answers are off the disk too, not just
    // out of memory.
    EXPECT_EQ(bobs["alwaysFolders"], Json::array());
    EXPECT_EQ(bobs["alwaysInstalls"], false);
    EXPECT_EQ(bobs["capabilities"], (Json{{"open_editor", "off"}})) << "the computer's own settings stay";
    std::vector<std::string> keys;
    for (const auto &[key, _] : bobs.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"profile", "remoteEnabled", "approvalMode", "alwaysFolders", "agentVariables",
                                              "alwaysInstalls", "capabilities", "devices", "_note"}))
        << "no account in the computer's file";
    ASSERT_TRUE(saved(p.allowFolderAlways("/home/bob/Work")));

    who = QStringLiteral("ada-standing");
    load(p);
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/home/ada/Downloads"});
    EXPECT_TRUE(p.alwaysInstalls());
    // Coming back restores the stored answers in memory and writes them to the file again.
    EXPECT_EQ(onDisk()["alwaysFolders"], Json::array({"/home/ada/Downloads"}));

    // Nobody signed in changes nothing; Bob's come back with him.
    who.clear();
    load(p);
    // An empty account is not a switch: the answers last in force stay, and none are moved to the
    // store or cleared.
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/home/ada/Downloads"});
    who = QStringLiteral("bob-standing");
    load(p);
    EXPECT_EQ(p.alwaysFolders(), QStringList{"/home/bob/Work"});
    // False is this account's own answer; the other account's true must not carry over.
    EXPECT_FALSE(p.alwaysInstalls());
    // A second policy on the same path shares no memory with the first, so what it shows was read
    // from storage.
    DevicePolicy fresh(path());
    fresh.setSignedInForTesting([&who] { return who; });
    load(fresh);
    EXPECT_EQ(fresh.alwaysFolders(), QStringList{"/home/bob/Work"}) << "a new start reads the same";
}

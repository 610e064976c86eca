/*
 * Checks the way from raw system output to the map that DeviceFacts hands out. MacHostReader and
 * LinuxHostReader turn tool output and kernel files into single values, with an empty optional for
 * what cannot be read; a HostReading gathers such values, and factsOf turns them into JSON.
 * DeviceFacts takes its sources as functions in DeviceReadings, so FakeReadings can steer them.
 * Between calls it remembers the first full reading and the last power source, which makes the
 * order of calls matter.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "clock_support.h"
#include "run_task.h"
#include "services/device/channel/device_facts.h"
#include "services/device/channel/linux_host_reader.h"
#include "services/device/channel/mac_host_reader.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

const char *kPmsetAcWithBattery =
    "Now drawing from 'AC Power'\n"
    " -InternalBattery-0 (id=4653155)\t85%; charged; 0:00 remaining present: true\n";
const char *kPmsetOnBattery =
    "Now drawing from 'Battery Power'\n"
    " -InternalBattery-0 (id=4653155)\t42%; discharging; 3:10 remaining present: true\n";
const char *kPmsetDesktop = "Now drawing from 'AC Power'\n";
// The speculative line is absent and not required. Active and wired pages are in use and must not
// be counted as free.
const char *kVmStat =
    "Mach Virtual Memory Statistics: (page size of 4096 bytes)\n"
    "Pages free:                              100000.\n"
    "Pages active:                            900000.\n"
    "Pages inactive:                           50000.\n"
    "Pages wired down:                        300000.\n";
const char *kDf =
    "Filesystem     1024-blocks      Used Available Capacity Mounted on\n"
    "/dev/disk3s5    971350180 501234567 460115613    53%    /System/Volumes/Data\n";

TEST(MacHostReaderParsers, ReadThePowerSourceAndCharge) {
    // Source and charge are read apart from each other: 150% is thrown away while the same text
    // still gives mains. A UPS counts as not on battery, and an unknown source gives no answer
    // instead of a guess.
    struct Case {
        const char *what;
        std::optional<QString> text;
        std::optional<bool> onBattery;
        std::optional<int> pct;
    } cases[] = {
        {"mains with a battery", kPmsetAcWithBattery, false, 85},
        {"on battery", kPmsetOnBattery, true, 42},
        {"a desktop without battery", kPmsetDesktop, false, std::nullopt},
        {"a UPS", "Now drawing from 'UPS Power'\n", false, std::nullopt},
        {"no output", std::nullopt, std::nullopt, std::nullopt},
        {"unknown source", "Now drawing from 'Solar'\n", std::nullopt, std::nullopt},
        {"a charge out of range", "'AC Power'\n -InternalBattery-0 150%;\n", false, std::nullopt},
        {"a battery line without percent", "'AC Power'\n -InternalBattery-0 charging\n", false, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MacHostReader::onBatteryFromPmset(c.text), c.onBattery) << c.what;
        EXPECT_EQ(MacHostReader::batteryPctFromPmset(c.text), c.pct) << c.what;
    }
}

TEST(MacHostReaderParsers, ReadFreeMemoryFromVmStat) {
    // With 100000 speculative pages added there are 250000 pages of 4096 bytes, 976.56 MiB, cut to
    // 976. The page size comes from the header, so without it, or with 0, there is no result.
    struct Case {
        const char *what;
        std::optional<QString> text;
        std::optional<int> mb;
    } cases[] = {
        // 4096 × 150000 pages = 585.9 MiB, cut to whole MiB.
        {"free and inactive, no speculative line", kVmStat, 585},
        {"speculative pages count too", QString(kVmStat) + "Pages speculative:                         100000.\n", 976},
        {"no page size", "Pages free: 100.\n", std::nullopt},
        {"page size 0", "(page size of 0 bytes)\nPages free: 100.\n", std::nullopt},
        {"no free line", "(page size of 4096 bytes)\nPages inactive: 100.\n", std::nullopt},
        {"the free line must start its line", "(page size of 4096 bytes)\n  Pages free: 100.\n", std::nullopt},
        {"no output", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(MacHostReader::memoryFreeMbFromVmStat(c.text), c.mb) << c.what;
}

TEST(MacHostReaderParsers, ReadFreeDiskFromDf) {
    // The fourth field is in KiB: 460115613 / 1024 = 449331.65, cut to 449331. A short line, a
    // word or a negative number there gives no result, so a bad table cannot pass for a full disk.
    struct Case {
        const char *what;
        std::optional<QString> text;
        std::optional<int> mb;
    } cases[] = {
        {"the last line's fourth field", kDf, 449331},
        {"only a header", "Filesystem 1024-blocks Used Available Capacity Mounted on\n", std::nullopt},
        {"too few fields", "Filesystem\n/dev/x 10 20 30\n", std::nullopt},
        {"not a number", "Filesystem\n/dev/x 10 20 lots 5% /\n", std::nullopt},
        {"negative", "Filesystem\n/dev/x 10 20 -30 5% /\n", std::nullopt},
        {"no output", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(MacHostReader::diskFreeMbFromDf(c.text), c.mb) << c.what;
}

TEST(MacHostReaderParsers, ParseThisComputersOwnDf) {
    // df exists here too and prints the same POSIX table.
    const std::optional<QString> out = runTask(MacHostReader::_run(QStringLiteral("/bin/df"), {QStringLiteral("-Pk"), QDir::homePath()}));
    ASSERT_TRUE(out.has_value());
    const std::optional<int> mb = MacHostReader::diskFreeMbFromDf(out);
    ASSERT_TRUE(mb.has_value());
    EXPECT_GE(*mb, 0);
    // statvfs on the same volume agrees within what the disk may change meanwhile.
    const std::optional<int> direct = LinuxHostReader::diskFreeMb(QDir::homePath());
    ASSERT_TRUE(direct.has_value());
    EXPECT_NEAR(*direct, *mb, 64);
}

TEST(MacHostReaderRun, GivesOutputOnlyForAQuickCleanExit) {
    EXPECT_EQ(runTask(MacHostReader::_run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf hi")})), QString("hi"));
    // What was printed before a failing exit is dropped, so half-finished output does not reach a
    // parser.
    EXPECT_FALSE(runTask(MacHostReader::_run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf hi; exit 3")})));
    EXPECT_FALSE(runTask(MacHostReader::_run(QStringLiteral("/no/such/tool"), {})));
    // The 30 s sleep is held against a limit on the manual clock, so the case need not wait it out
    // in real time.
    platform::ScopedManualClock clock;
    EXPECT_FALSE(runWithClock(clock.clock, MacHostReader::_run(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}), 500ms))
        << "a tool slower than 2 s counts as missing";
}

// A /sys/class/power_supply of our own.
class PowerSupplies {
public:
    // Makes one folder per supply and one file per attribute. The line break mirrors the kernel's
    // files, so the reader has to cope with it; f closes at the end of each turn, which writes the
    // text out before anything reads it.
    void add(const QString &name, std::initializer_list<std::pair<const char *, const char *>> files) {
        QDir(dir.path()).mkpath(name);
        for (const auto &[file, text] : files) {
            QFile f(dir.path() + u'/' + name + u'/' + QLatin1String(file));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(text) + '\n');
        }
    }
    // Its path is passed as the root to read from. The folder is deleted with the object, so the
    // readers must run while it lives.
    QTemporaryDir dir;
};

TEST(LinuxHostReader, ReadsPowerAndChargeFromTheKernelsSupplies) {
    // Mains online 1 gives false and 0 gives true; with no mains entry a discharging battery is
    // enough for true. An empty folder gives no answer, unlike the desktop's pmset text, which
    // names AC Power.
    struct Case {
        const char *what;
        std::function<void(PowerSupplies &)> setUp;
        std::optional<bool> onBattery;
        std::optional<int> pct;
    } cases[] = {
        {"laptop plugged in",
         [](PowerSupplies &s) {
             s.add("AC", {{"type", "Mains"}, {"online", "1"}});
             s.add("BAT0", {{"type", "Battery"}, {"capacity", "85"}, {"status", "Charging"}});
         },
         false, 85},
        {"laptop unplugged",
         [](PowerSupplies &s) {
             s.add("AC", {{"type", "Mains"}, {"online", "0"}});
             s.add("BAT0", {{"type", "Battery"}, {"capacity", "42"}, {"status", "Discharging"}});
         },
         true, 42},
        {"a battery that discharges without a mains entry",
         [](PowerSupplies &s) { s.add("BAT1", {{"type", "Battery"}, {"capacity", "60"}, {"status", "Discharging"}}); }, true, 60},
        {"a mouse's battery is not the computer's",
         [](PowerSupplies &s) {
             s.add("AC", {{"type", "Mains"}, {"online", "1"}});
             // The scope Device sets it apart: its 10% must not be reported as the computer's
             // charge.
             s.add("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}, {"status", "Discharging"}});
         },
         false, std::nullopt},
        {"a desktop with no supplies at all", [](PowerSupplies &) {}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // A fresh folder per case keeps out the supplies of the one before.
        PowerSupplies supplies;
        c.setUp(supplies);
        const std::optional<PowerSource> power = LinuxHostReader::power(supplies.dir.path());
        // Reduced to an optional bool so that "no reading" and "on mains" stay distinct in the
        // comparison.
        EXPECT_EQ(power ? std::optional(power->onBattery) : std::nullopt, c.onBattery) << c.what;
        EXPECT_EQ(LinuxHostReader::batteryPct(supplies.dir.path()), c.pct) << c.what;
    }
}

TEST(LinuxHostReader, ReadsMemoryFromMeminfo) {
    const QString meminfo = QStringLiteral("MemTotal:       16314040 kB\nMemFree:          513636 kB\nMemAvailable:    8123456 kB\n");
    // KiB to whole MiB: 16314040 / 1024 = 15931.7, cut to 15931.
    EXPECT_EQ(LinuxHostReader::memoryMbFromMeminfo(meminfo), 15931);
    // MemAvailable is what counts: 8123456 / 1024 = 7933.06, while MemFree would give 501. The
    // next check shows that there is no falling back to MemFree.
    EXPECT_EQ(LinuxHostReader::memoryFreeMbFromMeminfo(meminfo), 7933);
    EXPECT_FALSE(LinuxHostReader::memoryFreeMbFromMeminfo(QStringLiteral("MemTotal: 1 kB\nMemFree: 1 kB\n")));
    EXPECT_FALSE(LinuxHostReader::memoryFreeMbFromMeminfo(std::nullopt));
    // This machine's own file has both.
    EXPECT_TRUE(LinuxHostReader::memoryFreeMbFromMeminfo(LinuxHostReader::readText(LinuxHostReader::MeminfoFile)));
    EXPECT_FALSE(LinuxHostReader::diskFreeMb(QString())) << "no home folder, no disk reading";
}

TEST(DeviceFacts, BuildsTheMapInOrderWithOnlyTheReadingsThatHold) {
    HostReading full;
    full.cores = 8;
    full.memoryMb = 16384;
    HostReading fresh;
    fresh.memoryFreeMb = 585;
    fresh.onBattery = false;
    fresh.batteryPct = 85;
    fresh.diskFreeMb = 102400;
    fresh.idleS = 12;
    // Cores and memory size come from the third argument, the changing values from the second; the
    // outer numbers are exports, 1, and turns, 2. Free memory is cut and not rounded: 585 / 1024 =
    // 0.57 becomes 0.5.
    const Json all = DeviceFacts::factsOf(1, fresh, full, 2);
    // Compared as text, so the order of the keys is checked too.
    EXPECT_EQ(dumpJson(all),
              R"({"cores":8,"memoryGb":16,"memoryFreeGb":0.5,"onBattery":false,"batteryPct":85,"diskFreeGb":100.0,"turns":2,"exports":1,"idleS":12})");

    HostReading odd;
    // Zero cores, a charge of 101, an idle time of -1 and -1 turns are left out as impossible, but
    // 0 MiB free is a real reading and stays as 0.0.
    odd.cores = 0;
    odd.memoryMb = 15770;  // 15.4 GiB
    HostReading bare;
    bare.batteryPct = 101;
    bare.memoryFreeMb = 0;
    bare.idleS = -1;
    EXPECT_EQ(dumpJson(DeviceFacts::factsOf(std::nullopt, bare, odd, -1)), R"({"memoryGb":15,"memoryFreeGb":0.0})");
    EXPECT_EQ(dumpJson(DeviceFacts::factsOf(std::nullopt, std::nullopt, std::nullopt, std::nullopt)), "{}");
}

// Readings the test controls: each host reading answers what `next` holds.
struct FakeReadings {
    std::optional<HostReading> next;
    bool throwOnRead = false;
    std::optional<PowerSource> power;
    QList<bool> strengths;
    QStringList paths;

    // The lambdas hold this, so a FakeReadings must outlive the DeviceFacts built from it; the
    // cases below declare it first.
    DeviceReadings readings() {
        DeviceReadings r;
        r.readHost = [this](QString path, bool strength) -> QCoro::Task<std::optional<HostReading>> {
            strengths << strength;
            paths << path;
            // Thrown inside a coroutine, this comes out where the task is awaited and not at the
            // call.
            if (throwOnRead) throw std::runtime_error("device information timed out");
            co_return std::optional<HostReading>(next);
        };
        r.power = [this]() -> std::optional<PowerSource> {
            return power;
        };
        r.liveTurns = [] { return 3; };
        // Throws each time, so exports is missing from the maps below while the other facts stay.
        r.exports = []() -> int { throw std::runtime_error("no export runner"); };
        r.libraryPath = [] { return QStringLiteral("/home/ana"); };
        return r;
    }
};

TEST(DeviceFacts, KeepsTheFirstFullReadingAndAsksAgainUntilOneCarriedIt) {
    FakeReadings fake;
    DeviceFacts facts(fake.readings());
    fake.throwOnRead = true;
    EXPECT_EQ(dumpJson(runTask(facts.current())), R"({"turns":3})") << "a failed reading leaves the host out";
    fake.throwOnRead = false;
    HostReading first;
    first.cores = 4;
    first.memoryMb = 8192;
    first.memoryFreeMb = 2048;
    fake.next = first;
    EXPECT_EQ(dumpJson(runTask(facts.current())), R"({"cores":4,"memoryGb":8,"memoryFreeGb":2.0,"turns":3})");
    HostReading later;
    later.memoryFreeMb = 1024;
    fake.next = later;
    EXPECT_EQ(dumpJson(runTask(facts.current())), R"({"cores":4,"memoryGb":8,"memoryFreeGb":1.0,"turns":3})")
        << "cores and memory size stay those of the first full reading";
    // The flag stays true until a reading has brought cores and memory size: the throwing one
    // brought none, the second did, so the third goes without.
    EXPECT_EQ(fake.strengths, (QList<bool>{true, true, false}));
    EXPECT_EQ(fake.paths.value(0), "/home/ana");
}

TEST(DeviceFacts, GivesAnEmptyMapWhenTheReadingTakesLongerThanFourSeconds) {
    platform::ScopedManualClock clock;
    DeviceReadings slow;
    slow.readHost = [](QString, bool) -> QCoro::Task<std::optional<HostReading>> {
        // Ten seconds on the manual clock outlast the limit in within(), so the cores and memory
        // below do not reach the map; the caller gets an empty object and not an error.
        co_await platform::sleep(std::chrono::seconds(10));
        co_return HostReading{.cores = 2, .memoryMb = 2048};
    };
    DeviceFacts facts(slow);
    EXPECT_EQ(runWithClock(clock.clock, facts.within()), Json::object());
}

TEST(DeviceFacts, ReportsAPowerSwitchOnlyAfterAMapCarriedThePowerSource) {
    FakeReadings fake;
    DeviceFacts facts(fake.readings());
    fake.power = PowerSource{true};
    EXPECT_FALSE(facts.powerSourceChanged()) << "nothing known yet";
    HostReading plugged;
    plugged.onBattery = false;
    fake.next = plugged;
    // current() records the source its map carried, here mains, and powerSourceChanged compares
    // the live fake.power with that record.
    runTask(facts.current());
    EXPECT_TRUE(facts.powerSourceChanged()) << "mains → battery";
    EXPECT_TRUE(facts.powerSourceChanged()) << "the check itself stores nothing";
    HostReading unplugged;
    unplugged.onBattery = true;
    fake.next = unplugged;
    runTask(facts.current());
    EXPECT_FALSE(facts.powerSourceChanged()) << "the report recorded the new source";
    fake.power.reset();
    EXPECT_FALSE(facts.powerSourceChanged()) << "an unreadable source is no change";
}

TEST(DeviceFacts, ReadsThisComputer) {
    DeviceFacts facts;
    const Json map = runTask(facts.current());
    // The defaults 0 and -1 make a missing key fail, while memoryGb itself may still be 0.
    EXPECT_GT(map.value("cores", 0), 0);
    EXPECT_GT(map.value("memoryGb", -1), -1);
    EXPECT_TRUE(map.contains("memoryFreeGb"));
    EXPECT_TRUE(map.contains("diskFreeGb")) << "HOME points at a temporary folder on a real volume";
    EXPECT_TRUE(map.contains("idleS")) << "some idle source always answers";
}

} // namespace

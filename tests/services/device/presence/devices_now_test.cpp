/*
 * Pins the exact text DevicesNow builds from device records. The tests go from single state words,
 * through one device's hardware, to the line that lists the devices that are on and the choice to
 * run a turn on another computer. Each call takes its devices as arguments, and kMac is the shared
 * record that a test copies before changing it.
 */
#include <gtest/gtest.h>

#include "services/device/channel/devices_now.h"

using namespace qh;

namespace {
const ZqDevice kMac{.id = "me", .name = "Studio", .platform = "macos", .services = {"open_editor", "notify_user"}};
}

// A fact of the wrong kind is passed over without spoiling the rest: "full" costs the percentage
// but keeps "on battery", and "yes" or "2" gives no words. Fractions are cut, so 42.7 shows as
// 42%, and turns 2 with exports 1.5 counts as 3 jobs.
TEST(DevicesNowTest, StateWords) {
    struct Case {
        Json facts;
        QStringList words;
    } cases[] = {
        {Json{{"onBattery", true}, {"batteryPct", 42.7}, {"turns", 1}, {"exports", 0}}, {"on battery, 42%", "busy with 1 job"}},
        {Json{{"onBattery", true}, {"batteryPct", "full"}}, {"on battery"}},
        {Json{{"onBattery", false}, {"inUse", true}, {"turns", 2}, {"exports", 1.5}}, {"plugged in", "in use now", "busy with 3 jobs"}},
        {Json{{"onBattery", "yes"}, {"turns", "2"}}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(DevicesNow::stateWords(c.facts), c.words) << c.facts.dump();
}

TEST(DevicesNowTest, DescribesHardware) {
    ZqDevice node{.name = "Rig", .facts = Json{{"cores", 8.0}, {"memoryGb", 15.5}, {"gpu", ""}, {"diskFreeGb", 1}}, .platform = "linux"};
    EXPECT_EQ(DevicesNow::describe(node),
              (QStringList{"local node on Linux", "8 cores, 15.5 GB memory, built-in graphics only", "its drive is nearly full"}));
    // Absent facts leave no words: without cores and diskFreeGb both phrases go. An empty gpu text
    // is different, as above it reads as built-in graphics only.
    node.facts = Json{{"memoryGb", 16}, {"gpu", "  RTX  "}};
    EXPECT_EQ(DevicesNow::describe(node), (QStringList{"local node on Linux", "16 GB memory, RTX"}));
}

TEST(DevicesNowTest, ContextLineForOneMacHere) {
    EXPECT_EQ(DevicesNow::contextLine({}, false, "me", ""), "");
    EXPECT_EQ(DevicesNow::contextLine({kMac}, false, "me", ""),
              "DEVICES ON NOW (the person's computers with Quarnhold open; browser tabs and phones are not listed): "
              "Studio (this computer; desktop app on macOS). Which one the person is at is not known. "
              "When long work runs on a computer other than the one they are at, say where and why.");

    ZqDevice rig{.id = "rig", .name = "Rig", .facts = Json{{"inUse", true}}, .bestFor = {"turn", "render"}, .platform = "linux"};
    // No device has the id zz, so neither name is marked as this computer, yet the typed-here flag
    // still adds its sentence.
    const QString line = DevicesNow::contextLine({kMac, rig}, true, "zz", "");
    EXPECT_TRUE(line.contains("Studio (desktop app on macOS) · Rig (local node on Linux; in use now)."));
    EXPECT_TRUE(line.contains(" Picked for agent turns: Rig. Picked for long work (renders, exports): Rig."));
    EXPECT_TRUE(line.contains(" The person typed this message here, on this computer.")) << "no device is here";
    EXPECT_TRUE(DevicesNow::contextLine({kMac, rig}, false, "me", "").contains(" In use now: Rig."));
}

TEST(DevicesNowTest, TurnElsewhere) {
    ZqDevice rig{.id = "rig", .name = "Rig", .facts = Json{{"turns", 2}}, .bestFor = {"turn"}, .platform = "linux",
                 .capabilities = {"activity_coordinator"}};
    ZqDevice here = kMac;
    here.facts = Json{{"onBattery", true}};
    const auto away = DevicesNow::turnElsewhere({here, rig}, "me", "");
    ASSERT_TRUE(away);
    EXPECT_EQ(away->where, "Rig");
    EXPECT_EQ(away->why, "Rig is the computer picked for this kind of work (busy with 2 jobs); Studio is on battery.");

    EXPECT_FALSE(DevicesNow::turnElsewhere({here, rig}, "rig", "")) << "the pick is this computer";
    rig.capabilities.clear();
    EXPECT_FALSE(DevicesNow::turnElsewhere({here, rig}, "me", "")) << "the pick cannot coordinate activity";
    EXPECT_FALSE(DevicesNow::turnElsewhere({here}, "me", ""));
}

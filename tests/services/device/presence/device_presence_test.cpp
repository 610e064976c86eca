/*
 * Checks how this computer is identified, named and listed among the person's devices, and how one
 * device becomes the target. ZqDevice turns roster entries into values, and DevicePresence holds
 * the id, name, roster, connection state and chosen target. Most tests build their own presence,
 * whose hooks replace the host name, the channel and the saving of the choice. The id lives in the
 * shared KvBox and so carries over between presences. The channel test works on the shared
 * instance, and the last one writes to a test cloud.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>

#include "services/update/update_service.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "run_task.h"
#include "services/device/channel/device_channel_peers.h"
#include "services/device/channel/device_presence.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

// Starts from an explicit object, so even an empty list gives {} and not null. A repeated key
// keeps its last value.
Json entry(std::initializer_list<Json::object_t::value_type> fields) {
    Json e = Json::object();
    for (const auto &[k, v] : fields) e[k] = v;
    return e;
}

// A presence of its own with a fixed host name and a recorded channel.
struct Presence {
    DevicePresence p;
    // The blanks, capitals and .local ending are there to be cleaned up. An empty optional stands
    // for a host name that could not be read, which is not the same as a blank one.
    std::optional<QString> host = QStringLiteral("  Studio-Mac.local ");
    QList<Json> frames;
    // While false, sendFrame reports failure and records nothing, so `frames` holds just what went
    // out.
    bool channelUp = false;
    QList<DevicePresence::Target> saved;

    // The hooks capture `this`, so a Presence must stay where it was built: a copy's hooks would
    // still act on the first object.
    Presence() {
        p.hostName = [this] { return host; };
        p.sendFrame = [this](const Json &f) {
            if (!channelUp) return false;
            frames << f;
            return true;
        };
        p.savePreferredComputer = [this](DevicePresence::Target t) -> QCoro::Task<> {
            saved << t;
            co_return;
        };
    }
};

} // namespace

TEST(ZqDeviceTest, ReadsRosterEntries) {
    // A blank name counts as missing. The other fields left out here show the defaults that a
    // sparse entry falls back to.
    const std::optional<ZqDevice> bare = ZqDevice::fromJson(entry({{"id", "d1"}, {"name", "   "}}), "me");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "Unknown device");
    EXPECT_EQ(bare->platform, "unknown");
    EXPECT_EQ(bare->form, "desktop");
    EXPECT_EQ(bare->skills, 0);
    EXPECT_FALSE(bare->target);
    EXPECT_FALSE(bare->isThisDevice);

    // Wrong or odd values are mostly bent into shape: 3.9 skills become 3, the number 7 becomes
    // the text "7" and `facts` that is no map becomes an empty one. An app with an empty name is
    // dropped, but a service object without a name stays as an empty entry. From a best_for map
    // come the trimmed keys whose value is the boolean true, so neither false nor 1 is enough.
    const std::optional<ZqDevice> full = ZqDevice::fromJson(
        entry({{"id", "me"},
               {"name", " Laptop "},
               {"skills", 3.9},
               {"target", "true"},
               {"apps", Json::array({"a", "", 7})},
               {"services", Json::array({Json{{"name", "open_editor"}}, Json::object(), "notify_user"})},
               {"best_for", Json{{" turn ", true}, {"render", false}, {"x", 1}}},
               {"facts", "not a map"}}),
        "me");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, " Laptop ") << "a usable name is kept as sent";
    EXPECT_EQ(full->skills, 3);
    EXPECT_FALSE(full->target) << "only the boolean true marks the target";
    EXPECT_EQ(full->apps, (QStringList{"a", "7"}));
    EXPECT_EQ(full->services, (QStringList{"open_editor", "", "notify_user"}));
    EXPECT_EQ(full->bestFor, QStringList{"turn"});
    EXPECT_TRUE(full->facts.is_object() && full->facts.empty());
    EXPECT_TRUE(full->isThisDevice);

    // best_for may also be a list; its items are trimmed, numbers become text and empty ones go.
    const std::optional<ZqDevice> listed = ZqDevice::fromJson(entry({{"best_for", Json::array({" turn ", 5, ""})}}), "me");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->bestFor, (QStringList{"turn", "5"}));
    EXPECT_FALSE(listed->isThisDevice) << "an empty id is never this computer";

    // Unlike `facts`, a list field of the wrong type makes the whole entry unreadable, so the
    // caller gets no device.
    for (const char *key : {"apps", "services", "capabilities", "ids"})
        EXPECT_FALSE(ZqDevice::fromJson(entry({{key, "x"}}), "me")) << key << " that is not a list";
    EXPECT_TRUE(ZqDevice::fromJson(entry({{"apps", nullptr}}), "me")) << "null counts as absent";
}

TEST(ZqDeviceTest, CoordinationAndMachineMatch) {
    // One ability sits in services and the other in capabilities, so both lists count together.
    ZqDevice mac{.platform = "macos", .services = {"open_editor"}, .capabilities = {"notify_user"}};
    EXPECT_TRUE(mac.canCoordinateActivity());
    // The same two abilities are not enough on an unknown platform; there the device has to
    // declare activity_coordinator itself.
    ZqDevice other{.platform = "beos", .services = {"open_editor", "notify_user"}};
    EXPECT_FALSE(other.canCoordinateActivity());
    other.capabilities << "activity_coordinator";
    EXPECT_TRUE(other.canCoordinateActivity());

    // Any one match will do: the id, an alias, or the machine id without regard to case or outer
    // blanks. A blank machine id matches nothing, otherwise devices that lack one would all pass
    // for the same machine.
    const ZqDevice d{.id = "d1", .ids = {"alias"}, .machineId = " Box "};
    EXPECT_TRUE(d.isThisMachine(" d1 ", ""));
    EXPECT_TRUE(d.isThisMachine("alias", ""));
    EXPECT_TRUE(d.isThisMachine("zz", "BOX"));
    EXPECT_FALSE(d.isThisMachine("zz", " "));
}

TEST(DevicePresenceTest, MintsAnIdOnceAndKeepsIt) {
    // An earlier test may have left an id in the shared box, so it is emptied to force a new one;
    // an empty string counts as no id.
    platform::prefs::KvBox::instance().setString("zq_device_id", "");
    QString first;
    {
        Presence a;
        first = a.p.id();
        EXPECT_TRUE(QRegularExpression("^zqd_[0-9a-z]+_[0-9a-z]+$").match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(a.p.id(), first);
    }
    // The first presence is gone by now, so the same id can only come from the box.
    Presence b;
    EXPECT_EQ(b.p.id(), first) << "read back from the box";
    EXPECT_EQ(platform::prefs::KvBox::instance().getString("zq_device_id", {}), first);
}

TEST(DevicePresenceTest, NamesFromTheHost) {
    EXPECT_EQ(DevicePresence::normaliseMachineName("  Studio-Mac.local "), "studio-mac");
    EXPECT_EQ(DevicePresence::normaliseMachineName(" Box.LOCAL"), "box");
    EXPECT_EQ(DevicePresence::normaliseMachineName(" Box "), "box");

    Presence named;
    // The shown name keeps its capitals and .local, while the machine id loses both so that
    // different spellings of one host compare equal.
    EXPECT_EQ(named.p.name(), "Studio-Mac.local");
    EXPECT_EQ(named.p.machineId(), "studio-mac");
    // A blank host name gives "This computer" and a failed reading "This device". Both add the
    // last four characters of the id, which helps to tell unnamed machines apart.
    Presence blank;
    blank.host = QStringLiteral("  ");
    EXPECT_EQ(blank.p.name(), "This computer · " + blank.p.id().right(4));
    Presence failed;
    failed.host.reset();
    EXPECT_EQ(failed.p.name(), "This device · " + failed.p.id().right(4));
    EXPECT_EQ(failed.p.machineId(), "");

    const Json payload = named.p.registerPayload();
    EXPECT_EQ(json::string(payload, "platform"), kThisPlatform);
    EXPECT_EQ(json::string(payload, "machineId"), "studio-mac");
    // The version the other devices see is the one the self-update compares against.
    EXPECT_EQ(json::string(payload, "version"), UpdateService::CurrentVersion);
    // The order of the keys is checked too, so moving or adding a field in the payload fails here.
    QStringList keys;
    for (const auto &[k, v] : payload.items()) keys << fromStd(k);
    EXPECT_EQ(keys, (QStringList{"id", "name", "platform", "form", "version", "machineId"}));

    // The nickname is trimmed and changes the label and display_name, but not the name taken from
    // the host.
    named.p.nicknameOf = [](const QString &deviceId) { return deviceId.startsWith("zqd_") ? QStringLiteral(" Den ") : QString(); };
    EXPECT_EQ(named.p.label(), "Den");
    EXPECT_EQ(json::string(named.p.executorIdentity(), "display_name"), "Den");
    EXPECT_EQ(json::string(named.p.executorIdentity(), "name"), "Studio-Mac.local");
}

TEST(DevicePresenceTest, ResolvesTheComputerNameOnce) {
    Presence a;
    int reads = 0;
    QString computer = "  ";
    a.p.deviceInfo = [&]() -> QCoro::Task<DevicePresence::DeviceInfo> {
        ++reads;
        co_return DevicePresence::DeviceInfo{computer, " ThinkPad X1 "};
    };
    int changes = 0;
    QObject::connect(&a.p, &DevicePresence::displayNameChanged, [&] { ++changes; });
    runTask(a.p.resolveName());
    EXPECT_EQ(a.p.name(), "ThinkPad X1") << "the model stands in for a blank computer name";
    EXPECT_EQ(a.p.displayName(), "ThinkPad X1");
    EXPECT_EQ(changes, 1);
    // The source changes after the first reading. The count staying at 1 shows that the second
    // call does not ask again.
    computer = "Other";
    runTask(a.p.resolveName());
    EXPECT_EQ(reads, 1);

    Presence b;
    // Computer name and model are both empty, so there is nothing better than the host name.
    b.p.deviceInfo = []() -> QCoro::Task<DevicePresence::DeviceInfo> { co_return DevicePresence::DeviceInfo{}; };
    runTask(b.p.resolveName());
    EXPECT_EQ(b.p.name(), "Studio-Mac.local") << "an empty reading keeps the name";
}

TEST(DevicePresenceTest, MatchesSelectorsByNameOrPrefix) {
    Presence a;
    const QString id = a.p.id();
    // A blank selector names no particular device and so matches this one.
    EXPECT_TRUE(a.p.matchesSelector("  "));
    // Six characters of the id are enough, in either case.
    EXPECT_TRUE(a.p.matchesSelector(id.left(6).toUpper()));
    EXPECT_TRUE(a.p.matchesSelector("studio-mac"));
    EXPECT_TRUE(a.p.matchesSelector("STUDIO"));
    EXPECT_FALSE(a.p.matchesSelector("kitchen"));
    // A name matches from its start, so "mac" inside Studio-Mac.local does not count.
    EXPECT_FALSE(a.p.matchesSelector("mac"));
}

TEST(DevicePresenceTest, RosterSeedAndDisconnect) {
    Presence a;
    int changes = 0;
    QObject::connect(&a.p, &DevicePresence::devicesChanged, [&] { ++changes; });
    a.p.seedSelf();
    ASSERT_EQ(a.p.devices().size(), 1);
    const ZqDevice &self = a.p.devices().front();
    EXPECT_TRUE(self.target && self.isThisDevice);
    EXPECT_EQ(self.name, "Studio-Mac.local");
    EXPECT_EQ(self.platform, kThisPlatform);

    // Of the four items, 5 is no object and the one whose apps is a number cannot be read. The
    // phone and this computer remain, in the order sent.
    a.p.applyRoster(Json::array({entry({{"id", "phone"}, {"form", "mobile"}}), 5, entry({{"apps", 1}}), entry({{"id", toStd(a.p.id())}})}));
    ASSERT_EQ(a.p.devices().size(), 2) << "non-objects and unreadable entries are skipped";
    EXPECT_EQ(a.p.devices()[0].id, "phone");
    EXPECT_TRUE(a.p.devices()[1].isThisDevice);
    a.p.seedSelf();
    EXPECT_EQ(a.p.devices().size(), 2) << "a roster that has devices is not seeded";
    // One signal for the first seed and one for the roster; the second seed changed nothing and so
    // stays silent.
    EXPECT_EQ(changes, 2);

    a.p.setConnected(true);
    // Losing the connection clears the flag and the roster together, so no stale devices stay on
    // show.
    a.p.onDisconnected();
    EXPECT_FALSE(a.p.connected());
    EXPECT_TRUE(a.p.devices().isEmpty());
}

TEST(DevicePresenceTest, TargetIsStoredSavedAndAnnounced) {
    Presence a;
    EXPECT_FALSE(a.p.chosenTarget());
    // With no choice made yet there is nothing to send again.
    EXPECT_FALSE(a.p.resendTarget());
    const ZqDevice den{.id = "den", .name = "Den"};
    // The result tells whether the frame went out, not whether the choice was taken: it is kept
    // and saved even with the channel down.
    EXPECT_FALSE(a.p.chooseTarget(den)) << "no live channel";
    // Lets the pending save run before its result is looked at.
    test::drainEvents();
    ASSERT_TRUE(a.p.chosenTarget());
    EXPECT_EQ(a.p.chosenTarget()->value("id").toString(), "den");
    ASSERT_EQ(a.saved.size(), 1);
    EXPECT_EQ(a.saved[0].value("name").toString(), "Den");

    // With the channel up, the kept choice can be sent without choosing again. This is the first
    // frame recorded, as the earlier attempt failed.
    a.channelUp = true;
    EXPECT_TRUE(a.p.resendTarget());
    ASSERT_EQ(a.frames.size(), 1);
    EXPECT_EQ(a.frames[0], (Json{{"type", "set_target"}, {"device", "den"}, {"name", "Den"}}));
}

TEST(DevicePresenceTest, ChannelSeedsOnlyOnANewConnection) {
    DevicePresence &presence = DevicePresence::instance();
    const DeviceChannelPeers peers = DeviceChannelPeers().withDefaults();
    // The instance is shared by the process, so it is first put into the disconnected state. The
    // next call is then a real change from down to up, which is what seeds this computer.
    peers.presenceConnected(false);
    peers.presenceConnected(true);
    EXPECT_TRUE(presence.connected());
    ASSERT_EQ(presence.devices().size(), 1);
    EXPECT_TRUE(presence.devices().front().isThisDevice);

    peers.applyRoster(Json::array());
    peers.presenceConnected(true);  // the channel says so after every "devices" frame
    EXPECT_TRUE(presence.connected());
    EXPECT_TRUE(presence.devices().isEmpty()) << "an empty roster stays empty: the bar shows connecting";
    // Ends disconnected, so the shared instance does not stay connected for later tests.
    peers.presenceConnected(false);
    EXPECT_FALSE(presence.connected());
}

class PreferredComputerTest : public test::SignedInCloudTest {};

TEST_F(PreferredComputerTest, WritesTheChoiceWithMerge) {
    signIn("ada");
    // The document already has another field, which a plain overwrite would lose; its survival
    // below proves the merge.
    admin.set("users/ada", {{"displayName", "Ada"}});
    runTask(DevicePresence::savePreferredOnAccount({{"id", "den"}, {"name", "Den"}}));
    const auto doc = admin.read("users/ada");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("displayName").toString(), "Ada");
    EXPECT_EQ(doc->value("preferredComputer").toMap().value("id").toString(), "den");

    // Signed out there is no account to write to, so the second choice is dropped and "den" stays
    // in place.
    signOut();
    runTask(DevicePresence::savePreferredOnAccount({{"id", "x"}, {"name", "X"}}));
    EXPECT_EQ(admin.read("users/ada")->value("preferredComputer").toMap().value("id").toString(), "den");
}

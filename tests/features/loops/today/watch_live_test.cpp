/*
 * Checks watching another computer's screen from the Today page: which computer a selector names
 * and whether it is offered, how a viewer is opened once and released, and what the run sheet and
 * tile say about the computer doing the work. Two different rosters are involved: the cloud
 * computers decide about live view, while device presence decides which computer can take a queued
 * run. WatchLive reaches its surroundings through static functions that the fixtures replace and
 * put back. The sheet and button tests give their objects the same roster, refresh it from a fake
 * server and read the objects again, so they show whether both follow one change.
 */
#include "services/chat_side/side_fixture.h"

#include <QTimer>
#include <QUrl>
#include <qcorosignal.h>
#include <stdexcept>
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/activity_executor_notice_state.h"
#include "features/loops/today/activity/agent_run_sheet_state.h"
#include "services/loops/model/activity_clock.h"
#include "features/loops/today/activity/loop_run_chip.h"
#include "features/loops/today/today_screen_state.h"
#include "features/loops/today/activity/watch_live.h"
#include "features/loops/today/activity/watch_live_button_state.h"
#include "services/cloud/cloud_screen_launcher.h"
#include "services/device/channel/device_presence.h"
#include "platform/text/text_forms.h"

using namespace qh;
using test::runTask;

namespace {

// The defaults describe a running desktop screen, the kind that can be offered, so a test names
// only what differs. Here name is the screen's name; the computer's own is node.
CloudComputer computer(QString node, QString id, QString kind = "desktop.screen", QString name = "screen",
                       QString state = "running", QStringList aliases = {}) {
    CloudComputer c;
    c.node = std::move(node);
    c.nodeId = std::move(id);
    c.kind = std::move(kind);
    c.name = std::move(name);
    c.state = std::move(state);
    c.nodeIds = std::move(aliases);
    return c;
}

// The run is always given and the text is fixed; extra can replace either, since it is merged
// last.
LoopPtr card(const QString &id, Json run, Json extra = Json::object()) {
    Json doc = {{"text", "Render the trailer"}, {"run", std::move(run)}};
    doc.update(extra);
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

// The static seams are put back after every test.
class WatchLiveSeams : public ::testing::Test {
protected:
    // Initialised when the fixture is constructed, which is before SetUp puts in the replacements,
    // so these hold the real functions for TearDown to restore.
    decltype(WatchLive::selfIds) selfIds = WatchLive::selfIds;
    decltype(WatchLive::opener) opener = WatchLive::opener;
    decltype(WatchLive::refreshRoster) refreshRoster = WatchLive::refreshRoster;
    int refreshes = 0;
    QList<CloudComputer> opened;

    void SetUp() override {
        WatchLive::selfIds = [] { return WatchLive::Identities{"zqd_self", "desk-pc"}; };
        // Captures this fixture, so TearDown must put the old function back before the fixture
        // goes; the static one outlives every test.
        WatchLive::refreshRoster = [this] { ++refreshes; };
    }
    void TearDown() override {
        WatchLive::selfIds = selfIds;
        WatchLive::opener = opener;
        WatchLive::refreshRoster = refreshRoster;
    }
};

} // namespace

TEST(WatchLiveSelectors, OnlyARunningScreenOfAnotherComputerIsOffered) {
    const WatchLive::Identities self{"zqd_self", "desk-pc"};
    // The last entry has an id unlike this computer's and matches it by name alone, in another
    // case. Selecting it by that id must still be refused, or a computer could open a view of
    // itself.
    const QList<CloudComputer> roster{
        computer("Studio", "zqd_studio", "desktop.screen", "screen", "running", {"studio-alias"}),
        computer("Sleepy", "zqd_sleepy", "desktop.screen", "screen", "stopped"),
        computer("Phone", "and_1", "android.instance", "phone"),
        computer("Cloud", "and_2", "android.instance", "desktop"),
        computer("Desk-PC", "zqd_desk", "desktop.screen"),
    };
    struct Case {
        const char *selector;
        const char *offered;  // the node offered, "" for none
    } cases[] = {
        {"zqd_studio", "Studio"},
        {"  studio-alias ", "Studio"},
        {"STUDIO", "Studio"},  // the device name in any case
        {"web:tab-1", ""},
        {"", ""},
        {"zqd_self", ""},      // this computer's id
        {"Desk-PC", ""},       // this computer's name in another case
        {"zqd_desk", ""},      // names this computer through the roster's device name
        {"zqd_sleepy", ""},    // not running
        {"and_1", ""},         // an Android instance whose screen is not "desktop"
        {"and_2", "Cloud"},
        {"nobody", ""},
    };
    // A null QString equals an empty one in Qt, so a selector that offers nothing matches the
    // empty text in the table.
    for (const Case &c : cases) {
        const std::optional<CloudComputer> got = WatchLive::watchable(c.selector, roster, self);
        EXPECT_EQ(got ? got->node : QString(), QString(c.offered)) << c.selector;
    }
    // Found but not offered: a stopped computer is still the one the selector names.
    EXPECT_EQ(WatchLive::computerFor("zqd_sleepy", roster)->node, "Sleepy");
    // The web: prefix marks a browser tab and settles the matter, even though the rest is the id
    // of a known computer.
    EXPECT_FALSE(WatchLive::computerFor("web:zqd_studio", roster));
    // Only compares the selector with this computer's identities; no roster is passed, so it says
    // nothing about whether the other one is running.
    EXPECT_FALSE(WatchLive::mayWatch("desk-pc", self));
    EXPECT_TRUE(WatchLive::mayWatch("zqd_studio", self));
}

TEST(WatchLiveSelectors, TheRunningComputerIsTheCardsOrItsFirstActiveStepsWithADevice) {
    // The device id is stored with spaces around it and is trimmed before use.
    EXPECT_EQ(WatchLive::clientOf(*card("a", {{"status", "running"}, {"executor_device", " zqd_a "}})), "zqd_a");
    EXPECT_EQ(WatchLive::clientOf(*card("a", {{"status", "done"}, {"executor_device", "zqd_a"}})), "")
        << "an ended run runs nowhere";
    // The first step has a device but has ended, and the second is active but has none, so both
    // are passed over. The third is only queued, which counts as active, and its device is the
    // answer.
    const QList<LoopPtr> steps{card("s1", {{"status", "done"}, {"executor_device", "zqd_old"}}),
                               card("s2", {{"status", "running"}}),
                               card("s3", {{"status", "queued"}, {"executor_device", "zqd_step"}})};
    EXPECT_EQ(WatchLive::clientOf(*card("a", {{"status", "running"}}), steps), "zqd_step");
    EXPECT_EQ(WatchLive::clientOf(*card("a", {{"status", "running"}})), "");
}

// This fixture leaves the opener alone, so the real one runs here against the real launcher.
TEST_F(WatchLiveSeams, TheDefaultOpenerShowsTheViewerUntilThePersonClosesIt) {
    CloudScreenLauncher &launcher = CloudScreenLauncher::instance();
    // The launcher is a single shared object; closing it first keeps a viewer left open elsewhere
    // from passing for this one.
    launcher.close();
    const CloudComputer studio = computer("Studio", "zqd_studio");
    // Wraps the open in a task with a result that can be polled. The lambda captures nothing and
    // takes the computer by value, so the coroutine's own frame holds all it needs while it is
    // suspended.
    auto openOnce = [](CloudComputer c) -> QCoro::Task<bool> {
        co_await WatchLive::open(nullptr, c);
        co_return true;
    };
    test::Pending<bool> watching(openOnce(studio));
    ASSERT_TRUE(launcher.shown()) << "the viewer is over the window";
    EXPECT_EQ(launcher.computer(), studio.toMap());
    // Gives a wrongly early finish the chance to happen before the check that the task is still
    // waiting.
    test::drainEvents();
    EXPECT_FALSE(watching.done()) << "still watching";
    launcher.close();
    // Closing the launcher is what resumes the waiting open; the opening flag is released only
    // then.
    ASSERT_TRUE(test::waitUntil([&] { return watching.done(); }));
    EXPECT_FALSE(WatchLive::opening());
}

TEST_F(WatchLiveSeams, TwoPressesOpenOneViewerAndAFailureLetsTheNextOneThrough) {
    // Optional, so the task can be started later, after the opener has been replaced.
    std::optional<test::Pending<bool>> first;
    // The viewer stays open until the gate fires.
    QTimer gate;
    gate.setSingleShot(true);
    // Notes the computer and then stays suspended until the timer fires, which keeps the first
    // press in progress while the second is made.
    WatchLive::opener = [this, &gate](QObject *, CloudComputer c) -> QCoro::Task<> {
        opened << c;
        co_await qCoro(&gate, &QTimer::timeout);
    };
    const CloudComputer studio = computer("Studio", "zqd_studio");
    auto openOnce = [](CloudComputer c) -> QCoro::Task<bool> {
        co_await WatchLive::open(nullptr, c);
        co_return true;
    };
    first.emplace(openOnce(studio));
    EXPECT_TRUE(WatchLive::opening());
    // Run to its end although the gate is still shut: it neither waits for the first viewer nor
    // calls the opener, so the list stays at one.
    EXPECT_TRUE(runTask(openOnce(studio))) << "the second press returns at once";
    EXPECT_EQ(opened.size(), 1);
    // A zero timeout fires on the next turn of the event loop, which waitUntil provides.
    gate.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return first->done(); }));
    EXPECT_FALSE(WatchLive::opening());

    // Replaced only after the first task is done. Its coroutine reads its captures from the
    // closure stored here, so swapping it during the wait would pull that closure away.
    WatchLive::opener = [](QObject *, CloudComputer) -> QCoro::Task<> {
        throw std::runtime_error("no viewer");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the plain call itself instead of being carried by the task to whoever awaits it.
        co_return;
    };
    EXPECT_THROW(runTask(WatchLive::open(nullptr, studio)), std::runtime_error);
    EXPECT_FALSE(WatchLive::opening()) << "a failed opening clears the flag";
}

// Two ways to qualify: a desktop platform with both open_editor and notify_user, as d1 has, or the
// activity_coordinator capability, as v1 has despite its unknown platform. d2 lacks one of the two
// services and p1 is a phone.
TEST(LoopRunChipDevices, OnlyComputersThatCoordinateActivityInRosterOrder) {
    const Json roster = parseJson(QByteArray(R"([
        {"id":"p1","name":"Phone","platform":"ios","form":"phone","services":["notify_user"]},
        {"id":"d1","name":"Laptop","platform":"linux","services":["open_editor","notify_user"]},
        {"id":"d2","name":"Tower","platform":"windows","services":["open_editor"]},
        {"id":"v1","name":"VPS","platform":"unknown","capabilities":[{"name":"activity_coordinator"}]}])"));
    QList<ZqDevice> devices;
    for (const Json &e : roster) devices << *ZqDevice::fromJson(e, "self");
    EXPECT_EQ(LoopRunChip::onlineDevices(devices), (QList<RunDevice>{{"d1", "Laptop"}, {"v1", "VPS"}}));
}

TEST(ActivityExecutorNotice, ShowsWithQueuedWorkUntilAComputerCanTakeIt) {
    DevicePresence presence;
    ActivityExecutorNoticeState notice;
    // Connected to a presence of its own, not the shared one, so the rosters applied here do not
    // reach other tests.
    notice.setPresence(&presence);
    int changes = 0;
    QObject::connect(&notice, &ActivityExecutorNoticeState::changed, [&changes] { ++changes; });
    presence.applyRoster(parseJson(QByteArray(R"([{"id":"p1","name":"Phone","platform":"android","form":"phone"}])")));
    EXPECT_FALSE(notice.shown()) << "nothing queued";
    // Both conditions are needed: queued work, set here, and no computer able to take it. The
    // phone already in the roster does not count as one.
    notice.setShow(true);
    EXPECT_TRUE(notice.shown()) << "only a phone";
    presence.applyRoster(parseJson(QByteArray(
        R"([{"id":"p1","name":"Phone","platform":"android","form":"phone"},{"id":"d1","name":"Laptop","platform":"macos","services":["open_editor","notify_user"]}])")));
    EXPECT_FALSE(notice.shown());
    // A lower bound, because only being told matters; extra signals do no harm to a view that
    // reads the state again.
    EXPECT_GE(changes, 2) << "the view hears of every roster change";
    EXPECT_EQ(ActivityExecutorNoticeState::noComputer(), "Background tasks run while Quarnhold is open on a computer.");

    QList<QUrl> links;
    // Catches the address instead of starting a browser, and answers true as if it had opened.
    notice.openLink = [&links](const QUrl &u) { links << u; return true; };
    notice.openDownload();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].path(), "/download");
}

// ---- the run sheet's device panel ----

TEST(AgentRunSheetDevice, NameSuffixActionAndNoteFollowTheRosterAndNicknames) {
    const WatchLive::Identities self{"zqd_self"};
    const QList<CloudComputer> roster{computer("Studio", "zqd_studio"), computer("Den", "node-den", "desktop.screen", "screen", "stopped")};
    // Two forms of key: device: with the id, which also works for a computer missing from the
    // roster, and computer/screen for one that is listed.
    const QMap<QString, QString> names{{"device:zqd_named", "Ann's laptop"}, {"Studio/screen", "The big one"}};
    // The run's own device is in neither the roster nor the nicknames, so its label falls back to
    // executor_name, trimmed to Far box.
    const LoopPtr c = card("a", {{"status", "running"}, {"executor_device", "zqd_far"}, {"executor_name", " Far box "}});
    // The note is only the beginning of the expected text, compared with startsWith; label and
    // action must match in full. An empty action means the panel has no button, as for a browser
    // tab.
    struct Case {
        const char *device;
        bool refreshing;
        bool nicknames;
        const char *label, *action, *note;
    } cases[] = {
        {"zqd_studio", false, true, "The big one (Quarnhold app)", "watch", "Online · live view available. In the viewer you can take control, and Stop is below."},
        {"zqd_studio", false, false, "Studio (Quarnhold app)", "watch", "Online"},
        {"zqd_named", false, true, "Ann's laptop (Quarnhold app)", "refresh", "Live view needs screen sharing"},
        {"node-den", false, true, "Den (Quarnhold node)", "refresh", "Live view needs screen sharing"},
        {"zqd_far", false, true, "Far box (Quarnhold app)", "refresh", "Live view needs"},
        {"other", true, true, "Your computer", "refresh", "Checking connection…"},
        {"web:tab", false, true, "A browser tab", "", "A Quarnhold tab in a browser is doing this work. Keep that tab open until it finishes. Live view is not available for a browser tab."},
    };
    for (const Case &k : cases) {
        // A null map is not the same as an empty one: it says that nicknames are not available at
        // all, and Studio is then shown under its device name.
        const auto p = AgentRunSheetState::devicePanelOf(*c, k.device, roster, k.refreshing, k.nicknames ? &names : nullptr, self);
        EXPECT_EQ(p.label, k.label) << k.device;
        EXPECT_EQ(p.action, k.action) << k.device;
        EXPECT_TRUE(p.note.startsWith(QString(k.note))) << k.device << " " << p.note.toStdString();
    }
}

// Ties the sheet and the tile button to one roster filled from the fake server. It saves and
// restores the WatchLive functions itself because it has another base class than the fixture
// above.
class AgentRunSheetDeviceRoster : public test::SideServiceTest {
protected:
    decltype(WatchLive::selfIds) selfIds = WatchLive::selfIds;
    decltype(WatchLive::opener) opener = WatchLive::opener;
    decltype(WatchLive::refreshRoster) refreshRoster = WatchLive::refreshRoster;
    CloudComputers roster{nullptr};
    LoopsController controller;
    QList<CloudComputer> opened;

    void SetUp() override {
        WatchLive::selfIds = [] { return WatchLive::Identities{"zqd_self"}; };
        // Does nothing, so the roster changes only when a test asks for it and each state can be
        // checked before the next.
        WatchLive::refreshRoster = [] {};
        WatchLive::opener = [this](QObject *, CloudComputer c) -> QCoro::Task<> {
            opened << c;
            co_return;
        };
    }
    void TearDown() override {
        WatchLive::selfIds = selfIds;
        WatchLive::opener = opener;
        WatchLive::refreshRoster = refreshRoster;
    }
    // Answers the device listing with one computer, Studio, whose screen is in the given state.
    // Calling it again changes what the next refresh gets; what the roster already holds stays
    // until then.
    void serve(const char *state) {
        server.on("POST", "/api/agent/tools/list_devices/execute")
            .reply(200, QByteArray(R"({"success":true,"result":{"devices":[{"name":"Studio","id":"zqd_studio","can":[{"kind":"desktop.screen","name":"screen","state":")") +
                            state + R"("}]}]}})");
    }
};

TEST_F(AgentRunSheetDeviceRoster, ThePanelAndTheTileButtonFollowARefreshAndOpenTheViewer) {
    signIn();
    controller._setLoops({card("a", {{"status", "running"}, {"executor_device", "zqd_studio"}})});
    AgentRunSheetState sheet;
    sheet.setController(&controller);
    sheet.setRoster(&roster);
    sheet.setCardId("a");
    WatchLiveButtonState button;
    button.setRoster(&roster);
    button.setSelector("zqd_studio");

    // The run names a device id, but no listing has arrived that could turn it into a name. The
    // sheet therefore speaks of a computer in general and offers a refresh, and the button stays
    // hidden.
    EXPECT_EQ(sheet.device().value("line").toString(), "Running on: Your computer (Quarnhold app)") << "no roster yet";
    EXPECT_EQ(sheet.device().value("action").toString(), "refresh");
    EXPECT_FALSE(button.shown());

    serve("running");
    sheet.refreshDevices();
    // The refresh is started, not awaited, so the test waits until the roster has filled before it
    // reads the panel.
    ASSERT_TRUE(test::waitUntil([&] { return !roster.computers().isEmpty(); }));
    EXPECT_EQ(sheet.device().value("line").toString(), "Running on: Studio (Quarnhold app)");
    EXPECT_EQ(sheet.device().value("action").toString(), "watch");
    EXPECT_TRUE(button.shown());

    sheet.watchDevice();
    button.press();
    // Opening is asynchronous too; waiting for an entry also makes the index below valid.
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened[0].nodeId, "zqd_studio");

    serve("stopped");
    // Run to its end here, so no further waiting is needed: sheet and button must have followed
    // the change by the time it returns.
    runTask(roster.refresh(true));
    EXPECT_FALSE(button.shown()) << "a computer that stopped is no longer offered";
    EXPECT_EQ(sheet.device().value("action").toString(), "refresh");

    // The selector now names this computer, so even a fresh listing with a running screen brings
    // no button back.
    button.setSelector("zqd_self");
    serve("running");
    runTask(roster.refresh(true));
    EXPECT_FALSE(button.shown()) << "this computer is never watched";

    controller._setLoops({card("a", {{"status", "done"}, {"executor_device", "zqd_studio"}})});
    EXPECT_TRUE(sheet.device().isEmpty()) << "an ended run has no device panel";
}

TEST_F(AgentRunSheetDeviceRoster, TheQuestionShowsOnlyOurOwnMediaInAGridOfBoundedHeight) {
    // Asks the project's storage for the address, so it has the form the filter recognises as its
    // own; the second entry points to another host.
    const std::string ours = project.storage().publicUrlFor("users/ann/review/cover.png").toStdString();
    controller._setLoops({card("q", {{"status", "needs_input"}, {"needs", "Which cover?"},
                                     {"needs_media", {{{"type", "image"}, {"url", ours}, {"label", "Cover"}},
                                                      {{"type", "image"}, {"url", "https://elsewhere.example/x.png"}}}}})});
    AgentRunSheetState sheet;
    sheet.setController(&controller);
    sheet.setRoster(&roster);
    sheet.setCardId("q");
    // Fatal, because the lines below read the first entry. The entry left must be the labelled
    // one, so the filter dropped the right address.
    ASSERT_EQ(sheet.questionMedia().size(), 1) << "an address outside our storage is never fetched";
    EXPECT_EQ(sheet.questionMedia()[0].toMap().value("label").toString(), "Cover");
    EXPECT_EQ(sheet.questionMedia()[0].toMap().value("url").toString().toStdString(), ours);

    // The same allowed picture as before, so only the changed status can empty the list.
    controller._setLoops({card("q", {{"status", "running"}, {"needs_media", {{{"type", "image"}, {"url", ours}}}}})});
    EXPECT_TRUE(sheet.questionMedia().isEmpty()) << "no question, no media";

    // The height does not grow in step with the argument: 100 gives 120, 300 gives 272 and 900 is
    // held at 520, so a wide sheet is not filled by its pictures.
    EXPECT_EQ(AgentRunSheetState::questionMediaHeight(100), 120);
    EXPECT_EQ(AgentRunSheetState::questionMediaHeight(300), 272);
    EXPECT_EQ(AgentRunSheetState::questionMediaHeight(900), 520);
}

// A queued run reads the same on its tile and in its run sheet: both ask this computer's
// roster which computers can take it.
class QueuedRunStatus : public AgentRunSheetDeviceRoster {
protected:
    // Presence is shared by the whole process, so the roster is emptied here first. The base
    // TearDown must still be called, as it puts the WatchLive functions back.
    void TearDown() override {
        DevicePresence::instance().applyRoster(Json::array());
        AgentRunSheetDeviceRoster::TearDown();
    }
};

TEST_F(QueuedRunStatus, TheSheetAndTheTileNameTheSameComputer) {
    const QByteArray laptop = R"({"id":"d1","name":"Laptop","platform":"linux","services":["open_editor","notify_user"]})";
    const QByteArray phone = R"({"id":"p1","name":"Phone","platform":"ios","form":"phone"})";
    // Five minutes ago, counted from ActivityClock, the same clock the tile is given below.
    const QString longAgo = platform::text::isoUtc(platform::Timestamp::fromMicros(ActivityClock::now().micros() - 300'000'000));
    // The roster alone does not decide. A run tied to d9 keeps waiting although Laptop is online,
    // since only its own computer may take it, and a run queued five minutes ago is no longer
    // called starting even with Laptop there.
    struct Case {
        const char *name;
        QByteArray roster;
        Json run;
        const char *text;
        const char *detailStart;
    } cases[] = {
        {"no computer", "[" + phone + "]", {{"status", "queued"}}, "Waiting for your computer", "Waiting for Quarnhold to be open"},
        {"a computer online", "[" + phone + "," + laptop + "]", {{"status", "queued"}}, "Starting on Laptop", "Laptop is online"},
        {"waiting for desktop", "[" + laptop + "]", {{"status", "waiting_for_desktop"}}, "Starting on Laptop", "Laptop is online"},
        {"its own computer is off", "[" + laptop + "]", {{"status", "queued"}, {"executor_device", "d9"}},
         "Waiting for your computer", "Waiting for its computer"},
        {"its own computer is on", "[" + laptop + "]", {{"status", "queued"}, {"executor_device", "d1"}}, "Starting on Laptop", "Laptop is online"},
        {"queued long ago", "[" + laptop + "]", {{"status", "queued"}, {"queued_at", longAgo.toStdString()}},
         "Waiting for your computer", "Laptop is online but has not picked this up yet."},
    };
    AgentRunSheetState sheet;
    sheet.setController(&controller);
    sheet.setRoster(&roster);
    for (const Case &k : cases) {
        // Set before the card, so both readings below are made against the same computers.
        DevicePresence::instance().applyRoster(parseJson(k.roster));
        const LoopPtr c = card("a", k.run);
        controller._setLoops({c});
        // The id is the same in every round; the card behind it is new, so the sheet must look it
        // up again and not keep the one from the previous case.
        sheet.setCardId("a");
        const QVariantMap status = sheet.status();
        EXPECT_EQ(status.value("text").toString(), k.text) << k.name;
        EXPECT_TRUE(status.value("detail").toString().startsWith(k.detailStart))
            << k.name << ": " << status.value("detail").toString().toStdString();
        // The tile is built from the very card the sheet shows, so any difference in the wording
        // would come from the two reading the roster differently.
        EXPECT_EQ(TodayScreenState::cardRow(*c, ActivityClock::now()).status, k.text) << k.name;
    }
}

TEST_F(QueuedRunStatus, TheSheetRedrawsWhenAComputerComesOnline) {
    controller._setLoops({card("a", {{"status", "queued"}})});
    AgentRunSheetState sheet;
    sheet.setController(&controller);
    sheet.setRoster(&roster);
    sheet.setCardId("a");
    ASSERT_EQ(sheet.status().value("text").toString(), "Waiting for your computer");
    int changes = 0;
    // Connected only after the sheet has been set up, so the count covers nothing but what the new
    // roster causes.
    QObject::connect(&sheet, &AgentRunSheetState::changed, [&changes] { ++changes; });
    DevicePresence::instance().applyRoster(
        parseJson(QByteArray(R"([{"id":"d1","name":"Laptop","platform":"macos","services":["open_editor","notify_user"]}])")));
    // The card itself has not changed, so the signal can come only from the sheet listening to
    // device presence.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(sheet.status().value("text").toString(), "Starting on Laptop");
}

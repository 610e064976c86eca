/*
 * Checks MachineSharingCardState against a scripted backend. Rig supplies the backend's functions:
 * service calls are answered from maps and recorded, enrolment and probing return preset values,
 * and the policy is a real DevicePolicy on a file in the temporary home. A test prepares the rig,
 * builds the card from rig.backend(), runs load() and then the setters, and compares the card's
 * state with what the rig recorded. The rig has to outlive the card, because the backend's
 * functions point back into it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <map>
#include <memory>

#include "features/settings/machine_sharing_card.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "run_task.h"
#include "services/device/approval/device_policy.h"
#include "services/local/local_service.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;

namespace {

// The snackbars shown while it lives, in order.
struct Snackbars {
    QStringList texts;
    QMetaObject::Connection heard;
    Snackbars() {
        platform::MessageHost &host = platform::Navigator::instance().snackbar();
        // Starts from the serial at construction, so a snackbar left by an earlier test is not
        // counted. If it is 4, a change still at 4 is ignored, the first at 5 is recorded, and
        // further changes at 5, such as hiding, are ignored.
        heard = QObject::connect(&host, &platform::MessageHost::changed, [this, &host, serial = host.serial()]() mutable {
            if (!host.showing() || host.serial() == serial) return;
            serial = host.serial();
            texts << host.text();
        });
    }
    // The message host is shared by the whole process and outlives this object, so the slot has to
    // go before the list it writes to does.
    ~Snackbars() { QObject::disconnect(heard); }
};

// A scripted local service, policy file and computer-use driver.
struct Rig {
    QString policyFile = TempHome::current()->path() + "/device-policy.json";
    // Null until the card first asks for it, so tests look at it only after a load.
    std::unique_ptr<DevicePolicy> policy;
    // A method's answer, or the failure it throws.
    std::map<QString, Json> answers;
    // Checked before answers: a method listed in both fails.
    std::map<QString, LocalServiceException> failures;
    // In call order, with failed calls included, because a call is recorded before its failure is
    // thrown.
    std::vector<std::pair<QString, Json>> calls;
    bool enrolled = false;
    CuaProbe probe;
    // Empty by default, so a test that turns the computer row on has to set "ok" itself.
    Json enrolAnswer = Json::object();
    int mcpReloads = 0;
    int unenrols = 0;

    // Has to run before the card loads, since the policy is read from this file then.
    void writePolicy(const QByteArray &text) {
        QFile f(policyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The functions capture this rig by pointer and read its fields when called, so a test can
    // change answers, failures or flags after the card is built.
    MachineSharingBackend backend() {
        MachineSharingBackend b;
        // Takes its arguments by value, so they live in the coroutine itself and do not depend on
        // the caller's copies. A failure thrown here reaches the card when it awaits the task.
        b.invoke = [this](QString method, Json params, std::chrono::milliseconds) -> QCoro::Task<Json> {
            calls.emplace_back(method, params);
            if (auto f = failures.find(method); f != failures.end()) throw f->second;
            // A method with no scripted answer gets an empty object, not an error, so a test needs
            // to script only the calls it is about.
            Json answer = answers.count(method) ? answers[method] : Json::object();
            // The service reports the role it now holds.
            if (method == "node.setRoles") answers["node.status"]["roles"]["compute"] = params["compute"];
            co_return answer;
        };
        b.policy = [this]() -> DevicePolicy & {
            // Made on first use and then kept, so the card and the test see the same policy
            // object.
            if (!policy) policy = std::make_unique<DevicePolicy>(policyFile);
            return *policy;
        };
        b.isEnrolled = [this] { return enrolled; };
        b.probe = [this]() -> QCoro::Task<CuaProbe> {
            CuaProbe p = probe;
            co_return p;
        };
        // Only hands back the preset answer and leaves enrolled as it was. What the row shows
        // after a change therefore comes from the outcome of that change.
        b.enrol = [this]() -> QCoro::Task<Json> {
            Json a = enrolAnswer;
            co_return a;
        };
        b.unenrol = [this]() -> QCoro::Task<> {
            ++unenrols;
            co_return;
        };
        b.reloadMcp = [this]() -> QCoro::Task<> {
            ++mcpReloads;
            co_return;
        };
        return b;
    }
};

// One recipe for each flag, all with the same id, so the card's counts go by entries: {true,
// false} is two workflows, one of them ready.
Json recipes(std::initializer_list<bool> ready) {
    Json list = Json::array();
    for (bool r : ready) list.push_back(Json{{"id", "w"}, {"ready", r}});
    return list;
}

} // namespace

// The two reads can fail separately. A failed node.status leaves the role unknown, while a failed
// gen.catalog keeps the role and device name already read and replaces only the detail.
TEST(MachineSharingCard, TheModelsRowReadsTheServiceAndEachFailureLeavesWhatWasRead) {
    struct Case {
        const char *name;
        Json status;
        Json catalog;
        std::optional<LocalServiceException> statusFails, catalogFails;
        // No value means that the role is not known, which is different from off.
        std::optional<bool> computeOn;
        bool enabled;
        QString detail;
        QString title;
    };
    const QString down = MachineSharingCardState::ServiceDown;
    // The counts depend on the state. Off, it names the workflows found, so {true, false} reads "2
    // workflows". On with ComfyUI running, it gives ready out of found, "1 of 1". On without it,
    // no count is shown. In the "nothing found" row, a string in place of a boolean and of a list
    // reads as off and as no workflows, without an error.
    const std::vector<Case> cases{
        {"one ready workflow, running", Json{{"roles", {{"compute", true}}}, {"device", {{"name", "Studio"}}}},
         Json{{"recipes", recipes({true})}, {"comfy", {{"running", true}}}}, {}, {}, true, true,
         "On. ComfyUI is running · 1 of 1 workflow ready to use.", "Share this computer · Studio"},
        {"two workflows, role off", Json{{"roles", {{"compute", false}}}}, Json{{"recipes", recipes({true, false})}}, {}, {},
         false, true, "2 workflows found here. Turn this on to use them from the board and the image editor, free.",
         "Share this computer"},
        {"nothing found, only literal true counts", Json{{"roles", {{"compute", "true"}}}}, Json{{"recipes", "many"}}, {}, {},
         false, true, "Needs ComfyUI installed on this computer. Nothing is started or downloaded while this is off.",
         "Share this computer"},
        {"on, ComfyUI stopped", Json{{"roles", {{"compute", true}}}}, Json{{"recipes", recipes({false, false, true})}}, {}, {},
         true, true, "On. ComfyUI is not running yet — it starts when a generation needs it, or you can start it yourself.",
         "Share this computer"},
        {"managed", Json{{"roles", {{"compute", true}}}, {"managed", true}}, Json::object(), {}, {}, true, false,
         "Set by this machine's service configuration (QUARNHOLD_NODE_ROLES), so it cannot be changed here.",
         "Share this computer"},
        {"service not running", Json::object(), Json::object(), LocalServiceException(LocalServiceError::unavailable, "refused"),
         {}, std::nullopt, false, down, "Share this computer"},
        {"catalog fails after status", Json{{"roles", {{"compute", true}}}, {"device", {{"name", "Den"}}}}, Json::object(), {},
         LocalServiceException(LocalServiceError::internal, "This service does not take the compute role here."), true, false,
         "This service does not take the compute role here.", "Share this computer · Den"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.answers["node.status"] = c.status;
        rig.answers["gen.catalog"] = c.catalog;
        // Added only when the case has one. The empty status in that row is just a filler, as the
        // failure comes first.
        if (c.statusFails) rig.failures.emplace("node.status", *c.statusFails);
        if (c.catalogFails) rig.failures.emplace("gen.catalog", *c.catalogFails);
        MachineSharingCardState card(rig.backend());
        // A new card counts as loading before load() has been called.
        EXPECT_TRUE(card.loading());
        runTask(card.load());
        EXPECT_FALSE(card.loading());
        EXPECT_EQ(card.facts().computeOn, c.computeOn);
        EXPECT_EQ(card.modelsEnabled(), c.enabled);
        EXPECT_EQ(card.modelsDetail(), c.detail);
        EXPECT_EQ(card.title(), c.title);
    }
}

TEST(MachineSharingCard, TurningModelsOnAsksTheServiceAndAFailureShowsItsMessage) {
    Rig rig;
    rig.answers["node.status"] = Json{{"roles", {{"compute", false}}}};
    rig.answers["node.setRoles"] = Json{{"roles", {{"compute", true}}}};
    MachineSharingCardState card(rig.backend());
    runTask(card.load());
    // Made after the first load, so only snackbars caused by the changes are listed.
    Snackbars shown;
    QStringList &reported = shown.texts;
    runTask(card.setModels(true));
    // The load makes two calls, so index 2 is the role change. Its reload adds two more, which is
    // why the wait further down looks for five. This is an ASSERT because the next lines index
    // into the list.
    ASSERT_GE(rig.calls.size(), 3u);
    EXPECT_EQ(rig.calls[2].first, "node.setRoles");
    EXPECT_EQ(rig.calls[2].second, (Json{{"compute", true}}));
    EXPECT_EQ(card.facts().computeOn, true);
    EXPECT_FALSE(card.modelsBusy());
    EXPECT_EQ(reported, QStringList{"This computer will now run generations for your account"});
    // The change starts a fresh load.
    EXPECT_TRUE(waitUntil([&] { return rig.calls.size() >= 5 && !card.loading(); }));

    // Added only now, so that the first change could succeed.
    rig.failures.emplace("node.setRoles", LocalServiceException(LocalServiceError::internal, "Roles are locked."));
    QString title, body;
    // The message is closed from inside its own signal, so the card has to accept messageClosed()
    // before the emit has returned.
    QObject::connect(&card, &MachineSharingCardState::messageRequested, [&](const QString &t, const QString &b) {
        title = t;
        body = b;
        card.messageClosed();
    });
    const bool before = card.modelsOn();
    runTask(card.setModels(false));
    EXPECT_EQ(title, "Could not change that");
    EXPECT_EQ(body, "Roles are locked.");
    EXPECT_EQ(card.modelsOn(), before);
    EXPECT_FALSE(card.modelsBusy());
    // Still the one snackbar of the successful change: a failure is told in a dialog only.
    EXPECT_EQ(reported.size(), 1);
}

TEST(MachineSharingCard, TheLibrarySwitchConfirmsThenWritesBothCapabilitiesToThePolicy) {
    Rig rig;
    rig.writePolicy(R"({"capabilities": {"library_search": "off", "library_thumb": "off"}})");
    MachineSharingCardState card(rig.backend());
    runTask(card.load());
    EXPECT_FALSE(card.libraryOn());
    // Captured by reference, so each round below sets the reply before it starts the flow.
    int answer = 0;
    QString confirmTitle;
    QObject::connect(&card, &MachineSharingCardState::confirmRequested, [&](const QString &t, const QString &) {
        confirmTitle = t;
        card.answer(answer);
    });
    Snackbars shown;
    QStringList &reported = shown.texts;

    // Both 0, the cancel button, and -1, a dismissed dialog, count as no and leave the policy as
    // written in the file.
    for (int cancelled : {0, -1}) {
        answer = cancelled;
        runTask(card.setLibrary(true));
        EXPECT_FALSE(card.libraryOn());
        EXPECT_EQ(rig.policy->modeOverride("library_search"), CapabilityMode::off);
    }
    // Checked after the refusals, to show that the question was really asked and not skipped.
    EXPECT_EQ(confirmTitle, "Let your other devices browse this library?");
    EXPECT_TRUE(reported.isEmpty());

    answer = 1;
    runTask(card.setLibrary(true));
    EXPECT_TRUE(card.libraryOn());
    EXPECT_EQ(reported.value(0), "Your other devices can now browse this library");
    // A fresh policy read from the file sees both written.
    DevicePolicy reread(rig.policyFile);
    // A second policy object shares no memory with the card's own, so these values can only come
    // from the file.
    runTask(reread.load());
    EXPECT_EQ(reread.modeOverride("library_search"), CapabilityMode::allow);
    EXPECT_EQ(reread.modeOverride("library_thumb"), CapabilityMode::allow);

    // Cleared so that any text found afterwards would prove that a question was asked.
    confirmTitle.clear();
    runTask(card.setLibrary(false));
    EXPECT_TRUE(confirmTitle.isEmpty()); // turning off asks nothing
    EXPECT_FALSE(card.libraryOn());
    EXPECT_EQ(rig.policy->modeOverride("library_thumb"), CapabilityMode::off);
    EXPECT_EQ(reported.value(1), "This library is no longer shared with your other devices");
}

TEST(MachineSharingCard, LibrarySharingFollowsTheEffectiveModeOfThePolicy) {
    {
        Rig rig; // no file: both default to allow
        MachineSharingCardState card(rig.backend());
        runTask(card.load());
        EXPECT_TRUE(card.libraryOn());
    }
    {
        Rig rig;
        // Both capabilities are allowed, yet sharing reads as off, because remoteEnabled false
        // overrides them.
        rig.writePolicy(R"({"remoteEnabled": false, "capabilities": {"library_search": "allow", "library_thumb": "allow"}})");
        MachineSharingCardState card(rig.backend());
        runTask(card.load());
        EXPECT_FALSE(card.libraryOn());
    }
}

TEST(MachineSharingCard, TheComputerRowShowsTheDriverLevelOrItsFailure) {
    struct Level {
        std::optional<QString> level;
        QString detail;
    };
    // A level the card does not know, such as haiku, and a missing level both fall back to the
    // bare "On.".
    for (const Level &l : std::vector<Level>{
             {"mac-ax", "On. Full control of apps on this computer."},
             {"x11", "On. Most apps can be driven; a few toolkits only accept input while they are in front."},
             {"wayland-limited", "On, with limits. Wayland does not let anything type into a window that is behind another one, "
                                 "so some tasks will need the app in front."},
             {"haiku", "On."},
             {std::nullopt, "On."}}) {
        MachineSharingFacts f;
        f.computerOn = true;
        f.level = l.level;
        EXPECT_EQ(MachineSharingCardState::computerDetailOf(f), l.detail);
    }

    Rig rig;
    rig.enrolled = true;
    // Enrolled with a failing probe: the switch stays on, and the probe's error takes the place of
    // the level text.
    rig.probe.ok = false;
    rig.probe.error = CuaDriver::kNotInstalled;
    MachineSharingCardState card(rig.backend());
    runTask(card.load());
    EXPECT_TRUE(card.computerOn());
    EXPECT_EQ(card.computerDetail(), CuaDriver::kNotInstalled);

    // Enrolment refused without a sentence, then with one.
    rig.enrolAnswer = Json{{"ok", false}};
    // The rig still reports enrolled, so the switch going off here comes from the refusal itself.
    // With no error text in the answer, the card uses its own sentence.
    runTask(card.setComputer(true));
    EXPECT_FALSE(card.computerOn());
    EXPECT_EQ(card.computerDetail(), "Could not turn this on.");
    EXPECT_EQ(rig.mcpReloads, 0);
    rig.enrolAnswer = Json{{"ok", false}, {"error", "No driver here."}};
    runTask(card.setComputer(true));
    EXPECT_EQ(card.computerDetail(), "No driver here.");

    // The probe is still set to fail, so the text checked below comes from the level in the
    // enrolment answer.
    rig.enrolAnswer = Json{{"ok", true}, {"level", "x11"}};
    runTask(card.setComputer(true));
    EXPECT_TRUE(card.computerOn());
    EXPECT_TRUE(card.computerDetail().startsWith("On. Most apps"));
    EXPECT_EQ(rig.mcpReloads, 1);
    // Turning off reloads the MCP side as well, which makes two reloads in all. The refused
    // attempts added none.
    runTask(card.setComputer(false));
    EXPECT_FALSE(card.computerOn());
    EXPECT_EQ(rig.unenrols, 1);
    EXPECT_EQ(rig.mcpReloads, 2);
    EXPECT_FALSE(card.computerBusy());
}

TEST(MachineSharingCard, ACardClosedDuringAChangeIsLeftAlone) {
    // Declared before the card, so it is still there for the suspended flow after the card has
    // been destroyed.
    Rig rig;
    auto card = std::make_unique<MachineSharingCardState>(rig.backend());
    runTask(card->load());
    bool asked = false;
    QObject::connect(card.get(), &MachineSharingCardState::confirmRequested, [&] { asked = true; });
    // Starts without being awaited and stops at the unanswered question. Destroying the card has
    // to end that wait, or the task below would not finish. With no policy file the override then
    // reads as unset, not as off.
    auto flow = card->setLibrary(true);
    EXPECT_TRUE(waitUntil([&] { return asked; }));
    card.reset();
    runTask(std::move(flow));
    // The dismissed confirmation wrote nothing.
    EXPECT_EQ(rig.policy->modeOverride("library_search"), std::nullopt);
}

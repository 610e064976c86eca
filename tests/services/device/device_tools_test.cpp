#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <type_traits>

#include "base/config/env_config.h"
#include "clock_support.h"
#include "fake_server.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/approval/device_policy.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/device_shell.h"
#include "services/device/dispatcher/remote_card_desk.h"
#include "services/device/dispatcher/approval_judge.h"
#include "services/device/dispatcher/device_errands.h"
#include "services/device/dispatcher/library_tools.h"
#include "services/device/dispatcher/local_files_access.h"
#include "services/device/dispatcher/mcp_caller.h"
#include "services/device/dispatcher/screen_capture.h"
#include "services/device/approval/gate_outcome.h"
#include "services/device/approval/remembered_answers.h"
#include "services/device/files/wipe_watch.h"

using namespace qh;
using qh::test::runTask;

namespace {

// The person's phone, as the device tools reach it: delivers or not, and answers or not.
class FakeDesk : public RemoteCardDesk {
public:
    // False stands for a phone that could not be reached; the answer below is then not used, even
    // if it is set.
    bool deliver = true;
    // Answered at once when set; otherwise nobody answers.
    std::optional<bool> answer;
    // These lists show how a card ended: settled after an answer, expired when none came or the
    // card was not delivered.
    QList<RemoteCard> raised;
    QStringList settled;
    QStringList expired;

    QCoro::Task<bool> raise(RemoteCard card, std::function<void(bool)> onDecision) override {
        raised << card;
        // Decides before raise() has returned, so the tools must cope with an answer that arrives
        // while the card is still being sent.
        if (deliver && answer) onDecision(*answer);
        co_return deliver;
    }
    QCoro::Task<> settle(QString id) override {
        settled << id;
        co_return;
    }
    QCoro::Task<> expire(QString id) override {
        expired << id;
        co_return;
    }
};

// A list that is not given means no limit, while an empty list allows nothing. The MCP apps are
// left unlimited here; a test that needs a limit sets it afterwards.
AgentScope scopeAllowing(const QString &name, std::optional<QStringList> tools, std::optional<QStringList> skills = {}) {
    return AgentScope{name, std::move(tools), std::nullopt, std::move(skills)};
}

// A tool set whose handlers of other layers are stand-ins that record what reached them;
// what no stand-in covers goes to this computer's own.
class TestDevices : public DeviceTools {
public:
    explicit TestDevices(bool attended = true) : DeviceTools(attended, fakesFor(this)) {
        // Has to happen in the body: `real` does not exist yet while the base class is being
        // initialised.
        fillDefaultSeams(*this, real);
        cardDesk = desk;
        agentScopes = std::make_shared<AgentScopes>();
        // An unknown id gives no scope at all, which the dispatcher must treat as a refusal and
        // not as having no limits.
        agentScopes->byId = [this](const QString &id) -> std::optional<AgentScope> {
            if (profiles.contains(id)) return profiles.value(id);
            return std::nullopt;
        };
        agentScopes->active = [this]() -> std::optional<AgentScope> { return activeProfile; };
    }

    std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
    QHash<QString, AgentScope> profiles;
    std::optional<AgentScope> activeProfile;

    // Names the handlers that ran, in order, with the action appended for files, as in
    // "local_files:delete". An empty list proves that a refusal came in time.
    QStringList ran;
    Json lastArguments;
    ApprovalFacts facts = ApprovalFacts::of(ApprovalClass::ordinary, "List Documents", "~/Documents");
    // What the gate answers to the next calls; by default the action may run.
    GateOutcome gateAnswer = GateOutcome::run();
    struct GateCall {
        QString kind;
        bool alreadyAsked;
        bool forceAsk;
        ApprovalRun run;
    };
    QList<GateCall> gateCalls;
    // Stays empty until an install reaches the errands, so a test can tell "not called" from
    // "called with an empty run".
    std::optional<ApprovalRun> installRun;
    QString lastGetPath;
    Json lastPing;
    // Empty asks the computer's real judge; a value overrides it for any requester.
    std::optional<DeviceTrust> trust;
    McpCallContext mcpContext;
    // This computer's own seams, for the calls no stand-in covers.
    DeviceToolSeams real;

private:
    // Only the app recording is replaced; screen sessions go to the real implementation, whose
    // refusals a test relies on.
    struct Screen final : ScreenCapture {
        TestDevices *t;
        explicit Screen(TestDevices *t) : t(t) {}
        QCoro::Task<Json> open(std::optional<QString> s, qint64 f, qint64 m) override {
            return t->real.screen->open(s, f, m);
        }
        QCoro::Task<Json> sources() override { return t->real.screen->sources(); }
        QCoro::Task<Json> answer(QString id, QString a) override { return t->real.screen->answer(id, a); }
        QCoro::Task<Json> close(QString id) override { return t->real.screen->close(id); }
        QCoro::Task<Json> recordAppDemo(Json arguments, Progress) override {
            t->ran << "record_app_demo";
            // Hands back the "answer" argument as the recorder's result, so a test scripts the
            // recording through the call itself.
            co_return arguments.value("answer", Json::object());
        }
    };
    struct Library final : LibraryTools {
        TestDevices *t;
        explicit Library(TestDevices *t) : t(t) {}
        QCoro::Task<Json> search(Json arguments) override {
            t->ran << "library_search";
            t->lastArguments = arguments;
            co_return Json{{"total", 0}};
        }
        QCoro::Task<Json> thumb(Json arguments) override { return t->real.library->thumb(std::move(arguments)); }
        QCoro::Task<Json> promote(Json arguments) override { return t->real.library->promote(std::move(arguments)); }
    };
    struct Mcp final : McpCaller {
        TestDevices *t;
        explicit Mcp(TestDevices *t) : t(t) {}
        QCoro::Task<DeviceToolResult> call(Json arguments, Progress, bool, McpCallContext context) override {
            // Kept because the app scope and the approval run travel in this context and not in
            // the arguments.
            t->mcpContext = context;
            t->ran << "mcp_call";
            t->lastArguments = arguments;
            co_return DeviceToolResult::success(Json{{"ok", true}});
        }
    };
    struct Files final : LocalFilesAccess {
        TestDevices *t;
        explicit Files(TestDevices *t) : t(t) {}
        // Ignores the action and the path, so a test can have a call judged as any class it likes
        // without setting up matching files.
        ApprovalFacts facts(const QString &, const Json &, const PathProbe &) override { return t->facts; }
        QCoro::Task<Json> execute(QString action, Json arguments) override {
            // Shows the action as it reached the handler: " READ " becomes "local_files:READ",
            // trimmed but with its letter case kept.
            t->ran << "local_files:" + action;
            t->lastArguments = arguments;
            co_return Json{{"ok", true}};
        }
    };
    struct Judge final : ApprovalJudge {
        TestDevices *t;
        explicit Judge(TestDevices *t) : t(t) {}
        QCoro::Task<GateOutcome> gate(ApprovalFacts, ApprovalRun run, QString kind, bool alreadyAsked,
                                      bool forceAsk) override {
            // Writes down what the dispatcher claimed about the call: whether it was asked
            // already, whether asking is forced, and on whose behalf it runs.
            t->gateCalls << GateCall{kind, alreadyAsked, forceAsk, run};
            GateOutcome answer = t->gateAnswer;  // a copy: QCoro moves what it is given
            co_return answer;
        }
        DeviceTrust trust(const std::optional<Json> &requester) const override {
            return t->trust ? *t->trust : t->real.judge->trust(requester);
        }
    };
    struct Errands final : DeviceErrands {
        TestDevices *t;
        explicit Errands(TestDevices *t) : t(t) {}
        QCoro::Task<Json> ping(Json ping) override {
            t->ran << "notify_user";
            t->lastPing = ping;
            co_return Json{{"ok", true}, {"delivered", true}};
        }
        QCoro::Task<Json> installFromUrl(QString url, ApprovalRun run) override {
            // Copied before the run is moved on in the next line; the other way round the record
            // could be left empty.
            t->installRun = run;
            return t->real.errands->installFromUrl(std::move(url), std::move(run));
        }
        QCoro::Task<Json> musicControl(Json arguments) override {
            t->ran << "music_control";
            t->lastArguments = arguments;
            co_return Json{{"ok", true}};
        }
        QCoro::Task<Json> getJson(QString path) override {
            t->lastGetPath = path;
            co_return Json{{"ok", true}};
        }
    };
    static DeviceToolSeams fakesFor(TestDevices *t) {
        DeviceToolSeams seams;
        seams.screen = std::make_shared<Screen>(t);
        seams.library = std::make_shared<Library>(t);
        seams.mcp = std::make_shared<Mcp>(t);
        seams.files = std::make_shared<Files>(t);
        seams.judge = std::make_shared<Judge>(t);
        seams.errands = std::make_shared<Errands>(t);
        return seams;
    }
};

// Sets capability modes for one test and puts the defaults back afterwards.
class PolicyModes {
public:
    ~PolicyModes() {
        // DevicePolicy is one instance for the whole process, so a mode left behind would change
        // the outcome of later tests. A capability set twice is simply reset twice.
        for (const QString &c : _touched) setNow(c, std::nullopt);
    }
    void set(const QString &capability, std::optional<DevicePolicy::Mode> mode) {
        _touched << capability;
        setNow(capability, mode);
    }
    // Whether the policy's setter answers at once or once written, the mode is set on return.
    static void setNow(const QString &capability, std::optional<DevicePolicy::Mode> mode) {
        settle([&] { return DevicePolicy::instance().setMode(capability, mode); });
    }
    template <class Change>
    static void settle(Change change) {
        // The branch is chosen at compile time: a setter returning nothing is just called, one
        // returning a task is run to its end. With an ordinary if, both branches would have to
        // compile for both kinds.
        if constexpr (std::is_void_v<std::invoke_result_t<Change>>) change();
        else runTask(change());
    }

private:
    QStringList _touched;
};

// Runs the call to its end. It suits calls that do not need the test to step in halfway, since it
// returns only when the tool has answered.
DeviceToolResult run(DeviceTools &tools, const QString &tool, Json arguments, DeviceTools::ExecuteOptions options = {},
                     DeviceTools::Progress progress = {}) {
    return runTask(tools.execute(tool, std::move(arguments), std::move(progress), options));
}

// Without an agent id the call is judged by the active profile, as a local one would be.
DeviceTools::ExecuteOptions remoteCall(std::optional<QString> agentId = std::nullopt) {
    DeviceTools::ExecuteOptions o;
    o.remote = true;
    o.agentId = agentId;
    return o;
}

// Empty both for a call that ran and for one that failed outright, because only a result can carry
// a refusal.
QString refusedAs(const DeviceToolResult &r) { return r.result ? json::text(*r.result, "refused") : QString(); }
// Covers both ways a call can go wrong: the text inside a refusal, or the error of a call without
// a result.
QString errorOf(const DeviceToolResult &r) { return r.result ? json::text(*r.result, "error") : r.error; }

const Json kPhone{{"label", "Ada's phone"}, {"kind", "phone"}};

// These texts are compared word for word, as they tell the model not to look for a way round. The
// placeholder takes the name of the capability, which may differ from the tool's: Computer through
// mcp_call is named computer_use.
const QString kSettingText =
    "This computer is not set up to let other devices use \"%1\". That is a setting on the machine itself, so it "
    "cannot be granted from here — the user has to change it in Quarnhold on that computer. Do not retry or look "
    "for another route.";
const QString kNotApproved = "The user did not approve using \"%1\" on that computer.";
const QString kNobody = "This needs confirming on the user's phone or computer, and neither could be reached. Ask "
                        "them to open Quarnhold and try again.";
const QString kOutOfScope = "%1 is not set up to use \"%2\" on this computer. Do not retry it or look for another way "
                            "— tell the user it is outside this agent's tools, and that they can grant it in Settings "
                            "if they want to.";

} // namespace

// A remote call and a local call both pass policy → card → scope, in that order.
TEST(DeviceToolsDispatch, PolicyThenCardThenScope) {
    // Undelivered is kept apart from Denies because the person is told something different: a no
    // is final, while an unreachable phone can be tried again.
    enum Desk { Approves, Denies, Undelivered };
    struct Case {
        const char *name;
        QString tool;
        Json arguments;
        bool remote;
        std::optional<DevicePolicy::Mode> mode;
        Desk desk;
        // Empty means the profile sets no limit; an empty list allows no tool that is subject to
        // scope.
        std::optional<QStringList> agentTools;  // the active profile's tool list
        bool cardRaised;
        QString refused;     // empty when the handler runs
        QString error;       // the refusal's exact text
        QString handler;     // what ran
        // Has a value only in the cases that go to the files gate; elsewhere the gate is not
        // checked.
        std::optional<bool> forceAsk;  // the files gate's flag, when the files gate ran
    };
    // The app name decides here: as "Computer", a call to mcp_call falls under the stricter
    // computer_use capability.
    const Json computer{{"app", "Computer"}, {"tool", "click"}, {"requester", kPhone}};
    const Json mcp{{"app", "Notes"}, {"tool", "add"}, {"requester", kPhone}};
    const Json search{{"query", "cats"}, {"requester", kPhone}};
    const Json del{{"action", "delete"}, {"path", "/tmp/x"}, {"requester", kPhone}};
    // Blanks and capitals must not make a read look like a step that needs asking.
    const Json read{{"action", " READ "}, {"path", "/tmp/x"}, {"requester", kPhone}};
    using M = DevicePolicy::Mode;
    const QList<Case> cases{
        {"off refuses before card and scope", "library_search", search, true, M::Off, Approves, QStringList{}, false,
         "device_policy", kSettingText.arg("library_search"), "", {}},
        {"Computer is judged as computer_use", "mcp_call", computer, true, std::nullopt, Approves, {}, false,
         "device_policy", kSettingText.arg("computer_use"), "", {}},
        {"ask with a read step runs without a card", "library_search", search, true, M::Ask, Denies, {}, false, "", "",
         "library_search", {}},
        {"ask with a card step, approved", "mcp_call", mcp, true, M::Ask, Approves, {}, true, "", "", "mcp_call", {}},
        {"ask with a card step, denied", "mcp_call", mcp, true, M::Ask, Denies, {}, true, "not_approved",
         kNotApproved.arg("mcp_call"), "", {}},
        {"ask with nobody reachable", "mcp_call", mcp, true, M::Ask, Undelivered, {}, true, "nobody_to_ask", kNobody, "",
         {}},
        {"card comes before scope", "mcp_call", mcp, true, M::Ask, Approves, QStringList{"library_search"}, true,
         "out_of_scope", kOutOfScope.arg("Scout", "mcp_call"), "", {}},
        {"allow runs without a card", "mcp_call", mcp, true, M::Allow, Denies, {}, false, "", "", "mcp_call", {}},
        {"ask: a remote delete is judged below, forced to ask", "local_files", del, true, M::Ask, Denies, {}, false, "",
         "", "local_files:delete", true},
        {"ask: a remote read never cards nor forces", "local_files", read, true, M::Ask, Denies, {}, false, "", "",
         "local_files:READ", false},
        {"allow: a remote delete is not forced", "local_files", del, true, M::Allow, Denies, {}, false, "", "",
         "local_files:delete", false},
        {"a local call skips the device policy", "library_search", search, false, M::Off, Denies, {}, false, "", "",
         "library_search", {}},
        {"a local call is scoped", "library_search", search, false, std::nullopt, Denies, QStringList{"mcp_call"}, false,
         "out_of_scope", kOutOfScope.arg("Scout", "library_search"), "", {}},
        {"music control skips the scope", "music_control", Json{{"requester", kPhone}}, true, std::nullopt, Denies,
         QStringList{}, false, "", "", "music_control", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so its destructor restores the defaults before the next case
        // begins.
        PolicyModes modes;
        // Sets the mode under the key the tool itself derives from the arguments. For Computer,
        // that key has no mode set in this table, and its default alone is enough to refuse.
        modes.set(DeviceTools::_policyKeyFor(c.tool, c.arguments), c.mode);
        TestDevices tools;
        tools.desk->deliver = c.desk != Undelivered;
        tools.desk->answer = c.desk == Approves;
        // Doubles as the test of order: with Off and an empty tool list, a refusal as
        // device_policy shows that the policy spoke before the scope could.
        tools.activeProfile = scopeAllowing("Scout", c.agentTools);
        DeviceTools::ExecuteOptions options;
        options.remote = c.remote;
        const DeviceToolResult r = run(tools, c.tool, c.arguments, options);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        // A remote delete under ask raises no card at this point. It runs on to the files gate
        // with forceAsk set, so the person is asked once and not twice.
        EXPECT_EQ(tools.desk->raised.size(), c.cardRaised ? 1 : 0);
        EXPECT_EQ(refusedAs(r), c.refused);
        if (!c.refused.isEmpty()) {
            EXPECT_EQ(errorOf(r), c.error);
            EXPECT_TRUE(json::isFalse(*r.result, "ok"));
            // The refusal has to come before the handler, not merely replace its answer
            // afterwards.
            EXPECT_TRUE(tools.ran.isEmpty()) << tools.ran.join(",").toStdString();
        } else {
            EXPECT_EQ(tools.ran, QStringList{c.handler});
        }
        if (c.forceAsk) {
            ASSERT_EQ(tools.gateCalls.size(), 1);
            EXPECT_EQ(tools.gateCalls[0].kind, "files");
            EXPECT_EQ(tools.gateCalls[0].forceAsk, *c.forceAsk);
            EXPECT_FALSE(tools.gateCalls[0].run.attended) << "a remote call is never attended";
        }
    }
}

// Whichever profile is picked for a call has to decide on its tools, skills and MCP apps alike.
// Mixing the named agent with the active one could lend an agent rights that it was not given.
TEST(DeviceToolsDispatch, OneProfileJudgesEveryScopeOfTheCall) {
    TestDevices tools;
    tools.activeProfile = scopeAllowing("Companion", std::nullopt, QStringList{"notes"});
    // Writer may read skills as a tool but has an empty skill list, so any skill is refused to it.
    tools.profiles.insert("writer", scopeAllowing("Writer", QStringList{"read_skill", "library_search"}, QStringList{}));

    // An agent id that names nobody is refused, not waved through every scope.
    DeviceToolResult r = run(tools, "library_search", Json::object(), remoteCall("ghost"));
    EXPECT_EQ(refusedAs(r), "out_of_scope");
    EXPECT_TRUE(errorOf(r).contains("\"ghost\""));
    EXPECT_TRUE(tools.ran.isEmpty());

    // The named agent's skill list decides, not the active agent's.
    r = run(tools, "read_skill", Json{{"name", "notes"}}, remoteCall("writer"));
    // The active Companion does allow "notes", so this refusal can only come from Writer's empty
    // list.
    EXPECT_EQ(refusedAs(r), "out_of_scope");
    EXPECT_EQ(errorOf(r), "Writer is not set up to use the \"notes\" skill. Do not retry it — tell the user they can "
                          "grant it in Settings.");

    // Without a named agent, the active one decides.
    r = run(tools, "read_skill", Json{{"name", "notes"}});
    // Checks the scope alone: whether such a skill exists on this computer does not matter here.
    EXPECT_NE(refusedAs(r), "out_of_scope");
    r = run(tools, "read_skill", Json{{"name", "other"}});
    EXPECT_EQ(errorOf(r), "Companion is not set up to use the \"other\" skill. Do not retry it — tell the user they "
                          "can grant it in Settings.");

    // An MCP call's app scope is the named agent's too.
    AgentScope mcpWriter = scopeAllowing("Writer", QStringList{"mcp_call"});
    // Leaves the tool itself allowed and narrows only the apps, so the call gets through to the
    // MCP caller with the limit attached.
    mcpWriter.mcpApps = QStringList{"Notes"};
    tools.profiles.insert("mcp-writer", mcpWriter);
    r = run(tools, "mcp_call", Json{{"app", "Notes"}, {"tool", "add"}}, remoteCall("mcp-writer"));
    ASSERT_TRUE(tools.mcpContext.scope);
    EXPECT_EQ(tools.mcpContext.scope->agentName, "Writer");
    EXPECT_EQ(tools.mcpContext.scope->mcpApps, QStringList{"Notes"});
    ASSERT_TRUE(tools.mcpContext.approvalRun);
    // The approval run of a remote call stays unattended on this path too.
    EXPECT_FALSE(tools.mcpContext.approvalRun->attended);

    // A loop run's tool set acts for its own agent, not for the one selected in the chat.
    TestDevices runTools;
    // No agent is named in the calls below, so the tool set's own agent must take precedence over
    // the active Companion, which has no limits.
    runTools.agentId = "writer";
    runTools.activeProfile = scopeAllowing("Companion", std::nullopt);
    runTools.profiles = tools.profiles;
    r = run(runTools, "music_control", Json::object());
    // Writer's list does not contain this tool either; it runs because music control is exempt
    // from the scope.
    EXPECT_EQ(runTools.ran, QStringList{"music_control"});
    r = run(runTools, "life_day", Json::object());
    EXPECT_EQ(errorOf(r), kOutOfScope.arg("Writer", "life_day"));

    // The grant name is what the profile must allow, and what the refusal names.
    DeviceTools::ExecuteOptions local;
    local.agentId = "writer";
    // Writer does have library_search, yet the call is refused because the profile is searched for
    // the grant name instead of the tool name.
    local.grantName = "search_library";
    r = run(tools, "library_search", Json::object(), local);
    EXPECT_EQ(errorOf(r), kOutOfScope.arg("Writer", "search_library"));
}

// A card the phone never received must not stay open, where it could be approved after the caller
// has been told that nobody was reached.
TEST(DeviceToolsApproval, AnUndeliveredCardIsExpiredNotLeftPending) {
    TestDevices tools;
    tools.desk->deliver = false;
    const auto outcome = runTask(tools._confirmRemote("mcp_call", Json{{"app", "Notes"}}, kPhone));
    EXPECT_EQ(outcome, DeviceTools::AskOutcome::unreachable);
    ASSERT_EQ(tools.desk->raised.size(), 1);
    EXPECT_EQ(tools.desk->expired, QStringList{tools.desk->raised[0].id});
    EXPECT_TRUE(tools.desk->settled.isEmpty());
}

// No answer is set at first, so only the manual clock can end the wait. The card was delivered,
// which is why the outcome is "denied" and not "unreachable".
TEST(DeviceToolsApproval, TheRemoteCardWaitsFiveMinutesThenCountsAsNo) {
    platform::ScopedManualClock clock;
    TestDevices tools;
    auto outcome = test::runWithClock(clock.clock, tools._confirmRemote("browser_use", Json::object(), std::nullopt),
                                      std::chrono::seconds(10));
    EXPECT_EQ(outcome, DeviceTools::AskOutcome::denied);
    ASSERT_EQ(tools.desk->raised.size(), 1);
    const RemoteCard &card = tools.desk->raised[0];
    // Without a requester the text falls back to "Another device" and still names the tool, so the
    // person knows what is being asked for.
    EXPECT_EQ(card.action, "Another device wants to use \"browser_use\" on this computer");
    EXPECT_EQ(card.target, "device://browser_use");
    EXPECT_TRUE(card.id.startsWith("req_"));
    EXPECT_EQ(tools.desk->expired, QStringList{card.id});

    // The same desk now answers yes. The second card is settled, while the first remains the only
    // expired one.
    tools.desk->answer = true;
    outcome = runTask(tools._confirmRemote("browser_use", Json::object(), Json{{"kind", "watch"}}));
    EXPECT_EQ(outcome, DeviceTools::AskOutcome::approved);
    EXPECT_EQ(tools.desk->raised[1].action, "Your watch wants to use \"browser_use\" on this computer");
    EXPECT_EQ(tools.desk->settled, QStringList{tools.desk->raised[1].id});
}

// The name is looked for in order: a label that is not blank, then the kind, then "another
// device". At the start of a sentence the first letter is raised, as in "Your watch".
TEST(DeviceToolsApproval, RequestersAreNamedAndBlockedOnesToldSo) {
    EXPECT_EQ(DeviceTools::_requesterLabel(Json{{"label", " Ada's phone "}, {"kind", "phone"}}), "your Ada's phone");
    EXPECT_EQ(DeviceTools::_requesterLabel(Json{{"label", ""}, {"kind", "watch"}}), "your watch");
    EXPECT_EQ(DeviceTools::_requesterLabel(Json::object()), "another device");
    EXPECT_EQ(DeviceTools::_requesterLabel(std::nullopt), "another device");

    TestDevices tools;
    // A block on the device comes before the wording about the setting, because changing the
    // setting would not help a blocked device.
    tools.trust = DeviceTrust::blocked;
    const QString blocked = " is blocked from using this computer. The block is set on the computer itself, so it "
                            "cannot be lifted from here — the user has to unblock it in Quarnhold on that machine. Do "
                            "not retry or look for another route.";
    EXPECT_EQ(tools._refusalFor("mcp_call", Json{{"kind", "watch"}}), "Your watch" + blocked);
    EXPECT_EQ(tools._refusalFor("mcp_call", std::nullopt), "Another device" + blocked);
    // With the trust back at ask, the same call is explained by the capability's setting.
    tools.trust = DeviceTrust::ask;
    EXPECT_EQ(tools._refusalFor("mcp_call", Json{{"kind", "watch"}}), kSettingText.arg("mcp_call"));
}

// Under ask a call goes one of three ways: it runs, it is left to a gate further down that knows
// the command or path, or it raises a card. A tool missing from the rules gets a card, so a new
// one is asked about until someone decides otherwise.
TEST(DeviceToolsApproval, AskedDeviceSteps) {
    using S = DeviceTools::AskedDeviceStep;
    const struct {
        // The rows for local_files differ only in their action: " Info " is trimmed and
        // lower-cased into a harmless read, while "delete" goes to the gate below.
        QString tool;
        Json arguments;
        S step;
    } cases[] = {
        {"music_control", Json::object(), S::run},
        {"notify_user", Json::object(), S::run},
        {"read_skill", Json::object(), S::run},
        {"local_files", Json{{"action", " Info "}}, S::run},
        {"local_files", Json{{"action", "delete"}}, S::judgedBelow},
        {"run_command", Json::object(), S::judgedBelow},
        {"run_python", Json::object(), S::judgedBelow},
        {"save_block", Json::object(), S::run},
        {"life_day", Json::object(), S::run},
        {"export_project", Json::object(), S::run},
        {"install_from_url", Json::object(), S::card},
        {"mcp_call", Json{{"app", "Notes"}}, S::card},
        {"mcp_call", Json{{"app", "Computer"}}, S::card},
        {"android_screen_open", Json::object(), S::card},
        {"some_new_tool", Json::object(), S::card},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeviceTools::askedDeviceStep(c.tool, c.arguments), c.step) << c.tool.toStdString();
}

// Start task on a card: the runner's tools are unattended, but the person who pressed it is
// here, so a delete in the run asks them without "Nobody is at that computer."
TEST(DeviceToolsApproval, ARunThePersonStartedIsAnsweredHere) {
    // False makes the set unattended, so being answered here can only come from personStarted.
    TestDevices runner(false);
    const ApprovalFacts del = ApprovalFacts::of(ApprovalClass::removeOutside, "Delete files", "rm ~/Downloads/notes.txt",
                                                "it is outside your Quarnhold folder, and a shell delete cannot be undone");
    // std::get throws if the policy decides anything other than asking first, so the test also
    // fails if the delete were simply allowed.
    const auto reasonOf = [&del](const ApprovalRun &run) {
        const ApprovalDecision d = ApprovalPolicy::decide(del, run.attended, false, RememberedAnswers{}, false);
        return std::get<AskFirst>(d).reason;
    };
    EXPECT_TRUE(reasonOf(runner._approvalRun(Json::object(), std::nullopt, false)).endsWith(" Nobody is at that computer."));
    runner.personStarted = true;
    // The policy turns the fact's fragment into a sentence, with a capital at the start and a full
    // stop at the end, and leaves out the remark about nobody being there.
    EXPECT_EQ(reasonOf(runner._approvalRun(Json::object(), std::nullopt, false)),
              "It is outside your Quarnhold folder, and a shell delete cannot be undone.");
    // personStarted speaks for this computer only; a call from a phone stays unattended even in a
    // run that the person began here.
    EXPECT_FALSE(runner._approvalRun(Json::object(), kPhone, true).attended) << "never for another device";
}

// Follows what a call's approval run takes from the arguments, from the current run and from the
// requester, since the gates judge by it without seeing the call itself.
TEST(DeviceToolsApproval, TheApprovalRunOfACall) {
    TestDevices tools;
    tools.agentId = "writer";
    // In order: the agent's last words, the person's latest message, and the list of their
    // messages. The gates can read these to find an answer already given.
    tools.beginRun("Delete these?", " yes ", {"yes"});
    tools.answeredKeys().insert("wipe|/x");
    // The confirmation counts only for a local call, and the blank conversation id has to be
    // treated as missing.
    const Json args{{"confirmed", "yes delete"}, {"_conversation_id", "  "}};

    ApprovalRun local = tools._approvalRun(args, std::nullopt, false, " thread-1 ");
    EXPECT_TRUE(local.attended);
    EXPECT_FALSE(local.tainted);
    EXPECT_EQ(local.confirmed, QString("yes delete"));
    // The argument was blank, so the id passed by the caller is used, with its outer blanks
    // removed.
    EXPECT_EQ(local.conversationId, QString("thread-1"));
    EXPECT_EQ(local.agentId, QString("writer"));
    EXPECT_EQ(local.personsMessages, QStringList{"yes"});
    EXPECT_EQ(local.lastAgentText, QString("Delete these?"));
    EXPECT_TRUE(local.answeredKeys->contains("wipe|/x"));
    // The run points to the tools' own set instead of a copy, so an answer noted by one step is
    // known to the next.
    local.answeredKeys->insert("added by the gate");
    EXPECT_TRUE(tools.answeredKeys().contains("added by the gate")) << "the run's steps share one set";

    // Another device never speaks for the person here and is never attended.
    const ApprovalRun remote = tools._approvalRun(args, kPhone, true);
    EXPECT_FALSE(remote.attended);
    // The arguments do contain a confirmation, but it came over the wire and is dropped, so a
    // remote call cannot confirm itself.
    EXPECT_FALSE(remote.confirmed);
    EXPECT_EQ(remote.requester, kPhone);

    // The arguments may lower a call to unattended even when the tool set is attended.
    EXPECT_FALSE(tools._approvalRun(Json{{"attended", false}}, std::nullopt, false).attended);
    EXPECT_EQ(tools._approvalRun(Json::object(), std::nullopt, false, " run-7 ").conversationId, QString("run-7"));
    // An id in the arguments wins over the one passed by the caller; with neither, the run has no
    // conversation.
    EXPECT_EQ(tools._approvalRun(Json{{"_conversation_id", "c9"}}, std::nullopt, false, "run-7").conversationId,
              QString("c9"));
    EXPECT_FALSE(tools._approvalRun(Json::object(), std::nullopt, false).conversationId);

    // Taint from the requester.
    const struct {
        Json requester;
        DeviceTrust trust;
        bool taints;
    } taints[] = {
        {Json{{"outside_words", true}}, DeviceTrust::trusted, true},
        {Json{{"trusted", false}}, DeviceTrust::trusted, true},
        {Json{{"trusted", false}, {"outside_words", false}}, DeviceTrust::trusted, false},
        {Json{{"trusted", false}, {"outside_words", false}}, DeviceTrust::ask, true},
        {Json{{"kind", "phone"}}, DeviceTrust::ask, false},
    };
    // Outside words always taint. A request marked as not trusted taints as well, unless it says
    // outright that it holds no outside words and this computer fully trusts the device: the same
    // request is untainted at trusted but tainted at ask. A device at ask does not taint by
    // itself, as the last row shows.
    for (const auto &t : taints) {
        tools.trust = t.trust;
        EXPECT_EQ(tools._approvalRun(Json::object(), t.requester, true).tainted, t.taints) << t.requester.dump();
    }
    // Words from outside seen earlier in the conversation taint later calls as well, even local
    // ones without a requester.
    tools.outsideWordsSeen = true;
    EXPECT_TRUE(tools._approvalRun(Json::object(), std::nullopt, false).tainted);

    DeviceTools unattended(false);
    EXPECT_FALSE(unattended._approvalRun(Json::object(), std::nullopt, false).attended);
}

// Two lifetimes are kept apart. Answers to questions end with the run, while the paths made here,
// the taint and the person's messages end with the conversation.
TEST(DeviceToolsApproval, RunsAndConversationsForgetWhatTheyShould) {
    DeviceTools tools;
    tools.beginRun("Which folder?", "  tidy  ", {"tidy"});
    EXPECT_EQ(tools.personMessage(), "tidy");
    EXPECT_EQ(tools.lastAgentText(), "Which folder?");
    EXPECT_FALSE(tools.runStamp().isEmpty());
    tools.answeredKeys().insert("k");
    // A yes given in one run must not carry over to the next, where the same key may stand for a
    // new deletion.
    tools.beginRun("", "again", {"again"});
    EXPECT_TRUE(tools.answeredKeys().isEmpty());

    ApprovalFacts made;
    // Noting a created folder covers what lies inside it, so the check below asks about a file
    // that was never recorded itself.
    made.createdPaths = {"/tmp/quarnhold-made-here"};
    tools._noteDone(made);
    EXPECT_TRUE(ApprovalPolicy::madeHere("/tmp/quarnhold-made-here/a.txt"));
    tools.outsideWordsSeen = true;
    // Starting over must drop the made-here paths as well, or a later conversation could treat
    // them as its own creations.
    tools.newConversation();
    EXPECT_FALSE(ApprovalPolicy::madeHere("/tmp/quarnhold-made-here/a.txt"));
    EXPECT_FALSE(tools.outsideWordsSeen);
    EXPECT_TRUE(tools.personsMessages().isEmpty());
    EXPECT_TRUE(tools.lastAgentText().isEmpty());
}

// The date comes from the model, so it must not be able to add parameters. Encoding turns "&" into
// %26, "=" into %3D and "#" into %23; unencoded, "scope=all" would become a parameter of its own
// and the rest would be cut off as a fragment.
TEST(DeviceToolsDispatch, LifeDayDateIsAnEncodedQueryValue) {
    TestDevices tools;
    run(tools, "life_day", Json{{"date", " 2026-01-02&scope=all#x "}});
    EXPECT_EQ(tools.lastGetPath, "/api/v1/life-track/day?date=2026-01-02%26scope%3Dall%23x");
    // A blank date leaves the query out entirely instead of sending an empty value.
    run(tools, "life_day", Json{{"date", "  "}});
    EXPECT_EQ(tools.lastGetPath, "/api/v1/life-track/day");
    run(tools, "sense_now", Json::object());
    EXPECT_EQ(tools.lastGetPath, "/api/v1/context-signals/now");
}

TEST(DeviceToolsDispatch, FailuresUnknownToolsAndWrongTypes) {
    TestDevices tools;
    DeviceToolResult r = run(tools, "teleport", Json::object());
    // An unknown tool is a failed call, unlike a refusal, which comes back as a result the model
    // can read.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "unknown device tool: teleport");

    // The action should be text. The wrong type has to end as an error message, not as an
    // exception that leaves execute().
    r = run(tools, "local_files", Json{{"action", 5}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith("Invalid argument(s): ")) << r.error.toStdString();

    // The screen share host refuses an answer for a session it does not hold.
    r = run(tools, "android_screen_answer", Json{{"sessionId", "s_gone"}, {"answer", "v=0"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no such session");
    // A built one answers with its own refusal.
    r = run(tools, "hyperframes_add", Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "give a registry item name, e.g. \"orbit-card\"");

    r = run(tools, "record_app_demo", Json{{"answer", {{"scout", true}}}});
    EXPECT_TRUE(r.ok) << "a scouting pass without a file is a success";
    r = run(tools, "record_app_demo", Json{{"answer", {{"error", "no window"}}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no window");
    r = run(tools, "record_app_demo", Json{{"answer", Json::object()}});
    EXPECT_EQ(r.error, "recording failed");
}

// Tools that only see their arguments need to know that nobody is there, so an unattended set adds
// attended:false by itself.
TEST(DeviceToolsDispatch, AnUnattendedSetMarksItsCalls) {
    TestDevices unattended(false);
    run(unattended, "music_control", Json{{"action", "pause"}});
    EXPECT_TRUE(json::isFalse(unattended.lastArguments, "attended"));
    run(unattended, "music_control", Json{{"attended", true}});
    EXPECT_TRUE(json::isTrue(unattended.lastArguments, "attended")) << "an explicit value stays";

    TestDevices attended;
    run(attended, "music_control", Json::object());
    // An attended set adds no marker at all, so handlers see the arguments as they were given.
    EXPECT_FALSE(json::member(attended.lastArguments, "attended"));
}

// The command and the script share one recorder, so the calls can be checked in order, along with
// the differences in how their arguments are treated.
TEST(DeviceToolsDispatch, ShellRowsHandTheRunnerTheirArguments) {
    TestDevices tools;
    QList<DeviceShell::Call> calls;
    tools.shell = std::make_shared<DeviceShell>();
    tools.shell->run = [&calls](DeviceShell::Call call) -> QCoro::Task<Json> {
        calls << call;
        // The callback may be empty, as it is for scripts, and calling an empty std::function
        // throws.
        if (call.onOutput) call.onOutput("line 1");
        co_return Json{{"ok", true}};
    };
    tools.shell->python = tools.shell->run;
    QList<Json> progress;
    const auto onProgress = [&progress](const Json &p) { progress << p; };

    // The command and its folder are trimmed, and a timeout that is a whole number is passed on as
    // given.
    run(tools, "run_command", Json{{"command", "  ls  "}, {"cwd", " /tmp "}, {"timeout_seconds", 30}}, {}, onProgress);
    run(tools, "run_command", Json{{"command", "ls"}, {"timeout_seconds", 30.5}});
    // Leading blanks carry meaning in Python, so the code must arrive untouched. A timeout given
    // as text is dropped, just like the fraction above, and is not converted.
    run(tools, "run_python", Json{{"code", " print(1) "}, {"timeout_seconds", "30"}}, {}, onProgress);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].code, "ls");
    EXPECT_EQ(calls[0].cwd, QString("/tmp"));
    EXPECT_EQ(calls[0].timeoutSeconds, 30);
    EXPECT_FALSE(calls[1].timeoutSeconds);
    EXPECT_FALSE(calls[1].cwd);
    EXPECT_EQ(calls[2].code, " print(1) ") << "code is not trimmed";
    EXPECT_FALSE(calls[2].timeoutSeconds);
    EXPECT_FALSE(calls[2].onOutput) << "scripts report no progress";
    // One line from three calls: the second had no progress callback, and scripts do not report
    // any.
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0], (Json{{"summary", "Running"}, {"detail", "line 1"}, {"status", "running"}}));

    // A remote command under ask goes to its own gate, forced to ask, with no device card.
    PolicyModes modes;
    modes.set("run_command", DevicePolicy::Mode::Ask);
    run(tools, "run_command", Json{{"command", "rm -rf ~/x"}, {"requester", kPhone}}, remoteCall());
    // Under ask, the shell's own gate must put the command to the person. A card at the device
    // step as well would ask them twice.
    EXPECT_TRUE(calls.last().forceAsk);
    EXPECT_FALSE(calls.last().run.attended);
    EXPECT_TRUE(tools.desk->raised.isEmpty());

    // A shell without runners is what a computer has when this part is not set up; the call must
    // fail with a readable message instead of calling an empty function.
    TestDevices bare;
    bare.shell = std::make_shared<DeviceShell>();
    const DeviceToolResult r = run(bare, "run_python", Json{{"code", "1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "\"run_python\" is not available on this computer yet.");
}

TEST(DeviceToolsDispatch, NotifyUserGathersThePing) {
    TestDevices tools;
    DeviceTools::ExecuteOptions local;
    local.runAgentId = "zone-agent";
    // The loop is read from the conversation id: "chat_run_L42" gives "L42". Among the options,
    // blanks are dropped and the number 3 becomes the text "3", so the notification gets two clean
    // choices.
    run(tools, "notify_user",
        Json{{"_conversation_id", " chat_run_L42 "}, {"title", " Done "}, {"body", " All set "},
             {"options", {" Yes ", "", 3, "  "}}, {"ask", true}, {"reply_label", " Reply "}},
        local);
    EXPECT_EQ(tools.lastPing, (Json{{"title", "Done"},
                                    {"body", "All set"},
                                    {"options", {"Yes", "3"}},
                                    {"loop_id", "L42"},
                                    {"conversation_id", "chat_run_L42"},  // opening the notification opens the thread
                                    {"ask", true},
                                    {"reply_label", "Reply"},
                                    {"agent_id", "zone-agent"}}));

    tools.agentId = "own-agent";
    run(tools, "notify_user", Json{{"title", "t"}, {"body", "b"}, {"activity_id", " A1 "}, {"ask", "yes"}},
        remoteCall("writer-less"));
    // An unknown agent is refused before the ping.
    EXPECT_EQ(tools.lastPing.value("loop_id", ""), "L42");
    tools.profiles.insert("writer", scopeAllowing("Writer", std::nullopt));
    run(tools, "notify_user", Json{{"title", "t"}, {"body", "b"}, {"activity_id", " A1 "}, {"ask", "yes"}},
        remoteCall("writer"));
    // Here the loop id comes from activity_id, as there is no conversation. The text "yes" is not
    // the value true, so ask is false, and the agent named in the call wins over the tool set's
    // own.
    EXPECT_EQ(tools.lastPing, (Json{{"title", "t"}, {"body", "b"}, {"loop_id", "A1"}, {"ask", false}, {"agent_id", "writer"}}));
}

// Many small deletes can add up to emptying a folder. The plan of a round reveals that before the
// first one runs, and a single yes then covers the rest of the batch, so the person is not asked
// twelve times.
TEST(DeviceToolsWipe, AWipeAllowedOnceLetsTheRestOfItsBatchThrough) {
    const QString docs = QDir::homePath() + "/Documents";
    // The folder has to hold exactly the fourteen files made below, since leftovers would change
    // how large a share the plan deletes.
    QDir(docs).removeRecursively();
    QDir().mkpath(docs);
    QStringList paths;
    for (int i = 0; i < 14; ++i) {
        paths << docs + QStringLiteral("/f%1").arg(i);
        // Opening for writing creates the file, and the temporary object closes it at the end of
        // the statement.
        QFile(paths.last()).open(QIODevice::WriteOnly);
    }
    TestDevices tools;
    DeviceTools::RoundPlan plan;
    // Twelve of the fourteen files go into the plan, with blanks around the action to show that it
    // is trimmed before it is compared.
    for (const QString &p : paths.mid(0, 12)) plan << std::pair{QString("file_op"), Json{{"action", " delete "}, {"path", toStd(p)}}};
    // A delete through another tool in the same plan, which must not count towards the batch.
    plan << std::pair{QString("local_files"), Json{{"action", "delete"}, {"path", toStd(paths[13])}}};
    tools.planRound(plan);
    // Asks about one file only; the answer is yes because the probe adds the other planned deletes
    // to it.
    EXPECT_TRUE(tools._probe().addsUpToWipe({paths[0]})) << "twelve of fourteen planned";

    // The first delete is a wipe the person allows on a card; the rest of the batch then
    // reaches the gate as already asked.
    tools.facts = ApprovalFacts::of(ApprovalClass::wipe, "Delete 12 of the 14 things in Documents", docs);
    tools.gateAnswer = GateOutcome::answered(ApprovalAnswer::allowed);
    // The class is wipe and the gate says allowed, and together these mark the whole planned batch
    // as answered.
    run(tools, "local_files", Json{{"action", "delete"}, {"path", toStd(paths[0])}});
    run(tools, "local_files", Json{{"action", "delete"}, {"path", toStd(paths[1])}});
    run(tools, "local_files", Json{{"action", "delete"}, {"path", toStd(paths[13])}});
    ASSERT_EQ(tools.gateCalls.size(), 3);
    EXPECT_FALSE(tools.gateCalls[0].alreadyAsked);
    // This file was part of the plan, so the gate learns that the person has already said yes to
    // it.
    EXPECT_TRUE(tools.gateCalls[1].alreadyAsked);
    EXPECT_FALSE(tools.gateCalls[2].alreadyAsked) << "only file_op deletes are planned";

    // A gate that does not allow answers with its refusal; nothing runs.
    tools.ran.clear();
    // Even for a file of the allowed batch the gate has the last word: a denial stops the delete,
    // whatever was answered earlier.
    tools.gateAnswer = GateOutcome::answered(ApprovalAnswer::denied);
    const DeviceToolResult r = run(tools, "local_files", Json{{"action", "delete"}, {"path", toStd(paths[5])}});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(json::isFalse(*r.result, "ok"));
    EXPECT_EQ(json::text(*r.result, "approval"), "denied");
    EXPECT_TRUE(tools.ran.isEmpty());

    // A new run forgets the batch.
    tools.beginRun("", "", {});
    // The yes belonged to the run it was given in, so the same file has to be asked about again.
    EXPECT_FALSE(tools.wipeWatch().batchAllowed(paths[1]));
    QDir(docs).removeRecursively();
}

// The person's stop reaches the gates that wait for them, so a stop ends those waits at once.
TEST(DeviceToolsDispatch, TheStepsStopReachesTheFilesAndInstallGates) {
    TestDevices tools;
    DeviceTools::ExecuteOptions options;
    // One token for the whole step. The gates must receive this very token, as a copy that is not
    // connected to it would never hear of the stop.
    options.stop = platform::CancellationToken::create();
    int honoured = 0;
    // Counts its calls, so the test can prove that the gate was given this callback and not one of
    // its own.
    options.honourStop = [&honoured] {
        ++honoured;
        return platform::Subscription();
    };
    run(tools, "local_files", Json{{"action", "list"}, {"path", "~/Documents"}}, options);
    ASSERT_EQ(tools.gateCalls.size(), 1);
    EXPECT_EQ(tools.gateCalls[0].run.stop, options.stop);
    ASSERT_TRUE(tools.gateCalls[0].run.honourStop);
    tools.gateCalls[0].run.honourStop();
    EXPECT_EQ(honoured, 1);
    // Nothing is expected to be installed from this local link, and the answer is ignored; what
    // counts is the run recorded on the way in.
    run(tools, "install_from_url", Json{{"url", "http://127.0.0.1:1/skill.md"}}, options);
    ASSERT_TRUE(tools.installRun);
    EXPECT_EQ(tools.installRun->stop, options.stop);
}

// What a computer offers to others follows its policy, so a capability that is off is not
// announced. Computer use is left out until the person sets a mode for it.
TEST(DeviceToolsCapabilities, AdvertisedAndServicesFollowThePolicy) {
    PolicyModes modes;
    QStringList advertised = runTask(DeviceTools::advertisedCapabilities());
    QStringList expected = DeviceTools::capabilityNames();
    expected.removeAll("computer_use");
    EXPECT_EQ(advertised, expected) << "computer use waits for the person";
    // Pins the number of names, so adding or removing a capability has to be a conscious change
    // here too.
    EXPECT_EQ(DeviceTools::capabilityNames().size(), 31);

    // Setting ask is enough to announce it: other devices may then try, and the person decides on
    // each request.
    modes.set("computer_use", DevicePolicy::Mode::Ask);
    modes.set("mcp_call", DevicePolicy::Mode::Off);
    advertised = runTask(DeviceTools::advertisedCapabilities());
    EXPECT_TRUE(advertised.contains("computer_use"));
    EXPECT_FALSE(advertised.contains("mcp_call"));
    EXPECT_EQ(advertised.indexOf("computer_use"), advertised.indexOf("mcp_tools") + 1) << "fixed order";

    // With export_project off, its service must be missing from the list below, while the others
    // stay in their order.
    modes.set("export_project", DevicePolicy::Mode::Off);
    EXPECT_EQ(runTask(DeviceTools::services()),
              QStringList({"activity_coordinator", "render_composition", "record_app_demo", "hyperframes_add",
                           "fetch_to_library", "open_editor", "close_editor", "library_search", "library_thumb",
                           "library_promote"}))
        << "the local service is built beside this program: its library is offered";
}


namespace {
// A tool set that reads the product server for real.
using ServerDevices = DeviceTools;
} // namespace

TEST(DeviceToolsDispatch, ServerReadsAnswerMapsAndSayWhenTheyCouldNot) {
    test::FakeServer server;
    // Points the server address at the fake one until this object is destroyed at the end of the
    // test.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    ServerDevices tools;
    server.on("GET", "/api/v1/life-track/day").replyJson(200, Json{{"steps", 5}});
    // The date carries what looks like a second parameter, and the query received below must still
    // hold a single pair.
    DeviceToolResult r = run(tools, "life_day", Json{{"date", "2026-01-02&steps=0"}});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(*r.result, (Json{{"steps", 5}}));
    const auto seen = server.requestsTo("GET", "/api/v1/life-track/day");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].query.queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{"date", "2026-01-02&steps=0"}}));

    // Callers expect an object, so a list is put under "data" with ok set to false and is not
    // passed on as if it were a normal reading.
    server.on("GET", "/api/v1/context-signals/now").replyJson(200, Json::array({1, 2}));
    EXPECT_EQ(runTask(tools.seams().errands->getJson("/api/v1/context-signals/now")), (Json{{"ok", false}, {"data", {1, 2}}}));

    // An error status must not look like an empty reading, so the answer tells the model to say
    // that it could not see the data.
    server.on("GET", "/api/v1/context-signals/now").reply(503, "{}");
    EXPECT_EQ(runTask(tools.seams().errands->getJson("/api/v1/context-signals/now")),
              (Json{{"ok", false},
                    {"error", "server returned 503"},
                    {"_note", "You could not read this. Say you cannot see it — never guess, and never report "
                              "not-knowing as if it were a fact about them."}}));

    // With the server gone there is no status to report. The note is shorter, and the error is
    // only checked for having some text, since its wording comes from the network layer.
    server.shutdown();
    const Json down = runTask(tools.seams().errands->getJson("/api/v1/context-signals/now"));
    EXPECT_TRUE(json::isFalse(down, "ok"));
    EXPECT_EQ(json::text(down, "_note"), "You could not read this. Say you cannot see it.");
    EXPECT_FALSE(json::text(down, "error").isEmpty());
}

TEST(DeviceToolsDispatch, LocalFilesRunThroughTheFilesToolAndItsRefusals) {
    const QString note = QDir::homePath() + "/note.txt";
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello from the note");
    // Closing writes the buffered text to disk; without it the tool could read an empty file.
    file.close();
    DeviceTools tools;
    DeviceToolResult r = run(tools, "local_files", Json{{"action", " read "}, {"path", toStd(note)}});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(QString::fromUtf8(dumpJson(*r.result)).contains("hello from the note"));

    // The files tool's own refusal comes back as its text, not a crash of the dispatcher.
    r = run(tools, "local_files", Json{{"action", "read"}, {"path", "/etc/shadow"}});
    // The files tool refuses by failing the call, in contrast to the policy and scope refusals,
    // which arrive as results.
    EXPECT_FALSE(r.ok);
    // In the person's words: no developer prefix reaches the model or the card.
    EXPECT_TRUE(r.error.startsWith("That location holds credentials, so Quarnhold will not open it")) << r.error.toStdString();
}

// Nobody is signed in, so the real card desk has no phone to send to. That must count as nobody
// reachable and not as a no, so the person is told to open the app.
TEST(DeviceToolsApproval, WithNobodySignedInARemoteCardReachesNobody) {
    PolicyModes modes;
    modes.set("mcp_call", DevicePolicy::Mode::Ask);
    DeviceTools tools;
    const DeviceToolResult r = run(tools, "mcp_call", Json{{"app", "Notes"}, {"requester", kPhone}}, remoteCall());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(refusedAs(r), "nobody_to_ask");
    EXPECT_EQ(errorOf(r), kNobody);
}

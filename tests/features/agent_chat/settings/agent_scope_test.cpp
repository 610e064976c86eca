/*
 * Checks how an agent's limits and this computer's permissions are edited, shown and stored. The
 * scope tests seed a sheet state, save it and read the agent's cloud document back through an
 * admin handle, so they judge what was stored and not what the sheet believes. The label and
 * subtitle tests pass plain values to static functions. The device tests run a panel state on a
 * policy file in the temporary home, and one of them types into the real QML instead. That QML
 * test and the screen test change process-wide state, so they put it back at their end.
 */
#include <gtest/gtest.h>

#include "services/device/channel/device_presence.h"
#include <QKeyEvent>
#include "features/agent_chat/settings/agent_scope_sheet_state.h"
#include "features/agent_chat/settings/agents_panel_state.h"
#include "features/agent_chat/settings/device_capabilities_panel_state.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/device/approval/device_policy.h"
#include "services/screen_share/input_backend.h"
#include "services/screen_share/screen_share_service.h"
#include "qml_harness.h"
#include "temp_home.h"
#include <QQuickItem>
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// Signing in is left to newAgent(), so a test has to call it before it reads or saves an agent
// document.
class AgentScopeTest : public test::SignedInCloudTest {
protected:
    // Taken from the state class and not written out here, so the tests hold when a tool is added
    // to the table or removed from it.
    QStringList table = AgentScopeSheetState::toolTable();

    // The path names ada, the account newAgent() signs in as. The two must stay in step, or the
    // lookup reads another person's agents.
    std::optional<platform::cloud::CloudMap> agentDoc(const QString &id) { return admin.read("users/ada/agents/" + id); }
    // Creates the agent through the real registry. A failed create is recorded as a test failure
    // and gives an empty id; ASSERT cannot be used here because it needs a function that returns
    // void.
    QString newAgent() {
        signIn("ada");
        const auto made = test::runTask(AgentRegistry::instance().create(QStringLiteral("Scout")));
        EXPECT_TRUE(made);
        return made ? made->id : QString();
    }
};

TEST_F(AgentScopeTest, ARetiredToolNameNeverLiftsTheLimit) {
    // With two names or more, switching one off still leaves a name to save.
    ASSERT_GE(table.size(), 2);
    const QString id = newAgent();
    // For a table a, b, c this stores b, c and the retired name. That is three entries, like the
    // table, so a check by count alone would take the agent for an unlimited one.
    QStringList allButOne = table.mid(1);
    QStringList stored = allButOne;
    stored << QStringLiteral("a_tool_that_was_retired");  // same count as the table

    AgentScopeSheetState sheet;
    sheet.seed(id, "Scout", stored, QStringList{}, QStringList{}, Json::array(), Json::array());
    test::runTask(sheet._save());

    const auto doc = agentDoc(id);
    ASSERT_TRUE(doc);
    const Json saved = doc->toJson();
    ASSERT_TRUE(saved.contains("tools")) << "a limited agent must keep its tool list";
    // The sheet saves the names in sorted order, and JSON arrays compare element by element, so
    // the expected list has to be sorted as well.
    allButOne.sort();
    Json expected = Json::array();
    for (const QString &n : allButOne) expected.push_back(n.toStdString());
    EXPECT_EQ(saved["tools"], expected) << "the switched-off tool stays off and the retired name is dropped";
}

// Takes one sheet through three states: no limits, limits with everything on, and limits removed
// again. The last two are saved and read back.
TEST_F(AgentScopeTest, EveryCurrentToolOnDeletesTheListAndLimitStartsWithEverything) {
    const QString id = newAgent();
    AgentScopeSheetState sheet;
    // One application is off for the whole computer, to show that starting a limit still counts it
    // and writes it down.
    const Json apps = Json::parse(R"([{"key":"files","enabled":true},{"key":"off","enabled":false}])");
    const Json skills = Json::parse(R"([{"name":"plan","enabled":true}])");
    // The three nullopt values say that no list is stored, which is different from an empty list:
    // without a list the agent is not restricted.
    sheet.seed(id, "Scout", std::nullopt, std::nullopt, std::nullopt, apps, skills);
    EXPECT_FALSE(sheet.restricted());
    sheet.limit();
    EXPECT_EQ(sheet.toolsTitle(), QStringLiteral("Tools (%1 of %1)").arg(table.size()));
    // The application that is off counts as allowed, hence 2 of 2, but its row cannot be switched
    // and its subtitle says where to turn it on.
    EXPECT_EQ(sheet.appsTitle(), "Applications (2 of 2)");
    const QVariantMap offRow = sheet.appRows().at(1).toMap();
    EXPECT_FALSE(offRow.value("switchable").toBool());
    EXPECT_EQ(offRow.value("subtitle").toString(), "Off for this computer — turn it on in Applications first");
    test::runTask(sheet._save());
    const Json saved = agentDoc(id)->toJson();
    // Tools are stored differently from the other two kinds: with every tool on the key is left
    // out, while applications and skills are written out in full.
    EXPECT_FALSE(saved.contains("tools"));
    EXPECT_EQ(saved["mcpApps"], Json::parse(R"(["files","off"])"));
    EXPECT_EQ(saved["skills"], Json::parse(R"(["plan"])"));

    // The document holds mcpApps and skills from the save above, so this passes only if the new
    // save deletes those keys. Merging in a document that merely lacks them would leave the old
    // limits in force.
    sheet.removeLimits();
    test::runTask(sheet._save());
    const Json cleared = agentDoc(id)->toJson();
    EXPECT_FALSE(cleared.contains("tools") || cleared.contains("mcpApps") || cleared.contains("skills"));
}

// Only the first line is used, without its outer spaces, and it is cut after the first full stop
// that ends a sentence. A stop at the very start is no cut point, since cutting there would leave
// a label of one dot.
TEST(AgentScopeLabels, HumanLabelCutsAtTheFirstSentenceOrAt110) {
    // 150 characters with no stop to cut at: the label keeps 109 of them and adds the ellipsis,
    // which makes 110 in all.
    const QString longLine(150, u'x');
    const struct {
        QString in, out;
    } cases[] = {
        {"Reads a file. Then more.\nSecond line", "Reads a file."},
        {"  No break here  \nnext", "No break here"},
        {". Leading stop stays", ". Leading stop stays"},
        {longLine, QString(109, u'x') + QStringLiteral("…")},
    };
    for (const auto &c : cases) EXPECT_EQ(AgentScopeSheetState::humanLabel(c.in), c.out) << c.in.toStdString();
}

// One profile is filled in step by step, and each later text outranks the earlier ones: the scope
// shows first, the brief replaces it, and the tagline replaces the brief.
TEST(AgentsPanelSubtitle, TaglineThenBriefThenScope) {
    const QStringList table{"a", "b", "c"};
    AgentProfile p;
    EXPECT_EQ(AgentsPanelState::subtitleOf(p, table), "Can use everything on this computer");
    // Three names are stored and the table has three, yet c is not among them, so the agent is
    // limited. The number shown is the length of the stored list, with the retired name counted.
    p.tools = QStringList{"a", "b", "retired"};
    p.mcpApps = QStringList{"x"};
    EXPECT_EQ(AgentsPanelState::subtitleOf(p, table), "Limited to 3 tools · 1 apps · 0 skills");
    p.tools = QStringList{"a", "b", "c"};
    EXPECT_EQ(AgentsPanelState::subtitleOf(p, table), "Can use everything currently available");
    p.systemPrompt = "Research markets";
    EXPECT_EQ(AgentsPanelState::subtitleOf(p, table), "Research markets");
    p.tagline = "The analyst";
    EXPECT_EQ(AgentsPanelState::subtitleOf(p, table), "The analyst");
}

} // namespace

namespace {

// A tool with a sentence of its own gets that sentence. Another name is made readable by turning
// underscores into spaces and raising the first letter, so open_thing becomes "Open thing". A
// blank name comes back unchanged.
TEST(DeviceCapabilitiesPanel, PlainNamesAndFolderNames) {
    EXPECT_EQ(DeviceCapabilitiesPanelState::plainName("mcp_tools"), "List an application’s tools");
    EXPECT_EQ(DeviceCapabilitiesPanelState::plainName("open_thing"), "Open thing");
    EXPECT_EQ(DeviceCapabilitiesPanelState::plainName("  "), "  ");
    // The next test's title counts the same 31 tools, so a change to the list means changing both
    // numbers.
    EXPECT_EQ(DeviceCapabilitiesPanelState::tools().size(), 31);
    // The last part of the path is taken, with either kind of slash as separator. A path with no
    // named part, such as "//", is returned whole so that the row is not blank.
    EXPECT_EQ(DeviceCapabilitiesPanelState::folderName("/Users/me/Work"), "Work");
    EXPECT_EQ(DeviceCapabilitiesPanelState::folderName("D:\\Media\\Clips"), "Clips");
    EXPECT_EQ(DeviceCapabilitiesPanelState::folderName("//"), "//");
}

// The title counts what is off in effect: turning remote use off makes all 31 tools count, though
// the test touched no single tool.
TEST(DeviceCapabilitiesPanel, RemoteUseOffCountsEveryToolOff) {
    // The panel keeps a bare pointer to this policy. Declaring the policy first means it is
    // destroyed last, after the panel.
    DevicePolicy policy(test::TempHome::current()->path() + QStringLiteral("/device-policy.json"));
    DeviceCapabilitiesPanelState panel;
    panel.policy = &policy;
    test::runTask(policy.load());
    panel.load();
    test::drainEvents();
    test::runTask(policy.setRemoteEnabled(false));
    EXPECT_EQ(panel.title(), "What your other devices may do here (31 off)");
    EXPECT_EQ(panel.deviceRows().size(), 4);
    panel.setTrust("phone", "blocked");
    // The row does not have to change within the setTrust() call, so the test waits for it to read
    // "blocked".
    EXPECT_TRUE(test::waitUntil([&] { return panel.deviceRows()[0].toMap().value("trust").toString() == "blocked"; }));
}

// The row under the always-allowed folders: a name typed and entered is added and the field
// cleared; a secret-sounding one stays in the field with the reason under it, and is not kept.
TEST(DeviceCapabilitiesPanel, TheVariablesRowAddsNamesAndSaysWhyItRefusesOne) {
    test::QmlHarness h;
    ASSERT_TRUE(h.load("DeviceCapabilitiesPanel.qml", {{"width", 600}})) << h.errors().join('\n').toStdString();
    QQuickItem *field = nullptr;
    // The lookup is repeated inside the wait because the field may not exist yet, or may still be
    // hidden, right after the load.
    ASSERT_TRUE(test::waitUntil([&] {
        field = h.find<QQuickItem>("agent_variable_field");
        return field && field->isVisible();
    }));
    // Sets the text and raises the field's accepted signal directly, so no key events or keyboard
    // focus are needed to enter a name.
    const auto enter = [&](const char *name) {
        field->setProperty("text", QString::fromLatin1(name));
        QMetaObject::invokeMethod(field, "accepted");
    };
    // The refused name goes first, so the accepted one after it also shows that the error goes
    // away again.
    enter("AWS_SECRET_ACCESS_KEY");
    auto *error = h.find<QQuickItem>("agent_variable_error");
    ASSERT_TRUE(error);
    EXPECT_TRUE(test::waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->property("text").toString(),
              "Quarnhold never passes display, bus, agent-socket or secret variables to the agent's commands.");
    EXPECT_EQ(field->property("text").toString(), "AWS_SECRET_ACCESS_KEY");
    enter("JAVA_HOME");
    EXPECT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("agent_variable_JAVA_HOME") != nullptr; }));
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(field->property("text").toString(), "");
    // The loaded panel works on the shared policy instance. Comparing the whole list also proves
    // that the refused name was not kept.
    EXPECT_EQ(DevicePolicy::instance().agentVariables(), QStringList{"JAVA_HOME"});
    // By keyboard: Add is reached by Tab, named for a screen reader, and pressed with Space.
    auto *add = h.find<QQuickItem>("agent_variable_add");
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->activeFocusOnTab());
    EXPECT_EQ(add->property("label").toString(), "Add");
    // This name is left in the field without raising accepted, so only the button can add it.
    field->setProperty("text", QStringLiteral("MAVEN_OPTS"));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The event goes straight to the button, which tests its own handling of Space without first
    // moving the focus to it.
    QCoreApplication::sendEvent(add, &space);
    EXPECT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("agent_variable_MAVEN_OPTS") != nullptr; }));
    // The shared policy outlives this test, so both names are taken out again for the tests that
    // follow.
    test::runTask(DevicePolicy::instance().removeAgentVariable("JAVA_HOME"));
    test::runTask(DevicePolicy::instance().removeAgentVariable("MAVEN_OPTS"));
}

// An input backend that swallows all movement, clicks and keys and has one answer the test
// controls. It reads the flag through a pointer on each call, so the answer can change after the
// backend has been handed over. The flag must outlive the backend.
class SwitchableInput : public InputBackend {
public:
    explicit SwitchableInput(bool *xtest) : _xtest(xtest) {}
    bool trusted() const override { return *_xtest; }
    std::optional<QRectF> mainDisplayBounds() override { return QRectF(0, 0, 800, 600); }
    std::optional<QRectF> windowBounds(qint64) override { return std::nullopt; }
    void moveTo(QPointF) override {}
    void button(int, bool) override {}
    void key(quint32, bool) override {}
    void unicode(char32_t) override {}

private:
    bool *_xtest;
};

// The "Screen and control" row tells why a phone cannot see or drive this screen, and reads
// the session again on "Check again"; it never claims control that would be dropped.
TEST(DeviceCapabilitiesPanel, ScreenRowNamesWhatStopsControl) {
    // A null result means the variable was not set at all, which the restoring lines at the end
    // must tell apart from one set to an empty value.
    const QByteArray session = qgetenv("XDG_SESSION_TYPE"), wayland = qgetenv("WAYLAND_DISPLAY");
    // Fixes the session type, so the result does not depend on the desktop the tests run under.
    qputenv("XDG_SESSION_TYPE", "x11");
    qunsetenv("WAYLAND_DISPLAY");
    bool xtest = false;
    // The service takes ownership of the backend, and the test keeps its hold on it through the
    // address of xtest.
    ScreenShareService::instance().setInput(std::make_unique<RemoteInput>(std::make_unique<SwitchableInput>(&xtest)));
    DevicePolicy policy(test::TempHome::current()->path() + QStringLiteral("/device-policy.json"));
    DeviceCapabilitiesPanelState panel;
    panel.policy = &policy;
    DevicePresence presence;
    panel.presence = &presence;
    panel.load();
    ASSERT_TRUE(test::waitUntil([&] { return !panel.loading(); }));
    // A new person: remote use on by default, and no phone, so nothing is claimed of one.
    EXPECT_TRUE(panel.remoteEnabled());
    EXPECT_FALSE(panel.othersShown());
    EXPECT_EQ(panel.screenText(), "Nothing can see this screen: no other device of yours is signed in.");
    EXPECT_EQ(panel.devicesLine(), "None of your other devices is signed in to Quarnhold yet, so nothing can use this "
                                   "computer or see its screen until one is and shows here.");
    // This computer alone in the roster is still no other device.
    presence.applyRoster(Json::array({Json{{"id", toStd(presence.id())}, {"name", "This one"}}}));
    EXPECT_FALSE(panel.othersShown());
    presence.applyRoster(Json::array({Json{{"id", toStd(presence.id())}, {"name", "This one"}},
                                      Json{{"id", "dev-phone"}, {"name", "Pixel 8"}, {"form", "phone"}, {"machineId", "pixel"}},
                                      Json{{"id", "dev-laptop"}, {"name", "Work laptop"}, {"machineId", "worklaptop"}}}));
    // Devices are named in roster order, and this computer is left out although it is in the
    // roster too.
    EXPECT_EQ(panel.devicesLine(), "Signed in now: Pixel 8, Work laptop.");
    EXPECT_TRUE(panel.othersShown());
    EXPECT_FALSE(panel.screenOk());
    EXPECT_EQ(panel.screenText(), "This computer's display does not accept injected input (its X server lacks the XTEST "
                                  "extension), so your phone can see this screen, but its clicks and typing are dropped.");

    // The same backend now answers true. recheckScreen() must pick that up without a new backend
    // and without loading the panel again.
    xtest = true;
    panel.recheckScreen();
    EXPECT_TRUE(panel.screenOk());
    EXPECT_EQ(panel.screenText(), "On. Your phone can see this computer's screen and click and type on it.");

    // xtest is still true here, so this shows that a Wayland session decides the row even when
    // input would be accepted.
    qputenv("XDG_SESSION_TYPE", "wayland");
    panel.recheckScreen();
    EXPECT_FALSE(panel.screenOk());
    EXPECT_EQ(panel.screenText(), "This computer runs a Wayland session, so your phone cannot see this screen. Sign in to "
                                  "an X11 session to share it.");

    // xtest is a local variable and the service lives on. Taking the backend away before the test
    // returns keeps its pointer from dangling.
    ScreenShareService::instance().setInput(nullptr);
    // A variable that was not set is removed again and not set to an empty string. WAYLAND_DISPLAY
    // was removed above, so it needs work only if it had a value.
    if (session.isNull()) qunsetenv("XDG_SESSION_TYPE"); else qputenv("XDG_SESSION_TYPE", session);
    if (!wayland.isNull()) qputenv("WAYLAND_DISPLAY", wayland);
}

} // namespace

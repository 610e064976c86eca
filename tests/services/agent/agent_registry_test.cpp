/*
 * Covers the rules for agent profiles and how AgentRegistry decides which agent a chat talks to.
 * The first half feeds profiles to a registry by hand and watches its signals; the second signs a
 * test person in and lets documents under users/<uid>/agents reach the registry through snapshots.
 * Two ideas run through both halves: the active agent is the selection if there is one and
 * otherwise the primary, and an unset scope list means no limit while an empty one means nothing
 * is allowed. The cloud tests also check that agents and the cached identity stay with the person
 * they belong to.
 */
#include <gtest/gtest.h>
#include "services/agent/delegation/agent_registry.h"

using namespace qh;

namespace {

// Uses the id as the name when none is given and leaves the scope lists unset, so such a profile
// is unrestricted.
AgentProfile profile(const QString &id, const QString &name = {}) {
    return AgentProfile{.id = id, .name = name.isEmpty() ? id : name};
}

TEST(AgentProfile, MissingListAllowsEverythingEmptyListNothing) {
    AgentProfile open = profile("a");
    AgentProfile scoped = profile("b");
    // Assigning a list gives the optional a value, and from then on the names in it are the ones
    // let through. The empty mcpApps list below therefore blocks all apps, which is the opposite
    // of leaving it unset.
    scoped.tools = QStringList{"web_search"};
    scoped.mcpApps = QStringList{};
    scoped.skills = QStringList{"video"};

    EXPECT_TRUE(open.allows("anything"));
    EXPECT_TRUE(open.allowsMcpApp("notion"));
    EXPECT_TRUE(open.allowsSkill("music"));

    EXPECT_TRUE(scoped.allows("web_search"));
    EXPECT_FALSE(scoped.allows("run_command"));
    // Tool names are compared with case, so "Web_Search" does not match "web_search".
    EXPECT_FALSE(scoped.allows("Web_Search"));
    EXPECT_FALSE(scoped.allowsMcpApp("notion"));
    EXPECT_TRUE(scoped.allowsSkill("video"));
    EXPECT_FALSE(scoped.allowsSkill("music"));
    // Each list guards only its own kind.
    EXPECT_FALSE(scoped.allows("video"));
}

TEST(AgentRegistry, ActiveIsTheSelectionElseThePrimaryElseNone) {
    AgentRegistry registry(nullptr);
    EXPECT_FALSE(registry.active());

    registry.setPrimaryProfile(profile("primary", "Companion"));
    ASSERT_TRUE(registry.active());
    EXPECT_EQ(registry.active()->name, "Companion");

    const AgentProfile writer = profile("w1", "Writer");
    // talkTo() returns the profile it has just selected.
    EXPECT_EQ(registry.talkTo(writer), writer);
    EXPECT_EQ(registry.active(), writer);

    registry.clearSelected();
    EXPECT_EQ(registry.active()->id, "primary");

    // A selection stands even with no primary known.
    registry.clearPrimary();
    registry.talkTo(writer);
    EXPECT_EQ(registry.active(), writer);
}

TEST(AgentRegistry, TheActiveAgentsFaceFollowsTheSelection) {
    AgentRegistry registry(nullptr);
    int changed = 0;
    // Connected before the first change so that each switch of the active agent is counted.
    QObject::connect(&registry, &AgentRegistry::activeChanged, [&] { ++changed; });
    EXPECT_EQ(registry.activeName(), "");
    registry.setPrimaryProfile(AgentProfile{.id = "primary", .name = "Nova", .imageUrl = "https://x.test/nova.png"});
    EXPECT_EQ(registry.activeName(), "Nova");
    EXPECT_EQ(registry.activeImageUrl(), QUrl("https://x.test/nova.png"));
    registry.talkTo(profile("w1", "Writer"));
    EXPECT_EQ(registry.activeName(), "Writer");
    EXPECT_TRUE(registry.activeImageUrl().isEmpty()) << "the writer has no picture; never the primary's";
    registry.clearSelected();
    EXPECT_EQ(registry.activeName(), "Nova");
    // The three are the first primary, the switch to the writer and the return to the primary.
    // Reading the name or picture emits nothing.
    EXPECT_EQ(changed, 3);
}

TEST(AgentRegistry, ByIdLooksInTheLoadedProfilesThenThePrimary) {
    AgentRegistry registry(nullptr);
    EXPECT_FALSE(registry.byId("primary"));

    registry.setPrimaryProfile(profile("primary", "Cached name"));
    // No list has been loaded yet, so the lookup falls through to the primary that was set on its
    // own.
    EXPECT_EQ(registry.byId("primary")->name, "Cached name");
    EXPECT_FALSE(registry.byId("w1"));

    registry.setProfiles({profile("primary", "Companion"), profile("w1", "Writer")});
    EXPECT_EQ(registry.byId("w1")->name, "Writer");
    // The loaded profile wins over the primary held on its own.
    EXPECT_EQ(registry.byId("primary")->name, "Companion");
    // An empty id finds nothing, and neither does "board": byId() does not offer the built-in
    // object agents, while agentForThread() does offer them.
    EXPECT_FALSE(registry.byId(""));
    EXPECT_FALSE(registry.byId("board"));
}

TEST(AgentRegistry, NewProfilesRefreshOrDropTheSelection) {
    AgentRegistry registry(nullptr);
    registry.setPrimaryProfile(profile("primary", "Companion"));
    registry.talkTo(profile("w1", "Writer"));

    // A narrowed scope reaches the selected agent at once.
    AgentProfile narrowed = profile("w1", "Writer");
    narrowed.tools = QStringList{};
    int selectedChanged = 0;
    // Connected after talkTo(), so the single change counted is the refresh made by setProfiles().
    QObject::connect(&registry, &AgentRegistry::selectedChanged, [&] { ++selectedChanged; });
    registry.setProfiles({profile("primary", "Companion"), narrowed});
    EXPECT_EQ(selectedChanged, 1);
    ASSERT_TRUE(registry.active());
    EXPECT_FALSE(registry.active()->allows("web_search"));

    // Gone from the list: the chat falls back to the primary.
    registry.setProfiles({profile("primary", "Companion")});
    EXPECT_FALSE(registry.selected());
    EXPECT_EQ(registry.active()->id, "primary");
}

TEST(AgentRegistry, PrimaryNameAndPictureForTheSharedControls) {
    AgentRegistry registry(nullptr);
    int changed = 0;
    QObject::connect(&registry, &AgentRegistry::primaryChanged, [&] { ++changed; });
    EXPECT_FALSE(registry.hasPrimary());
    EXPECT_EQ(registry.primaryName(), "");

    registry.setPrimaryProfile(AgentProfile{.id = "p7", .name = "Nova"});
    // Replaces name and picture while the registry already knows a primary with an id of its own.
    registry.setPrimary("Nova Two", QUrl("https://example.test/face.png"));
    EXPECT_TRUE(registry.hasPrimary());
    EXPECT_EQ(registry.primaryName(), "Nova Two");
    EXPECT_EQ(registry.primaryImageUrl(), QUrl("https://example.test/face.png"));
    // The id of the known primary is kept, so byId still finds it.
    EXPECT_EQ(registry.byId("p7")->name, "Nova Two");

    // Leaving the picture out clears the earlier one; it is not carried over to the new name.
    registry.setPrimary("Nova Three");
    EXPECT_TRUE(registry.primaryImageUrl().isEmpty());

    registry.clearPrimary();
    EXPECT_FALSE(registry.hasPrimary());
    EXPECT_EQ(registry.primaryName(), "");
    EXPECT_FALSE(registry.active());
    // One for setPrimaryProfile(), two for the setPrimary() calls and one for clearPrimary().
    EXPECT_EQ(changed, 4);

    // With nothing known yet, the name alone makes the default primary.
    registry.setPrimary("Companion");
    EXPECT_EQ(registry.byId("primary")->name, "Companion");
}

} // namespace

// ---- stored profiles and the person's agents in the cloud

#include <QFile>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/prefs/kv_box.h"
#include "signed_in_cloud.h"

namespace {

namespace cloud = qh::platform::cloud;

// Wraps the items as a cloud array explicitly, so that texts({}) is a present but empty list and
// not a missing value.
cloud::CloudValue texts(std::initializer_list<cloud::CloudValue> items) { return cloud::CloudValue(cloud::CloudArray(items)); }

TEST(AgentProfile, ReadsStoredDocumentsByItsRules) {
    // One stored document and what fromDoc() should make of it; the text in what names the row
    // when a check fails.
    struct Case {
        const char *what;
        cloud::CloudMap data;
        QString name;
        bool primary;
        QString kind;
    };
    // A missing or blank name and the old default text all turn into "Companion". isPrimary must
    // be a real boolean, so the text "true" counts as false. The kind is trimmed, and an unknown
    // one such as "robot" falls back to "personal".
    const Case cases[] = {
        {"no name", {}, "Companion", false, "personal"},
        {"blank name", {{"name", QStringLiteral("   ")}}, "Companion", false, "personal"},
        {"old default", {{"name", QStringLiteral("Your AI Assistant")}}, "Companion", false, "personal"},
        {"trimmed", {{"name", QStringLiteral(" Nova ")}, {"isPrimary", true}}, "Nova", true, "personal"},
        {"primary as text", {{"name", QStringLiteral("N")}, {"isPrimary", QStringLiteral("true")}}, "N", false, "personal"},
        {"object kind", {{"kind", QStringLiteral(" object ")}}, "Companion", false, "object"},
        {"other kind", {{"kind", QStringLiteral("robot")}}, "Companion", false, "personal"},
    };
    for (const Case &c : cases) {
        const AgentProfile p = AgentProfile::fromDoc("a", c.data);
        EXPECT_EQ(p.name, c.name) << c.what;
        EXPECT_EQ(p.isPrimary, c.primary) << c.what;
        EXPECT_EQ(p.kind, c.kind) << c.what;
    }

    // Mixes blank and badly typed fields in one document. Blank texts become unset, the number 5
    // in the tools list becomes the text "5", and a scope holding plain text is treated as unset.
    const AgentProfile scoped = AgentProfile::fromDoc("w", {{"imageUrl", QStringLiteral("  ")},
                                                            {"tools", texts({QStringLiteral("read"), std::int64_t(5)})},
                                                            {"mcpApps", QStringLiteral("notion")},
                                                            {"skills", texts({})},
                                                            {"tagline", QStringLiteral(" ")},
                                                            {"systemPrompt", QStringLiteral(" Write tight copy. ")}});
    EXPECT_FALSE(scoped.imageUrl);
    EXPECT_EQ(scoped.tools, (QStringList{"read", "5"}));
    EXPECT_FALSE(scoped.mcpApps) << "a scope that is not a list allows everything";
    // The empty list has to survive reading. If it became unset, an agent allowed no skills would
    // be allowed all of them.
    EXPECT_EQ(scoped.skills, QStringList{});
    EXPECT_FALSE(scoped.allowsSkill("anything"));
    EXPECT_FALSE(scoped.tagline);
    EXPECT_EQ(scoped.systemPrompt, "Write tight copy.");
}

TEST(AgentProfile, WritesOptionalFieldsOnlyWhenSet) {
    const cloud::CloudMap bare = AgentProfile::defaultPrimary().toMap();
    // An unset picture is written as an explicit null, while unset scopes, tagline and prompt
    // leave no key at all.
    EXPECT_EQ(bare.keys(), (QStringList{"name", "imageUrl", "isPrimary", "kind"}));
    EXPECT_TRUE(bare.value("imageUrl").isNull());
    EXPECT_EQ(bare.value("name").toString(), "Companion");

    AgentProfile full{.id = "w", .name = "Writer", .imageUrl = "https://x.test/a.png", .tools = QStringList{"read"},
                      .mcpApps = QStringList{}, .skills = QStringList{"copy"}, .tagline = "Words", .systemPrompt = "Be brief"};
    // Writing and reading back must give an equal profile. The empty mcpApps list is the telling
    // part, since dropping it on the way out would widen the agent's scope.
    EXPECT_EQ(AgentProfile::fromDoc("w", full.toMap()), full);
}

TEST(AgentProfile, BuiltInObjectAgents) {
    // These agents come from code and need no stored document. Their scopes are unset, so they may
    // use any tool.
    for (const auto &[id, name] : {std::pair{"video", "Video agent"}, {"music", "Music agent"}, {"board", "Board agent"}, {"image", "Image agent"}}) {
        const auto agent = AgentProfile::objectAgent(id);
        ASSERT_TRUE(agent) << id;
        EXPECT_EQ(agent->name, name);
        EXPECT_TRUE(agent->isObject());
        EXPECT_FALSE(agent->isPrimary);
        EXPECT_TRUE(agent->allows("anything"));
    }
    // "primary" is a person's own agent, so there is no built-in one under that id.
    EXPECT_FALSE(AgentProfile::objectAgent("primary"));
}

class AgentRegistryCloudTest : public test::SignedInCloudTest {
protected:
    // Writes the document, then settles so that a listening registry has taken in the snapshot
    // before the caller's next check.
    void putAgent(const QString &uid, const QString &id, cloud::CloudMap data) {
        test::runTask(db.doc("users/" + uid + "/agents/" + id).set(std::move(data)));
        settle();
    }
    // Gives nullopt for a missing document, which lets a test check both creation and deletion.
    std::optional<cloud::CloudMap> agentDoc(const QString &uid, const QString &id) {
        const cloud::DocumentSnapshot snap = test::runTask(db.doc("users/" + uid + "/agents/" + id).get());
        if (!snap.exists()) return std::nullopt;
        return snap.data();
    }
    // Keeps the list's order, so comparing names also checks the sorting.
    QStringList names(const QList<AgentProfile> &list) {
        QStringList out;
        for (const AgentProfile &p : list) out << p.name;
        return out;
    }
};

TEST_F(AgentRegistryCloudTest, FirstLoadCreatesTheCompanionAndCachesItsIdentityForTheSamePerson) {
    signIn("u1");
    {
    AgentRegistry registry(nullptr);
    // With no agent stored, the first load writes the default "Companion" document as well as
    // showing it.
    test::runTask(registry.ensureLoaded());
    settle();
    ASSERT_TRUE(agentDoc("u1", "primary"));
    EXPECT_EQ(agentDoc("u1", "primary")->value("name").toString(), "Companion");
    ASSERT_TRUE(registry.primaryProfile());
    EXPECT_EQ(registry.primaryProfile()->id, "primary");

    putAgent("u1", "primary", {{"name", QStringLiteral("Nova")}, {"isPrimary", true}, {"imageUrl", QStringLiteral("https://x.test/n.png")}});
    EXPECT_EQ(registry.primaryName(), "Nova");

    // The next start shows the same person's agent before the cloud answers.
    AgentRegistry nextStart(nullptr);
    // There is no ensureLoaded() and no wait after this call, so the name and picture checked next
    // come from the cached identity.
    nextStart.bootstrap();
    EXPECT_EQ(nextStart.primaryName(), "Nova");
    EXPECT_EQ(nextStart.primaryImageUrl(), QUrl("https://x.test/n.png"));
    }

    // Someone else never sees it.
    signOut();
    signIn("u2");
    AgentRegistry otherPerson(nullptr);
    // The cache now holds u1's identity, and it must not be shown because a different person is
    // signed in.
    otherPerson.bootstrap();
    EXPECT_FALSE(otherPerson.hasPrimary());
}

// A start before the sign-in is known shows the person's cached agent as soon as it is.
TEST_F(AgentRegistryCloudTest, AStartBeforeSignInShowsTheCachedIdentityAtTheSignIn) {
    signIn("u1");
    {
        AgentRegistry registry(nullptr);
        test::runTask(registry.ensureLoaded());
        settle();
        putAgent("u1", "primary", {{"name", QStringLiteral("Nova")}, {"isPrimary", true}});
        EXPECT_EQ(registry.primaryName(), "Nova");
    }
    signOut();
    AgentRegistry nextStart(nullptr);
    // With nobody signed in there is no person to match the cache against, so no primary is shown.
    // The same registry picks it up at the sign-in below without a second bootstrap().
    nextStart.bootstrap();
    EXPECT_FALSE(nextStart.hasPrimary());
    signIn("u1");
    settle();
    EXPECT_EQ(nextStart.primaryName(), "Nova");
}

TEST_F(AgentRegistryCloudTest, SnapshotsKeepPersonalAgentsSortedAndDropAStaleSelection) {
    signIn("u1");
    putAgent("u1", "primary", {{"name", QStringLiteral("Nova")}, {"isPrimary", true}});
    putAgent("u1", "w", {{"name", QStringLiteral("writer")}});
    putAgent("u1", "a", {{"name", QStringLiteral("Analyst")}});
    putAgent("u1", "ed", {{"name", QStringLiteral("Editor bot")}, {"kind", QStringLiteral("object")}});
    AgentRegistry registry(nullptr);
    test::runTask(registry.ensureLoaded());
    settle();
    // The primary comes first although "Analyst" sorts before "Nova"; the others follow by name.
    // The stored object agent is left out.
    EXPECT_EQ(names(registry.profiles()), (QStringList{"Nova", "Analyst", "writer"}));
    EXPECT_EQ(registry.primaryName(), "Nova");

    // Opening a board thread talks to the Board agent; the next snapshot drops it.
    registry.followConversation(QStringLiteral("board"));
    ASSERT_TRUE(registry.selected());
    EXPECT_EQ(registry.active()->name, "Board agent");
    // The edit to "a" serves to bring a new snapshot. "board" is not among the loaded profiles, so
    // the selection is dropped like that of a deleted agent.
    putAgent("u1", "a", {{"name", QStringLiteral("Analyst")}, {"systemPrompt", QStringLiteral("Numbers")}});
    EXPECT_FALSE(registry.selected());

    registry.followConversation(QStringLiteral("w"));
    EXPECT_EQ(registry.active()->id, "w");
    registry.followConversation(QStringLiteral("nobody"));
    EXPECT_EQ(registry.active()->id, "w") << "an unknown agent changes nothing";
    // Both the primary's id and nullopt clear the selection, unlike an unknown id, which leaves it
    // alone.
    registry.followConversation(QStringLiteral("primary"));
    EXPECT_FALSE(registry.selected());
    registry.followConversation(QStringLiteral("w"));
    registry.followConversation(std::nullopt);
    EXPECT_FALSE(registry.selected());

    // An empty id means the primary. Other ids are looked up among the loaded profiles and the
    // built-in object agents, and an id that fits neither gives nothing.
    EXPECT_EQ(registry.agentForThread(QString())->name, "Nova");
    EXPECT_EQ(registry.agentForThread(QStringLiteral("a"))->systemPrompt, "Numbers");
    EXPECT_EQ(registry.agentForThread(QStringLiteral("music"))->name, "Music agent");
    EXPECT_FALSE(registry.agentForThread(QStringLiteral("ed"))) << "stored object agents are not the person's";
}

TEST_F(AgentRegistryCloudTest, ASnapshotWithOnlyObjectAgentsLeavesNoPersonalPrimary) {
    signIn("u1");
    putAgent("u1", "ed", {{"name", QStringLiteral("Editor bot")}, {"kind", QStringLiteral("object")}});
    AgentRegistry registry(nullptr);
    int primaryChanges = 0;
    // Connected before the load so that a primary set during it is counted too.
    QObject::connect(&registry, &AgentRegistry::primaryChanged, [&] { ++primaryChanges; });
    test::runTask(registry.ensureLoaded());
    settle();
    EXPECT_TRUE(registry.profiles().isEmpty());
    // The only primary is what the one-off read found; the snapshot did not invent one.
    EXPECT_LE(primaryChanges, 1);
    // A second object agent brings another snapshot, and the personal list must still be empty
    // after it.
    putAgent("u1", "ed2", {{"name", QStringLiteral("Other bot")}, {"kind", QStringLiteral("object")}});
    EXPECT_TRUE(registry.profiles().isEmpty());
}

TEST_F(AgentRegistryCloudTest, AnotherPersonSignsInToNoneOfThePreviousAgents) {
    signIn("u1");
    putAgent("u1", "primary", {{"name", QStringLiteral("Nova")}, {"isPrimary", true}, {"systemPrompt", QStringLiteral("Private brief")}});
    putAgent("u1", "w", {{"name", QStringLiteral("Writer")}});
    AgentRegistry registry(nullptr);
    test::runTask(registry.ensureLoaded());
    settle();
    registry.followConversation(QStringLiteral("w"));
    ASSERT_EQ(registry.active()->name, "Writer");

    signOut();
    // Checked between the two sign-ins, so the registry has to let go of u1's agents at the
    // sign-out and not when u2's data arrives.
    EXPECT_FALSE(registry.active());
    EXPECT_FALSE(registry.byId("primary"));
    EXPECT_TRUE(registry.profiles().isEmpty());

    // u2 has no agents yet; the registry follows them on its own and never shows Nova.
    signIn("u2");
    // Gives the registry time to load u2's agents and to store the default one, with no new
    // ensureLoaded() call from the test.
    settle();
    ASSERT_TRUE(registry.active());
    EXPECT_EQ(registry.active()->name, "Companion");
    // The default profile has no prompt, so a value here would mean that u1's private brief had
    // been carried over.
    EXPECT_FALSE(registry.active()->systemPrompt);
    EXPECT_FALSE(registry.byId("w"));
    EXPECT_TRUE(agentDoc("u2", "primary"));
}

TEST_F(AgentRegistryCloudTest, WritesOfTheAgentsSettings) {
    AgentRegistry registry(nullptr);
    EXPECT_FALSE(test::runTask(registry.create("Scout"))) << "signed out";
    signIn("u1");
    putAgent("u1", "primary", {{"name", QStringLiteral("Nova")}, {"isPrimary", true}});
    // The name is trimmed first, so one made of spaces counts as empty and no agent is created.
    EXPECT_FALSE(test::runTask(registry.create("  ")));

    const std::optional<AgentProfile> scout = test::runTask(registry.create(" Scout "));
    ASSERT_TRUE(scout);
    EXPECT_EQ(scout->name, "Scout");
    EXPECT_FALSE(scout->allows("read")) << "a new agent may use nothing until scoped";
    const AgentProfile stored = AgentProfile::fromDoc(scout->id, *agentDoc("u1", scout->id));
    // The returned profile must equal what reading the stored document gives, including the
    // generated id and the empty scopes.
    EXPECT_EQ(stored, *scout);

    // Just the named fields are changed. Texts are trimmed, and a tagline of spaces ends up
    // reading as unset.
    test::runTask(registry.update(scout->id, {.systemPrompt = QStringLiteral(" Find leads "), .tagline = QStringLiteral(" ")}));
    auto doc = *agentDoc("u1", scout->id);
    EXPECT_EQ(doc.value("systemPrompt").toString(), "Find leads");
    EXPECT_EQ(doc.value("tagline").toString(), "");
    EXPECT_FALSE(AgentProfile::fromDoc(scout->id, doc).tagline);
    EXPECT_EQ(doc.value("name").toString(), "Scout") << "merged, not replaced";

    // The arguments are apps, skills, tools and a flag for all tools. With false the given tools
    // list is stored; with true, as in the next call, the list is ignored and tools is left unset.
    test::runTask(registry.updateScope(scout->id, {"notion"}, {}, QStringList{"read"}, false));
    AgentProfile scoped = AgentProfile::fromDoc(scout->id, *agentDoc("u1", scout->id));
    EXPECT_EQ(scoped.tools, QStringList{"read"});
    EXPECT_EQ(scoped.mcpApps, QStringList{"notion"});
    test::runTask(registry.updateScope(scout->id, {"notion"}, {"copy"}, QStringList{"read"}, true));
    scoped = AgentProfile::fromDoc(scout->id, *agentDoc("u1", scout->id));
    EXPECT_FALSE(scoped.tools) << "every tool";
    EXPECT_EQ(scoped.skills, QStringList{"copy"});
    // Clearing makes the three lists unset, so the agent may then use everything. That is not a
    // return to its state after create(), where it may use nothing. The prompt is kept.
    test::runTask(registry.clearScope(scout->id));
    scoped = AgentProfile::fromDoc(scout->id, *agentDoc("u1", scout->id));
    EXPECT_FALSE(scoped.tools || scoped.mcpApps || scoped.skills);
    EXPECT_EQ(scoped.systemPrompt, "Find leads");

    // Deleting reports true when an agent was removed. The primary is refused and stays stored,
    // and an unknown id gives false.
    EXPECT_FALSE(test::runTask(registry.deleteAgent("primary")));
    EXPECT_TRUE(agentDoc("u1", "primary"));
    EXPECT_FALSE(test::runTask(registry.deleteAgent("nobody")));
    EXPECT_TRUE(test::runTask(registry.deleteAgent(scout->id)));
    EXPECT_FALSE(agentDoc("u1", scout->id));
}

TEST_F(AgentRegistryCloudTest, PictureUploadChecksTypeAndStorage) {
    AgentRegistry registry(nullptr);
    // The upper-case ending is deliberate: the upload further down succeeds with it, so the type
    // check must not depend on case.
    const QString png = test::TempHome::current()->path() + "/face.PNG";
    {
        // The file object goes out of scope with the block, which closes it and writes its
        // contents out before any upload reads them.
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG fake");
    }
    EXPECT_EQ(test::runTask(registry.uploadImage("a1", png)).error, "You are signed out.");

    signIn("u1");
    // This file is never created. The type is refused before any storage is reserved, which the
    // empty request list below confirms.
    const auto gif = test::runTask(registry.uploadImage("a1", "/tmp/face.gif"));
    EXPECT_EQ(gif.error, "Use a PNG, JPG or WebP image.");
    EXPECT_FALSE(gif.url);
    EXPECT_TRUE(server.requestsTo("POST", "/api/v2/storage/reserve").isEmpty());

    // A 402 from the reservation becomes the message about full storage, and the upload stops
    // there.
    server.on("POST", "/api/v2/storage/reserve").reply(402, R"({"detail":"full"})");
    EXPECT_EQ(test::runTask(registry.uploadImage("a1", png)).error,
              "Your storage is full. Upgrade or free some space to keep uploading.");

    // A full upload first reserves space and later attests what was stored, so both replies must
    // be scripted before it starts.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})");
    server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
    const auto done = test::runTask(registry.uploadImage("a1", png));
    EXPECT_FALSE(done.error);
    ASSERT_TRUE(done.url);
    EXPECT_TRUE(done.url->contains("agent_avatars")) << done.url->toStdString();
    // The upload is attested after it answers: let that finish here, not in the next test.
    EXPECT_TRUE(test::waitUntil([&] { return !server.requestsTo("POST", "/api/v2/storage/attest").isEmpty(); }));
    settle();
}

} // namespace

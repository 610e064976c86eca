#include <gtest/gtest.h>
#include "services/agent/agent_registry.h"

using namespace qh;

namespace {

AgentProfile profile(const QString &id, const QString &name = {}) {
    return AgentProfile{.id = id, .name = name.isEmpty() ? id : name};
}

TEST(AgentProfile, MissingListAllowsEverythingEmptyListNothing) {
    AgentProfile open = profile("a");
    AgentProfile scoped = profile("b");
    scoped.tools = QStringList{"web_search"};
    scoped.mcpApps = QStringList{};
    scoped.skills = QStringList{"video"};

    EXPECT_TRUE(open.allows("anything"));
    EXPECT_TRUE(open.allowsMcpApp("notion"));
    EXPECT_TRUE(open.allowsSkill("music"));

    EXPECT_TRUE(scoped.allows("web_search"));
    EXPECT_FALSE(scoped.allows("run_command"));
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
    EXPECT_EQ(registry.talkTo(writer), writer);
    EXPECT_EQ(registry.active(), writer);

    registry.clearSelected();
    EXPECT_EQ(registry.active()->id, "primary");

    // A selection stands even with no primary known.
    registry.clearPrimary();
    registry.talkTo(writer);
    EXPECT_EQ(registry.active(), writer);
}

TEST(AgentRegistry, ByIdLooksInTheLoadedProfilesThenThePrimary) {
    AgentRegistry registry(nullptr);
    EXPECT_FALSE(registry.byId("primary"));

    registry.setPrimaryProfile(profile("primary", "Cached name"));
    EXPECT_EQ(registry.byId("primary")->name, "Cached name");
    EXPECT_FALSE(registry.byId("w1"));

    registry.setProfiles({profile("primary", "Companion"), profile("w1", "Writer")});
    EXPECT_EQ(registry.byId("w1")->name, "Writer");
    // The loaded profile wins over the primary held on its own.
    EXPECT_EQ(registry.byId("primary")->name, "Companion");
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
    registry.setPrimary("Nova Two", QUrl("https://example.test/face.png"));
    EXPECT_TRUE(registry.hasPrimary());
    EXPECT_EQ(registry.primaryName(), "Nova Two");
    EXPECT_EQ(registry.primaryImageUrl(), QUrl("https://example.test/face.png"));
    // The id of the known primary is kept, so byId still finds it.
    EXPECT_EQ(registry.byId("p7")->name, "Nova Two");

    registry.setPrimary("Nova Three");
    EXPECT_TRUE(registry.primaryImageUrl().isEmpty());

    registry.clearPrimary();
    EXPECT_FALSE(registry.hasPrimary());
    EXPECT_EQ(registry.primaryName(), "");
    EXPECT_FALSE(registry.active());
    EXPECT_EQ(changed, 4);

    // With nothing known yet, the name alone makes the default primary.
    registry.setPrimary("Companion");
    EXPECT_EQ(registry.byId("primary")->name, "Companion");
}

} // namespace

/*
 * Checks how an agent's face, its surface badge and the strip for switching agents are worked out.
 * The badge tests call static functions with plain values, and the strip tests feed profiles
 * through an AgentRegistry and read the model after a change. The last test loads the QML to see
 * that the badge follows the same rules on screen.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include "features/agent_chat/turn/steps/agent_strip_model.h"
#include "qml_harness.h"
#include "services/agent/runs/agent_profile.h"
#include "services/agent/delegation/agent_registry.h"

using namespace qh;

namespace {

// An empty image leaves imageUrl untouched, so such a profile counts as having no picture.
AgentProfile profile(const QString &id, const QString &name, const QString &kind = "personal", const QString &image = {}) {
    AgentProfile p;
    p.id = id;
    p.name = name;
    p.kind = kind;
    if (!image.isEmpty()) p.imageUrl = image;
    return p;
}

TEST(AgentSurfaceBadge, TintsLabelsAndSizes) {
    // " Music " shows that case and outer spaces do not matter, and "chat" stands for a surface
    // without a badge.
    const struct {
        const char *surface;
        const char *tint;
        const char *label;
    } cases[] = {
        {"video", "#ff9eb5", "Video editor"}, {"studio", "#ff9eb5", "Video editor"}, {" Music ", "#7fb8ff", "Music editor"},
        {"board", "#b8a6ff", "Board editor"}, {"image", "#7ee2a8", "Image editor"}, {"chat", "", ""},
    };
    for (const auto &c : cases) {
        const auto tint = AgentSurfaceBadge::tintFor(c.surface);
        // A missing tint becomes a null QString, which Qt treats as equal to the empty text in the
        // table.
        EXPECT_EQ(tint ? tint->name() : QString(), c.tint) << c.surface;
        EXPECT_EQ(AgentSurfaceBadge::labelFor(c.surface), c.label) << c.surface;
    }
    // The diameter is 0.42 of the face, held between 11 and 18. A face of 20 gives 8.4 and is
    // raised to 11, 50 gives 21 and is cut to 18, and 32 stays at 13.44.
    EXPECT_EQ(AgentSurfaceBadge::diameter(20), 11);
    EXPECT_EQ(AgentSurfaceBadge::diameter(50), 18);
    EXPECT_DOUBLE_EQ(AgentSurfaceBadge::diameter(32), 0.42 * 32);
}

TEST(AgentSurfaceBadge, ObjectAgentsShowThePrimarysFace) {
    AgentRegistry registry(nullptr);
    registry.setPrimaryProfile(profile("primary", "Nova", "personal", "https://h/nova.png"));
    EXPECT_EQ(AgentSurfaceBadge::faceImage(profile("video", "Video", "object", "https://h/v.png"), registry),
              QString("https://h/nova.png"));
    EXPECT_EQ(AgentSurfaceBadge::faceImage(profile("p2", "Scout", "personal", "https://h/s.png"), registry),
              QString("https://h/s.png"));
    // A personal agent without a picture gets none, and does not borrow the primary's. The
    // primary's face is used for object agents and when there is no profile.
    EXPECT_EQ(AgentSurfaceBadge::faceImage(profile("p3", "Plain"), registry), std::nullopt);
    EXPECT_EQ(AgentSurfaceBadge::faceImage(std::nullopt, registry), QString("https://h/nova.png"));
}

TEST(AgentStripModel, ShownWithTwoAgentsAndAPickFoldsIt) {
    AgentRegistry registry(nullptr);
    AgentStripModel strip;
    strip.setRegistry(&registry);
    // With an empty registry the strip still has an active entry, under a default name.
    EXPECT_EQ(strip.active().value("name").toString(), "Companion");
    // A single agent leaves nothing to switch to, so the strip stays hidden.
    registry.setProfiles({profile("primary", "Nova")});
    EXPECT_FALSE(strip.shown());
    registry.setPrimaryProfile(profile("primary", "Nova"));
    registry.setProfiles({profile("primary", "Nova"), profile("p2", "Scout with a very long name")});
    EXPECT_TRUE(strip.shown());
    EXPECT_EQ(strip.active().value("name").toString(), "Nova");
    const QVariantList agents = strip.agents();
    ASSERT_EQ(agents.size(), 2);
    EXPECT_TRUE(agents[0].toMap().value("selected").toBool());
    EXPECT_FALSE(agents[1].toMap().value("selected").toBool());

    QString picked;
    QObject::connect(&strip, &AgentStripModel::picked, [&](const QString &id) { picked = id; });
    strip.setExpanded(true);
    strip.pick(1);
    EXPECT_EQ(picked, "p2");
    EXPECT_FALSE(strip.expanded());
    // Index 5 is outside the two agents, so no signal is sent and picked keeps its last value.
    strip.pick(5);
    EXPECT_EQ(picked, "p2");
}

TEST(AgentStripModel, BadgedFaceDrawsTheBadgeForEditorThreads) {
    test::QmlHarness h;
    QObject *face = h.load("AgentBadgedFace.qml", {{"size", 20}, {"surface", "video"}});
    ASSERT_NE(face, nullptr) << h.errors().join('\n').toStdString();
    auto *badge = h.find<QQuickItem>("surfaceBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    // The lower bound seen on screen: a face of 20 gets a badge of 11.
    EXPECT_EQ(badge->width(), 11);
    face->setProperty("surface", "chat");
    EXPECT_FALSE(badge->isVisible());

    // The strip is loaded without any properties, and must cope with that without QML errors.
    test::QmlHarness stripView;
    QObject *strip = stripView.load("AgentStrip.qml");
    ASSERT_NE(strip, nullptr) << stripView.errors().join('\n').toStdString();
    EXPECT_TRUE(stripView.errors().isEmpty()) << stripView.errors().join('\n').toStdString();
}

} // namespace

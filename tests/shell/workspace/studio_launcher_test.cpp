/*
 * Tests the studio launcher both as an object and through its QML pages, without starting a
 * browser. The fixture fixes the web origin and installs an opener that records each URL and
 * answers with accept. openStudio calls that opener in turn, so a test can play a browser that
 * opens or refuses and then read the launcher's error and button text. One test puts a local
 * origin over the fixture's to reach the state in which no studio is served.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include "base/config/env_config.h"
#include "shell/workspace/studio/desktop_studio_launcher.h"
#include "platform/json.h"
#include "platform/prefs/prefs.h"
#include "qml_harness.h"

using namespace qh;

namespace {

class StudioLauncherTest : public ::testing::Test {
protected:
    EnvConfig::ScopedOverride origins{std::nullopt, QStringLiteral("https://studio.example.test")};
    QList<QUrl> opened;
    bool accept = true;
    bool openingSeen = false;
    DesktopStudioLauncher *watched = nullptr;
    void SetUp() override {
        DesktopStudioLauncher::setOpenerForTesting([this](const QUrl &url) {
            opened << url;
            // The opener runs inside openStudio, the one moment when the opening state can be
            // seen; it is over by the time the call returns. Tests that leave watched null skip
            // this.
            if (watched) openingSeen = watched->opening() && watched->buttonText() == QStringLiteral("Opening\u2026");
            return accept;
        });
    }
    // The opener captures this fixture and is held statically, so it must be cleared before the
    // fixture is destroyed.
    void TearDown() override { DesktopStudioLauncher::setOpenerForTesting({}); }
};

} // namespace

TEST_F(StudioLauncherTest, OpensTheStudioPageAndExplainsARefusal) {
    DesktopStudioLauncher launcher;
    watched = &launcher;
    accept = false;
    launcher.openStudio();
    EXPECT_TRUE(openingSeen);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://studio.example.test/studio");
    EXPECT_EQ(launcher.error(), "Couldn't open your browser. Go to studio.example.test/studio directly.");
    EXPECT_FALSE(launcher.opening());
    EXPECT_EQ(launcher.buttonText(), "Open Video Studio");

    accept = true;
    launcher.openStudio();
    EXPECT_EQ(opened.size(), 2);
    // A successful second try also clears the error left by the refusal.
    EXPECT_TRUE(launcher.error().isEmpty());
}

TEST_F(StudioLauncherTest, TheStudioScreenShowsTheLauncherAndLeavesAnEmptySnapshot) {
    // Removes any earlier snapshot, so the one read below must come from this run of the screen.
    platform::prefs::Prefs::instance().remove(QString::fromLatin1(VideoStudioScreen::kStateKey));
    {
        // The harness lives in its own block so that the screen is destroyed before the snapshot
        // is read.
        test::QmlHarness h;
        ASSERT_NE(h.load("qrc:/Quarnhold/shell/workspace/studio/VideoStudioScreen.qml"), nullptr) << h.errors().join('\n').toStdString();
        ASSERT_NE(h.find<QQuickItem>("studioOpenButton"), nullptr);
        EXPECT_EQ(h.find("studioOpenLabel")->property("text").toString(), "Open Video Studio");
    }
    const std::optional<QString> saved = platform::prefs::Prefs::instance().getString(QString::fromLatin1(VideoStudioScreen::kStateKey));
    ASSERT_TRUE(saved);
    const Json state = Json::parse(saved->toStdString());
    EXPECT_EQ(state["context"], "");
    // The missing scene list is stored as null, while the context is an empty string and the
    // scenes an empty array; the three are not interchangeable.
    EXPECT_TRUE(state["currentSceneListId"].is_null());
    EXPECT_EQ(state["scenes"], Json::array());
    EXPECT_TRUE(state["timestamp"].is_string());
}

// This computer's own website serves no studio: the page says what it offers and opens nothing.
TEST_F(StudioLauncherTest, OnThisComputersOwnServerThePageOffersTheAgentInstead) {
    // Overrides the fixture's origin until the end of this test. It is declared first, so it
    // outlasts the launcher and the harness.
    EnvConfig::ScopedOverride local{std::nullopt, QStringLiteral("http://127.0.0.1:8765")};
    DesktopStudioLauncher launcher;
    EXPECT_FALSE(DesktopStudioLauncher::studioServed());
    EXPECT_TRUE(DesktopStudioLauncher::summary().startsWith("The browser studio is not served on this computer."));
    launcher.openStudio();
    EXPECT_TRUE(opened.isEmpty()) << "no tab that loads for ever";

    test::QmlHarness h;
    ASSERT_NE(h.load("qrc:/Quarnhold/shell/workspace/studio/DesktopStudioLauncher.qml"), nullptr) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    EXPECT_FALSE(h.find<QQuickItem>("studioOpenButton")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("studioFeatures")->isVisible()) << "no \"Export & publish\" promise";
    EXPECT_EQ(h.find("studioSummary")->property("text").toString(), DesktopStudioLauncher::summary());
}

TEST_F(StudioLauncherTest, TheOpenButtonsLabelSitsInItsMiddle) {
    EXPECT_EQ(DesktopStudioLauncher::studioUrl().toString(), "https://studio.example.test/studio");
    test::QmlHarness h;
    ASSERT_NE(h.load("qrc:/Quarnhold/shell/workspace/studio/DesktopStudioLauncher.qml"), nullptr) << h.errors().join('\n').toStdString();
    h.window()->resize(1000, 700);
    // The root item is sized along with the window, so the layout is measured at a known 1000 by
    // 700.
    qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(1000, 700));
    h.waitForFrames(3);
    auto *button = h.find<QQuickItem>("studioOpenButton");
    auto *label = h.find<QQuickItem>("studioOpenLabel");
    ASSERT_TRUE(button && label && button->isVisible());
    // Takes the label's centre in the button's coordinates, so the button's own place on the page
    // does not matter.
    const QPointF middle = label->mapToItem(button, QPointF(label->width() / 2, label->height() / 2));
    EXPECT_NEAR(middle.y(), button->height() / 2, 2);
    // The icon and its gap push the label's centre sideways by half their width, so 14 leaves room
    // for up to 28 pixels of them. Vertically nothing shifts it, hence the tighter 2.
    EXPECT_NEAR(middle.x(), button->width() / 2, 14) << "the row holds the icon then the label";
}

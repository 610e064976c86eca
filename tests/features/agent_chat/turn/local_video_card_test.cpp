/*
 * Checks the card for a video that lives on this computer, first through the static helpers for
 * its texts, cover shape and playable path, then through the QML row that uses the card in a turn.
 * The path helper decides between the two states of the row: a file found under the product root
 * gets a play button, and otherwise a note takes its place.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "core/quarnhold_paths.h"
#include "features/agent_chat/turn/cards/local_video_card.h"
#include "qml_harness.h"
#include <QQuickItem>

using namespace qh;

namespace {

TEST(LocalVideoCard, TitleAndSubtitle) {
    EXPECT_EQ(LocalVideoCard::title("   "), "Rendered video");
    EXPECT_EQ(LocalVideoCard::title(" Launch cut "), "Launch cut");
    EXPECT_EQ(LocalVideoCard::subtitle(Json{{"width", 640}, {"height", 360}}, 12), "640\u00D7360 \u00B7 12s \u00B7 on your computer");
    // A part that can't be used is left out together with its separator: 640.5 is not a whole
    // number of pixels, so the size goes, and a duration of 0 shows no seconds.
    EXPECT_EQ(LocalVideoCard::subtitle(Json{{"width", 640.5}, {"height", 360}}, 0), "on your computer");
    EXPECT_EQ(LocalVideoCard::subtitle(std::nullopt, std::nullopt), "on your computer");
}

TEST(LocalVideoCard, CoverShapes) {
    // The shape is width over height, held between 0.5 and 1.8: 3000/1000 gives 3 and becomes 1.8,
    // 500/2000 gives 0.25 and becomes 0.5. A zero width can't be used, so the first argument is
    // returned instead.
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 1080, 1920), 0.5625);
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 3000, 1000), 1.8);
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 500, 2000), 0.5);
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 0, 2000), 0.5625);
}

TEST(LocalVideoCard, PlaysOnlyFilesInsideTheProductFolder) {
    const QString root = QuarnholdPaths::root();
    QDir().mkpath(root + "/renders");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. Existence is enough for these checks; nothing is decoded.
    QFile(root + "/renders/cut.mp4").open(QIODevice::WriteOnly);
    QTemporaryDir outside;
    QFile(outside.filePath("secret.mp4")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(LocalVideoCard::playablePath("renders/cut.mp4").endsWith("/renders/cut.mp4"));
    EXPECT_EQ(LocalVideoCard::playablePath("renders/deleted.mp4"), "");
    // The file exists, so the empty result comes from its place outside the root and not from a
    // failed lookup.
    EXPECT_EQ(LocalVideoCard::playablePath(QDir(root).relativeFilePath(outside.filePath("secret.mp4"))), "");
}

// In a turn: a file on this computer gets the play button, a missing one says where it is.
TEST(LocalVideoCard, TheTurnShowsThePlayerOrWhereTheVideoIs) {
    const QString root = QuarnholdPaths::root();
    QDir().mkpath(root + "/renders");
    QFile(root + "/renders/here.mp4").open(QIODevice::WriteOnly);
    const QVariantMap here{{"type", "video"}, {"local_path", "renders/here.mp4"}, {"title", " Launch cut "},
                           {"duration", 12}, {"metadata", QVariantMap{{"width", 640}, {"height", 360}}}};
    test::QmlHarness h;
    QObject *row = h.load("TurnMediaRow.qml", {{"card", "localVideo"}, {"attachment", here}, {"width", 400}});
    ASSERT_NE(row, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    ASSERT_NE(h.find<QQuickItem>("localVideoCard"), nullptr);
    EXPECT_TRUE(h.find<QQuickItem>("localVideoPlay")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("localVideoElsewhere")->isVisible());
    EXPECT_EQ(h.find("localVideoTitle")->property("text").toString(), "Launch cut");
    EXPECT_EQ(h.find("localVideoSubtitle")->property("text").toString(), "640\u00D7360 \u00B7 12s \u00B7 on your computer");

    // The new attachment goes into the row already on screen, so the bindings must switch both
    // ways. It has no duration or metadata, which leaves the subtitle with its last part alone.
    row->setProperty("attachment", QVariantMap{{"type", "video"}, {"local_path", "renders/elsewhere.mp4"}, {"title", "  "}});
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_FALSE(h.find<QQuickItem>("localVideoPlay")->isVisible());
    EXPECT_TRUE(h.find<QQuickItem>("localVideoElsewhere")->isVisible());
    EXPECT_EQ(h.find("localVideoTitle")->property("text").toString(), "Rendered video");
    EXPECT_EQ(h.find("localVideoSubtitle")->property("text").toString(), "on your computer");
    // Read at the end so that QML errors from both states are caught.
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace

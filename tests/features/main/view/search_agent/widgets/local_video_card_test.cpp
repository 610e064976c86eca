/*
 * Checks the text, the cover shape and the file access of a card for a locally rendered video.
 * Text and shape come from plain values, while the path test creates real files inside and outside
 * the product folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "core/quarnhold_paths.h"
#include "features/main/view/search_agent/widgets/local_video_card.h"

using namespace qh;

namespace {

TEST(LocalVideoCard, TitleAndSubtitle) {
    EXPECT_EQ(LocalVideoCard::title("   "), "Rendered video");
    EXPECT_EQ(LocalVideoCard::title(" Launch cut "), "Launch cut");
    EXPECT_EQ(LocalVideoCard::subtitle(Json{{"width", 640}, {"height", 360}}, 12), "640\u00D7360 \u00B7 12s \u00B7 on your computer");
    // A fractional width drops the whole size, and zero seconds drop the duration.
    EXPECT_EQ(LocalVideoCard::subtitle(Json{{"width", 640.5}, {"height", 360}}, 0), "on your computer");
    EXPECT_EQ(LocalVideoCard::subtitle(std::nullopt, std::nullopt), "on your computer");
}

TEST(LocalVideoCard, CoverShapes) {
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 1080, 1920), 0.5625);
    // 3000 / 1000 = 3 is cut to 1.8, and 500 / 2000 = 0.25 is raised to 0.5. A zero width gives no
    // ratio, so the first argument is used.
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 3000, 1000), 1.8);
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 500, 2000), 0.5);
    EXPECT_DOUBLE_EQ(LocalVideoCard::coverAspect(0.5625, 0, 2000), 0.5625);
}

TEST(LocalVideoCard, PlaysOnlyFilesInsideTheProductFolder) {
    const QString root = QuarnholdPaths::root();
    QDir().mkpath(root + "/renders");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(root + "/renders/cut.mp4").open(QIODevice::WriteOnly);
    QTemporaryDir outside;
    QFile(outside.filePath("secret.mp4")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(LocalVideoCard::playablePath("renders/cut.mp4").endsWith("/renders/cut.mp4"));
    EXPECT_EQ(LocalVideoCard::playablePath("renders/deleted.mp4"), "");
    // This file exists, so only its place outside the root, reached through "..", can make the
    // result empty.
    EXPECT_EQ(LocalVideoCard::playablePath(QDir(root).relativeFilePath(outside.filePath("secret.mp4"))), "");
}

} // namespace

/*
 * Checks how addresses found in attachments are sorted into web media, local media and files of
 * the product folder, along with the size at which images are decoded. resolveMediaUrl accepts web
 * addresses, while productFile turns a relative path into a real file and refuses whatever ends up
 * outside the root.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "core/quarnhold_paths.h"
#include "features/agent_chat/turn/media/media_urls.h"

using namespace qh;

namespace {

TEST(MediaUrls, ResolvesOnlyWebAddressesWithAHost) {
    // The address is trimmed but otherwise returned as written, capitals included, although the
    // scheme is matched in either case. Three slashes leave the host empty, so that address is
    // refused.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {QString("  https://cdn.example.com/a.png \n"), QString("https://cdn.example.com/a.png")},
        {QString("HTTPS://Cdn.Example.com/A.png"), QString("HTTPS://Cdn.Example.com/A.png")},
        {QString("/Users/me/pic.png"), std::nullopt},
        {QString("ftp://host/a.png"), std::nullopt},
        {QString("https:///nohost.png"), std::nullopt},
        {QString("   "), std::nullopt},
        {std::nullopt, std::nullopt},
        {QString("relative/pic.png"), std::nullopt},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(MediaUrls::resolveMediaUrl(in), out) << in.value_or("<none>").toStdString();
    EXPECT_TRUE(MediaUrls::isLocalMachineMedia(" /tmp/x"));
    EXPECT_FALSE(MediaUrls::isLocalMachineMedia("tmp/x"));
}

TEST(MediaUrls, DecodeWidthsAndDisplayableImages) {
    // The width is ratio times size, held between 64 and 2048: 2 × 176 = 352, 20 rises to 64, 6000
    // drops to 2048, and 150.45 becomes 150. A ratio of 0 gives the same result as 2.
    EXPECT_EQ(MediaUrls::decodeWidthFor(2, 176), 352);
    EXPECT_EQ(MediaUrls::decodeWidthFor(2, 10), 64);
    EXPECT_EQ(MediaUrls::decodeWidthFor(2, 3000), 2048);
    EXPECT_EQ(MediaUrls::decodeWidthFor(0, 176), 352);
    EXPECT_EQ(MediaUrls::decodeWidthFor(1.5, 100.3), 150);
    EXPECT_FALSE(MediaUrls::isDisplayableImageUrl("https://h/clip.MOV"));
    // The ending is judged on the path, so .mp4 in the query does no harm.
    EXPECT_TRUE(MediaUrls::isDisplayableImageUrl("https://h/pic.png?x=a.mp4"));
    EXPECT_FALSE(MediaUrls::isDisplayableImageUrl("/local/pic.png"));
}

TEST(MediaUrls, ContextStringsKeepPositions) {
    const Json ctx = {{"titles", {"a", 3, "c"}}, {"map", {{"a", 1}}}, {"text", "x"}};
    // The number turns into an empty string instead of being skipped, so "c" stays at index 2.
    EXPECT_EQ(MediaUrls::ctxStrings(ctx, "titles"), (QStringList{"a", "", "c"}));
    EXPECT_TRUE(MediaUrls::ctxStrings(ctx, "map").isEmpty());
    EXPECT_TRUE(MediaUrls::ctxStrings(ctx, "text").isEmpty());
    EXPECT_TRUE(MediaUrls::ctxStrings(std::nullopt, "titles").isEmpty());
}

TEST(MediaUrls, ThreadPathsStayInsideTheProductFolder) {
    QTemporaryDir outside;
    const QString root = QuarnholdPaths::root();
    ASSERT_TRUE(QDir().mkpath(root + "/shots"));
    QFile(root + "/shots/a.png").open(QIODevice::WriteOnly);
    QFile(outside.filePath("secret.png")).open(QIODevice::WriteOnly);
    // This link sits inside the root but points outside, so comparing path text alone would let it
    // through.
    ASSERT_TRUE(QFile::link(outside.path(), root + "/shots/escape"));
    // Results are canonical paths, so the expected root must have its own links resolved too.
    const QString rootReal = QFileInfo(root).canonicalFilePath();

    EXPECT_EQ(MediaUrls::productFile("shots/a.png"), rootReal + "/shots/a.png");
    EXPECT_EQ(MediaUrls::productFile("shots/../shots/a.png"), rootReal + "/shots/a.png");
    const QString up = QDir(root).relativeFilePath(outside.filePath("secret.png"));
    // Proves that the climbing path reaches a real file, so its refusal below is not just a
    // missing file.
    ASSERT_TRUE(QFileInfo::exists(root + "/" + up));
    for (const QString &bad : {up, QString("shots/escape/secret.png"), QString("shots/missing.png"), QString("shots"),
                               QString(""), QString("..")})
        EXPECT_EQ(MediaUrls::productFile(bad), std::nullopt) << bad.toStdString();
}

} // namespace

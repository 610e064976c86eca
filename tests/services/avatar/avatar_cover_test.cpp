/*
 * Checks the path of an avatar's cover picture: preparing the picked bytes for upload, choosing
 * the fields a save writes, and turning the stored framing into a rectangle. The helpers build
 * pictures in memory, prepareCoverUpload works on them, and the result is decoded again to measure
 * it. Framing is tested in two steps, first parsing loose stored values into x, y and zoom, then
 * placing a picture over a box with them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "run_task.h"
#include "services/avatar/avatar_cover.h"
#include "services/avatar/cover_position.h"

using namespace qh;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

// The buffer writes straight into the byte array, so the array holds the encoded file once save
// returns. RGB32 has no transparency, so the same picture suits PNG and BMP alike.
QByteArray encoded(int width, int height, const char *format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Qt reads GIF but does not write it: a 1 × 1 GIF89a, byte for byte.
QByteArray tinyGif() {
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                              "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    // The explicit length is needed because the data contains zero bytes, where a plain C string
    // would end. One is taken off for the terminating zero that sizeof counts.
    return QByteArray(gif, sizeof(gif) - 1);
}

// Decoding gives the picture's real size; bytes that cannot be decoded give an empty image, so the
// comparison fails instead of crashing.
QSize sizeOf(const QByteArray &bytes) { return QImage::fromData(bytes).size(); }

TEST(AvatarCoverUpload, SmallWebPicturesGoAsPickedOthersBecome1920WideJpegs) {
    // 1200 is below the 1920 limit and PNG is kept as a format, so neither scaling nor encoding
    // again is called for.
    const QByteArray small = encoded(1200, 400, "PNG");
    const auto png = AvatarCover::prepareCoverUpload(small);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bytes, small) << "byte for byte";
    EXPECT_EQ(png->contentType, "image/png");
    EXPECT_EQ(png->extension, "png");

    // 4000 × 1000 is scaled by 1920 / 4000 = 0.48, giving 1920 × 480. The GIF and the BMP are
    // already narrow enough and keep their size; only their format changes.
    struct Row { const char *why; QByteArray in; QSize out; };
    const Row rows[] = {{"a wide PNG", encoded(4000, 1000, "PNG"), {1920, 480}},
                        {"a GIF", tinyGif(), {1, 1}},
                        {"a small BMP", encoded(640, 200, "BMP"), {640, 200}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const auto upload = AvatarCover::prepareCoverUpload(row.in);
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->contentType, "image/jpeg");
        EXPECT_EQ(upload->extension, "jpg");
        EXPECT_TRUE(upload->bytes.startsWith("\xFF\xD8\xFF")) << "JPEG bytes";
        EXPECT_EQ(sizeOf(upload->bytes), row.out);
    }
    // A sideways camera picture is turned upright before it is measured for scaling.
    {
        QImage wide(3000, 1000, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QByteArray sideways;
        QBuffer buffer(&sideways);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        // The pixels stay 3000 × 1000 in the file and only a rotation mark is added. Upright the
        // picture is 1000 wide, under the limit, so it keeps its 1000 × 3000; measured before
        // turning, it would shrink to 1920 × 640.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        ASSERT_TRUE(writer.write(wide));
        const auto upright = AvatarCover::prepareCoverUpload(sideways);
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->contentType, "image/jpeg");
        EXPECT_EQ(sizeOf(upright->bytes), QSize(1000, 3000));
    }
    // Unreadable and empty input both give no upload, so a caller has to test the result before
    // using it.
    EXPECT_FALSE(AvatarCover::prepareCoverUpload("not a picture"));
    EXPECT_FALSE(AvatarCover::prepareCoverUpload({}));
    const auto offThread = test::runTask(AvatarCover::prepareCoverUploadOffThread(small));
    ASSERT_TRUE(offThread);
    EXPECT_EQ(offThread->bytes, small);
}

TEST(AvatarCoverUpload, SaveFieldsForANewCoverARemovalOrNothing) {
    const CloudMap fresh = AvatarCover::coverSaveFields(true, QStringLiteral("https://c/1.jpg"));
    EXPECT_EQ(fresh.value("coverImageUrl").toString(), "https://c/1.jpg");
    // Asking contains as well proves that the null is really written: a new cover resets the
    // framing chosen for the old one.
    EXPECT_TRUE(fresh.contains("coverPosition") && fresh.value("coverPosition").isNull());
    EXPECT_FALSE(fresh.contains("cover_image_url")) << "a new cover wins over the removal mark";
    const CloudMap removed = AvatarCover::coverSaveFields(true, std::nullopt);
    // A removal leaves a blank text under the current key and asks for the older key to be
    // deleted, so that neither still names a picture.
    EXPECT_EQ(removed.value("coverImageUrl").toString(), "");
    EXPECT_EQ(removed.value("cover_image_url"), CloudValue::deleteField());
    // With false as the first argument there is nothing to write, even though the URL argument is
    // present but blank.
    EXPECT_EQ(AvatarCover::coverSaveFields(false, QString()).size(), 0);
}

TEST(AvatarCoverPosition, ParseClampsAndRefusesMalformedFraming) {
    struct Row { const char *why; CloudValue in; std::optional<CoverPosition> out; };
    // x and y are held to 0–100 and zoom to 1–3: y 120 becomes 100, x -4 becomes 0, zoom 5 becomes
    // 3. Number texts are read with spaces trimmed. An absent or null zoom means 1, but an
    // unreadable one refuses the whole framing, as does a missing, blank or infinite coordinate.
    const Row rows[] = {
        {"text x, big y", CloudMap{{"x", "25"}, {"y", 120}}, CoverPosition{25, 100, 1}},
        {"small zoom", CloudMap{{"x", 0}, {"y", 0}, {"zoom", 0.5}}, CoverPosition{0, 0, 1}},
        {"big zoom", CloudMap{{"x", 0}, {"y", 0}, {"zoom", 5}}, CoverPosition{0, 0, 3}},
        {"null zoom", CloudMap{{"x", -4}, {"y", " 7.5 "}, {"zoom", nullptr}}, CoverPosition{0, 7.5, 1}},
        {"zoom text", CloudMap{{"x", 0}, {"y", 0}, {"zoom", "lots"}}, std::nullopt},
        {"no x", CloudMap{{"y", 0}}, std::nullopt},
        {"blank y", CloudMap{{"x", 1}, {"y", "  "}}, std::nullopt},
        {"infinite", CloudMap{{"x", "inf"}, {"y", 0}}, std::nullopt},
        {"not a map", CloudValue("x"), std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(CoverPosition::parse(&row.in), row.out) << row.why;
    EXPECT_FALSE(CoverPosition::parse(nullptr));
    EXPECT_EQ(CoverPosition{}.toString(), "CoverPosition(50, 0, 1)");
}

TEST(AvatarCoverPosition, FrameCoversTheBoxAtTheAnchorAndZoomsAboutIt) {
    const QSizeF box(400, 100), picture(1000, 1000);
    // Percentages map onto -1 to 1: x 50 becomes 0, the middle, and y 0 becomes -1, the top.
    EXPECT_EQ(CoverPosition{}.alignment(), QPointF(0, -1));
    // Cover fit: 400 × 400, centred across, anchored at the top.
    EXPECT_EQ(CoverPosition{}.frame(picture, box), QRectF(0, 0, 400, 400));
    // The 400-high picture overflows the 100-high box by 300; y 100 moves that whole overflow
    // above the box, hence the top at -300.
    EXPECT_EQ((CoverPosition{50, 100, 1}).frame(picture, box), QRectF(0, -300, 400, 400));
    EXPECT_EQ((CoverPosition{50, 0, 1.0004}).frame(picture, box), QRectF(0, 0, 400, 400)) << "too small a zoom to count";
    // Zoomed about the top-left corner: the corner stays, the rest grows.
    EXPECT_EQ((CoverPosition{0, 0, 1.5}).frame(picture, box), QRectF(0, 0, 600, 600));
    // 800 × 100 already covers the box, and x 100 puts its left edge at -400. Doubling about the
    // anchor (400, 50) moves left to 400 - 2 × 800 = -1200 and top to 50 - 2 × 50 = -50.
    EXPECT_EQ((CoverPosition{100, 50, 2}).frame(QSizeF(800, 100), box), QRectF(-1200, -50, 1600, 200));
}

} // namespace

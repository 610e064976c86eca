/*
 * Exercises picture resizing, JPEG compression to a size limit and the trimming of signed storage
 * links. Test pictures are generated in memory: noise that compresses badly to exceed the limit,
 * and smooth gradients that compress well. The synchronous functions are called directly, while
 * those working on files or bytes return tasks that runTask finishes. For these the fixture points
 * the temporary folder into the test home and holds the clock still, because output names are
 * built from the current time.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include "base/utils/image_utils.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;

namespace {

// The fixed seed gives the same pixels on every run, so sizes compared with the limit do not vary
// between runs.
QImage noise(int w, int h, quint32 seed = 7) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The top byte is forced to ff, as this format expects, and only the lower 24 colour bits
        // are random.
        for (int x = 0; x < w; ++x) line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    return image;
}

// Red grows along x and green along y. The integer division keeps them below 255: at width 4000
// the last column gets 3999 * 255 / 4000 = 254.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    return image;
}

QByteArray encode(const QImage &image, const char *format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// Decoded JPEG bytes, checked to really be a JPEG.
QImage decodeJpeg(const QByteArray &bytes) {
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that returns
    // void.
    EXPECT_TRUE(bytes.startsWith("\xff\xd8")) << "not a JPEG";
    return QImage::fromData(bytes, "JPG");
}

class ImageUtilsTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // Read by the member initialiser, which runs before the constructor body replaces the
    // variable.
    QByteArray savedTmp = qgetenv("TMPDIR");
    QString tmp = test::TempHome::current()->path() + QStringLiteral("/tmp");

    ImageUtilsTest() {
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toUtf8());
    }
    ~ImageUtilsTest() override {
        // A null array means the variable was not set at all, which differs from set but empty, so
        // it is removed again and not set to an empty text.
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }
    // The file is flushed and closed when f goes out of scope, so the returned path can be read at
    // once.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = test::TempHome::current()->path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST(ImageUtilsResize, LongestSideIsBroughtTo1024KeepingTheAspectRatio) {
    // The longer side sets the scale: 4000 x 3000 is multiplied by 1024 / 4000, giving 768 for the
    // height. For 1025 x 10 the short side comes to 9.99 and is rounded to 10. Pictures already
    // within 1024 are not enlarged.
    struct Case {
        QSize in, out;
    } cases[] = {
        {{4000, 3000}, {1024, 768}}, {{3000, 4000}, {768, 1024}}, {{2000, 2000}, {1024, 1024}},
        {{1025, 10}, {1024, 10}},    {{800, 600}, {800, 600}},    {{1024, 1024}, {1024, 1024}},
    };
    for (const Case &c : cases) {
        const QImage out = ImageUtils::fitWithinMaxSide(QImage(c.in, QImage::Format_RGB32));
        EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
    }
}

TEST(ImageUtilsCompress, LadderReachesTheLimitAndTheOnePassDoesNot) {
    // The noise is exactly 1024 on each side, so no resizing helps before encoding and the limit
    // has to be met by the compression itself.
    const QByteArray png = encode(noise(1024, 1024), "PNG");
    const auto ladder = ImageUtils::compressToLimitSync(png);
    ASSERT_TRUE(ladder);
    EXPECT_LE(ladder->size(), ImageUtils::SizeLimit);
    EXPECT_FALSE(decodeJpeg(*ladder).isNull());

    const auto once = ImageUtils::compressOnceSync(png);
    ASSERT_TRUE(once);
    EXPECT_GT(once->size(), ImageUtils::SizeLimit) << "one pass at quality 75 may stay over the limit";
    EXPECT_EQ(decodeJpeg(*once).size(), QSize(1024, 1024));

    EXPECT_FALSE(ImageUtils::compressToLimitSync("not a picture"));
    EXPECT_FALSE(ImageUtils::compressOnceSync("not a picture"));
}

TEST(ImageUtilsCompress, LargePictureIsResizedBeforeEncoding) {
    const auto out = ImageUtils::compressToLimitSync(encode(gradient(4000, 3000), "PNG"));
    ASSERT_TRUE(out);
    // The size is read from the decoded result, which shows that the resizing reached the encoded
    // bytes.
    EXPECT_EQ(decodeJpeg(*out).size(), QSize(1024, 768));
}

TEST_F(ImageUtilsTest, FileAtTheLimitStaysAndOneByteMoreIsCompressedIntoTheTempFolder) {
    // PNG readers ignore bytes after the image's end, so padding sets the exact size.
    QByteArray png = encode(noise(256, 256), "PNG");
    // The padding below is the limit minus this size, so the picture must start out smaller for
    // the file to reach the exact length.
    ASSERT_LT(png.size(), ImageUtils::SizeLimit);
    const QString atLimit = writeFile("at.png", png + QByteArray(ImageUtils::SizeLimit - png.size(), '\0'));
    // Getting the same path back means that no new file was made: the limit itself still counts as
    // small enough.
    EXPECT_EQ(test::runTask(ImageUtils::compressImage(atLimit)), atLimit);

    const QString over = writeFile("over.png", png + QByteArray(ImageUtils::SizeLimit + 1 - png.size(), '\0'));
    const QString out = test::runTask(ImageUtils::compressImage(over));
    // The clock does not move during the test, so the name computed here matches the one used
    // during compression.
    const QString expected = QDir(tmp).filePath(QStringLiteral("compressed_%1.jpg").arg(platform::now().millis()));
    EXPECT_EQ(out, expected);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray jpeg = f.readAll();
    EXPECT_LE(jpeg.size(), ImageUtils::SizeLimit);
    EXPECT_EQ(decodeJpeg(jpeg).size(), QSize(256, 256));

    // The same millisecond again: a new file, the first one is left alone.
    const QString second = test::runTask(ImageUtils::compressImage(over));
    EXPECT_NE(second, out);
    EXPECT_TRUE(QFileInfo::exists(second));
    // The name is already taken, so the second call has to choose another. The unchanged size
    // shows that it did not write over the first result.
    EXPECT_EQ(QFileInfo(out).size(), jpeg.size());
}

TEST_F(ImageUtilsTest, BytesThatAreNoPictureComeBackUnchanged) {
    // Ten bytes over the limit, so the input is not returned merely for being small and the failed
    // decoding is what gets tested.
    const QByteArray junk(ImageUtils::SizeLimit + 10, 'x');
    const QString path = writeFile("junk.bin", junk);
    EXPECT_EQ(test::runTask(ImageUtils::compressImage(path)), path);
    EXPECT_EQ(test::runTask(ImageUtils::compressImageBytes(junk)), junk);
    EXPECT_EQ(test::runTask(ImageUtils::compressImage(path + ".missing")), path + ".missing");
    // A failed attempt must leave no partial output behind in the temporary folder.
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

TEST_F(ImageUtilsTest, BytesAreCompressedOnlyOverTheLimit) {
    const QByteArray small = encode(noise(64, 64), "PNG");
    EXPECT_EQ(test::runTask(ImageUtils::compressImageBytes(small)), small);
    // BMP stores the pixels uncompressed, so even a smooth gradient is well over the limit at 2000
    // x 2000.
    const QByteArray big = encode(gradient(2000, 2000), "BMP");
    ASSERT_GT(big.size(), ImageUtils::SizeLimit);
    EXPECT_EQ(decodeJpeg(test::runTask(ImageUtils::compressImageBytes(big))).size(), QSize(1024, 1024));
}

TEST(ImageUtilsGcs, SignedLinksLoseQueryFragmentAndPort) {
    // A link is trimmed only when it has both the storage host and a GoogleAccessId: the row with
    // just a token and the row on another host come back whole. The %20 must stay encoded, the
    // explicit port 443 goes, and text that is no valid link is returned as it is even though it
    // contains both words.
    struct Case {
        QString in, out;
    } cases[] = {
        {"", ""},
        {"https://storage.googleapis.com/bucket/a%20b.png?GoogleAccessId=x&Expires=1&Signature=s#frag",
         "https://storage.googleapis.com/bucket/a%20b.png"},
        {"https://storage.googleapis.com:443/b/o.jpg?GoogleAccessId=x", "https://storage.googleapis.com/b/o.jpg"},
        {"https://storage.googleapis.com/b/o.jpg?token=1", "https://storage.googleapis.com/b/o.jpg?token=1"},
        {"https://example.com/o.jpg?GoogleAccessId=x", "https://example.com/o.jpg?GoogleAccessId=x"},
        {"storage.googleapis.com GoogleAccessId= ::bad", "storage.googleapis.com GoogleAccessId= ::bad"},
    };
    for (const Case &c : cases) EXPECT_EQ(ImageUtils::sanitizeGcsUrl(c.in), c.out) << c.in.toStdString();
}

} // namespace

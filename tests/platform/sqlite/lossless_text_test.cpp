/*
 * Checks that QString text holding unpaired surrogate halves gets into SQLite and back unchanged,
 * and that the byte encoding matches plain UTF-8 for well-formed text. Both tests draw on one
 * table of texts. The first stores each text as a primary key and reads it through a fresh
 * connection; the second calls the codec directly, with no database.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/sqlite/lossless_utf8.h"
#include "platform/sqlite/sqlite.h"

using namespace qh::platform::sqlite;

namespace {

const QString kHigh(QChar(0xD800));
const QString kLow(QChar(0xDC00));

// Texts a UTF-16 cut can produce, beside the ones UTF-8 already carries.
const QString kTexts[] = {kHigh, kLow, kLow + kHigh, "a" + kHigh + "b", kHigh + QStringLiteral("𝄞") + kLow,
                          QString(QChar(0xDBFF)) + QString(QChar(0xDFFF)) + kHigh, QStringLiteral("?"),
                          QStringLiteral("\uFFFD"), QStringLiteral("𝄞 snow ☃"), QString()};

TEST(LosslessText, HalvesOfPairsSurviveAReopenAsDistinctKeys) {
    QTemporaryDir dir;
    const QString file = dir.filePath("t.db");
    {
        // The block ends this connection before the read-only one opens, so what is read back has
        // to come from the file.
        Database db(file);
        db.exec("CREATE TABLE t(k TEXT PRIMARY KEY, i INTEGER)");
        // The primary key makes an insert fail if two of the texts are stored as the same bytes.
        for (int i = 0; i < int(std::size(kTexts)); ++i)
            db.prepare("INSERT INTO t VALUES(?, ?)").bindAll(kTexts[i], std::int64_t(i)).run();
    }
    Database db(file, true);
    for (int i = 0; i < int(std::size(kTexts)); ++i) {
        Statement q = db.prepare("SELECT k FROM t WHERE i = ?");
        q.bind(1, std::int64_t(i));
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), kTexts[i]) << i;
        // The null QString has to be stored and bound as empty text: k = NULL is never true in
        // SQL, so a NULL would find no row.
        Statement byKey = db.prepare("SELECT i FROM t WHERE k = ?");
        byKey.bind(1, kTexts[i]);
        ASSERT_TRUE(byKey.step()) << i;
        EXPECT_EQ(byKey.int64(0), i) << "each key finds its own row";
    }
}

TEST(LosslessText, ValidTextIsPlainUtf8AndOtherBytesReadAsBefore) {
    for (const QString &t : {QStringLiteral("plain"), QStringLiteral("a☃𝄞\uFFFD\uD7FF\uE000"), QString()})
        EXPECT_EQ(LosslessUtf8::encode(t), t.toUtf8());
    // U+D800 is spread over the three-byte UTF-8 pattern: bits 1101, 100000 and 000000 give ED, A0
    // and 80.
    EXPECT_EQ(LosslessUtf8::encode(kHigh), QByteArray("\xED\xA0\x80"));
    EXPECT_EQ(LosslessUtf8::encode(kLow + "x"), QByteArray("\xED\xB0\x80x"));

    // Bytes no writer of ours makes decode exactly as plain UTF-8 does.
    const QByteArray foreign[] = {QByteArray("\xED\xA0"), QByteArray("\xED\xA0x"), QByteArray("\xFF\xFE"),
                                  QByteArray("\xED\x9F\xBF"), QByteArray("ab\xC3")};
    for (const QByteArray &b : foreign) EXPECT_EQ(LosslessUtf8::decode(b), QString::fromUtf8(b)) << b.toHex().constData();
    for (const QString &t : kTexts) EXPECT_EQ(LosslessUtf8::decode(LosslessUtf8::encode(t)), t);
}

} // namespace

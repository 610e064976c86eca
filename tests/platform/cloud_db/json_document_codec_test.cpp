#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/json_document_codec.h"
#include "platform/postgres/postgres.h"
#include "postgres_test_database.h"

namespace qh::test {
namespace {

using namespace platform::cloud;
namespace pg = platform::postgres;

// Every type the database keeps apart, with the values jsonb would bend: an integer beside the
// equal double, the extremes of both, text jsonb refuses, keys in an order jsonb does not keep
// and keys that look like the codec's own tags.
CloudMap awkwardDocument() {
    const QString nul = QString(QChar(u'a')) + QChar(u'\0') + QChar(u'b');
    const QString lone = QString(QChar(u'x')) + QChar(char16_t(0xD800));
    CloudMap nested{{"zz", 1}, {"a", 2}};
    CloudMap tagLike{{"$d", "not a double"}, {"$$t", 5}, {"$o", CloudArray{CloudValue("b")}}};
    CloudMap badKeys;
    badKeys.insert(lone, 1);
    badKeys.insert(QStringLiteral("plain"), 2);
    return CloudMap{
        {"int", 1},
        {"double", 1.0},
        {"minInt", std::numeric_limits<std::int64_t>::min()},
        {"maxInt", std::numeric_limits<std::int64_t>::max()},
        {"tiny", std::numeric_limits<double>::denorm_min()},
        {"huge", 1e300},
        {"third", 1.0 / 3.0},
        {"inf", -std::numeric_limits<double>::infinity()},
        {"text", QStringLiteral("héllo \"𝄞\" \\")},
        {"nul", nul},
        {"lone", lone},
        {"bytes", QByteArray("\x00\xff\x10", 3)},
        {"when", platform::Timestamp::fromMicros(-1234567)},
        {"ref", CloudValue::reference(QStringLiteral("users/u1/notes/n2"))},
        {"geo", GeoPoint{-33.5, 151.25}},
        {"list", CloudArray{CloudValue(nullptr), CloudValue(true), CloudValue(nested), CloudValue(CloudArray{})}},
        {"tagLike", tagLike},
        {"badKeys", badKeys},
        {"empty", CloudMap{}},
    };
}

TEST(JsonDocumentCodec, ReadsBackExactlyWhatItWrote) {
    const CloudMap doc = awkwardDocument();
    const CloudMap back = JsonDocumentCodec::decode(JsonDocumentCodec::encode(doc));
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.find(QStringLiteral("int"))->type(), CloudValue::Type::Integer);
    EXPECT_EQ(back.find(QStringLiteral("double"))->type(), CloudValue::Type::Double);
    EXPECT_EQ(back.keys(), doc.keys());  // insertion order, not jsonb's
    const CloudValue nan = JsonDocumentCodec::decode(JsonDocumentCodec::encode(CloudMap{{"n", std::nan("")}})).value("n");
    EXPECT_TRUE(std::isnan(nan.toDouble()));

    for (const char *bad : {"[1]", "{\"a\": 1.5}", "{\"a\": {\"$d\": 5}}", "not json"})
        EXPECT_THROW(JsonDocumentCodec::decode(bad), CloudException) << bad;
}

// jsonb sorts keys, drops duplicates and rewrites numbers: what comes back from the database
// must still read as the document.
TEST(JsonDocumentCodec, SurvivesPostgresJsonb) {
    PostgresTestDatabase db;
    if (!db.ok()) GTEST_SKIP() << db.why().toStdString();
    pg::Connection conn(db.uri());
    const CloudMap doc = awkwardDocument();
    const pg::Result r = conn.query("SELECT $1::jsonb::text", pg::Params().addUtf8(JsonDocumentCodec::encode(doc)));
    EXPECT_EQ(JsonDocumentCodec::decode(r.utf8(0, 0)), doc);
}

} // namespace
} // namespace qh::test

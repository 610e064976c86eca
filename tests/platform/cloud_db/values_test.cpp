/*
 * Checks the value and path rules directly, without opening a database: codec round trips and
 * refusals, conversion of doubles to integers, ordering, equality, and the validation of paths and
 * ids. Two kinds of equality run through the tests: == is exact and respects number type and key
 * order, while CloudValue::equivalent ignores both. compare has to agree with equivalent, giving 0
 * exactly where that returns true.
 */
#include <cmath>
#include <limits>

#include "cloud_db_fixture.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::test {
namespace {

using detail::ValueCodec;
using T = CloudValue::Type;

TEST(CloudValues, EncodingKeepsKindsOrderAndMicroseconds) {
    // The keys are deliberately not sorted, so a codec that reordered them would fail. neg is
    // -(2^53 + 1), which a double cannot hold exactly, and old is a time before 1970 that is not a
    // whole millisecond. The byte array is given its length because its first byte is zero and
    // would otherwise end it.
    const CloudMap doc{
        {"zeta", 3},
        {"alpha", 3.0},
        {"neg", std::int64_t(-9'007'199'254'740'993)},
        {"ts", Timestamp::fromMicros(1'780'000'000'123'457)},
        {"old", Timestamp::fromMicros(-1'500'001)},
        {"bytes", QByteArray("\0\1\xff", 3)},
        {"text", QStringLiteral("snow ☃ 𝄞")},
        {"null", nullptr},
        {"geo", GeoPoint{52.5, -13.25}},
        {"ref", CloudValue::reference("users/u1")},
        {"list", CloudArray{1, "two", CloudMap{{"at", Timestamp::fromMicros(7)}}, nullptr}},
        {"nested", CloudMap{{"b", true}, {"a", CloudMap{}}}},
    };
    const CloudMap back = ValueCodec::decodeMap(ValueCodec::encodeMap(doc));
    EXPECT_EQ(back, doc);
    // Key order and the number types below are already part of the exact comparison; checking them
    // separately shows which one broke.
    EXPECT_EQ(back.keys(), doc.keys());
    EXPECT_EQ(back.value("alpha").type(), T::Double) << "3.0 must stay a double";
    EXPECT_EQ(back.value("zeta").type(), T::Integer);
    EXPECT_EQ(back.value("list").toArray()[2].toMap().value("at").toTimestamp().micros(), 7);
}

TEST(CloudValues, DamagedBytesAreRefusedNotMisread) {
    QByteArray bytes = ValueCodec::encodeMap(CloudMap{{"a", "hello"}});
    // Tries each proper prefix, from no bytes up to all but the last. Each must throw a
    // CloudException with code Internal; returning a shorter map would pass damage off as data.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        try {
            ValueCodec::decodeMap(bytes.left(cut));
            ADD_FAILURE() << "a cut at " << cut << " decoded";
        } catch (const CloudException &e) {
            EXPECT_EQ(e.code(), codes::Internal);
        }
    }
}

// Keys read again come back as the same text whatever was read between: many keys of one
// length (more than the decoder keeps by their bytes), keys and texts past ASCII, and a key a
// frame read unshared is shared once a document reads it.
TEST(CloudValues, RepeatedKeysDecodeAsTheirOwnTextAndAreShared) {
    CloudMap many;
    // Padding to three digits gives k000 to k299: 300 different keys of equal length, which a
    // lookup by length alone could not tell apart.
    for (int i = 0; i < 300; ++i) many.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), i);
    // clé and cle have the same number of characters but differ in UTF-8 length. k000 also occurs
    // in the other map, and its long value is ASCII up to the very last character.
    const CloudMap wide{{QStringLiteral("clé"), QStringLiteral("été ☃")}, {QStringLiteral("cle"), QStringLiteral("ete")},
                        {QStringLiteral("k000"), QString(200, u'x') + u'é'}};
    // The second round meets keys that were decoded before, with the other map read in between.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ValueCodec::decodeMap(ValueCodec::encodeMap(many)), many);
        EXPECT_EQ(ValueCodec::decodeMap(ValueCodec::encodeMap(wide)), wide);
    }
    const CloudMap frame{{QStringLiteral("only-a-frame-key"), 1}};
    // Passing false decodes without sharing the keys; the resulting map must still be equal.
    const CloudMap unshared = ValueCodec::decodeMap(ValueCodec::encodeMap(frame), false);
    const CloudMap shared = ValueCodec::decodeMap(ValueCodec::encodeMap(frame));
    EXPECT_EQ(unshared, frame);
    // Compares buffer addresses, not text: the decoded key must be the very string that internKey
    // hands out. Equal text in a separate buffer would fail.
    EXPECT_EQ(shared.entries().front().first.constData(), CloudMap::internKey(QStringLiteral("only-a-frame-key")).constData());
}

// A double read as an integer is cut to its whole part and held within the range; a plain cast
// of an out-of-range double is undefined.
TEST(CloudValues, DoublesReadAsIntegersStayInRange) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    // Cutting goes toward zero, so -2.9 gives -2 and not -3. 9.3e18 lies just past 2^63, about
    // 9.22e18, and tests the limit closely, while NaN has no nearest integer and gives 0.
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {2.9, 2}, {-2.9, -2}, {1e300, top}, {-1e300, bottom}, {9.3e18, top}, {-9.3e18, bottom},
        {INFINITY, top}, {-INFINITY, bottom}, {NAN, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(CloudValue(c.value).toInt(), c.expected) << c.value;
}

// Integers and doubles share one rank and sort by number: -5, 1.5, 2. Arrays compare element by
// element and a prefix comes first, so [1] < [1, 2] < [2]. For maps the key decides before the
// value, so {a: 1} < {b: 0}. Comparing UTF-16 units would put U+1D11E before U+FFFF, because its
// first unit is D834.
TEST(CloudValues, CrossTypeOrder) {
    // Ascending, one per rank of the database's order.
    const std::vector<CloudValue> ordered{
        nullptr, false, true, -5, 1.5, 2, Timestamp::fromMicros(0), Timestamp::fromMicros(1), "", "a", "b",
        QStringLiteral("\uffff"), QStringLiteral("𝄞"),  // code point order: U+1D11E after U+FFFF
        QByteArray("a"), CloudValue::reference("a/b"), CloudValue::reference("a/b/c/d"), GeoPoint{0, 1},
        GeoPoint{1, 0}, CloudArray{1}, CloudArray{1, 2}, CloudArray{2}, CloudMap{{"a", 1}}, CloudMap{{"b", 0}},
    };
    // Takes each pair in both directions and each value with itself, so a sign that does not flip
    // when the arguments are swapped is caught as well.
    for (size_t i = 0; i < ordered.size(); ++i)
        for (size_t j = 0; j < ordered.size(); ++j) {
            const int c = CloudValue::compare(ordered[i], ordered[j]);
            EXPECT_EQ(c < 0, i < j) << ordered[i].debugString().toStdString() << " vs " << ordered[j].debugString().toStdString();
            EXPECT_EQ(c == 0, i == j) << ordered[i].debugString().toStdString() << " vs " << ordered[j].debugString().toStdString();
            EXPECT_EQ(CloudValue::equivalent(ordered[i], ordered[j]), i == j)
                << ordered[i].debugString().toStdString() << " vs " << ordered[j].debugString().toStdString();
        }
}

TEST(CloudValues, DatabaseEqualityVersusExactEquality) {
    EXPECT_TRUE(CloudValue::equivalent(1, 1.0));
    EXPECT_FALSE(CloudValue(1) == CloudValue(1.0));
    // Values of different kinds are not converted to match each other; only the two number types
    // compare across.
    EXPECT_FALSE(CloudValue::equivalent(true, "true"));
    const CloudMap ab{{"a", 1}, {"b", 2}}, ba{{"b", 2}, {"a", 1}};
    EXPECT_TRUE(CloudValue::equivalent(ab, ba)) << "deep equality ignores key order";
    EXPECT_FALSE(ab == ba) << "exact equality keeps key order";
    const CloudMap nested{{"a", 1}, {"b", CloudMap{{"c", CloudArray{1, 2}}, {"d", "x"}}}};
    struct Case { CloudMap other; bool same; };
    // The first case reorders keys at both levels and swaps integers for equal doubles, yet is
    // still the same. The others change one thing each: an element, the array's length, a key's
    // name, or a missing key.
    const Case cases[] = {
        {CloudMap{{"b", CloudMap{{"d", "x"}, {"c", CloudArray{1, 2.0}}}}, {"a", 1.0}}, true},
        {CloudMap{{"a", 1}, {"b", CloudMap{{"c", CloudArray{1, 3}}, {"d", "x"}}}}, false},
        {CloudMap{{"a", 1}, {"b", CloudMap{{"c", CloudArray{1, 2, 2}}, {"d", "x"}}}}, false},
        {CloudMap{{"a", 1}, {"e", CloudMap{{"c", CloudArray{1, 2}}, {"d", "x"}}}}, false},
        {CloudMap{{"a", 1}}, false},
    };
    for (const Case &c : cases) {
        // Checked both ways round, because a test that only looked up the left map's entries in
        // the right one would accept {a: 1} against nested.
        EXPECT_EQ(CloudValue::equivalent(nested, c.other), c.same) << CloudValue(c.other).debugString().toStdString();
        EXPECT_EQ(CloudValue::equivalent(c.other, nested), c.same) << CloudValue(c.other).debugString().toStdString();
        EXPECT_EQ(CloudValue::compare(nested, c.other) == 0, c.same);
    }
    // As a double, int64 max rounds up to 2^63, which is also what this literal holds. Converting
    // the integer before comparing would therefore give 0 instead of -1.
    EXPECT_EQ(CloudValue::compare(std::numeric_limits<std::int64_t>::max(), 9.223372036854775807e18), -1)
        << "int64 max is just below 2^63 and must not round up";
}

// Paths alternate collection and document, so a collection path has an odd number of segments and
// a document path an even one. Empty segments, . and .., and names of the form __x__ are refused,
// while a colon is allowed.
TEST(CloudPaths, Validation) {
    struct Case { const char *path; bool document; bool valid; };
    const Case cases[] = {
        {"users", false, true},           {"users/u1", true, true},       {"users/u1/loops", false, true},
        {"", false, false},               {"users/", false, false},       {"users//x", true, false},
        {"users/.", true, false},         {"users/..", true, false},      {"/users", false, false},
        {"users/u1", false, false},       {"users", true, false},         {"devices/tok:en", true, true},
        {"users/__x__", true, false},
    };
    for (const Case &c : cases) {
        // Both checks return an error text, and an empty one means the path is valid.
        const QString err = c.document ? detail::ResourcePath::checkDocumentPath(c.path)
                                       : detail::ResourcePath::checkCollectionPath(c.path);
        EXPECT_EQ(err.isEmpty(), c.valid) << c.path << ": " << err.toStdString();
    }
}

TEST(CloudPaths, FieldPathsAndIds) {
    EXPECT_EQ(FieldPath("run.status").segments(), (QStringList{"run", "status"}));
    EXPECT_FALSE(FieldPath("a..b").isValid());
    EXPECT_FALSE(FieldPath("").isValid());
    EXPECT_TRUE(FieldPath("__name__").isDocumentId());
    // fromSegments takes each segment literally, so the dot in a.b is part of a name. The
    // backquotes keep this two-segment path distinct from a.b.c, which has three.
    EXPECT_EQ(FieldPath::fromSegments({"a.b", "c"}).toString(), "`a.b`.c");

    const QString id = detail::ResourcePath::newId();
    EXPECT_EQ(id.size(), 20);
    EXPECT_NE(id, detail::ResourcePath::newId());
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{20}$").match(id).hasMatch());
}

} // namespace
} // namespace qh::test

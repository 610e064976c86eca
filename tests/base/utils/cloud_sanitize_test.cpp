/*
 * Checks how values of many kinds are turned into ones the cloud database can store. Qt variants,
 * JSON, cloud values and objects with a toJson() go through sanitizeForFirestore, which walks
 * nested maps and lists and puts null where a value cannot be kept. sanitizeMapForFirestore does
 * the same but always answers with a map. The expected results never contain NaN, which is unequal
 * even to itself and could not be compared.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <QVariant>
#include <limits>

#include "base/utils/cloud_sanitize.h"
#include "cloud_admin.h"

using namespace qh;
using platform::Timestamp;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::GeoPoint;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A record with its own JSON conversion, as the app's value types have.
struct Draft {
    // The NaN is inside the converted result, so the output of toJson() has to be sanitised too
    // and not just accepted.
    Json toJson() const { return Json{{"title", "t"}, {"score", kNaN}}; }
};
struct Label {
    QString toJson() const { return QStringLiteral("label"); }
};
struct Broken {
    Json toJson() const { throw std::runtime_error("no"); }
};

} // namespace

// Gadgets reach the sanitiser inside QVariants.
struct GadgetWithMap {
    // A QVariant hides the static type, so toJson() can be found only through the meta-object.
    // That needs this macro, Q_INVOKABLE on the method and the moc output included at the end.
    Q_GADGET
public:
    Q_INVOKABLE QVariantMap toJson() const { return {{"kind", "gadget"}, {"ratio", kInf}}; }
};
struct GadgetWithText {
    Q_GADGET
public:
    Q_INVOKABLE QString toJson() const { return QStringLiteral("text"); }
};

TEST(SanitizeForFirestore, MapDropsNonFiniteNumbersToNullAndSanitisesNestedListsInOrder) {
    // Placed inside a list inside a map, so the NaN is found only if the walk goes down both
    // levels. The valid entry beside it must survive.
    QVariantMap nestedEntry{{"n", kNaN}, {"ok", 1}};
    QVariantMap input{
        {"a_nan", kNaN},
        {"b_inf", -kInf},
        {"c_list", QVariantList{QVariant::fromValue(nestedEntry), QVariant(), 2.5}},
        {"d_intKeyed", QVariant::fromValue(QMap<int, QString>{{1, "one"}})},
        {"e_text", "x"},
    };
    const CloudValue out = sanitizeForFirestore(input);
    // Null takes the place of a bad value and the key or list position stays, so the list keeps
    // three elements. A map whose keys are not text gives an empty map and not null.
    const CloudMap expected{
        {"a_nan", nullptr},
        {"b_inf", nullptr},
        {"c_list", CloudArray{CloudMap{{"n", nullptr}, {"ok", 1}}, nullptr, 2.5}},
        {"d_intKeyed", CloudMap{}},
        {"e_text", "x"},
    };
    EXPECT_EQ(out, CloudValue(expected));
}

TEST(SanitizeForFirestore, ScalarsAndDatabaseTypesPassAndUnknownObjectsBecomeNull) {
    // The odd 123 ms show that a date keeps its milliseconds on the way to a Timestamp.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    // One row per kind of input. The server time, delete marker and reference must come out as
    // they went in, since they are database instructions or links and not plain data. A gadget is
    // kept when its toJson() gives a map and becomes null when it gives text.
    struct Case {
        const char *name;
        QVariant in;
        CloudValue expected;
    } cases[] = {
        {"null", QVariant(), CloudValue()},
        {"text", QStringLiteral("hi"), "hi"},
        {"bool", true, true},
        {"int", 42, 42},
        {"int64", qint64(1) << 40, qint64(1) << 40},
        {"double", 0.5, 0.5},
        {"nan", kNaN, CloudValue()},
        {"infinity", kInf, CloudValue()},
        {"date-time", when, Timestamp::fromMillis(1'700'000'000'123)},
        {"timestamp", QVariant::fromValue(Timestamp::fromMicros(5)), Timestamp::fromMicros(5)},
        {"geo point", QVariant::fromValue(GeoPoint{1, 2}), GeoPoint{1, 2}},
        {"server time", QVariant::fromValue(CloudValue::serverTimestamp()), CloudValue::serverTimestamp()},
        {"delete marker", QVariant::fromValue(CloudValue::deleteField()), CloudValue::deleteField()},
        {"reference", QVariant::fromValue(CloudValue::reference("users/u")), CloudValue::reference("users/u")},
        {"blob", QByteArray("\x01\x02", 2), QByteArray("\x01\x02", 2)},
        {"string list", QStringList{"a", "b"}, CloudArray{"a", "b"}},
        {"no conversion", QVariant::fromValue(QPoint(1, 2)), CloudValue()},
        {"gadget to map", QVariant::fromValue(GadgetWithMap{}), CloudMap{{"kind", "gadget"}, {"ratio", nullptr}}},
        {"gadget to text", QVariant::fromValue(GadgetWithText{}), CloudValue()},
    };
    for (const Case &c : cases) EXPECT_EQ(sanitizeForFirestore(c.in), c.expected) << c.name;
}

TEST(SanitizeForFirestore, CloudAndJsonValuesAndToJsonObjects) {
    // A value already in cloud form is walked as well: its infinity and NaN become null while the
    // server time beside them stays.
    CloudValue cloud(CloudMap{{"x", kNaN}, {"list", CloudArray{kInf, 1}}, {"at", CloudValue::serverTimestamp()}});
    EXPECT_EQ(sanitizeForFirestore(cloud),
              CloudValue(CloudMap{{"x", nullptr}, {"list", CloudArray{nullptr, 1}}, {"at", CloudValue::serverTimestamp()}}));

    // The big number is 2^64 - 1, above the signed 64-bit maximum of 2^63 - 1. The key z stands
    // before a to show that keys are not sorted.
    Json json = Json::parse(R"({"z": 1, "a": [true, "s", 2.5], "big": 18446744073709551615})");
    EXPECT_EQ(sanitizeForFirestore(json),
              CloudValue(CloudMap{{"z", 1}, {"a", CloudArray{true, "s", 2.5}}, {"big", nullptr}}))
        << "keys keep their order; an integer beyond 64 bits cannot be stored";

    EXPECT_EQ(sanitizeForFirestore(Draft{}), CloudValue(CloudMap{{"title", "t"}, {"score", nullptr}}));
    EXPECT_EQ(sanitizeForFirestore(Label{}), CloudValue()) << "a conversion to text is not kept";
    EXPECT_EQ(sanitizeForFirestore(Broken{}), CloudValue()) << "a failing conversion gives null";
}

TEST(SanitizeMapForFirestore, GivesAnEmptyMapUnlessTheValueIsAMap) {
    EXPECT_EQ(sanitizeMapForFirestore(QVariantMap{}), CloudMap{});
    // A list is not turned into a map with its indexes as keys.
    EXPECT_EQ(sanitizeMapForFirestore(QVariantList{1, 2}), CloudMap{});
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(sanitizeMapForFirestore(QVariantMap{{"k", kNaN}}), (CloudMap{{"k", nullptr}}));
}

#include "cloud_sanitize_test.moc"

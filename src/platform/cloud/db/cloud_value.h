#pragma once
#include <QByteArray>
#include <QString>
#include <concepts>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {

class CloudValue;
class CloudMap;
using CloudArray = std::vector<CloudValue>;

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    // Latitude within [-90, 90], longitude within [-180, 180]; NaN is neither.
    bool isValid() const { return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180; }
    friend bool operator==(const GeoPoint &, const GeoPoint &) = default;
};

// One value of a document: null, bool, int64, double, text, bytes, Timestamp, geo point,
// document reference, array, map, or a write-only sentinel (server timestamp, increment,
// array union/remove, delete field). Arrays and maps are shared until changed, so copies
// are cheap.
class CloudValue {
public:
    enum class Type { Null, Bool, Integer, Double, String, Bytes, Timestamp, GeoPoint, Reference, Array, Map, Sentinel };
    enum class SentinelKind { ServerTimestamp, Increment, ArrayUnion, ArrayRemove, DeleteField };

    CloudValue() = default;
    CloudValue(std::nullptr_t) {}
    CloudValue(bool b) : _v(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    CloudValue(T v) : _v(static_cast<std::int64_t>(v)) {}
    template <std::floating_point T>
    CloudValue(T v) : _v(static_cast<double>(v)) {}
    CloudValue(const char *utf8) : _v(QString::fromUtf8(utf8)) {}
    CloudValue(const QString &s) : _v(s) {}
    CloudValue(QString &&s) : _v(std::move(s)) {}
    CloudValue(const QByteArray &bytes) : _v(bytes) {}
    CloudValue(Timestamp t) : _v(t) {}
    CloudValue(GeoPoint g) : _v(g) {}
    CloudValue(CloudArray array);
    CloudValue(CloudMap map);

    // A reference to the document at this full path.
    static CloudValue reference(const QString &documentPath);

    static CloudValue serverTimestamp();
    static CloudValue increment(std::int64_t n);
    static CloudValue increment(double n);
    static CloudValue arrayUnion(CloudArray elements);
    static CloudValue arrayRemove(CloudArray elements);
    static CloudValue deleteField();

    Type type() const { return static_cast<Type>(_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Double; }
    bool isMap() const { return type() == Type::Map; }
    bool isArray() const { return type() == Type::Array; }
    bool isSentinel() const { return type() == Type::Sentinel; }

    // Each accessor answers a neutral value for another type.
    bool toBool() const;
    std::int64_t toInt() const;     // doubles are truncated
    double toDouble() const;        // ints are converted
    QString toString() const;
    QByteArray toBytes() const;
    Timestamp toTimestamp() const;
    GeoPoint toGeoPoint() const;
    QString referencePath() const;
    const CloudArray &toArray() const;
    const CloudMap &toMap() const;
    // Copy-on-write access; turns a non-map into an empty map first.
    CloudMap &mutableMap();

    SentinelKind sentinelKind() const;
    // The number of an increment, the elements of an array union/remove.
    const CloudValue &sentinelOperand() const;

    // Exact equality: same type (int 1 differs from double 1.0), same key order.
    friend bool operator==(const CloudValue &a, const CloudValue &b);

    // The database's order: null < bool < number < timestamp < text < bytes < reference <
    // geo point < array < map; numbers compare by value across int and double, text by code
    // point, maps by sorted keys. Returns <0, 0, >0.
    static int compare(const CloudValue &a, const CloudValue &b);
    // The database's equality (compare() == 0): what array union, `in` and `==` use.
    static bool equivalent(const CloudValue &a, const CloudValue &b);
    // Rank of the type in the database's order (int and double share one).
    int typeOrder() const;
    // Text order by Unicode code point (UTF-16 order differs above the surrogates).
    static int compareText(const QString &a, const QString &b);
    // Document paths compare segment by segment.
    static int comparePaths(const QString &a, const QString &b);

    // Plain JSON in: integers stay int, fractions double, objects keep their order.
    static CloudValue fromJson(const Json &json);
    // Readable form for logs and test output; Timestamps as {"__timestamp": micros} etc.
    Json toJson() const;
    QString debugString() const;

private:
    struct Reference { QString path; friend bool operator==(const Reference &, const Reference &) = default; };
    struct Sentinel;
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, QString, QByteArray, Timestamp, GeoPoint,
                                 Reference, std::shared_ptr<const CloudArray>, std::shared_ptr<const CloudMap>,
                                 std::shared_ptr<const Sentinel>>;
    Storage _v;
};

} // namespace qh::platform::cloud

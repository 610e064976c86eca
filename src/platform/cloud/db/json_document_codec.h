#pragma once
#include <QByteArray>

namespace qh::platform::cloud {

class CloudMap;

// A document as PostgreSQL's jsonb keeps it, readable there and read back exactly: integers are
// JSON numbers and every other type the database keeps apart is a one-key tagged object
// ({"$d": "0.5"} a double, {"$t": µs} a timestamp, {"$b": base64} bytes, {"$r": path} a
// reference, {"$g": [lat, lng]} a geo point, {"$u": [UTF-16 units]} text jsonb cannot hold).
// jsonb sorts an object's keys, so a map whose own order differs names it in "$o"; a key of
// the document that begins with '$' is written with one more.
class JsonDocumentCodec {
public:
    static QByteArray encode(const CloudMap &map);
    // Throws CloudException (internal) on text that this codec did not write.
    static CloudMap decode(const QByteArray &json);
};

} // namespace qh::platform::cloud

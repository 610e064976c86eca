#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/cloud/db/cloud_map.h"

namespace qh::platform::cloud::detail {

// Compact binary form of values as stored in SQLite: a type tag per value, varints,
// lossless UTF-8 text. Keeps int apart from double, Timestamps to the microsecond, bytes, and key
// order. Malformed input throws CloudException("internal").
class ValueCodec {
public:
    static QByteArray encodeMap(const CloudMap &map);
    // internKeys: the keys share the one copy of each field name (CloudMap::internKey), as a
    // document kept for long should; a message read and dropped at once need not.
    static CloudMap decodeMap(const QByteArray &bytes, bool internKeys = true);

    class Writer {
    public:
        // reserve: the bytes expected, allocated once.
        explicit Writer(qsizetype reserve = 0);
        void byte(std::uint8_t b) { _out.append(char(b)); }
        void varint(std::uint64_t v);
        void signedVarint(std::int64_t v);
        void text(const QString &s);
        void value(const CloudValue &v);
        void map(const CloudMap &m);
        // The head of a value written piece by piece: an array of n values to follow, or a
        // map of n entries (each a text() key and its value()).
        void arrayOf(std::uint64_t n);
        void mapOf(std::uint64_t n);
        QByteArray take() { return std::move(_out); }
    private:
        QByteArray _out;
    };

    class Reader {
    public:
        explicit Reader(const QByteArray &bytes, bool internKeys = true);
        std::uint8_t byte();
        std::uint64_t varint();
        std::int64_t signedVarint();
        QString text();
        // A map's key: shared with the other documents' (CloudMap::internKey) unless told not to.
        QString key();
        CloudValue value(int depth = 0);
        CloudMap map(int depth = 0);
        bool atEnd() const { return _p == _end; }
    private:
        [[noreturn]] void fail() const;
        void need(std::uint64_t n) const;
        const char *_p;
        const char *_end;
        bool _intern = true;
    };
};

} // namespace qh::platform::cloud::detail

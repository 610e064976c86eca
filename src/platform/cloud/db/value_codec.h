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
    static CloudMap decodeMap(const QByteArray &bytes);

    class Writer {
    public:
        Writer();
        void byte(std::uint8_t b) { _out.append(char(b)); }
        void varint(std::uint64_t v);
        void signedVarint(std::int64_t v);
        void text(const QString &s);
        void value(const CloudValue &v);
        void map(const CloudMap &m);
        QByteArray take() { return std::move(_out); }
    private:
        QByteArray _out;
    };

    class Reader {
    public:
        explicit Reader(const QByteArray &bytes);
        std::uint8_t byte();
        std::uint64_t varint();
        std::int64_t signedVarint();
        QString text();
        CloudValue value(int depth = 0);
        CloudMap map(int depth = 0);
        bool atEnd() const { return _p == _end; }
    private:
        [[noreturn]] void fail() const;
        void need(std::uint64_t n) const;
        const char *_p;
        const char *_end;
    };
};

} // namespace qh::platform::cloud::detail

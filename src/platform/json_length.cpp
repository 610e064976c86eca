#include "platform/json_length.h"

#include <QString>
#include <array>
#include <cstdint>
#include <cstring>

namespace qh {

namespace {

// Code units of valid UTF-8: one per sequence, two for a four-byte one. Returns -1 at the first
// malformed sequence, whose replacement characters only the decoder itself counts right.
qsizetype validUtf16Length(std::string_view s) {
    qsizetype units = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        // Runs of ASCII, a word at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
            units += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            ++units;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            else if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            else if (c == 0xF4) hi = 0x8F;
        } else return -1;
        if (end - p < len || p[1] < lo || p[1] > hi) return -1;
        for (int i = 2; i < len; ++i)
            if (!cont(p[i])) return -1;
        p += len;
        units += len == 4 ? 2 : 1;
    }
    return units;
}

// Counts what the serializer writes; a dump with replaced errors is always valid UTF-8.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    qsizetype units = 0;
    void write_character(char c) override { count(static_cast<unsigned char>(c)); }
    void write_characters(const char *s, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) count(static_cast<unsigned char>(s[i]));
    }

private:
    void count(unsigned char c) { units += ((c & 0xC0) != 0x80) + (c >= 0xF0); }
};

} // namespace

qsizetype utf16Length(std::string_view utf8) {
    qsizetype units = validUtf16Length(utf8);
    // The decoder drops a byte order mark at the very start.
    if (units >= 0 && utf8.substr(0, 3) == "\xef\xbb\xbf") --units;
    if (units >= 0) return units;
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).size();
}

namespace {

// What the serializer writes for a valid UTF-8 string, quotes included: ASCII escapes take two
// units ("\\n") or six ("\\u0001"); everything else is copied and counts as decoded.
qsizetype dumpedStringLength(const std::string &s) {
    static const auto extra = [] {
        std::array<unsigned char, 128> t{};
        for (int c = 0; c < 0x20; ++c) t[size_t(c)] = 5;
        for (unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) t[c] = 1;
        return t;
    }();
    const qsizetype units = validUtf16Length(s);
    if (units < 0) return -1;
    qsizetype escapes = 0;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) escapes += extra[c];
    }
    return units + escapes + 2;
}

qsizetype serializedLength(const Json &value) {
    auto counter = std::make_shared<CountingOutput>();
    nlohmann::detail::serializer<Json> writer(counter, ' ', Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    return counter->units;
}

qsizetype digits(std::uint64_t n) {
    qsizetype d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

} // namespace

// Walks the value instead of serializing it: the serializer's output adapter costs a virtual
// call per write, and the agent loop measures its whole window every round.
qsizetype dumpedUtf16Length(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return 4;
    case Json::value_t::boolean:
        return value.get<bool>() ? 4 : 5;
    case Json::value_t::number_unsigned:
        return digits(value.get<std::uint64_t>());
    case Json::value_t::number_integer: {
        const std::int64_t n = value.get<std::int64_t>();
        return n < 0 ? 1 + digits(std::uint64_t(0) - std::uint64_t(n)) : digits(std::uint64_t(n));
    }
    case Json::value_t::string: {
        const qsizetype n = dumpedStringLength(value.get_ref<const std::string &>());
        return n >= 0 ? n : serializedLength(value);  // replacement characters: as the serializer writes them
    }
    case Json::value_t::array: {
        qsizetype n = 2 + (value.empty() ? 0 : qsizetype(value.size()) - 1);
        for (const Json &item : value) n += dumpedUtf16Length(item);
        return n;
    }
    case Json::value_t::object: {
        qsizetype n = 2 + (value.empty() ? 0 : qsizetype(value.size()) - 1);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const qsizetype key = dumpedStringLength(it.key());
            n += (key >= 0 ? key : serializedLength(Json(it.key()))) + 1 + dumpedUtf16Length(it.value());
        }
        return n;
    }
    case Json::value_t::number_float:
    case Json::value_t::binary:
        return serializedLength(value);
    }
    return serializedLength(value);
}

} // namespace qh

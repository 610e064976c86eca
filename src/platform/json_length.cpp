#include "platform/json_length.h"

#include <QString>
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

qsizetype dumpedUtf16Length(const Json &value) {
    auto counter = std::make_shared<CountingOutput>();
    nlohmann::detail::serializer<Json> writer(counter, ' ', Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    return counter->units;
}

} // namespace qh

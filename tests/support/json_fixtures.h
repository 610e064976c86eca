#pragma once
#include <QFile>
#include <QString>
#include <bit>
#include <random>
#include <string>
#include "platform/json.h"

namespace qh::test {

// A file's JSON; null when it cannot be read.
inline Json readJsonFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parseJson(file.readAll());
}

// A JSON literal written inline in a test.
inline Json j(const char *text) { return Json::parse(text); }

// One model-transcript message.
inline Json msg(const char *role, const QString &content) {
    return Json{{"role", role}, {"content", toStd(content)}};
}

// The value with every node's kind, so that an unsigned 1 and a signed 1, or two doubles that
// print alike, never pass for each other.
inline std::string typedDump(const Json &v) {
    switch (v.type()) {
    case Json::value_t::discarded: return "discarded";
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_unsigned: return "u" + std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_integer: return "i" + std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_float: return "f" + std::to_string(std::bit_cast<std::uint64_t>(v.get<double>()));
    case Json::value_t::string: return "s" + std::to_string(v.get_ref<const std::string &>().size()) + ":" + v.get<std::string>();
    case Json::value_t::binary: return "binary";
    case Json::value_t::array: {
        std::string out = "[";
        for (const Json &e : v) out += typedDump(e) + ",";
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        for (const auto &[k, e] : v.items()) out += std::to_string(k.size()) + ":" + k + "=" + typedDump(e) + ",";
        return out + "}";
    }
    }
    return "?";
}

// A random value, nested at most a few levels, with strings of the awkward characters (quotes,
// backslashes, controls, DEL, wide ones, NUL) and numbers of every kind and size.
inline Json randomJson(std::mt19937_64 &random, int depth = 1) {
    auto pick = [&](std::uint64_t n) { return random() % n; };
    static const char32_t samples[] = {U'a', U'"', U'\\', U'/', U'\n', U'\x01', U'\x7f', U'é', U'€', U'😀', U'\U0010FFFF', U'\0'};
    static const char *keys[] = {"choices", "usage", "error", "id", "delta", "content", "é"};
    switch (pick(depth > 4 ? 6 : 8)) {
    case 0: return nullptr;
    case 1: return pick(2) == 0;
    case 2: return std::int64_t(random()) >> pick(64);
    case 3: return random() >> pick(64);
    case 4: return double(std::int64_t(random() >> 20)) / double(1 << pick(20));
    case 5: {
        std::string utf8;
        for (std::uint64_t i = pick(6); i > 0; --i) {
            const char32_t cp = samples[pick(std::size(samples))];
            if (cp < 0x80) utf8 += char(cp);
            else if (cp < 0x800) utf8 += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
            else if (cp < 0x10000) utf8 += {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
            else utf8 += {char(0xF0 | cp >> 18), char(0x80 | (cp >> 12 & 0x3F)), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
        }
        return utf8;
    }
    case 6: {
        Json a = Json::array();
        for (std::uint64_t i = pick(4); i > 0; --i) a.push_back(randomJson(random, depth + 1));
        return a;
    }
    default: {
        Json o = Json::object();
        for (std::uint64_t i = pick(5); i > 0; --i) o[keys[pick(std::size(keys))]] = randomJson(random, depth + 1);
        return o;
    }
    }
}

} // namespace qh::test

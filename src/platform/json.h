#pragma once
// The one JSON type of the project: keeps key order and int/double apart, both of which
// are behaviour (request bodies, stored files).
#include <nlohmann/json.hpp>
#include <QString>
#include <QByteArray>
#include <string_view>

namespace qh {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

// The deepest nesting of maps and lists accepted from a text. Copying, dumping and the text
// forms walk a value recursively, so a document from outside nested some ten thousand levels
// would overflow the stack; no real document comes near this.
inline constexpr int kMaxJsonDepth = 512;

// Parses without throwing; a discarded value (is_discarded()) on malformed input and on
// nesting deeper than kMaxJsonDepth. Every text from outside (server, stream, peer, file,
// stored text) is parsed here, never with Json::parse.
Json parseJson(std::string_view text);
inline Json parseJson(const QByteArray &bytes) { return parseJson(std::string_view(bytes.constData(), size_t(bytes.size()))); }
inline Json parseJson(const char *text) { return parseJson(std::string_view(text)); }

// The same bounds, for callers that report the parser's own message: throws Json::parse_error.
Json parseJsonOrThrow(std::string_view text);
inline Json parseJsonOrThrow(const QByteArray &bytes) {
    return parseJsonOrThrow(std::string_view(bytes.constData(), size_t(bytes.size())));
}
inline Json parseJsonOrThrow(const char *text) { return parseJsonOrThrow(std::string_view(text)); }

inline QByteArray dumpJson(const Json &value, int indent = -1) {
    return QByteArray::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

} // namespace qh

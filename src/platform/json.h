#pragma once
// The one JSON type of the project: keeps key order and int/double apart, both of which
// are behaviour (request bodies, stored files).
#include <nlohmann/json.hpp>
#include <QString>
#include <QByteArray>

namespace qh {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

// Parses without throwing; a discarded value (is_discarded()) on malformed input.
inline Json parseJson(const QByteArray &bytes) {
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
}

inline QByteArray dumpJson(const Json &value, int indent = -1) {
    return QByteArray::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

} // namespace qh

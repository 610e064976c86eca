#pragma once
#include <QString>
#include <optional>

namespace qh::platform::text {

// Strict percent-decoding of a URI component: every "%" must start two hex digits and the
// bytes must form valid UTF-8, else there is no decoded form. "+" stays "+".
std::optional<QString> percentDecoded(const QString &text);

} // namespace qh::platform::text

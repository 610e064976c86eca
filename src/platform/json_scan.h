#pragma once
// A fast reader for the JSON most texts are: objects, lists, strings, integers, short decimals
// and literals. It gives up at the first thing outside that (escapes it cannot decode, long or
// exponent numbers, nesting past 64 levels, anything malformed), so that the full parser alone
// decides what is an error and how the rare forms read; every value it gives is the one the
// full parser gives, kinds of numbers included.
#include <optional>
#include <string_view>
#include "platform/json.h"

namespace qh {

using KeepMember = bool (*)(std::string_view key);

// Nothing when the text is outside the shape read here. With keepTop, the text must be an
// object, and its members keepTop refuses are checked but not stored.
std::optional<Json> scanJson(std::string_view text, KeepMember keepTop = nullptr);

} // namespace qh

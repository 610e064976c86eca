#pragma once
// Text lengths of JSON values as QString counts them, without building the strings.
#include <string_view>
#include "platform/json.h"

namespace qh {

// The length in UTF-16 code units of fromStd(std::string(utf8)).
qsizetype utf16Length(std::string_view utf8);
// The same of the text dumpJson(value) gives, counted as the dump is written and never kept.
qsizetype dumpedUtf16Length(const Json &value);

} // namespace qh

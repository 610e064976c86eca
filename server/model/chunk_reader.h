#pragma once
#include <optional>
#include <string_view>
#include "platform/json.h"

namespace qh::server {

// Reads one chunk of a Chat Completions stream into a value that holds only the top-level
// members the stream mapper looks at ("choices", "usage", "error"). The rest (ids, model names,
// fingerprints, timestamps) is still checked as JSON but never stored: providers send them on
// every chunk. A discarded value for text that is not JSON or nests past kMaxJsonDepth.
class ChunkReader {
public:
    // The common shape is read by a small scanner, anything else by the full parser; both give
    // the same value for every text.
    static Json read(std::string_view text);

    // The scanner alone: nothing when the text is outside what it reads (escapes it does not
    // decode, long or exponent numbers, deep nesting, anything malformed).
    static std::optional<Json> readCommonShape(std::string_view text);

    // The full parser alone, through a handler that drops the members the mapper never reads.
    static Json readAny(std::string_view text);
};

} // namespace qh::server

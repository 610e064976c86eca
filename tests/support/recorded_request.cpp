/*
 * Parses a recorded body with exceptions off, so bad JSON does not throw.
 */
#include "recorded_request.h"

namespace qh::test {

Json RecordedRequest::json() const {
    return Json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
}

} // namespace qh::test

/*
 * Reads one recommended posting time from JSON, throwing when the time is unusable but accepting a
 * slot without a reason.
 */
#include "services/posts/optimal_slot.h"

#include <stdexcept>
#include "platform/json_fields.h"

namespace qh {

OptimalSlot OptimalSlot::fromJson(const Json &j) {
    if (!j.is_object()) throw std::runtime_error("a slot is not an object");
    const Json *at = json::present(j, "publish_at_utc");
    if (!at || !at->is_string()) throw std::runtime_error("a slot has no \"publish_at_utc\"");
    OptimalSlot s;
    // fromString reports bad text through an invalid QDateTime, not an exception, so "tomorrow" is
    // caught only by the isValid() check.
    s.publishAtUtc = QDateTime::fromString(fromStd(at->get<std::string>()), Qt::ISODateWithMs);
    if (!s.publishAtUtc.isValid()) throw std::runtime_error("a slot's \"publish_at_utc\" is not a time");
    const Json *reason = json::present(j, "reason");
    s.reason = reason ? json::text(reason) : QString();
    return s;
}

} // namespace qh

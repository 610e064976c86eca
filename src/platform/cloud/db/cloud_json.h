#pragma once
// Stored cloud values as JSON. One walk over the value, with the choices that differ between
// readers: how a timestamp is written, whether the database's own types keep their tags, and
// how deep a value may nest before it is cut to null.
#include <limits>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {

class CloudValue;
class CloudMap;

// {"__timestamp": microseconds}: reads back to the same Timestamp.
Json taggedTimestamp(Timestamp t);
// Whole milliseconds since the epoch.
Json epochMillis(Timestamp t);

struct CloudJsonForm {
    Json (*timestamp)(Timestamp) = taggedTimestamp;
    // Untagged: references as their path, geo points as {"latitude", "longitude"}, bytes and
    // sentinels as the text of their tagged form. Tagged: {"__ref": …}, {"__geo": […]}, ….
    bool plain = false;
    // Values nested deeper than this (the value itself is depth 0) become null.
    int maxDepth = std::numeric_limits<int>::max();
};

Json toJson(const CloudValue &value, const CloudJsonForm &form = {});
Json toJson(const CloudMap &map, const CloudJsonForm &form = {});

} // namespace qh::platform::cloud

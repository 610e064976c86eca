#pragma once

namespace qh {

// The person's nicknames for devices, registered permanently at start-up.
class NodeNicknames {
public:
    NodeNicknames() = default;
};

} // namespace qh
